// The CFF glyph renderer against FreeType on Noto Sans CJK, unhinted (flags 0), at 12,
// 24 and 48 pixels, upright and turned 30 degrees: the kind-2 path point for point
// within 1/64 pixel of FreeType's scaled and transformed outline, and the mode-1 bitmap
// every pixel within 2 of FreeType's rendering of the same path at the same place.
#include "text/layout/GlyphRenderer.h"
#include "text/layout/tests/OpenedFont.h"
#include "text/layout/tests/SystemFonts.h"

#include "testsupport/ProcessHeapTest.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace cts::test {
namespace {

struct Point {
    int64_t x = 0;
    int64_t y = 0;
    bool on = true;
};
using Contours = std::vector<std::vector<Point>>;

// Contours without a closing point that repeats the first and without zero-length lines.
Contours normalised(const Contours& contours)
{
    Contours out;
    for (const auto& contour : contours) {
        std::vector<Point> points;
        for (const Point& p : contour) {
            if (p.on && !points.empty() && points.back().on && points.back().x == p.x && points.back().y == p.y)
                continue;
            points.push_back(p);
        }
        if (points.size() > 1 && points.back().on && points.back().x == points.front().x && points.back().y == points.front().y)
            points.pop_back();
        if (points.size() > 1)
            out.push_back(std::move(points));
    }
    return out;
}

// 16.16 pixels.
Contours fromPath(const PathOutput& p)
{
    Contours out;
    for (uint32_t at = 0; at < p.wordCount;) {
        const int32_t kind = p.buffer[at++];
        const uint32_t points = kind == kPathCubic ? 3 : kind == kPathQuadratic ? 2 : 1;
        if (kind == kPathMove || out.empty())
            out.push_back({});
        for (uint32_t i = 0; i < points; ++i, at += 2)
            out.back().push_back({p.buffer[at], p.buffer[at + 1], i + 1 == points});
    }
    return normalised(out);
}

// FreeType's 26.6 outline drawn 64 times larger, in 16.16 of the size asked for.
Contours fromFreeType(const FT_Outline& outline)
{
    Contours out;
    int start = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
        std::vector<Point> points;
        for (int i = start; i <= outline.contours[c]; ++i)
            points.push_back({int64_t(outline.points[i].x) * 16, int64_t(outline.points[i].y) * 16,
                              FT_CURVE_TAG(outline.tags[i]) == FT_CURVE_TAG_ON});
        start = outline.contours[c] + 1;
        out.push_back(std::move(points));
    }
    return normalised(out);
}

// The path flattened as the scan converter flattens it: contours of line end points.
std::vector<std::vector<PathPoint>> flattened(const PathOutput& p)
{
    std::vector<std::vector<PathPoint>> out;
    const LineSink sink = [](void* context, PathPoint end) {
        static_cast<std::vector<std::vector<PathPoint>>*>(context)->back().push_back(end);
    };
    PathPoint current;
    for (uint32_t at = 0; at < p.wordCount;) {
        const int32_t kind = p.buffer[at++];
        const PathPoint a{p.buffer[at], p.buffer[at + 1]};
        if (kind == kPathMove) {
            out.push_back({a});
            current = a;
            at += 2;
        } else if (kind == kPathLine) {
            out.back().push_back(a);
            current = a;
            at += 2;
        } else {
            const PathPoint b{p.buffer[at + 2], p.buffer[at + 3]}, c{p.buffer[at + 4], p.buffer[at + 5]};
            EXPECT_TRUE(flattenCubic(current, a, b, c, 0, sink, &out));
            current = c;
            at += 6;
        }
    }
    return out;
}

