// What a field answers about where its text is, and how its bounds follow its text:
// characters scrolled out have no rectangle, points beside the text area hit nothing,
// plain text turns LF into CR, and auto-size keeps the edge its mode names.
#include "FieldFixture.h"

#include "player/core/CString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

class TextQueriesTest : public test::FieldFixture {
protected:
    static std::string plain(RichEdit* f, const char* separator = nullptr)
    {
        char* const text = f->getPlainText(0, f->m_textLength, separator);
        std::string out = text ? text : "<null>";
        freeCString(text);
        return out;
    }
};

TEST_F(TextQueriesTest, PlainTextTurnsLineFeedsIntoTheSeparatorAndDropsCarriageReturns)
{
    RichEdit* f = field(10, {'a', 'b'});
    setText(f, std::u16string(u"a\nb\rc\u00e9"), EParaFormat());
    EXPECT_EQ(plain(f), "a\rbc\xc3\xa9");
    EXPECT_EQ(plain(f, "\n"), "a\nbc\xc3\xa9");
    RichEdit* old = field(5, {'a'});
    setText(old, std::u16string(u"a\u00e9\u4e41"), EParaFormat());
    EXPECT_EQ(plain(old), "a\xe9\x4e\x41") << "below SWF 6 one byte, or two high first";
}

TEST_F(TextQueriesTest, ACharacterScrolledOutOfViewHasNoBoundaries)
{
    RichEdit* f = field(10, {'a'});
    f->m_editFlags |= RichEdit::kReadOnly;
    f->m_textRect = {0, 2000, 0, 100};
    setText(f, "a\na\na\na\na\na\na\na\na\na", EParaFormat());
    ASSERT_EQ(f->lineCount(), 10);
    f->m_scrollV = 5;
    EXPECT_EQ(f->bottomScrollCount(), 5);
    render::SRECT rect{};
    EXPECT_FALSE(f->getCharBoundaries(0, &rect, false)) << "line 0 is scrolled out";
    ASSERT_TRUE(f->getCharBoundaries(10, &rect, false)) << "line 5 shows";
    EXPECT_EQ(rect.xmax - rect.xmin, 120);
    EXPECT_EQ(rect.ymax - rect.ymin, 20);
    EXPECT_FALSE(f->getCharBoundaries(19, &rect, false)) << "the end is no character";
    EXPECT_TRUE(f->getCharBoundaries(19, &rect, true));
}

TEST_F(TextQueriesTest, TheCaretScrollsIntoViewBelowAndAbove)
{
    RichEdit* f = field(10, {'a'});
    f->m_textRect = {0, 2000, 0, 100};
    setText(f, "a\na\na\na\na\na\na\na\na\na", EParaFormat());
    f->setSelection(19, 19, false, false, false, false);
    EXPECT_EQ(f->m_scrollV, f->calcMaxScrollV()) << "the last line comes into view";
    EXPECT_EQ(f->m_scrollV + f->bottomScrollCount() - 1, 9);
    f->setSelection(2, 2, false, false, false, false);
    EXPECT_EQ(f->m_scrollV, 1) << "a caret above the top line becomes the top line";
    f->setSelection(0, 0, true, false, false, false);
    EXPECT_EQ(f->m_scrollV, 1) << "without scrolling the view stays";
}

TEST_F(TextQueriesTest, PointQueriesFindTheLineAndCharacterAndNothingBesideTheTextArea)
{
    RichEdit* f = field(10, {'a', 'b'});
    f->m_textRect = {0, 2000, 0, 1000};
    setText(f, "ab\nab", EParaFormat());
    // A field without record data shifts a script's point by (-1, -2) pixels.
    EXPECT_EQ(f->getCharIndexAtPoint(0, 2), -1) << "one pixel left of the text area";
    EXPECT_EQ(f->getCharIndexAtPoint(2, 2), 0);
    EXPECT_EQ(f->getCharIndexAtPoint(8, 2), 1) << "a glyph is 6 px wide";
    EXPECT_EQ(f->getCharIndexAtPoint(20, 2), -1) << "right of the line's end";
    EXPECT_EQ(f->getLineIndexAtPoint(2, 2), 0);
    EXPECT_EQ(f->getLineIndexAtPoint(2, 3), 1) << "the first line is 20 twips high";
    EXPECT_EQ(f->getCharIndexNearestPoint(2, 40), 5) << "below the last line: its end";
    EXPECT_EQ(f->charIndexNearestPoint(130, 5), 1) << "right of a character's midpoint";
    EXPECT_EQ(f->charIndexNearestPoint(50, 5), 0);
}

TEST_F(TextQueriesTest, OnlyAnHtmlFieldHasLinksAndOnlyOverItsCharacters)
{
    RichEdit* f = field(10, {'a'});
    f->m_textRect = {0, 2000, 0, 1000};
    setText(f, "aa", EParaFormat());
    f->getCharFormatAt(0)->m_url.assignCString("http://example.com/");
    const char* target = "unset";
    EXPECT_EQ(f->getLinkAtPoint(50, 5, &target, false), nullptr) << "not an HTML field";
    f->m_editFlags |= RichEdit::kHtml;
    EXPECT_STREQ(f->getLinkAtPoint(50, 5, &target, false), "http://example.com/");
    EXPECT_EQ(target, nullptr) << "no target";
    EXPECT_EQ(f->getLinkAtPoint(50, 1500, &target, false), nullptr) << "outside the text area";
    EXPECT_EQ(f->getLinkAtPoint(500, 5, &target, false), nullptr) << "right of the text";
}

