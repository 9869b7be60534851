// Fill set-up: bitmap and gradient fills mapped back from raster space into 16.16.

#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ShapeParser.h"
#include "render/software/RRaster.h"

#include "testsupport/ProcessHeapTest.h"
#include "tools/swfgen/Records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace vello {
namespace {

using Bytes = std::vector<uint8_t>;
using render::RColor;

MATRIX scaleMatrix(int32_t scale)
{
    MATRIX m;
    render::matrixSetScaleFixed(scale, scale, &m);
    return m;
}

// x of a 16.16 point through a prepared inverse.
int64_t inverseX(const MATRIX& inverse, int64_t x, int64_t y)
{
    return (inverse._fixed.a * x + inverse._fixed.c * y) / 65536 + inverse.tx;
}

class FillSetupTest : public test::ProcessHeapTest {
protected:
    FillSetupTest()
    {
        m_movie.host = &m_host;
        SCharacter* bitmap = m_movie.createCharacter(7);
        bitmap->type = CharacterType::Bitmap;
        bitmap->data = m_lossless.data();
        bitmap->length = static_cast<int32_t>(m_lossless.size());
        bitmap->area.bitmap.core = createBitmapCore(bitmap);
        SCharacter* empty = m_movie.createCharacter(8);
        empty->type = CharacterType::Bitmap;
        empty->data = m_lossless.data();
        empty->length = 2;
        empty->area.bitmap.core = createBitmapCore(empty);
    }

    // The styles of a DefineShape3 with `fills`, read at `version` over a raster of scale `aa`.
    std::unique_ptr<ShapeParser> read(const std::vector<swfgen::FillStyle>& fills, int32_t version, int32_t aa,
                                      const MATRIX& shapeMatrix, bool withRaster = true)
    {
        swfgen::BitWriter out;
        swfgen::Shape shape;
        shape.fills = fills;
        swfgen::writeShapeWithStyle(out, shape, swfgen::ShapeVersion::Shape3);
        m_bytes = out.take();
        m_movie.swfVersion = version;
        m_raster.m_antiAlias = aa;
        auto parser = std::make_unique<ShapeParser>(&m_movie, &m_target, m_bytes.data(), 0,
                                                    static_cast<int32_t>(m_bytes.size()), m_bytes.size(), shapeMatrix);
        parser->setTagCode(32);
        if (withRaster)
            parser->raster = &m_raster;
        EXPECT_TRUE(parser->getStyles());
        return parser;
    }

    const Bytes m_lossless = {0x3f, 0x05, 4, 0, 0, 0, 7, 0, 1, 1};
    IntakeHost m_host;
    ScriptPlayer m_movie;
    ShapeTarget m_target;
    render::RRaster m_raster;
    Bytes m_bytes;
};

TEST_F(FillSetupTest, BitmapFills)
{
    // A translation beyond 16.16 range: combined in float from SWF 8 only.
    // One bitmap pixel per device pixel, the bitmap 2000 pixels to the right.
    const swfgen::BitmapFill far{swfgen::BitmapFillKind::Clipped, 7, {20 << 16, 20 << 16, 0, 0, 40000, 0}};
    const MATRIX toPixels = scaleMatrix(0x10000 / 20);
    for (int32_t version : {6, 8}) {
        auto parser = read({far}, version, 1, toPixels);
        const RColor* fill = parser->fills[1].color;
        ASSERT_EQ(fill->m_kind, RColor::kBitmap) << version;
        const MATRIX& inverse = fill->bitmapRecord()->inverse;
        EXPECT_EQ(inverse.flags, kPreparedMatrixForm) << version;
        // The device point of the bitmap's origin maps back to about 0.
        const int64_t origin = inverseX(inverse, int64_t(2000) << 16, 0);
        if (version == 8) {
            EXPECT_LT(std::llabs(origin), 1 << 16) << version;
        } else {
            EXPECT_GT(std::llabs(origin), 1 << 16) << version;
        }
    }

    // Raster scale 1 changes nothing: SWF 6 maps before combining, SWF 7 after.
    const swfgen::BitmapFill near{swfgen::BitmapFillKind::Repeating, 7, swfgen::Matrix::translation(300, 40)};
    auto six = read({near}, 6, 1, toPixels);
    auto seven = read({near}, 7, 1, toPixels);
    auto scaled = read({near}, 7, 4, toPixels);
    const MATRIX& a = six->fills[1].color->bitmapRecord()->inverse;
    const MATRIX& b = seven->fills[1].color->bitmapRecord()->inverse;
    const MATRIX& c = scaled->fills[1].color->bitmapRecord()->inverse;
    EXPECT_EQ(a._fixed.a, b._fixed.a);
    EXPECT_EQ(a.tx, b.tx);
    EXPECT_EQ(a.ty, b.ty);
    EXPECT_NE(a._fixed.a, c._fixed.a);

    // A bitmap with nothing to paint falls back to its plain colour; no raster, no set-up.
    auto empty = read({swfgen::BitmapFill{swfgen::BitmapFillKind::Clipped, 8, {}}}, 8, 1, toPixels);
    EXPECT_EQ(empty->fills[1].color->m_kind, RColor::kSolid);
    auto noRaster = read({near}, 8, 1, toPixels, false);
    EXPECT_EQ(noRaster->fills[1].color->bitmapRecord()->inverse.flags, MATRIX::kFixedForm);
}

TEST_F(FillSetupTest, GradientTranslationsScaleBySpread)
{
    struct Row {
        const char* name;
        uint8_t spread;
        int32_t version;
        int32_t inverseTx;
    };
    const Row rows[] = {
        {"pad", 0, 8, -100 * 256},
        {"reflect", 1, 8, -100 * 255},
        {"repeat", 2, 8, -100 * 255},
        {"pad in SWF 6", 0, 6, -100 * 256},
    };
    for (const Row& row : rows) {
        swfgen::GradientFill ramp;
        ramp.matrix = swfgen::Matrix::translation(100, 0);
        ramp.spreadMode = row.spread;
        ramp.stops = {{0, {}}, {255, {255, 255, 255, 255}}};
        MATRIX identity;
        render::matrixIdentity(&identity, render::MatrixForm::kFixed);
        auto parser = read({ramp}, row.version, 1, identity);
        const auto* data = static_cast<const FillSetupData*>(parser->fills[1].color->m_auxBuffer);
        ASSERT_NE(data, nullptr) << row.name;
        EXPECT_EQ(data->inverse.flags, kPreparedMatrixForm) << row.name;
        EXPECT_EQ(data->inverse.tx, row.inverseTx) << row.name;
        EXPECT_EQ(data->inverse._fixed.a, 0x10000) << row.name;
    }
}

} // namespace
} // namespace vello
