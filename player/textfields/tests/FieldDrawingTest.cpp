// A whole field drawn through its device and painted: the top line paints at the text
// area's top, a partly shown last line only when it is the first drawn, a bulleted
// paragraph shows one bullet left of its first line, a password field masks tabs too,
// an overflowing underline ends at the text area's right edge, and device text drawn in
// a pass's band paints every line that meets it.
#include "DrawingFixture.h"

#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/DisplayContext.h"

#include "tools/swfgen/GlyphSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr const char* kFontFile = TARMO_TEST_FONT_DIR "/DejaVuSans.ttf";
constexpr int32_t kWidth = 120;
constexpr int32_t kHeight = 80;

// The canvas's pixels, row by row.
using Pixels = std::vector<uint32_t>;

class FieldDrawingTest : public test::DrawingFixture {
protected:
    FieldDrawingTest()
    {
        const swfgen::GlyphSource source(kFontFile);
        // In code order, as the font's code table is searched.
        m_movie = movieWith(10, {source.font("dejavu", " *abcdefghijklmnopqrstuvwxyz\u2022", 20480, true)}, {true});
    }

    // A field of `bounds` (twips) with `text`, drawn whole and painted at one pixel per
    // 20 twips.
    Pixels drawField(const render::SRECT& bounds, const std::string& text, uint32_t flags = 0,
                     const EParaFormat& para = EParaFormat(), int32_t scrollV = 0, uint32_t style = 0)
    {
        render::testing::Scene& canvas = scene(1, kWidth, kHeight);
        RichEdit* const field = fieldOn(m_movie, canvas, pixelsAt(1), bounds, 10);
        DisplayList* const list = m_lists.back();
        list->baseTransform.matrix = pixelsAt(1);
        SObject* const node = field->m_displayNode.value();
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFloat);
        field->m_editFlags |= RichEdit::kReadOnly | flags;
        field->m_defaultFormat = formatOf("dejavu", 240, 0xff000000, 10);
        field->m_defaultFormat.m_styleFlags |= style;
        field->m_defaultParaFormat = para;
        // The bounds are new: the text area follows them.
        field->m_boundsChanged = true;
        field->updateDeviceMatrix();
        EXPECT_EQ(field->m_textRect.xmax, bounds.xmax - 40);
        field->setHtmlText(text.c_str(), false);
        field->m_scrollV = scrollV;
        field->draw(nullptr, nullptr, nullptr, nullptr);
        lastField = field;
        paint(field, canvas);
        Pixels pixels;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                pixels.push_back(canvas.at(x, y));
        return pixels;
    }

    // The box of the inked pixels: {xmin, xmax, ymin, ymax}, xmax and ymax exclusive.
    static render::SRECT inkBox(const Pixels& pixels)
    {
        render::SRECT box{kWidth, 0, kHeight, 0};
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                if (pixels[size_t(y * kWidth + x)] >> 24) {
                    box.xmin = std::min(box.xmin, x);
                    box.xmax = std::max(box.xmax, x + 1);
                    box.ymin = std::min(box.ymin, y);
                    box.ymax = std::max(box.ymax, y + 1);
                }
        return box;
    }

    ScriptPlayer* m_movie = nullptr;
    RichEdit* lastField = nullptr;
};

TEST_F(FieldDrawingTest, TheTopLinePaintsAtTheTopOfTheTextArea)
{
    const render::SRECT bounds{0, 2000, 0, 1200};
    const Pixels scrolled = drawField(bounds, "a\nb\nc\nd\ne\nf\ng\nh\ni\nj", 0, EParaFormat(), 5);
    ASSERT_EQ(lastField->m_scrollV, 5);
    const Pixels fromFive = drawField(bounds, "f\ng\nh\ni\nj");
    EXPECT_GT(inkBox(scrolled).xmax, 0);
    EXPECT_EQ(scrolled, fromFive) << "scrolled to line 5, line 5 paints where line 0 would";
}

TEST_F(FieldDrawingTest, APartlyShownLastLinePaintsOnlyAsTheFirstLineDrawn)
{
    // The text area is 40 twips inside the bounds: 300 twips high here, one line and a
    // part of the next.
    const Pixels two = drawField({0, 2000, 0, 380}, "a\nb");
    const Pixels one = drawField({0, 2000, 0, 380}, "a");
    EXPECT_GT(inkBox(two).xmax, 0);
    EXPECT_EQ(two, one) << "the second line does not fit and is not painted";
    // A line taller than the whole area is still painted when it is the first.
    const Pixels tall = drawField({0, 2000, 0, 200}, "b");
    EXPECT_GT(inkBox(tall).xmax, 0);
}

