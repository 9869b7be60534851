// The CFF reader and charstring interpreter against FreeType, unscaled and unhinted: the
// contours of the built-in font's glyphs and of every 16th glyph of a Noto Sans CJK face
// (CID-keyed, with an FDSelect) point for point after rounding to whole font units, and
// each charstring width equal to the face's 'hmtx' advance.
#include "text/layout/tests/OpenedCFF.h"
#include "text/layout/tests/OpenedFont.h"
#include "text/layout/tests/SystemFonts.h"

#include "testsupport/ProcessHeapTest.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace cts::test {
namespace {

struct Point {
    long x = 0;
    long y = 0;
    bool on = true;
    bool operator==(const Point&) const = default;
};
using Contours = std::vector<std::vector<Point>>;

// Closed contours compare without a last point that repeats the first, and without
// contours that are only a move.
Contours normalised(Contours contours)
{
    Contours out;
    for (auto& contour : contours) {
        if (contour.size() > 1 && contour.back() == contour.front())
            contour.pop_back();
        if (contour.size() > 1)
            out.push_back(std::move(contour));
    }
    return out;
}

Contours fromEngine(const RecordingSink& sink)
{
    Contours out;
    for (const RecordedContour& contour : sink.contours) {
        std::vector<Point> points;
        for (const RecordedPoint& p : contour)
            points.push_back({long((int64_t(p.x) + 0x8000) >> 16), long((int64_t(p.y) + 0x8000) >> 16), p.on});
        out.push_back(std::move(points));
    }
    return normalised(std::move(out));
}

Contours fromFreeType(const FT_Outline& outline)
{
    Contours out;
    int start = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
        std::vector<Point> points;
        for (int i = start; i <= outline.contours[c]; ++i)
            points.push_back({outline.points[i].x, outline.points[i].y, FT_CURVE_TAG(outline.tags[i]) == FT_CURVE_TAG_ON});
        start = outline.contours[c] + 1;
        out.push_back(std::move(points));
    }
    return normalised(std::move(out));
}

std::string describe(const Contours& contours)
{
    std::ostringstream out;
    for (const auto& contour : contours) {
        out << "[";
        for (const Point& p : contour)
            out << " " << p.x << "," << p.y << (p.on ? "" : "*");
        out << " ]";
    }
    return out.str();
}

class CFFOracleTest : public vello::test::ProcessHeapTest {
protected:
    CFFOracleTest() { EXPECT_EQ(FT_Init_FreeType(&library), 0); }
    ~CFFOracleTest() override { FT_Done_FreeType(library); }

    // Every `step`th glyph of the face in `bytes` drawn by both.
    void expectSameOutlines(const std::vector<uint8_t>& bytes, int face, uint32_t step, const char* what)
    {
        FT_Face ftFace = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), face, &ftFace), 0) << what;
        OpenedFont opened(bytes, uint32_t(face));
        ASSERT_NE(opened.font, nullptr) << what << ": " << std::hex << opened.err;
        ASSERT_NE(fontCFFTable(opened.font), nullptr) << what;

        Allocator allocator = sizeClassAllocator();
        GlyphRenderer renderer;
        CFFCursor cursor{fontCFFTable(opened.font), &renderer.err, 0};
        renderer.cff = cffOpen(&allocator, &renderer.err, &cursor);
        ASSERT_NE(renderer.cff, nullptr) << what << ": " << std::hex << renderer.err;
        EXPECT_EQ(cffGlyphCount(renderer.cff), uint32_t(ftFace->num_glyphs)) << what;

        size_t differing = 0;
        size_t compared = 0;
        for (FT_Long glyph = 0; glyph < ftFace->num_glyphs; glyph += step) {
            ASSERT_EQ(FT_Load_Glyph(ftFace, FT_UInt(glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0) << glyph;
            const Contours expected = fromFreeType(ftFace->glyph->outline);
            FT_Fixed advance = 0;
            ASSERT_EQ(FT_Get_Advance(ftFace, FT_UInt(glyph), FT_LOAD_NO_SCALE, &advance), 0);

            RecordingSink sink;
            HintData hints;
            hintDataInit(&hints, &allocator, &renderer.err);
            int32_t ours[2] = {};
            renderGlyphOutline(&renderer, uint32_t(glyph), &sink, &hints, ours);
            hintDataRelease(&hints);
            EXPECT_EQ(renderer.err, 0u) << what << " glyph " << glyph << ": " << std::hex << renderer.err;
            renderer.err = 0;
            const Contours got = fromEngine(sink);
            const bool sameWidth = ours[0] == int32_t(advance << 16);
            if ((got != expected || !sameWidth) && ++differing <= 5)
                ADD_FAILURE() << what << " glyph " << glyph << ": width " << ours[0] / 65536.0 << ", hmtx " << advance
                              << "\n ours     " << describe(got) << "\n FreeType " << describe(expected);
            ++compared;
        }
        EXPECT_EQ(differing, 0u) << what << ": of " << compared << " glyphs";
        cffClose(renderer.cff);
        FT_Done_Face(ftFace);
    }

    FT_Library library = nullptr;
};

TEST_F(CFFOracleTest, TheBuiltInFontDrawsAsFreeTypeDrawsIt)
{
    const std::vector<uint8_t> bytes(builtinFontData(), builtinFontData() + builtinFontLength());
    expectSameOutlines(bytes, 0, 1, "the built-in font");
}

TEST_F(CFFOracleTest, EverySixteenthNotoSansCjkGlyphDrawsAsFreeTypeDrawsIt)
{
    const SystemFontFile file = findSystemFamily("Noto Sans CJK JP");
    ASSERT_FALSE(file.path.empty()) << "fontconfig has no Noto Sans CJK JP";
    const std::vector<uint8_t> bytes = readFontFile(file.path);
    expectSameOutlines(bytes, file.index, 16, "Noto Sans CJK JP");
}

} // namespace
} // namespace cts::test