// FreeType's anti-aliased rendering of the lines at eight times the grid, each pixel the
// mean of its block (points kept to 1/512 pixel), into a bitmap placed as `bitmap` is.
std::vector<uint8_t> renderWithFreeType(FT_Library library, const std::vector<std::vector<PathPoint>>& contours,
                                        const GlyphBitmap& place)
{
    constexpr int kScale = 8;
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    for (const auto& contour : contours) {
        for (const PathPoint& p : contour) {
            points.push_back({FT_Pos(std::llround((double(p.x) - place.left * 65536.0) * kScale / 1024)),
                              FT_Pos(std::llround((double(p.y) - place.bottom * 65536.0) * kScale / 1024))});
            tags.push_back(FT_CURVE_TAG_ON);
        }
        ends.push_back(short(points.size() - 1));
    }
    std::vector<uint8_t> bytes(size_t(place.width) * size_t(place.height));
    if (points.empty())
        return bytes;
    FT_Outline outline{};
    outline.n_points = short(points.size());
    outline.n_contours = short(ends.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = ends.data();
    const int width = place.width * kScale, height = place.height * kScale;
    std::vector<uint8_t> fine(size_t(width) * size_t(height));
    FT_Bitmap bitmap{};
    bitmap.rows = unsigned(height);
    bitmap.width = unsigned(width);
    bitmap.pitch = width;
    bitmap.buffer = fine.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    EXPECT_EQ(FT_Outline_Get_Bitmap(library, &outline, &bitmap), 0);
    for (int32_t row = 0; row < place.height; ++row)
        for (int32_t col = 0; col < place.width; ++col) {
            int sum = 0;
            for (int i = 0; i < kScale; ++i)
                for (int j = 0; j < kScale; ++j)
                    sum += fine[size_t((row * kScale + i) * width + col * kScale + j)];
            bytes[size_t(row * place.width + col)] = uint8_t((sum + kScale * kScale / 2) / (kScale * kScale));
        }
    return bytes;
}

class GlyphRendererOracleTest : public vello::test::ProcessHeapTest {
protected:
    GlyphRendererOracleTest() { EXPECT_EQ(FT_Init_FreeType(&library), 0); }
    ~GlyphRendererOracleTest() override { FT_Done_FreeType(library); }
    FT_Library library = nullptr;
};

TEST_F(GlyphRendererOracleTest, NotoSansCjkGlyphsDrawAsFreeTypeDrawsThem)
{
    const SystemFontFile file = findSystemFamily("Noto Sans CJK JP");
    ASSERT_FALSE(file.path.empty()) << "fontconfig has no Noto Sans CJK JP";
    const std::vector<uint8_t> bytes = readFontFile(file.path);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), file.index, &face), 0);
    OpenedFont opened(bytes, uint32_t(file.index));
    ASSERT_NE(opened.font, nullptr);
    Allocator allocator = sizeClassAllocator();
    ErrorCell err = 0;
    GlyphRenderer* renderer = rendererCreate(&allocator, &err, opened.font, &allocator, kRenderCoverage, 0);
    ASSERT_NE(renderer, nullptr) << std::hex << err;
    PathOutput path;
    GlyphBitmap bitmap;
    size_t compared = 0;
    for (const int size : {12, 24, 48}) {
        for (const double degrees : {0.0, 30.0}) {
            const double angle = degrees * M_PI / 180;
            const double cosine = std::cos(angle), sine = std::sin(angle);
            GlyphTransform t;
            t.a = int32_t(std::lround(size * cosine * 65536));
            t.b = int32_t(std::lround(size * sine * 65536));
            t.c = -t.b;
            t.d = t.a;
            t.tx = 0x4000;
            t.ty = 0x8000;
            // FreeType scales by the size, then turns by the unit matrix of the same angle;
            // it draws 64 times larger so that its own rounding to 1/64 pixel shrinks to
            // 1/4096 of the pixel compared.
            FT_Matrix turn{FT_Fixed(std::lround(cosine * 65536)), FT_Fixed(-std::lround(sine * 65536)),
                           FT_Fixed(std::lround(sine * 65536)), FT_Fixed(std::lround(cosine * 65536))};
            FT_Vector delta{16 * 64, 32 * 64};
            ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(size * 64)), 0);
            FT_Set_Transform(face, &turn, &delta);
            for (FT_Long glyph = 1; glyph < face->num_glyphs; glyph += 797) {
                const std::string name = "glyph " + std::to_string(glyph) + " at " + std::to_string(size) + " px, "
                                         + std::to_string(int(degrees)) + " degrees";
                ASSERT_EQ(FT_Load_Glyph(face, FT_UInt(glyph), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0) << name;
                const Contours theirs = fromFreeType(face->glyph->outline);
                rendererGlyphPath(renderer, &err, uint32_t(glyph), &t, &path);
                ASSERT_EQ(err, 0u) << name << std::hex << err;
                const Contours ours = fromPath(path);
                ASSERT_EQ(ours.size(), theirs.size()) << name;
                for (size_t c = 0; c < ours.size(); ++c) {
                    ASSERT_EQ(ours[c].size(), theirs[c].size()) << name << " contour " << c;
                    for (size_t i = 0; i < ours[c].size(); ++i) {
                        ASSERT_LE(std::abs(ours[c][i].x - theirs[c][i].x), 1024) << name << " contour " << c << " point " << i;
                        ASSERT_LE(std::abs(ours[c][i].y - theirs[c][i].y), 1024) << name << " contour " << c << " point " << i;
                        ASSERT_EQ(ours[c][i].on, theirs[c][i].on) << name;
                    }
                }

                rendererGlyphBitmap(renderer, &err, uint32_t(glyph), &t, &bitmap);
                ASSERT_EQ(err, 0u) << name << std::hex << err;
                ASSERT_EQ(bitmap.rowBytes, bitmap.width) << name;
                const std::vector<uint8_t> expected = renderWithFreeType(library, flattened(path), bitmap);
                for (size_t at = 0; at < expected.size(); ++at) {
                    const int own = bitmap.buffer[at], other = expected[at];
                    ASSERT_LE(std::abs(own - other), 2)
                        << name << ", pixel (" << bitmap.left + int(at % size_t(bitmap.width)) << ", "
                        << bitmap.bottom + bitmap.height - 1 - int(at / size_t(bitmap.width)) << "): ours " << own
                        << ", FreeType " << other;
                }
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 300u);
    releaseBytes(&allocator, path.buffer);
    releaseBytes(&allocator, bitmap.buffer);
    rendererDestroy(renderer);
    FT_Done_Face(face);
}

} // namespace
} // namespace cts::test
