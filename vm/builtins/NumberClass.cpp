#include "vm/builtins/NumberClass.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/MathUtils.h"
#include "vm/core/Toplevel.h"

#include "platform/Assert.h"

#include <cmath>
#include <limits>

namespace ovrik {

Atom NumberClass::call(int32_t argc, Atom* argv)
{
    return construct(argc, argv);
}

Atom NumberClass::construct(int32_t argc, Atom* argv)
{
    // A primitive, never a wrapper object; further arguments are ignored.
    return argc >= 1 ? core()->numberAtom(argv[1]) : zeroIntAtom;
}

String* NumberClass::_numberToString(double value, int32_t radix)
{
    Gelmo::GC* gc = core()->gc();
    if (radix == 10 || !std::isfinite(value))
        return MathUtils::convertDoubleToString(gc, value, MathUtils::DTOSTR_NORMAL, 15);
    if (radix >= MathUtils::kMinRadix && radix <= MathUtils::kMaxRadix)
        return MathUtils::convertDoubleToStringRadix(gc, value, radix);
    toplevel()->throwRangeErrorWithArg(errors::kInvalidRadix, intArgumentText(core(), radix));
}

String* NumberClass::_convert(double value, int32_t precision, int32_t mode)
{
    TARMO_ASSERT(mode >= MathUtils::DTOSTR_FIXED && mode <= MathUtils::DTOSTR_EXPONENTIAL);
    const bool significant = mode == MathUtils::DTOSTR_PRECISION;
    const int32_t low = significant ? MathUtils::kMinSignificantPrecision : 0;
    const int32_t high = significant ? MathUtils::kMaxSignificantPrecision : MathUtils::kMaxFixedPrecision;
    if (precision < low || precision > high) {
        AvmCore* c = core();
        toplevel()->throwRangeErrorWithThreeArgs(errors::kInvalidPrecision, intArgumentText(c, precision),
                                                 intArgumentText(c, low), intArgumentText(c, high));
    }
    return MathUtils::convertDoubleToString(core()->gc(), value, MathUtils::DoubleToStringMode(mode), precision);
}

double NumberClass::_minValue()
{
    // Read through a volatile so that the comparison happens on this machine's unit at
    // run time: one that flushes subnormals to zero sees 0 here.
    volatile double smallest = std::numeric_limits<double>::denorm_min();
    const double value = smallest;
    if (value == 0.0)
        return std::numeric_limits<double>::min();
    return value;
}

String* intArgumentText(AvmCore* core, int32_t value)
{
    if (value == std::numeric_limits<int32_t>::min())
        return core->newStringLatin1("-2147483648");
    // Digits from the least significant upward, the sign in front.
    char buffer[12];
    char* end = buffer + sizeof(buffer);
    char* p = end;
    uint32_t magnitude = uint32_t(value < 0 ? -value : value);
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--p = '-';
    return core->newStringLatin1(p, int32_t(end - p));
}

} // namespace ovrik
