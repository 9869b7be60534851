// Where a field's lines start, how wide their tabs are and how alignment moves them, over
// an embedded font whose "a" is 120 twips wide.
#include "player/textfields/tests/FieldFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vello {
namespace {

class HorizontalLayoutTest : public test::FieldFixture {
protected:
    // "a" is 120 twips wide; no other glyph exists, so spaces measure 0.
    RichEdit* field(uint8_t version) { return FieldFixture::field(version, {'a'}); }
};

TEST_F(HorizontalLayoutTest, TabsEndAtTheNextStop)
{
    const struct {
        const char* name;
        std::vector<int32_t> stops;
        int32_t xmin, tabUnit;
        const char* text;
        int32_t tabWidth;
    } cases[] = {
        {"no stops: the next multiple of four units", {}, 95, 10, "\t", 120 - 95},
        {"no stops and no unit", {}, 95, 0, "\t", 0},
        {"the first stop right of x", {10, 30}, 0, 10, "a\t", 200 - 120},
        {"a stop at x is passed", {6, 30}, 0, 10, "a\t", 600 - 120},
        {"after the last stop", {10, 30}, 0, 10, "aaaaa\t", 0},
        {"a stop beyond the twips range saturates", {INT32_MAX}, 0, 10, "a\t", INT32_MAX - 120},
    };
    for (const auto& c : cases) {
        RichEdit* const f = field(8);
        f->m_textRect.xmin = c.xmin;
        EParaFormat para;
        para.m_tabStops = c.stops;
        setText(f, c.text, para, c.tabUnit);
        f->layoutLineSegments(0, nullptr);
        const ELine& line = *f->line(0);
        ASSERT_GE(line.m_segmentCount, 1) << c.name;
        const LineSegment& tab = line.m_segments[line.m_segmentCount - 1];
        EXPECT_EQ(tab.count, 1) << c.name;
        EXPECT_EQ(tab.width, c.tabWidth) << c.name;
    }
}

TEST_F(HorizontalLayoutTest, APasswordFieldMeasuresItsTabsAsMaskedCharacters)
{
    RichEdit* const f = field(8);
    f->m_editFlags |= RichEdit::kPassword;
    setText(f, "a\ta\n", EParaFormat());
    f->layoutLineSegments(0, nullptr);
    const ELine& line = *f->line(0);
    ASSERT_EQ(line.m_segmentCount, 1) << "one run, the line end not measured";
    EXPECT_EQ(line.m_segments[0].count, 3);
    EXPECT_EQ(line.m_segments[0].width, 0) << "the font has no '*'";
}

TEST_F(HorizontalLayoutTest, LinesStartAfterMarginsIndentsAndBullets)
{
    const struct {
        const char* name;
        uint8_t version;
        int32_t left, indent, blockIndent;
        bool bullet;
        int32_t firstX, secondX;
    } cases[] = {
        {"plain", 8, 0, 0, 0, false, 1000, 1000},
        {"the indent is the first line's", 8, 100, 50, 0, false, 1150, 1100},
        {"the block indent is every line's", 8, 0, 0, 30, false, 1030, 1030},
        {"a bullet moves every line", 8, 0, 0, 0, true, 1720, 1720},
        {"a negative start is xmin from SWF 8", 8, -200, 50, 0, false, 1000, 1000},
        {"and left of it below", 7, -200, 50, 0, false, 850, 800},
    };
    for (const auto& c : cases) {
        RichEdit* const f = field(c.version);
        f->m_textRect.xmin = 1000;
        f->m_textRect.xmax = 5000;
        EParaFormat para;
        para.m_leftMargin = c.left;
        para.m_indent = c.indent;
        para.m_blockIndent = c.blockIndent;
        para.m_bullet = c.bullet;
        ASSERT_TRUE(f->insertLine(1));
        setText(f, "aa", para);
        const EChar more{'a', f->line(0)->at(0).charFormat, f->line(0)->at(0).paraFormat};
        f->line(1)->insertChars(0, &more, 1, false);
        EXPECT_EQ(f->getCharX(0, 0, nullptr, true), c.firstX) << c.name;
        EXPECT_EQ(f->getCharX(0, 1, nullptr, true), c.firstX + 120) << c.name;
        EXPECT_EQ(f->getCharX(1, 0, nullptr, true), c.secondX) << c.name << ": the paragraph's next line";
    }
}

TEST_F(HorizontalLayoutTest, AlignmentMovesTheLineIntoTheRectangle)
{
    // Line 0 "a a" goes on in line 1 "a a": only line 0 is inside its paragraph.
    const struct {
        const char* name;
        uint8_t version;
        int32_t align, lineIndex, charIndex;
        double x;
        int32_t lineRight;
    } cases[] = {
        {"left", 8, EParaFormat::kLeft, 0, 2, 120, 240},
        {"right ends one unit short", 8, EParaFormat::kRight, 0, 0, 2000 - 240 - 1, 1999},
        {"center", 8, EParaFormat::kCenter, 0, 0, (2000 - 240) >> 1, 880 + 240},
        {"justify spreads the spaces", 8, EParaFormat::kJustify, 0, 2, 120 + 1760, 2000},
        {"justify leaves the space's left side", 8, EParaFormat::kJustify, 0, 1, 120, 240},
        {"a justified last line stays left", 8, EParaFormat::kJustify, 1, 2, 120, 240},
        {"no justification below SWF 8", 7, EParaFormat::kJustify, 0, 2, 120, 240},
    };
    for (const auto& c : cases) {
        RichEdit* const f = field(c.version);
        EParaFormat para;
        para.m_align = c.align;
        setText(f, "a a", para);
        ASSERT_TRUE(f->insertLine(1));
        const EChar* const first = f->line(0)->chars();
        f->line(1)->insertChars(0, first, 3, false);
        int32_t lineRight = -1;
        EXPECT_EQ(f->getCharX(c.lineIndex, c.charIndex, &lineRight, false), c.x) << c.name;
        EXPECT_EQ(lineRight, c.lineRight) << c.name;
        EXPECT_EQ(f->getCharX(c.lineIndex, c.charIndex, nullptr, true), c.charIndex == 0 ? 0 : 120) << c.name << ": raw";
    }
}

TEST_F(HorizontalLayoutTest, APositionFindsTheBoundaryAtOrAfterIt)
{
    RichEdit* const f = field(8);
    setText(f, "aaa", EParaFormat());
    const struct {
        int32_t x, boundary;
    } cases[] = {{-5, 0}, {0, 0}, {120, 1}, {130, 2}, {360, 3}, {999, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(f->findCharAtX(0, c.x, true), c.boundary) << c.x;
    EXPECT_EQ(f->findCharAtX(7, 10, true), 0) << "no such line";
}

TEST_F(HorizontalLayoutTest, HeightsSumOverTheLinesBefore)
{
    RichEdit* const f = field(8);
    EParaFormat para;
    para.m_leading = 4;
    setText(f, "a\naa\na", para);
    EXPECT_EQ(f->uniformLineHeight(), 15 + 5 + 4);
    f->sumLinesBefore(2);
    EXPECT_EQ(f->m_charsBefore, 5);
    EXPECT_EQ(f->m_heightBefore, 48);
    f->m_scrollV = 1;
    EXPECT_EQ(f->heightAboveScroll(), 24);
    f->internCharFormat(CTECharFormat());
    EXPECT_EQ(f->uniformLineHeight(), 0) << "two formats";
}

} // namespace
} // namespace vello
