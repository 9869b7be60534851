#include "player/core/PlayerConversions.h"

#include "player/core/CString.h"
#include "player/core/NumericFunctions.h"
#include "player/core/VelloString.h"

#include "memory/SystemAlloc.h"

#include <cmath>
#include <cstring>

namespace vello {

namespace {

constexpr int kGlobalLevel = 15999;
// Exponents beyond this give 0 or an infinity anyway; the bound keeps the count defined.
constexpr int32_t kExponentBound = 100000;

template <class Unit>
const Unit* skipBlanksIn(const Unit* text)
{
    while (*text == '\t' || *text == ' ' || *text == '\r' || *text == '\n')
        ++text;
    return text;
}

template <class Unit>
const Unit* readSignIn(const Unit* text, bool& negative)
{
    negative = false;
    if (*text == '-' || *text == '+') {
        negative = *text == '-';
        ++text;
    }
    return text;
}

bool isDecimalDigit(int c)
{
    return c >= '0' && c <= '9';
}

template <class Unit>
bool parseIntIn(const Unit* text, int32_t& out, int radix, bool strict)
{
    if (radix < 2 || radix > 36)
        return false;
    bool negative = false;
    text = readSignIn(skipBlanksIn(text), negative);
    if (!*text)
        return false;
    // Accumulated unsigned so that overflow wraps.
    uint32_t value = 0;
    bool digits = false;
    for (; *text; ++text) {
        const int d = digitValue36(char16_t(*text));
        if (d == -1 || d >= radix) {
            if (strict)
                return false;
            break;
        }
        value = value * uint32_t(radix) + uint32_t(d);
        digits = true;
    }
    out = static_cast<int32_t>(negative ? 0u - value : value);
    return digits;
}

// The integer part of x, saturated to the 32-bit range; NaN gives 0.
int32_t truncateToInt32(double x)
{
    if (std::isnan(x))
        return 0;
    if (x <= -2147483648.0)
        return INT32_MIN;
    if (x >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(x);
}

// Digits of value in radix, least significant first into the end of `text`; the start.
char* formatInt(int32_t value, int radix, char* end)
{
    char* p = end;
    *--p = '\0';
    if (value == 0) {
        *--p = '0';
        return p;
    }
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    while (magnitude) {
        const uint32_t d = magnitude % uint32_t(radix);
        *--p = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= uint32_t(radix);
    }
    if (value < 0)
        *--p = '-';
    return p;
}

// A sign, 32 binary digits and the NUL.
constexpr size_t kIntTextSize = 40;

template <class Unit>
const Unit* findLastOf2In(char a, char b, const Unit* text)
{
    const Unit* found = nullptr;
    for (; *text; ++text) {
        if (*text == Unit(a) || *text == Unit(b))
            found = text;
    }
    return found;
}

} // namespace

const char* skipBlanks(const char* text)
{
    return skipBlanksIn(text);
}

const char16_t* skipBlanks(const char16_t* text)
{
    return skipBlanksIn(text);
}

const char* readSign8(const char* text, bool& negative)
{
    return readSignIn(text, negative);
}

const char16_t* readSign16(const char16_t* text, bool& negative)
{
    return readSignIn(text, negative);
}

int digitValue36(char16_t unit)
{
    if (unit >= '0' && unit <= '9')
        return unit - '0';
    if (unit >= 'a' && unit <= 'z')
        return unit - 'a' + 10;
    if (unit >= 'A' && unit <= 'Z')
        return unit - 'A' + 10;
    return -1;
}

bool parseIntRadix(const char* text, int32_t& out, int radix, bool strict)
{
    return text && parseIntIn(text, out, radix, strict);
}

bool parseIntRadix16(const char16_t* text, int32_t& out, int radix, bool strict)
{
    return text && parseIntIn(text, out, radix, strict);
}

bool parseNumber(const char* text, double& out, bool strict)
{
    bool negative = false;
    const char* p = readSign8(skipBlanks(text), negative);
    const char* mantissa = p;
    int32_t integerDigits = 0;
    int32_t digits = 0;
    for (; isDecimalDigit(*p); ++p) {
        ++integerDigits;
        ++digits;
    }
    if (*p == '.') {
        for (++p; isDecimalDigit(*p); ++p)
            ++digits;
    }
    const char* mantissaEnd = p;
    int32_t exponent = 0;
    if (*p == 'E' || *p == 'e') {
        bool exponentNegative = false;
        p = readSign8(p + 1, exponentNegative);
        for (; isDecimalDigit(*p); ++p) {
            if (exponent < kExponentBound)
                exponent = exponent * 10 + (*p - '0');
        }
        if (exponentNegative)
            exponent = -exponent;
    }
    if (digits == 0 || (strict && *p))
        return false;
    double value = 0;
    int32_t power = integerDigits + exponent - 1;
    for (const char* d = mantissa; d < mantissaEnd; ++d) {
        if (*d == '.')
            continue;
        // A zero digit adds nothing; scaling it could give 0 x Infinity.
        if (*d != '0')
            value += powerOfTenScale(power, *d - '0');
        --power;
    }
    out = negative ? -value : value;
    return true;
}

double powerOfTenScale(int exponent, double value)
{
    double factor = 10;
    const bool divide = exponent < 0;
    uint32_t n = divide ? 0u - uint32_t(exponent) : uint32_t(exponent);
    for (; n; n >>= 1) {
        if (n & 1)
            value = divide ? value / factor : value * factor;
        factor *= factor;
    }
    return value;
}

int32_t roundHalfAway(double x)
{
    return truncateToInt32(x < 0 ? x - 0.5 : x + 0.5);
}

int32_t nextDigit(double* x)
{
    const int32_t digit = truncateToInt32(*x);
    *x = (*x - digit) * 10;
    return digit;
}

void copy8To16(const char* text, char16_t* out)
{
    while ((*out++ = static_cast<uint8_t>(*text++)))
        ;
}

const char* findLastOf2(char a, char b, const char* text)
{
    return findLastOf2In(a, b, text);
}

const char16_t* findLastOf2_16(char a, char b, const char16_t* text)
{
    return findLastOf2In(a, b, text);
}

bool intToText16(int32_t value, char16_t* out, int radix)
{
    if (radix < 2 || radix > 36)
        return false;
    char text[kIntTextSize];
    copy8To16(formatInt(value, radix, text + sizeof text), out);
    return true;
}

char* intToString(int32_t value, int radix)
{
    if (radix < 2 || radix > 36)
        return nullptr;
    char text[kIntTextSize];
    return duplicateCString(formatInt(value, radix, text + sizeof text));
}

bool parseBoolText(const char* text)
{
    double number = 0;
    if (parseNumber(text, number, false))
        return number != 0;
    return stringEqualNoCase(text, "true") || stringEqualNoCase(text, "yes");
}

uint32_t toUint32(double x)
{
    if (std::isnan(x) || std::isinf(x))
        return 0;
    double m = std::floor(std::fabs(x));
    if (m > 4294967295.0)
        m = std::fmod(m, 4294967296.0);
    if (x < 0 && m != 0)
        m = 4294967296.0 - m;
    return static_cast<uint32_t>(m);
}

int32_t nameHash16(const char16_t* text)
{
    uint32_t h = 0;
    for (; *text; ++text)
        h = uint32_t(static_cast<int32_t>(h) >> 28) ^ (h << 4) ^ *text;
    return static_cast<int32_t>(h);
}

const char* findPathSeparator(const char* path, bool dotSyntax, bool caseSensitive)
{
    if (!path)
        return nullptr;
    if (!dotSyntax)
        return findLastOf2(':', '.', path);
    const char* dot = findLastChar(path, '.');
    if (dot) {
        for (const char* property : {".scroll", ".maxscroll"}) {
            if (stringsEqual(dot, property, caseSensitive))
                return dot;
        }
    }
    return findLastChar(path, ':');
}

VelloString& levelName(VelloString& buffer, int level)
{
    if (level == kGlobalLevel) {
        buffer.appendCString("_global");
    } else {
        buffer.appendCString("_level");
        buffer.appendInt(level, 10);
    }
    return buffer;
}

bool isLeadByte(uint8_t byte, int kind)
{
    switch (kind) {
    case 1:
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 2:
        return byte >= 0xA1 && byte <= 0xF9;
    case 3:
    case 25:
        return byte >= 0xA1 && byte <= 0xFE;
    default:
        return false;
    }
}

} // namespace vello
