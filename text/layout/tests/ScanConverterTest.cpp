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
#include <string>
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
        {"two of one winding overlapping inside a pixel cover it once", {frame, box(0, 0, 1.5, 3), box(1.25, 0, 1.75, 3)},
         {255, 191, 0, 255, 191, 0, 255, 191, 0}},
        {"two of opposite windings leave their overlap empty", {frame, box(0, 0, 2, 3), box(1, 0, 3, 3, true)},
         {255, 0, 255, 255, 0, 255, 255, 0, 255}},
        {"a triangle's diagonal halves its pixels", {frame, {px(0, 0), px(3, 0), px(0, 3)}},
         {128, 0, 0, 255, 128, 0, 255, 255, 128}},
        // The two loops wind opposite ways and both count, also in the middle pixel,
        // where the edges cross.
        {"a figure eight", {{px(0, 0), px(3, 3), px(3, 0), px(0, 3)}}, {128, 0, 128, 255, 128, 255, 128, 0, 128}},
        // A line down after a horizontal one starts from where the horizontal one ended.
        {"a step", {{px(1, 3), px(1, 2), px(0, 2), px(0, 0), px(3, 0), px(3, 3)}},
         {0, 255, 255, 255, 255, 255, 255, 255, 255}},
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

// A glyph outline as FreeType gives it (26.6 pixels), in the converter's 16.16.
struct Element {
    PathElementKind kind;
    PathPoint points[3];
};
using Outline = std::vector<Element>;

PathPoint fromFreeType(const FT_Vector* v)
{
    return {int32_t(v->x * 1024), int32_t(v->y * 1024)};
}

Outline readOutline(FT_Outline* outline)
{
    Outline out;
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
        static_cast<Outline*>(user)->push_back({kPathMove, {fromFreeType(to)}});
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
        static_cast<Outline*>(user)->push_back({kPathLine, {fromFreeType(to)}});
        return 0;
    };
    funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
        static_cast<Outline*>(user)->push_back({kPathQuadratic, {fromFreeType(control), fromFreeType(to)}});
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        static_cast<Outline*>(user)->push_back({kPathCubic, {fromFreeType(c1), fromFreeType(c2), fromFreeType(to)}});
        return 0;
    };
    const FT_Error error = FT_Outline_Decompose(outline, &funcs, &out);
    EXPECT_EQ(error, 0);
    return out;
}

// The outline with its curves flattened as the converter flattens them (quadratics
// raised to cubics first), every point rounded to 1/64 pixel when `round` asks.
Outline flattenedOutline(const Outline& outline, bool round)
{
    Outline out;
    auto put = [&](PathElementKind kind, PathPoint p) {
        if (round)
            p = {(p.x + 512) & ~1023, (p.y + 512) & ~1023};
        out.push_back({kind, {p}});
    };
    const LineSink sink = [](void* context, PathPoint end) { (*static_cast<decltype(put)*>(context))(kPathLine, end); };
    PathPoint current;
    for (const Element& e : outline) {
        bool flattened = true;
        switch (e.kind) {
        case kPathMove:
        case kPathLine: put(e.kind, e.points[0]); break;
        case kPathQuadratic: {
            PathPoint c1, c2;
            quadraticToCubic(current, e.points[0], e.points[1], &c1, &c2);
            flattened = flattenCubic(current, c1, c2, e.points[1], 0, sink, &put);
            break;
        }
        case kPathCubic: flattened = flattenCubic(current, e.points[0], e.points[1], e.points[2], 0, sink, &put); break;
        }
        EXPECT_TRUE(flattened);
        current = e.points[e.kind == kPathQuadratic ? 1 : e.kind == kPathCubic ? 2 : 0];
    }
    return out;
}

struct Rendered {
    CoverageBitmap bitmap;
    std::vector<uint8_t> bytes;
    uint32_t err = 0;
};

// The converter's coverage of `outline`, placed in a bitmap one pixel wider than its
// own on every side.
Rendered scanWithMargin(const Outline& outline)
{
    Allocator allocator = sizeClassAllocator();
    Rendered r;
    ScanConverter converter;
    scanBegin(&converter, &allocator, &r.err, 0);
    for (const Element& e : outline) {
        switch (e.kind) {
        case kPathMove: scanMoveTo(&converter, e.points[0]); break;
        case kPathLine: scanLineTo(&converter, e.points[0]); break;
        case kPathQuadratic: scanQuadraticTo(&converter, e.points[0], e.points[1]); break;
        case kPathCubic: scanCubicTo(&converter, e.points[0], e.points[1], e.points[2]); break;
        }
    }
    std::vector<uint8_t> own(size_t(bitmapSize(&converter)));
    CoverageBitmap bitmap;
    bitmap.buffer = own.data();
    bitmap.capacity = uint32_t(own.size());
    scanConvert(&converter, &bitmap);
    scanEnd(&converter);
    r.bitmap = bitmap;
    r.bitmap.width += 2;
    r.bitmap.height += 2;
    r.bitmap.left -= 1;
    r.bitmap.bottom -= 1;
    r.bitmap.rowBytes = r.bitmap.width;
    r.bitmap.buffer = nullptr;
    r.bitmap.capacity = 0;
    r.bytes.assign(size_t(r.bitmap.width) * size_t(r.bitmap.height), 0);
    for (int32_t row = 0; row < bitmap.height; ++row)
        for (int32_t col = 0; col < bitmap.width; ++col)
            r.bytes[size_t(row + 1) * size_t(r.bitmap.width) + size_t(col + 1)] = own[size_t(row * bitmap.width + col)];
    return r;
}