TEST_F(TextQueriesTest, AScrollChangeIsReportedOnceForEachNewScrollState)
{
    RichEdit* f = field(10, {'a'});
    f->m_editFlags |= RichEdit::kReadOnly;
    f->m_textRect = {0, 2000, 0, 100};
    setText(f, "a\na\na\na\na\na\na\na\na\na", EParaFormat());
    bool sent = false;
    f->onScrollChanged(0, &sent);
    EXPECT_FALSE(sent) << "a field whose node has no parent reports nothing";

    SObject* const node = f->m_displayNode.value();
    auto* parent = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
    parent->setCharacter(nullptr);
    node->parent = parent;
    f->onScrollChanged(0, &sent);
    EXPECT_TRUE(sent);
    EXPECT_EQ(f->m_lastMaxScrollV, f->calcMaxScrollV());
    sent = false;
    f->onScrollChanged(0, &sent);
    EXPECT_FALSE(sent) << "the same state again is not reported";
    f->setScrollV(3);
    f->onScrollChanged(0, &sent);
    EXPECT_TRUE(sent);
    EXPECT_EQ(f->m_lastScrollV, 3);
    node->parent = nullptr;

    RichEdit* old = field(5, {'a'});
    old->m_displayNode.value()->parent = parent;
    sent = false;
    old->onScrollChanged(0, &sent);
    EXPECT_FALSE(sent) << "nothing below SWF 6";
    old->m_displayNode.value()->parent = nullptr;
}

TEST_F(TextQueriesTest, AutoSizeKeepsTheEdgeItsModeNamesAndMeasuresOnce)
{
    // 20 glyphs of 100 twips: 100 px of text.
    auto sized = [&](int32_t mode, render::SRECT bounds, uint32_t flags) {
        RichEdit* f = field(10, {'a'});
        f->m_editFlags |= flags;
        f->m_bounds = bounds;
        f->updateDeviceMatrix();
        CTECharFormat format = formatWithTabUnit(40);
        format.init("f", -200, 0, render::SRGB{0xff000000}, 8);
        format.m_ascent = 15;
        format.m_descent = 5;
        format.m_tabUnit = 40;
        format.m_styleFlags |= ECharFormat::kMetricsResolved;
        const auto c = uint16_t(f->internCharFormat(format));
        const auto p = uint16_t(f->internParaFormat(EParaFormat()));
        f->m_defaultFormat = format;
        for (int i = 0; i < 20; ++i) {
            const EChar record{'a', c, p};
            f->line(0)->insertChars(f->line(0)->length(), &record, 1, false);
        }
        f->setAutoSizeMode(mode);
        f->applyAutoSize();
        return f;
    };
    constexpr uint32_t kReadOnly = RichEdit::kReadOnly;
    RichEdit* left = sized(1, {1000, 3000, 0, 400}, kReadOnly);
    EXPECT_EQ(left->m_bounds.xmin, 1000);
    EXPECT_EQ(left->m_bounds.xmax - left->m_bounds.xmin, 2080) << "104 px: 2 px of gutter each side";
    EXPECT_EQ(left->m_bounds.ymax, left->getTextHeight() + 80) << "one line and the gutters";
    const RichEdit* right = sized(3, {1000, 5000, 0, 400}, kReadOnly);
    EXPECT_EQ(right->m_bounds.xmax, 5000);
    EXPECT_EQ(right->m_bounds.xmin, 5000 - 2080);
    const RichEdit* centre = sized(2, {1000, 4001, 0, 400}, kReadOnly);
    EXPECT_LE(std::abs((centre->m_bounds.xmin + centre->m_bounds.xmax) - (1000 + 4001)), 2) << "within a twip";
    EXPECT_EQ(centre->m_bounds.xmax - centre->m_bounds.xmin, 2080);
    RichEdit* wrapped = sized(1, {1000, 9000, 0, 400}, kReadOnly | RichEdit::kWordWrap);
    EXPECT_EQ(wrapped->m_bounds.xmin, 1000);
    EXPECT_EQ(wrapped->m_bounds.xmax, 9000) << "with word wrap only the height follows";
    EXPECT_EQ(wrapped->m_bounds.ymax, wrapped->getTextHeight() + 80);
    RichEdit* input = sized(1, {1000, 3000, 0, 400}, 0);
    const int32_t room = input->m_defaultFormat.m_tabUnit / 2;
    EXPECT_GT(room, 0);
    EXPECT_EQ(input->m_bounds.xmax - input->m_bounds.xmin, 2080 + room) << "half a tab unit of room for the caret";

    // Once the bounds fit, a further call measures nothing: what changed without
    // invalidating stays.
    input->applyAutoSize();
    input->m_bounds.xmax = 7777;
    EXPECT_EQ(input->applyAutoSize().xmax, 7777);
    input->invalidateMetrics();
    EXPECT_EQ(input->applyAutoSize().xmax, 1000 + 2080 + room);
}

} // namespace
} // namespace vello
