// The engine's line entry: lines cut from one shaped paragraph in order against a greedy
// break over FreeType's advances, the empty and emergency cases, baselines and the
// vertical placement of characters, graphics and groups.
#include "text/layout/LineCreation.h"

#include "text/layout/tests/LineText.h"
#include "text/layout/tests/OpenedFont.h"
#include "text/layout/tests/SystemFonts.h"

#include "text/layout/FixedPoint.h"
#include "text/layout/Font.h"
#include "text/layout/GlyphMapping.h"
#include "text/layout/LineFitting.h"

#include "testsupport/ProcessHeapTest.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace cts::test {
namespace {

constexpr int32_t kPixel = 2048;

class LineCreationTest : public vello::test::ProcessHeapTest {
protected:
    void SetUp() override
    {
        file = findSystemFamily("DejaVu Sans");
        ASSERT_FALSE(file.path.empty());
        font = std::make_unique<OpenedFont>(readFontFile(file.path), uint32_t(file.index));
        ASSERT_TRUE(font->font);
    }
    SystemFontFile file;
    std::unique_ptr<OpenedFont> font;
};

const char16_t kLatin[] =
    u"The quick brown fox jumps over the lazy dog while the small grey cat watches from a "
    u"window above the garden, where roses and tall sunflowers lean towards the afternoon "
    u"light and a gardener whistles an old tune as he carries water between the beds of "
    u"lettuce, beans and onions that he planted in the early spring";

struct GreedyLine {
    int32_t breakIndex;
    int32_t width;
};

// Greedy lines over FreeType's unhinted advances at 20 pixels, breaking after spaces.
std::vector<GreedyLine> greedyLines(const SystemFontFile& file, const std::u16string& text, int32_t size,
                                    int32_t lineWidth)
{
    FT_Library library;
    FT_Face face;
    std::vector<GreedyLine> lines;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, file.path.c_str(), file.index, &face))
        return lines;
    std::vector<int32_t> advances;
    for (char16_t c : text) {
        FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_SCALE);
        advances.push_back(mulDiv(int32_t(face->glyph->advance.x) * 2048, size, face->units_per_EM * 2048));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    const int32_t n = int32_t(text.size());
    int32_t start = 0;
    while (start < n) {
        int32_t lineEnd = -1;
        int32_t lineContent = 0;
        int32_t sum = 0;
        for (int32_t i = start; i < n; ++i) {
            if (text[size_t(i)] == u' ')
                continue;
            sum = 0;
            for (int32_t k = start; k <= i; ++k)
                sum += advances[size_t(k)];
            if (sum > lineWidth && lineEnd >= 0)
                break;
            const bool wordEnd = i + 1 == n || text[size_t(i) + 1] == u' ';
            if (wordEnd) {
                lineContent = sum;
                lineEnd = i + 1;
                while (lineEnd < n && text[size_t(lineEnd)] == u' ')
                    ++lineEnd;
            }
        }
        lines.push_back({lineEnd, lineContent});
        start = lineEnd;
    }
    return lines;
}

TEST_F(LineCreationTest, LatinLinesBreakWhereAGreedyFitOverFreeTypeAdvancesDoes)
{
    const int32_t size = 20 * kPixel;
    const int32_t lineWidth = lineWidthFromPixels(300.0);
    ASSERT_EQ(lineWidth, 300 * kPixel);
    LineParagraph p(font->font, size, kLatin);
    ASSERT_TRUE(p.store);
    ASSERT_EQ(p.count, int32_t(std::u16string(kLatin).size())) << "no ligature or mark merged atoms";
    p.justifier->mode = kJustifyNone;
    const std::vector<GreedyLine> expected = greedyLines(file, kLatin, size, lineWidth);
    ASSERT_GT(expected.size(), 3u);
    std::vector<uint32_t> glyphs;
    for (int32_t i = 0; i < p.count; ++i)
        glyphs.push_back(p.store->code(i));
    LineFitResult r;
    size_t line = 0;
    int32_t lineStart = 0;
    while (p.nextLine(lineWidth, &r, nullptr, nullptr, false)) {
        ASSERT_LT(line, expected.size());
        EXPECT_EQ(r.breakIndex, expected[line].breakIndex) << "line " << line;
        EXPECT_EQ(r.width, expected[line].width) << "line " << line;
        EXPECT_EQ(r.width, measureWidth(p.store, lineStart, r.contentEnd)) << "line " << line;
        lineStart = r.breakIndex;
        ++line;
    }
    EXPECT_EQ(line, expected.size());
    EXPECT_EQ(p.next, p.count);
    // Lines are cut from the shaped store: its glyphs are not mapped again.
    for (int32_t i = 0; i < p.count; ++i)
        ASSERT_EQ(p.store->code(i), glyphs[size_t(i)]) << i;
}

