// The scan converter: coverage of squares whose areas are known, the nonzero rule, the
// bitmap's size checks, and glyph outlines of DejaVu Sans and Noto Sans CJK at 12, 24
// and 48 pixels against FreeType's anti-aliased rendering of the same paths.
#include "text/layout/ScanConverter.h"
#include "text/layout/tests/SystemFonts.h"

#include "testsupport/ProcessHeapTest.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace cts::test {
namespace {

using ScanConverterTest = vello::test::ProcessHeapTest;

PathPoint px(double x, double y)
{
    return {int32_t(x * 65536), int32_t(y * 65536)};
}

using Polygon = std::vector<PathPoint>;

Polygon box(double x0, double y0, double x1, double y1, bool clockwise = false)
{
    return clockwise ? Polygon{px(x0, y0), px(x0, y1), px(x1, y1), px(x1, y0)}
                     : Polygon{px(x0, y0), px(x1, y0), px(x1, y1), px(x0, y1)};
}

struct Coverage {
    CoverageBitmap bitmap;
    std::vector<uint8_t> bytes;
    uint32_t err = 0;
};

Coverage cover(const std::vector<Polygon>& polygons, uint32_t capacity = 1 << 16)
{
    Allocator allocator = sizeClassAllocator();
    Coverage c;
    c.bytes.assign(capacity, 0xEE);
    c.bitmap.buffer = c.bytes.data();
    c.bitmap.capacity = capacity;
    ScanConverter converter;
    scanBegin(&converter, &allocator, &c.err, 0);
    for (const Polygon& polygon : polygons) {
        scanMoveTo(&converter, polygon[0]);
        for (size_t i = 1; i < polygon.size(); ++i)
            scanLineTo(&converter, polygon[i]);
    }
    scanConvert(&converter, &c.bitmap);
    scanEnd(&converter);
    c.bytes.resize(size_t(c.bitmap.width) * size_t(c.bitmap.height));
    return c;
}

TEST_F(ScanConverterTest, CoversKnownAreasUnderTheNonzeroRule)
{
    // A zero-area contour widens the bitmap to three by three pixels from (0, 0).
    const Polygon frame{px(0, 0), px(3, 3), px(0, 0)};
    struct Case {
        const char* name;
        std::vector<Polygon> polygons;
        // Rows from the top.
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"a one-pixel square", {frame, box(1, 1, 2, 2)}, {0, 0, 0, 0, 255, 0, 0, 0, 0}},
        {"a half-pixel one", {frame, box(1, 1, 1.5, 2)}, {0, 0, 0, 0, 128, 0, 0, 0, 0}},
        {"a square across four pixels", {frame, box(0.5, 0.5, 1.5, 1.5)}, {0, 0, 0, 64, 64, 0, 64, 64, 0}},
        {"a clockwise square", {frame, box(1, 1, 2, 2, true)}, {0, 0, 0, 0, 255, 0, 0, 0, 0}},
        {"two overlapping squares of one winding", {frame, box(0, 0, 2, 3), box(1, 0, 3, 3)},
         {255, 255, 255, 255, 255, 255, 255, 255, 255}},
        {"two of opposite windings leave their overlap empty", {frame, box(0, 0, 2, 3), box(1, 0, 3, 3, true)},
         {255, 0, 255, 255, 0, 255, 255, 0, 255}},
        {"a triangle's diagonal halves its pixels", {frame, {px(0, 0), px(3, 0), px(0, 3)}},
         {128, 0, 0, 255, 128, 0, 255, 255, 128}},
    };
    for (const Case& c : cases) {
        const Coverage got = cover(c.polygons);
        EXPECT_EQ(got.err, 0u) << c.name;
        EXPECT_EQ(got.bitmap.width, 3) << c.name;
        EXPECT_EQ(got.bitmap.height, 3) << c.name;
        EXPECT_EQ(got.bitmap.left, 0) << c.name;
        EXPECT_EQ(got.bitmap.bottom, 0) << c.name;
        EXPECT_EQ(got.bytes, c.expected) << c.name;
    }

    const Coverage small = cover({box(0, 0, 4, 4)}, 15);
    EXPECT_EQ(small.err, 0x2D22F0Fu) << "a buffer below the bitmap's 16 bytes";
    // 40000 by 60000 pixels: more bytes than a 32-bit size holds, refused before
    // anything is written.
    const Coverage huge = cover({box(-20000, -30000, 20000, 30000)}, 16);
    EXPECT_EQ(huge.err, 0x28B2E0Eu);
    Allocator allocator = sizeClassAllocator();
    ErrorCell err = 0;
    ScanConverter converter;
    scanBegin(&converter, &allocator, &err, 0);
    scanMoveTo(&converter, px(-20000, -30000));
    scanLineTo(&converter, px(20000, 30000));
    EXPECT_EQ(bitmapSize(&converter), uint64_t(40000) * 60000);
    scanEnd(&converter);
}

// A FreeType outline (26.6 pixels) fed to the converter as its elements.
struct Feed {
    ScanConverter* converter;
    static PathPoint point(const FT_Vector* v) { return {int32_t(v->x * 1024), int32_t(v->y * 1024)}; }
};

