// Hexadecimal digits of ASCII text, as URL escapes and the player's text functions read
// and write them.
#pragma once

#include <cstdint>

namespace platform {

// 0..15 for a hexadecimal digit of either case, else -1.
inline int hexDigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The low 4 bits of v as '0'..'9', 'A'..'F'.
inline char hexDigitUpper(uint32_t v)
{
    return "0123456789ABCDEF"[v & 0xF];
}

} // namespace platform