TEST_F(FieldDrawingTest, ABulletedParagraphShowsOneBulletLeftOfItsFirstLine)
{
    EParaFormat bulleted;
    bulleted.m_bullet = true;
    // One paragraph wrapped into three lines.
    const Pixels wrapped = drawField({0, 1500, 0, 1600}, "aaa bbb ccc", RichEdit::kWordWrap | RichEdit::kMultiline,
                                     bulleted);
    RichEdit* const paragraph = lastField;
    ASSERT_EQ(paragraph->lineCount(), 3);
    const double textX = paragraph->getCharX(0, 0, nullptr, false);
    const render::SRECT box = inkBox(wrapped);
    // The bullet's left edge lies about 360 twips (18 px) left of the text.
    EXPECT_NEAR(box.xmin * 20, textX - 360, 60);
    // Only one bullet: left of the text, ink only in the first line's rows.
    int32_t rowsWithBulletInk = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        bool ink = false;
        for (int32_t x = 0; x < int32_t(textX / 20) - 2; ++x)
            ink = ink || (wrapped[size_t(y * kWidth + x)] >> 24);
        rowsWithBulletInk += ink;
    }
    paragraph->measureLine(0);
    EXPECT_GT(rowsWithBulletInk, 0);
    EXPECT_LE(rowsWithBulletInk * 20, paragraph->line(0)->m_height) << "one bullet, on the first line";
}

TEST_F(FieldDrawingTest, APasswordFieldMasksTabsToo)
{
    const render::SRECT bounds{0, 2000, 0, 600};
    const Pixels masked = drawField(bounds, "a\tb", RichEdit::kPassword);
    const Pixels stars = drawField(bounds, "***");
    EXPECT_GT(inkBox(stars).xmax, 0);
    EXPECT_EQ(masked, stars) << "a, tab, b draw three asterisks";
}

TEST_F(FieldDrawingTest, AnOverflowingUnderlineEndsAtTheTextAreasRightEdge)
{
    const render::SRECT bounds{0, 800, 0, 600};
    const Pixels drawn = drawField(bounds, "abcdefhiklmnotuvwxz", 0, EParaFormat(), 0, ECharFormat::kUnderline);
    RichEdit* const field = lastField;
    ASSERT_GT(field->calcMaxScrollH(), 0);
    // The underline's stroke is the node's only edges below the baseline that span the
    // text area; its ink ends at the text area's right edge (760 twips, 38 px).
    SObject* const node = field->m_displayNode.value();
    ASSERT_NE(node->edges, nullptr);
    ASSERT_NE(field->m_overlayEdges.colors, nullptr) << "the overflowing text is clipped";
    field->measureLine(0);
    const ELine& line = *field->line(0);
    const int32_t row = (40 + line.m_ascent + line.m_descent / 2) / 20;
    int32_t right = 0;
    for (int32_t x = 0; x < kWidth; ++x)
        if (drawn[size_t(row * kWidth + x)] >> 24)
            right = x + 1;
    EXPECT_LE(right, 39);
    EXPECT_GE(right, 37);
}

} // namespace
} // namespace vello

namespace vello {
namespace {

TEST_F(FieldDrawingTest, DeviceTextInABandPaintsEveryLineThatMeetsIt)
{
    render::testing::Scene& unused = scene(1, kWidth, kHeight);
    RichEdit* const field = fieldOn(m_movie, unused, pixelsAt(1), {0, kWidth * 20, 0, kHeight * 20}, 10);
    field->m_editFlags = (field->m_editFlags & ~RichEdit::kUseOutlines) | RichEdit::kReadOnly;
    m_lists.back()->baseTransform.matrix = pixelsAt(1);
    render::matrixIdentity(&field->m_displayNode.value()->matrix, render::MatrixForm::kFloat);
    field->m_defaultFormat = formatOf("_sans", 240, 0xff000000, 10);
    field->m_boundsChanged = true;
    field->updateDeviceMatrix();
    field->setHtmlText("a\nb\nc\nd\ne\nf", false);

    // Rows top-down of the field drawn into a cleared canvas, in the band when given.
    const auto drawn = [&](const render::SRECT* band) {
        SoftwareCanvas canvas(nullptr, kWidth, kHeight, 8, 0);
        EXPECT_TRUE(canvas.createContext());
        const TextDrawPass pass{&canvas, nullptr};
        field->draw(&pass, nullptr, band, nullptr);
        const platform::BitmapContext& context = *canvas.graphicsContext();
        Pixels pixels;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                pixels.push_back(reinterpret_cast<const uint32_t*>(context.pixels() + size_t(y) * context.rowBytes())[x]);
        return pixels;
    };
    const Pixels whole = drawn(nullptr);
    // The band's rows cut through the second line and the fourth (lines follow each other
    // from row 2): rows of both show in it, and rows outside it stay clear.
    field->measureLine(0);
    const int32_t lineHeight = field->line(0)->m_height;
    ASSERT_GT(lineHeight, 8);
    const render::SRECT band{0, kWidth, 2 + lineHeight + 5, 2 + 3 * lineHeight + 7};
    const Pixels banded = drawn(&band);
    int32_t inkedRows = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        const Pixels::const_iterator row = banded.begin() + y * kWidth;
        const bool inBand = y >= band.ymin && y < band.ymax;
        const bool inked = std::any_of(row, row + kWidth, [](uint32_t p) { return p != 0; });
        if (!inBand)
            EXPECT_FALSE(inked) << "row " << y;
        else
            EXPECT_TRUE(std::equal(row, row + kWidth, whole.begin() + y * kWidth)) << "row " << y;
        inkedRows += inked;
    }
    EXPECT_GT(inkedRows, lineHeight) << "the band shows text of several lines";
}

} // namespace
} // namespace vello
