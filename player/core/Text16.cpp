#include "player/core/Text16.h"

#include "vm/core/StringUnits.h"

namespace vello {

int32_t stringLength16(const char16_t* s)
{
    int32_t length = 0;
    while (s[length])
        ++length;
    return length;
}

int compareUnits16(const char16_t* a, const char16_t* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return int(*a) - int(*b);
}

int compareUnits16N(const char16_t* a, const char16_t* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (a[i] != b[i] || !a[i])
            return int(a[i]) - int(b[i]);
    }
    return 0;
}

int compareUnitsNoCase16N(const char16_t* a, const char16_t* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const char16_t x = ovrik::unitToLower(a[i]);
        const char16_t y = ovrik::unitToLower(b[i]);
        if (x != y || !x)
            return int(x) - int(y);
    }
    return 0;
}

void copyUnits16(char16_t* to, const char16_t* from)
{
    while ((*to++ = *from++))
        ;
}

bool isAsciiOnly16(const char16_t* s, int32_t count)
{
    if (!s || (count <= 0 && count != -1))
        return true;
    for (int32_t i = 0; count == -1 ? s[i] != 0 : i < count; ++i) {
        if (s[i] >= 128)
            return false;
    }
    return true;
}

bool isAsciiOnly(const char* s)
{
    if (!s)
        return true;
    for (; *s; ++s) {
        if (static_cast<uint8_t>(*s) & 0x80)
            return false;
    }
    return true;
}

void toLowerUnits16(char16_t* s, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        s[i] = ovrik::unitToLower(s[i]);
}

void toUpperUnits16(char16_t* s, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        s[i] = ovrik::unitToUpper(s[i]);
}

} // namespace vello