void feedOutline(FT_Outline* outline, ScanConverter* converter)
{
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
        scanMoveTo(static_cast<ScanConverter*>(user), Feed::point(to));
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
        scanLineTo(static_cast<ScanConverter*>(user), Feed::point(to));
        return 0;
    };
    funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
        scanQuadraticTo(static_cast<ScanConverter*>(user), Feed::point(control), Feed::point(to));
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        scanCubicTo(static_cast<ScanConverter*>(user), Feed::point(c1), Feed::point(c2), Feed::point(to));
        return 0;
    };
    FT_Outline_Decompose(outline, &funcs, converter);
}

// Both sides flatten curves, each its own way, so pixels along curves differ by more
// than the byte rounding; most stay within 2, and none differs by much.
constexpr int kWorst = 48;

class ScanConverterOracleTest : public vello::test::ProcessHeapTest {
protected:
    ScanConverterOracleTest() { EXPECT_EQ(FT_Init_FreeType(&library), 0); }
    ~ScanConverterOracleTest() override { FT_Done_FreeType(library); }

    void expectSameCoverage(const char* family, uint32_t step)
    {
        const SystemFontFile file = findSystemFamily(family);
        ASSERT_FALSE(file.path.empty()) << "fontconfig has no " << family;
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, file.path.c_str(), file.index, &face), 0) << family;
        Allocator allocator = sizeClassAllocator();
        size_t differing = 0;
        size_t glyphs = 0;
        for (FT_UInt size : {12u, 24u, 48u}) {
            ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, size), 0);
            for (FT_Long glyph = 1; glyph < face->num_glyphs; glyph += step) {
                ASSERT_EQ(FT_Load_Glyph(face, FT_UInt(glyph), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
                if (face->glyph->outline.n_contours == 0)
                    continue;
                ErrorCell err = 0;
                ScanConverter converter;
                scanBegin(&converter, &allocator, &err, 0);
                feedOutline(&face->glyph->outline, &converter);
                std::vector<uint8_t> ours(size_t(bitmapSize(&converter)));
                CoverageBitmap bitmap;
                bitmap.buffer = ours.data();
                bitmap.capacity = uint32_t(ours.size());
                scanConvert(&converter, &bitmap);
                scanEnd(&converter);
                ASSERT_EQ(err, 0u) << family << " glyph " << glyph;

                ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
                const FT_Bitmap& theirs = face->glyph->bitmap;
                const int theirLeft = face->glyph->bitmap_left;
                const int theirTop = face->glyph->bitmap_top;
                // Pixels are compared where either bitmap has them, in device pixels
                // (x right, row = top - y - 1 with y up).
                auto ourAt = [&](int x, int y) -> int {
                    const int col = x - bitmap.left, row = bitmap.bottom + bitmap.height - 1 - y;
                    return col < 0 || row < 0 || col >= bitmap.width || row >= bitmap.height ? 0 : ours[size_t(row * bitmap.width + col)];
                };
                auto theirAt = [&](int x, int y) -> int {
                    const int col = x - theirLeft, row = theirTop - 1 - y;
                    return col < 0 || row < 0 || col >= int(theirs.width) || row >= int(theirs.rows)
                               ? 0
                               : theirs.buffer[row * theirs.pitch + col];
                };
                const int x0 = std::min(bitmap.left, theirLeft), x1 = std::max(bitmap.left + bitmap.width, theirLeft + int(theirs.width));
                const int y0 = std::min(bitmap.bottom, theirTop - int(theirs.rows)), y1 = std::max(bitmap.bottom + bitmap.height, theirTop);
                int worst = 0, wx = 0, wy = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        const int d = std::abs(ourAt(x, y) - theirAt(x, y));
                        ++pixels;
                        close += d <= 2;
                        if (d > worst)
                            worst = d, wx = x, wy = y;
                    }
                if (worst > kWorst && ++differing <= 5)
                    ADD_FAILURE() << family << " glyph " << glyph << " at " << size << " px: pixel (" << wx << ", " << wy
                                  << ") is " << ourAt(wx, wy) << ", FreeType " << theirAt(wx, wy);
                ++glyphs;
            }
        }
        EXPECT_EQ(differing, 0u) << family << ": of " << glyphs << " glyph renderings";
        EXPECT_GE(double(close), 0.97 * double(pixels)) << family << ": pixels within 2 of FreeType's";
        EXPECT_GT(glyphs, 100u);
        FT_Done_Face(face);
    }

    FT_Library library = nullptr;
    size_t pixels = 0;
    size_t close = 0;
};

TEST_F(ScanConverterOracleTest, DejaVuSansCoversAsFreeTypeRendersIt)
{
    expectSameCoverage("DejaVu Sans", 37);
}

TEST_F(ScanConverterOracleTest, NotoSansCjkCoversAsFreeTypeRendersIt)
{
    expectSameCoverage("Noto Sans CJK JP", 997);
}

} // namespace
} // namespace cts::test
