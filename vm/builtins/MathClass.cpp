#include "vm/builtins/MathClass.h"

#include "vm/core/AvmCore.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/MathUtils.h"
#include "vm/core/Toplevel.h"

#include "platform/Clock.h"

#include <bit>
#include <cmath>

namespace ovrik {

namespace {

// Which of x and y a comparison keeps: `better(y, result)` is y > result for max and
// y < result for min; between two zeros the later one when its sign bit is `negativeZeroWins`.
template <class Better>
double pickOf(double result, double y, Better better, bool negativeZeroWins)
{
    if (better(y, result))
        return y;
    if (y == result && y == 0 && std::signbit(y) == negativeZeroWins)
        return y;
    return result;
}

template <class Better>
double extreme(double x, double y, const Atom* rest, uint32_t restCount, Better better,
               bool negativeZeroWins)
{
    if (std::isnan(x))
        return x;
    if (std::isnan(y))
        return y;
    double result = pickOf(x, y, better, negativeZeroWins);
    for (uint32_t k = 0; k < restCount; ++k) {
        const double c = AvmCore::toNumber(rest[k]);
        if (std::isnan(c))
            return c;
        result = pickOf(result, c, better, negativeZeroWins);
    }
    return result;
}

bool keepsFirstZero(AvmCore* core)
{
    return core->currentCompatibilityFlags()->isSet(CompatibilityFlag::MathMinMaxZero);
}

} // namespace

MathClass::MathClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    seedFromClock();
}

void MathClass::seedFromClock()
{
    // The wall clock in milliseconds, kept to 32 bits.
    m_seed = uint32_t(platform::wallClockMicroseconds() / 1000);
    m_tapMask = kTapMask;
    m_secondMask = kSecondMask;
}

Atom MathClass::call(int32_t, Atom*)
{
    toplevel()->throwTypeError(errors::kMathNotAFunction);
}

Atom MathClass::construct(int32_t, Atom*)
{
    toplevel()->throwTypeError(errors::kMathNotAConstructor);
}

double MathClass::_min(double x, double y)
{
    if (std::isnan(x))
        return x;
    if (std::isnan(y))
        return y;
    if (x < y)
        return x;
    if (x == 0 && y == 0 && std::signbit(x))
        return keepsFirstZero(core()) ? x : y;
    return y;
}

double MathClass::_max(double x, double y)
{
    if (std::isnan(x))
        return x;
    if (std::isnan(y))
        return y;
    if (x > y)
        return x;
    if (x == 0 && y == 0 && !std::signbit(x))
        return keepsFirstZero(core()) ? x : y;
    return y;
}

double MathClass::abs(double x)
{
    return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & ~(uint64_t(1) << 63));
}

double MathClass::acos(double x) { return std::acos(x); }
double MathClass::asin(double x) { return std::asin(x); }
double MathClass::atan(double x) { return std::atan(x); }
double MathClass::ceil(double x) { return std::ceil(x); }
double MathClass::cos(double x) { return std::cos(x); }
double MathClass::exp(double x) { return std::exp(x); }
double MathClass::floor(double x) { return std::floor(x); }
double MathClass::log(double x) { return std::log(x); }
double MathClass::sin(double x) { return std::sin(x); }
double MathClass::sqrt(double x) { return std::sqrt(x); }
double MathClass::tan(double x) { return std::tan(x); }
double MathClass::atan2(double y, double x) { return std::atan2(y, x); }
double MathClass::pow(double x, double y) { return MathUtils::pow(x, y); }

double MathClass::round(double x)
{
    // The sum is rounded to double first: round(0.49999999999999994) is 1 and
    // round(2^52 + 1) is 2^52 + 2, as content expects.
    return std::floor(x + 0.5);
}

double MathClass::max(double x, double y, const Atom* rest, uint32_t restCount)
{
    return extreme(x, y, rest, restCount, [](double a, double b) { return a > b; }, false);
}

double MathClass::min(double x, double y, const Atom* rest, uint32_t restCount)
{
    return extreme(x, y, rest, restCount, [](double a, double b) { return a < b; }, true);
}

double MathClass::random()
{
    if (m_seed == 0)
        seedFromClock();
    // A shift register stepped once per call.
    const uint32_t old = m_seed;
    uint32_t t = old >> 1;
    if (old & 1)
        t ^= m_tapMask;
    m_seed = t;
    // An integer hash whitens it. Products, sums and left shifts wrap modulo 2^32; the
    // right shifts sign-extend, done on the value as a signed word.
    const uint32_t m = t * 71u;
    const uint32_t a = ((m << 13) ^ m) - uint32_t(int32_t(m) >> 21);
    const uint32_t b = a + ((a * (a * a * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu);
    const uint32_t c = ((b ^ (b << 13)) - uint32_t(int32_t(b) >> 21)) & 0x7FFFFFFFu;
    return double(c) * 0x1p-31;
}

} // namespace ovrik