// FreeType's anti-aliased rendering of a path of lines (points on 1/64 pixel) into a
// bitmap placed as `place` is, at `scale` times the pixel grid, each pixel the mean of
// its scale-by-scale block.
std::vector<uint8_t> renderWithFreeType(FT_Library library, const Outline& lines, const CoverageBitmap& place, int scale)
{
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    for (const Element& e : lines) {
        if (e.kind == kPathMove && !points.empty())
            ends.push_back(short(points.size() - 1));
        points.push_back({(e.points[0].x / 1024 - place.left * 64) * scale, (e.points[0].y / 1024 - place.bottom * 64) * scale});
        tags.push_back(FT_CURVE_TAG_ON);
    }
    ends.push_back(short(points.size() - 1));
    FT_Outline outline{};
    outline.n_points = short(points.size());
    outline.n_contours = short(ends.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = ends.data();
    const int width = place.width * scale, height = place.height * scale;
    std::vector<uint8_t> fine(size_t(width) * size_t(height));
    FT_Bitmap bitmap{};
    bitmap.rows = unsigned(height);
    bitmap.width = unsigned(width);
    bitmap.pitch = width;
    bitmap.buffer = fine.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    const FT_Error error = FT_Outline_Get_Bitmap(library, &outline, &bitmap);
    EXPECT_EQ(error, 0);
    std::vector<uint8_t> bytes(size_t(place.width) * size_t(place.height));
    for (int32_t row = 0; row < place.height; ++row)
        for (int32_t col = 0; col < place.width; ++col) {
            int sum = 0;
            for (int i = 0; i < scale; ++i)
                for (int j = 0; j < scale; ++j)
                    sum += fine[size_t((row * scale + i) * width + col * scale + j)];
            bytes[size_t(row * place.width + col)] = uint8_t((sum + scale * scale / 2) / (scale * scale));
        }
    return bytes;
}

class ScanConverterOracleTest : public vello::test::ProcessHeapTest {
protected:
    ScanConverterOracleTest() { EXPECT_EQ(FT_Init_FreeType(&library), 0); }
    ~ScanConverterOracleTest() override { FT_Done_FreeType(library); }

    // Both sides get one path of lines at one place: the glyph flattened as the
    // converter flattens its curves, points rounded to FreeType's 1/64 pixel. (Given the
    // curves themselves, FreeType flattens them by its own finer rule, and pixels along
    // curves would differ by the two flattenings, not by coverage.)
    //
    // FreeType sums the winding-weighted area in each pixel, so where two contours of
    // one winding overlap inside a partly covered pixel it counts the overlap twice; the
    // converter counts it once, the nonzero rule. Rendered at eight times the grid and
    // averaged, FreeType's double count shrinks below a byte's step: every pixel is
    // within 2 of that, and within 2 of the plain rendering except where the plain one
    // counted an overlap twice, and so is the greater.
    void expectSameCoverage(const char* family, uint32_t step)
    {
        const SystemFontFile file = findSystemFamily(family);
        ASSERT_FALSE(file.path.empty()) << "fontconfig has no " << family;
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, file.path.c_str(), file.index, &face), 0) << family;
        size_t glyphs = 0;
        for (FT_UInt size : {12u, 24u, 48u}) {
            ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, size), 0);
            for (FT_Long glyph = 1; glyph < face->num_glyphs; glyph += step) {
                ASSERT_EQ(FT_Load_Glyph(face, FT_UInt(glyph), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
                if (face->glyph->outline.n_contours == 0)
                    continue;
                const std::string name = std::string(family) + " glyph " + std::to_string(glyph) + " at "
                                         + std::to_string(size) + " px";
                const Outline outline = readOutline(&face->glyph->outline);
                const Outline lines = flattenedOutline(outline, true);
                const Rendered ours = scanWithMargin(lines);
                ASSERT_EQ(ours.err, 0u) << name;
                const std::vector<uint8_t> plain = renderWithFreeType(library, lines, ours.bitmap, 1);
                const std::vector<uint8_t> fine = renderWithFreeType(library, lines, ours.bitmap, 8);
                for (size_t at = 0; at < ours.bytes.size(); ++at) {
                    const int own = ours.bytes[at], theirs = plain[at], averaged = fine[at];
                    const auto where = [&] {
                        const int col = int(at % size_t(ours.bitmap.width)), row = int(at / size_t(ours.bitmap.width));
                        return name + ", pixel (" + std::to_string(ours.bitmap.left + col) + ", "
                               + std::to_string(ours.bitmap.bottom + ours.bitmap.height - 1 - row) + ")";
                    };
                    ASSERT_LE(std::abs(own - averaged), 2) << where() << ": ours " << own << ", FreeType's 8x " << averaged;
                    if (theirs - averaged <= 2)
                        ASSERT_LE(std::abs(own - theirs), 2) << where() << ": ours " << own << ", FreeType " << theirs;
                    else
                        ASSERT_GT(theirs, own) << where();
                }
                // The converter's own flattening of the curves draws what the lines draw.
                const Rendered curved = scanWithMargin(outline);
                const Rendered flattened = scanWithMargin(flattenedOutline(outline, false));
                ASSERT_EQ(curved.bytes, flattened.bytes) << name;
                ++glyphs;
            }
        }
        EXPECT_GT(glyphs, 100u);
        FT_Done_Face(face);
    }

    FT_Library library = nullptr;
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