TEST_F(LineCreationTest, AStartAtTheCountMakesNoLineAndLeavesTheStore)
{
    LineParagraph p(font->font, 20 * kPixel, u"ab cd");
    ASSERT_TRUE(p.store);
    LineFitResult first;
    ASSERT_TRUE(p.nextLine(300 * kPixel, &first));
    std::vector<int32_t> before;
    for (int32_t i = 0; i < p.count; ++i)
        before.insert(before.end(), {p.store->atoms[i].advance, p.store->atoms[i].justifyExtra,
                                     p.store->leadingSpace(i), int32_t(p.store->boundaries[i].flags)});
    LineFitResult r;
    r.breakIndex = -1;
    EXPECT_EQ(fitLine(p.store, p.count, p.count, 0, 300 * kPixel, true, p.justifier, nullptr, nullptr, nullptr, &r),
              p.count);
    EXPECT_EQ(r.breakIndex, p.count);
    std::vector<int32_t> after;
    for (int32_t i = 0; i < p.count; ++i)
        after.insert(after.end(), {p.store->atoms[i].advance, p.store->atoms[i].justifyExtra,
                                   p.store->leadingSpace(i), int32_t(p.store->boundaries[i].flags)});
    EXPECT_EQ(before, after);
}

TEST_F(LineCreationTest, BaselinesPutTheDominantOneAtZero)
{
    ErrorCell err = 0;
    const int32_t size = 20 * kPixel;
    for (uint32_t dominant : {uint32_t(kBaselineRoman), uint32_t(kBaselineIdeographicBottom),
                              uint32_t(kBaselineIdeographicCentre)}) {
        LineBaselines b;
        computeLineBaselines(&err, font->font, size, dominant, 0, &b);
        EXPECT_EQ(b.values[dominant], 0) << dominant;
        for (uint32_t k = 0; k < kBaselineCount; ++k) {
            const int32_t v = mulDiv(fontBaseline(&err, font->font, k, 0) * 2048, size,
                                     int32_t(fontUnitsPerEm(font->font)) * 2048)
                              - mulDiv(fontBaseline(&err, font->font, dominant, 0) * 2048, size,
                                       int32_t(fontUnitsPerEm(font->font)) * 2048);
            EXPECT_EQ(b.values[k], v) << dominant << " " << k;
        }
        const bool ideographic = dominant < kBaselineRoman;
        EXPECT_EQ(b.values[kLineAscent], b.values[ideographic ? 0 : 4]);
        EXPECT_EQ(b.values[kLineDescent], b.values[ideographic ? 2 : 5]);
    }
    LineBaselines none;
    none.values[0] = 7;
    computeLineBaselines(&err, nullptr, size, kBaselineRoman, 0, &none);
    for (int32_t v : none.values)
        EXPECT_EQ(v, 0);
    EXPECT_EQ(err, 0u);
}

TEST_F(LineCreationTest, AtomsArePlacedByTheirBaselines)
{
    LineParagraph p(font->font, 20 * kPixel, u"agx");
    ASSERT_TRUE(p.store);
    AtomStore* s = p.store;
    const int32_t baselines[8] = {-300, -200, 100, 0, -1500, 400, -1500, 400};
    // Atom 0: a character on the roman baseline, shifted; atom 1: a quarter-turned
    // character by its ideographic top; atom 2: a graphic by its edges.
    s->set_baselineShift(0, 50);
    s->set_rotation(1, kRotationQuarter);
    s->set_dominantBaseline(1, kBaselineIdeographicTop);
    s->set_alignmentBaseline(1, kBaselineIdeographicBottom);
    s->set_kind(2, kAtomGraphic);
    int32_t box[4] = {0, -10 * kPixel, 5 * kPixel, 2 * kPixel};
    s->atoms[2].graphicBox = box;
    struct Case {
        uint8_t dominant;
        int32_t expected;
    };
    const int32_t romanOwn = -mulDiv(fontBaseline(&s->error, font->font, kBaselineRoman, 0) * 2048,
                                     20 * kPixel, int32_t(fontUnitsPerEm(font->font)) * 2048);
    for (const Case& c : {Case{kBaselineRoman, -2 * kPixel}, Case{kBaselineIdeographicTop, 10 * kPixel},
                          Case{kBaselineIdeographicCentre, 4 * kPixel}, Case{kBaselineDescent, -2 * kPixel}}) {
        s->set_dominantBaseline(2, c.dominant);
        positionAtoms(s, 0, 3, baselines);
        EXPECT_EQ(s->y(2), c.expected) << int(c.dominant);
    }
    EXPECT_EQ(s->y(0), 50 + romanOwn);
    EXPECT_EQ(s->y(1), 100 - s->atoms[1].advance);
    s->atoms[2].graphicBox = nullptr;
    s->set_kind(2, kAtomGlyph);
}

} // namespace
} // namespace cts::test
