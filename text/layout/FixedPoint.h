// The engine's fixed-point arithmetic: 16.16 values in the font readers, values with 11
// fraction bits (2048 = 1.0) for layout positions, widths, sizes and ratios. Every
// operation works in 64 bits, rounds half towards positive infinity and saturates to the
// 32-bit range. Also the line rotation codes (0 rotate0, 1 rotate270, 2 rotate180,
// 3 rotate90), which combine by addition modulo 4.
#pragma once

#include <cstdint>

namespace cts {

int32_t fixMul(int32_t a, int32_t b);
// b = 0 gives 0x7FFFFFFF for a >= 0 and 0x80000000 for a < 0.
int32_t fixDiv(int32_t a, int32_t b);
int32_t fix11Mul(int32_t a, int32_t b);
int32_t fix11Div(int32_t a, int32_t b);
// a * b / c with a 64-bit product; c = 0 saturates by the sign of a * b.
int32_t mulDiv(int32_t a, int32_t b, int32_t c);

// (x, y) moved by (dx, dy) given in line coordinates of `rotation`.
void rotateOffset(int32_t x, int32_t y, uint32_t rotation, int32_t dx, int32_t dy, int32_t* outX, int32_t* outY);

inline uint32_t combineRotation(uint32_t a, uint32_t b)
{
    return (a + b) % 4;
}

} // namespace cts
