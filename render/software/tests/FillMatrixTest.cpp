// The device inverse of a bitmap fill on its float and 16.16 paths.
#include "render/software/FillMatrix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

using render::MATRIX;
using render::MatrixForm;

MATRIX fixedMatrix(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx, int32_t ty)
{
    MATRIX m;
    m._fixed = {a, b, c, d};
    m.tx = tx;
    m.ty = ty;
    return m;
}

MATRIX inForm(MATRIX m, MatrixForm form)
{
    if (form == MatrixForm::kFloat)
        render::matrixToFloat(&m);
    return m;
}

void expectNear(const MATRIX& got, const MATRIX& want, int32_t tolerance)
{
    ASSERT_FALSE(render::matrixIsFloat(got));
    EXPECT_LE(std::abs(got._fixed.a - want._fixed.a), tolerance) << got._fixed.a;
    EXPECT_LE(std::abs(got._fixed.b - want._fixed.b), tolerance) << got._fixed.b;
    EXPECT_LE(std::abs(got._fixed.c - want._fixed.c), tolerance) << got._fixed.c;
    EXPECT_LE(std::abs(got._fixed.d - want._fixed.d), tolerance) << got._fixed.d;
    EXPECT_LE(std::abs(got.tx - want.tx), tolerance) << got.tx;
    EXPECT_LE(std::abs(got.ty - want.ty), tolerance) << got.ty;
}

TEST(FillMatrix, BothPathsInvertTheFillThenObjectThenLevel)
{
    const int32_t one = 0x10000;
    struct Case {
        const char* name;
        MATRIX object;
        MATRIX fill;
        int32_t level;
        MATRIX inverse;
        int32_t tolerance;
    };
    const Case cases[] = {
        {"a 90 degree fill on an unrotated object", fixedMatrix(one, 0, 0, one, 0, 0),
         fixedMatrix(0, one, -one, 0, 0, 0), 1, fixedMatrix(0, -one, one, 0, 0, 0), 1},
        {"the same at level 2", fixedMatrix(one, 0, 0, one, 0, 0), fixedMatrix(0, one, -one, 0, 0, 0), 2,
         fixedMatrix(0, -2 * one, 2 * one, 0, 0, 0), 1},
        // Forward: 5 p + (65, 120); back: p / 5 - (13, 24), translations in 16.16.
        {"axis-aligned with translations", fixedMatrix(one / 2, 0, 0, one / 2, 30, 40),
         fixedMatrix(20 * one, 0, 0, 20 * one, 200, 400), 2, fixedMatrix(13107, 0, 0, 13107, -13 * one, -24 * one),
         64},
    };
    for (const Case& c : cases) {
        for (MatrixForm form : {MatrixForm::kFloat, MatrixForm::kFixed}) {
            SCOPED_TRACE(testing::Message() << c.name << (form == MatrixForm::kFloat ? ", float" : ", fixed"));
            MATRIX out;
            const bool floatPath =
                render::computeFillMatrix(inForm(c.object, form), inForm(c.fill, form), c.level, &out, form);
            EXPECT_EQ(floatPath, form == MatrixForm::kFloat);
            expectNear(out, c.inverse, c.tolerance);
        }
    }
}

TEST(FillMatrix, AFillThatCannotBeInvertedGivesTheIdentityOnTheFloatPath)
{
    const int32_t one = 0x10000;
    const MATRIX identity = fixedMatrix(one, 0, 0, one, 0, 0);
    for (const MATRIX& fill : {fixedMatrix(0, 0, 0, 0, 5, 5), fixedMatrix(one, one, one, one, 0, 0)}) {
        MATRIX out = fixedMatrix(7, 7, 7, 7, 7, 7);
        EXPECT_TRUE(render::computeFillMatrix(inForm(identity, MatrixForm::kFloat), inForm(fill, MatrixForm::kFloat), 4,
                                              &out, MatrixForm::kFloat));
        expectNear(out, identity, 0);
    }
}

TEST(FillMatrix, TheMostNegativeTranslationInvertsOnTheAxisAlignedFloatPath)
{
    MATRIX m;
    render::matrixSetScaleFloat(1.0f, 2.0f, &m);
    m.tx = INT32_MIN;
    m.ty = INT32_MIN;
    MATRIX out;
    render::invertFillMatrixFloat(m, &out);
    EXPECT_EQ(out.tx, INT32_MAX);
    EXPECT_EQ(out.ty, 1073741824);
}

} // namespace
