#include "player/core/CString.h"

#include "memory/SystemAlloc.h"
#include "vm/core/StringHolders.h"

#include <cstring>

namespace vello {

void freeCString(char* text)
{
    if (text)
        Gelmo::systemFree(text);
}

char* duplicateChars(const char* s, size_t n)
{
    if (!s)
        return nullptr;
    auto* copy = static_cast<char*>(Gelmo::systemAlloc(n + 1));
    if (n)
        std::memcpy(copy, s, n);
    copy[n] = '\0';
    return copy;
}

char* duplicateCString(const char* s)
{
    return s ? duplicateChars(s, std::strlen(s)) : nullptr;
}

char* concatCStrings(const char* a, const char* b)
{
    if (!a || !b)
        return nullptr;
    const size_t lengthA = std::strlen(a);
    const size_t lengthB = std::strlen(b);
    auto* joined = static_cast<char*>(Gelmo::systemAlloc(lengthA + lengthB + 1));
    std::memcpy(joined, a, lengthA);
    std::memcpy(joined + lengthA, b, lengthB + 1);
    return joined;
}

char* duplicateStringUTF8(const ovrik::String* s)
{
    ovrik::Utf8StringHolder utf8(s);
    return duplicateCString(utf8.c_str());
}

bool stringsEqual(const char* a, const char* b, bool caseSensitive)
{
    if (!a || !b)
        return false;
    return caseSensitive ? std::strcmp(a, b) == 0 : stringCompareNoCase(a, b) == 0;
}

bool stringEqualNoCase(const char* a, const char* b)
{
    return a && b && stringCompareNoCase(a, b) == 0;
}

int stringCompareNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const int difference = foldLower(*a) - foldLower(*b);
        if (difference != 0 || *a == '\0')
            return difference;
    }
}

int stringCompareNoCaseN(const char* a, const char* b, size_t n)
{
    for (; n > 0; --n, ++a, ++b) {
        const int difference = foldLower(*a) - foldLower(*b);
        if (difference != 0 || *a == '\0')
            return difference;
    }
    return 0;
}

namespace {

template <typename Unit, typename Fold>
const Unit* skipPrefixWith(const Unit* s, const char* prefix, Fold fold)
{
    if (!s || !prefix)
        return nullptr;
    for (; *prefix; ++s, ++prefix) {
        if (fold(static_cast<uint32_t>(*s)) != fold(static_cast<uint8_t>(*prefix)))
            return nullptr;
    }
    return s;
}

uint32_t same(uint32_t unit)
{
    return unit;
}

// Folds a-z to A-Z only; other units, 16-bit ones included, stay as they are.
uint32_t asciiUpper(uint32_t unit)
{
    return unit >= 'a' && unit <= 'z' ? unit - 0x20 : unit;
}

template <typename Unit>
int32_t parseDecimalWith(const Unit* s)
{
    if (!s)
        return 0;
    const bool negative = *s == '-';
    if (negative)
        ++s;
    // Accumulated unsigned so that overflow wraps as specified instead of being undefined.
    uint32_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        value = value * 10 + static_cast<uint32_t>(*s - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

} // namespace

const char* skipPrefix(const char* s, const char* prefix)
{
    return skipPrefixWith(s, prefix, same);
}

const char* skipPrefixNoCase(const char* s, const char* prefix)
{
    return skipPrefixWith(s, prefix, asciiUpper);
}

const char16_t* skipPrefix16(const char16_t* s, const char* prefix)
{
    return skipPrefixWith(s, prefix, same);
}

const char16_t* skipPrefixNoCase16(const char16_t* s, const char* prefix)
{
    return skipPrefixWith(s, prefix, asciiUpper);
}

const char* findChar(const char* s, char c)
{
    if (!s || c == '\0')
        return nullptr;
    return std::strchr(s, c);
}

const char* findLastChar(const char* s, char c)
{
    if (!s || c == '\0')
        return nullptr;
    return std::strrchr(s, c);
}

const char* findSubstring(const char* s, const char* sub)
{
    if (!sub || *sub == '\0')
        return s;
    return s ? std::strstr(s, sub) : nullptr;
}

int32_t parseDecimalInt(const char* s)
{
    return parseDecimalWith(s);
}

int32_t parseDecimalInt16(const char16_t* s)
{
    return parseDecimalWith(s);
}

bool isHexDigit(int c)
{
    return hexDigitValue(c) >= 0;
}

int decodeHexPair(int hi, int lo, uint8_t* out)
{
    const int high = hexDigitValue(hi);
    if (high < 0)
        return 0;
    const int low = hexDigitValue(lo);
    if (low < 0)
        return 1;
    *out = static_cast<uint8_t>(high * 16 + low);
    return 2;
}

} // namespace vello
