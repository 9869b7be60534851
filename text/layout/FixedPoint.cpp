#include "text/layout/FixedPoint.h"

#include <cstdlib>

namespace cts {
namespace {

int32_t saturate(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

int32_t productShifted(int32_t a, int32_t b, int shift)
{
    // An arithmetic shift floors, so adding half first rounds half upwards.
    return saturate((int64_t(a) * b + (int64_t(1) << (shift - 1))) >> shift);
}

// numerator / denominator (denominator not 0), rounded half up, saturated. The
// magnitudes fit: a numerator is at most 2^62 plus a rounding term below 2^31.
int32_t roundedQuotient(int64_t numerator, int64_t denominator)
{
    const bool negative = (numerator < 0) != (denominator < 0) && numerator != 0;
    const uint64_t top = uint64_t(numerator < 0 ? -numerator : numerator);
    const uint64_t bottom = uint64_t(denominator < 0 ? -denominator : denominator);
    const uint64_t rounding = negative ? (bottom - 1) / 2 : bottom / 2;
    const uint64_t magnitude = (top + rounding) / bottom;
    if (negative)
        return magnitude > uint64_t(INT32_MAX) + 1 ? INT32_MIN : int32_t(-int64_t(magnitude));
    return magnitude > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(magnitude);
}

int32_t saturatedBySign(int64_t numerator)
{
    return numerator >= 0 ? INT32_MAX : INT32_MIN;
}

} // namespace

int32_t fixMul(int32_t a, int32_t b)
{
    return productShifted(a, b, 16);
}

int32_t fix11Mul(int32_t a, int32_t b)
{
    return productShifted(a, b, 11);
}

int32_t fixDiv(int32_t a, int32_t b)
{
    if (b == 0)
        return saturatedBySign(a);
    return roundedQuotient(int64_t(a) * 65536, b);
}

int32_t fix11Div(int32_t a, int32_t b)
{
    if (b == 0)
        return saturatedBySign(a);
    return roundedQuotient(int64_t(a) * 2048, b);
}

int32_t mulDiv(int32_t a, int32_t b, int32_t c)
{
    const int64_t product = int64_t(a) * b;
    if (c == 0)
        return saturatedBySign(product);
    return roundedQuotient(product, c);
}

void rotateOffset(int32_t x, int32_t y, uint32_t rotation, int32_t dx, int32_t dy, int32_t* outX, int32_t* outY)
{
    switch (rotation & 3) {
    case 0:
        *outX = x + dx;
        *outY = y + dy;
        break;
    case 1:
        *outX = x - dy;
        *outY = y + dx;
        break;
    case 2:
        *outX = x - dx;
        *outY = y - dy;
        break;
    default:
        *outX = x + dy;
        *outY = y - dx;
        break;
    }
}

} // namespace cts
