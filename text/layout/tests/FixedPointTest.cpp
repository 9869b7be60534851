// The engine's fixed-point helpers (rounding half upwards, saturation to 32 bits) and
// the line rotation codes.
#include "text/layout/FixedPoint.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace cts {
namespace {

TEST(FixedPointTest, ProductsAndQuotientsRoundHalfUpAndSaturate)
{
    struct Case {
        const char* what;
        int32_t got;
        int32_t expected;
    };
    const Case cases[] = {
        {"fixMul one by one", fixMul(0x10000, 0x10000), 0x10000},
        {"fixMul saturates above", fixMul(0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF},
        {"fixMul saturates below", fixMul(-0x7FFFFFFF, 0x7FFFFFFF), INT32_MIN},
        {"fixMul half rounds up", fixMul(1, 0x8000), 1},
        {"fixMul minus half rounds up", fixMul(-1, 0x8000), 0},
        {"fixDiv by zero, positive", fixDiv(5, 0), 0x7FFFFFFF},
        {"fixDiv by zero, negative", fixDiv(-5, 0), INT32_MIN},
        {"fixDiv zero by zero", fixDiv(0, 0), 0x7FFFFFFF},
        {"fixDiv a half", fixDiv(1, 2), 0x8000},
        {"fixDiv 1.5 rounds up", fixDiv(3, 0x20000), 2},
        {"fixDiv -1.5 rounds up", fixDiv(-3, 0x20000), -1},
        {"fixDiv -1.5 by a negative divisor", fixDiv(3, -0x20000), -1},
        {"fixDiv saturates", fixDiv(0x40000000, 1), 0x7FFFFFFF},
        {"fix11Mul", fix11Mul(3072, 1024), 1536},
        {"fix11Mul half rounds up", fix11Mul(1, 1024), 1},
        {"fix11Div", fix11Div(3 * 2048, 2 * 2048), 3072},
        {"fix11Div by zero", fix11Div(-1, 0), INT32_MIN},
        {"mulDiv 10.5", mulDiv(7, 3, 2), 11},
        {"mulDiv -10.5", mulDiv(-7, 3, 2), -10},
        {"mulDiv wide product", mulDiv(0x40000000, 0x40000000, 0x40000000), 0x40000000},
        {"mulDiv saturates above", mulDiv(INT32_MIN, 1, -1), 0x7FFFFFFF},
        {"mulDiv saturates below", mulDiv(0x40000000, -4, 1), INT32_MIN},
        {"mulDiv by zero, positive", mulDiv(1, 1, 0), 0x7FFFFFFF},
        {"mulDiv by zero, negative", mulDiv(-1, 1, 0), INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(FixedPointTest, OffsetsTurnWithTheLineAndRotationsAddModuloFour)
{
    struct Case {
        uint32_t rotation;
        int32_t x, y;
    };
    // (10, 20) moved by (3, 4) in line coordinates.
    const Case cases[] = {{0, 13, 24}, {1, 6, 23}, {2, 7, 16}, {3, 14, 17}};
    for (const Case& c : cases) {
        int32_t x = 0, y = 0;
        rotateOffset(10, 20, c.rotation, 3, 4, &x, &y);
        EXPECT_EQ(x, c.x) << "rotation " << c.rotation;
        EXPECT_EQ(y, c.y) << "rotation " << c.rotation;
    }
    EXPECT_EQ(combineRotation(3, 2), 1u);
    EXPECT_EQ(combineRotation(1, 3), 0u);
    EXPECT_EQ(combineRotation(2, 1), 3u);
}

} // namespace
} // namespace cts
