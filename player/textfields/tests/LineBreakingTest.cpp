// Where lines break, in SWF 7 (the older breaker), 8 and 9, over a font whose every
// glyph is 120 twips wide.
#include "player/textfields/BreakRules.h"
#include "player/textfields/tests/FieldFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

constexpr char16_t kIdeograph = u'\u4e00';

class LineBreakingTest : public test::FieldFixture {
protected:
    RichEdit* wrapped(uint8_t version, int32_t width, const std::u16string& text)
    {
        RichEdit* const f = field(version, {'a', 'b', ' ', '-', '(', ')', uint16_t(kIdeograph)});
        f->m_editFlags |= RichEdit::kWordWrap;
        f->m_textRect.xmax = width;
        setText(f, text, EParaFormat());
        f->relayoutFrom(0, 0);
        return f;
    }
};

TEST_F(LineBreakingTest, LinesBreakWhereTheyStopFitting)
{
    using Lines = std::vector<std::u16string>;
    const struct {
        const char* name;
        int32_t width;
        std::u16string text;
        Lines swf7, swf8, swf9;
    } cases[] = {
        {"a long word breaks between characters", 600, u"aaaaaaaaaaaa",
         {u"aaaaa", u"aaaaa", u"aa"}, {u"aaaaa", u"aaaaa", u"aa"}, {u"aaaaa", u"aaaaa", u"aa"}},
        {"at least one character a line", 60, u"aaa", {u"a", u"a", u"a"}, {u"a", u"a", u"a"}, {u"a", u"a", u"a"}},
        {"at a space", 600, u"aaa aaa", {u"aaa ", u"aaa"}, {u"aaa ", u"aaa"}, {u"aaa ", u"aaa"}},
        {"spaces stay after the break (one with the older breaker)", 500, u"aaa   aaa",
         {u"aaa  ", u" aaa"}, {u"aaa   ", u"aaa"}, {u"aaa   ", u"aaa"}},
        {"after a hyphen", 600, u"aaa-aaa", {u"aaa-", u"aaa"}, {u"aaa-", u"aaa"}, {u"aaa-", u"aaa"}},
        {"a text ending a paragraph has an empty last line", 2000, u"ab\n", {u"ab\n", u""}, {u"ab\n", u""},
         {u"ab\n", u""}},
        {"paragraph ends end lines", 2000, u"a\nb\n\nab", {u"a\n", u"b\n", u"\n", u"ab"},
         {u"a\n", u"b\n", u"\n", u"ab"}, {u"a\n", u"b\n", u"\n", u"ab"}},
        {"ideographs break anywhere", 600, std::u16string(7, kIdeograph),
         {std::u16string(5, kIdeograph), std::u16string(2, kIdeograph)},
         {std::u16string(5, kIdeograph), std::u16string(2, kIdeograph)},
         {std::u16string(5, kIdeograph), std::u16string(2, kIdeograph)}},
        {"no break before a closing bracket", 360, u"\u4e00\u4e00\u4e00)\u4e00",
         {u"\u4e00\u4e00", u"\u4e00)\u4e00"}, {u"\u4e00\u4e00", u"\u4e00)\u4e00"},
         {u"\u4e00\u4e00", u"\u4e00)\u4e00"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lineTexts(wrapped(7, c.width, c.text)), c.swf7) << c.name << " (SWF 7)";
        EXPECT_EQ(lineTexts(wrapped(8, c.width, c.text)), c.swf8) << c.name << " (SWF 8)";
        EXPECT_EQ(lineTexts(wrapped(9, c.width, c.text)), c.swf9) << c.name << " (SWF 9)";
    }
}

TEST_F(LineBreakingTest, FromSwf9IdeographsWithoutABreakFillTheLineCharacterByCharacter)
{
    // Small kana may not start a line, so a run of them has no break anywhere. Narrow
    // ones (60 twips) first and wide ones (240) after make the width hint of the whole
    // line guess short: five characters of the ten narrow ones that fit, and the search
    // forward finds no break to take it further.
    constexpr char16_t kNarrow = u'\u3045';
    constexpr char16_t kWide = u'\u3041';
    const std::u16string text = std::u16string(10, kNarrow) + std::u16string(20, kWide);
    for (uint8_t version : {uint8_t(7), uint8_t(8), uint8_t(9)}) {
        RichEdit* const f = fieldWithAdvances(version, {{uint16_t(kNarrow), 256}, {uint16_t(kWide), 1024}});
        f->m_editFlags |= RichEdit::kWordWrap;
        f->m_textRect.xmax = 1000;
        setText(f, text, EParaFormat());
        f->relayoutFrom(0, 0);
        const std::vector<std::u16string> lines = lineTexts(f);
        ASSERT_GT(lines.size(), 1u) << int(version);
        // Ten narrow and one wide take 840 twips; a second wide one would pass 1000.
        const std::u16string first = version >= 9 ? std::u16string(10, kNarrow) + kWide : std::u16string(5, kNarrow);
        EXPECT_EQ(lines[0], first) << "SWF " << int(version);
        for (const std::u16string& l : lines)
            EXPECT_FALSE(l.empty()) << "SWF " << int(version);
    }
}

TEST_F(LineBreakingTest, AFieldWithoutWrapBreaksOnlyAtParagraphEnds)
{
    RichEdit* const f = field(8, {'a'});
    f->m_textRect.xmax = 240;
    ELine& only = *f->line(0);
    setText(f, "aaaa", EParaFormat());
    const EChar end{10, only.at(0).charFormat, only.at(0).paraFormat};
    only.insertChars(2, &end, 1, false);
    f->relayoutFrom(0, 0);
    EXPECT_EQ(lineTexts(f), (std::vector<std::u16string>{u"aa\n", u"aa"}));
    EXPECT_EQ(f->m_textLength, 5);
}

TEST_F(LineBreakingTest, DeletingTheOnlyParagraphEndMergesTheParagraphs)
{
    for (uint8_t version : {uint8_t(7), uint8_t(8)}) {
        RichEdit* const f = wrapped(version, 600, u"aa\naa a");
        ASSERT_EQ(lineTexts(f), (std::vector<std::u16string>{u"aa\n", u"aa a"}));
        f->deleteText(2, 3);
        EXPECT_EQ(lineTexts(f), (std::vector<std::u16string>{u"aaaa ", u"a"})) << int(version);
        EXPECT_EQ(f->m_textLength, 6);
        f->deleteText(0, 99);
        EXPECT_EQ(f->lineCount(), 1) << "a field keeps one line";
        EXPECT_EQ(f->m_textLength, 0);
    }
}

TEST_F(LineBreakingTest, AnEditInOneParagraphRelaysThatParagraphOnly)
{
    for (uint8_t version : {uint8_t(7), uint8_t(8)}) {
        RichEdit* const f = wrapped(version, 600, u"aaa\naaa\naaa\naaa");
        ASSERT_EQ(f->lineCount(), 4);
        // Paragraph 1 grows past the width; paragraph 3, stuffed by hand, shows whether
        // the pass went past paragraph 1.
        const EChar a = f->line(0)->at(0);
        for (int32_t i = 0; i < 3; ++i) {
            f->line(1)->insertChars(0, &a, 1, false);
            f->line(3)->insertChars(0, &a, 1, false);
        }
        f->relayoutFrom(0, f->lineCount() - 1);
        EXPECT_EQ(lineTexts(f), (std::vector<std::u16string>{u"aaa\n", u"aaaaa", u"a\n", u"aaa\n", u"aaaaaa"}))
            << int(version);
    }
}

TEST_F(LineBreakingTest, AnEditStopsAtTheFirstParagraphEndPastTheEditedLines)
{
    // Five paragraphs of two lines each ("aaa ", "aaa\n"); the first line of the last one
    // is stuffed by hand past the width, so a relayout that reached it would break it
    // again. After each edit the lines before the last paragraph are those of the edited
    // text laid out whole, and the stuffed line is still there.
    const std::u16string text = u"aaa aaa\naaa aaa\naaa aaa\naaa aaa\naaa aaa";
    const struct {
        const char* name;
        int32_t from, to; // deleted first
        std::u16string typed; // then typed at `from`
    } cases[] = {
        {"a letter in paragraph 1 keeps its line count", 1, 1, u"a"},
        {"a word in paragraph 1 adds a line to it", 0, 0, u"aaaa "},
        {"a long word in paragraph 1 breaks between characters", 4, 4, u"aaaaaaaaaaaa"},
        {"a letter at the start of paragraph 2, the pass starting in paragraph 1", 8, 8, u"a"},
        {"a paragraph end typed into paragraph 2 splits it", 12, 12, u"\n"},
        {"deleting paragraph 1's end wraps paragraph 2 anew with it", 7, 8, u""},
        {"deleting a word of paragraph 3 takes a line from it", 16, 20, u""},
        {"deleting across paragraphs 2 to 4", 10, 26, u""},
    };
    for (uint8_t version : {uint8_t(7), uint8_t(8), uint8_t(9)}) {
        for (const auto& c : cases) {
            RichEdit* const f = wrapped(version, 600, text);
            ASSERT_EQ(f->lineCount(), 10);
            const EChar a = f->line(0)->at(0);
            for (int32_t i = 0; i < 3; ++i)
                f->line(8)->insertChars(0, &a, 1, false);
            f->m_defaultFormat = *f->getCharFormatAt(0);
            f->deleteText(c.from, c.to);
            f->setSelection(c.from, c.from, true, false, false, false);
            if (!c.typed.empty())
                f->insertString(c.typed, false);

            std::u16string edited = text;
            edited.replace(size_t(c.from), size_t(c.to - c.from), c.typed);
            std::vector<std::u16string> expected = lineTexts(wrapped(version, 600, edited));
            ASSERT_GE(expected.size(), 2u);
            expected.resize(expected.size() - 2);
            expected.insert(expected.end(), {u"aaaaaa ", u"aaa"});
            EXPECT_EQ(lineTexts(f), expected) << c.name << " (SWF " << int(version) << ")";
        }
    }
}

TEST_F(LineBreakingTest, AnEditWhoseWrapRipplesRelaysTheParagraphsItReaches)
{
    // Paragraph 1's end deleted: paragraph 2 joins it, and the joined paragraph breaks in
    // other places than the two did. Paragraph 3 keeps its lines (the older breaker's
    // guess follows the first line of a relayout, so a whole layout of the edited text may
    // break it elsewhere), and so does paragraph 4, its first line stuffed by hand past
    // the width: the relayout stopped at the joined paragraph's end.
    const std::u16string text = u"aa aa\naa aa aa\nab ab\naa aa";
    for (uint8_t version : {uint8_t(7), uint8_t(8), uint8_t(9)}) {
        RichEdit* const f = wrapped(version, 600, text);
        std::vector<int32_t> starts{0};
        for (int32_t i = 0; i + 1 < f->lineCount(); ++i) {
            if (f->line(i)->endsParagraph())
                starts.push_back(i + 1);
        }
        ASSERT_EQ(starts.size(), 4u) << int(version);
        const EChar a = f->line(0)->at(0);
        const EChar stuffing[] = {a, a, a};
        f->line(starts[3])->insertChars(0, stuffing, 3, false);
        std::vector<std::u16string> before = lineTexts(f);

        f->deleteText(5, 6);
        const std::vector<std::u16string> joined = lineTexts(wrapped(version, 600, u"aa aaaa aa aa"));
        std::vector<std::u16string> expected(joined.begin(), joined.end());
        expected.back() += u'\n';
        expected.insert(expected.end(), before.begin() + starts[2], before.end());
        const std::vector<std::u16string> after = lineTexts(f);
        EXPECT_EQ(after, expected) << int(version);
        // The breaks as they were, paragraph 1's end taken out, are not the joined ones.
        before[0].pop_back();
        EXPECT_NE(std::vector<std::u16string>(after.begin(), after.begin() + 2),
                  std::vector<std::u16string>(before.begin(), before.begin() + 2))
            << "the joined paragraph breaks anew (SWF " << int(version) << ")";
    }
}

TEST_F(LineBreakingTest, DeletingLinesMovesTheRestDown)
{
    RichEdit* const f = wrapped(8, 2000, u"a\nb\nc\nd");
    f->deleteLines(1, 2);
    EXPECT_EQ(lineTexts(f), (std::vector<std::u16string>{u"a\n", u"d"}));
    f->deleteLines(1, 0);
    EXPECT_EQ(f->lineCount(), 2) << "a negative span does nothing";
}

TEST_F(LineBreakingTest, BreakOpportunitiesFollowTheTables)
{
    const struct {
        uint16_t ch, next;
        bool swf8, legacy;
    } cases[] = {
        {'a', 'b', false, false},
        {'a', ' ', true, true},
        {' ', 'a', true, true},
        {'-', 'a', true, true},
        {'a', '-', false, true},
        {0x4e00, 0x4e00, true, true},
        {0x4e00, ')', false, false},
        {'(', 0x4e00, false, false},
        {0x4e00, 0x3002, false, false},
        {0xFFE5, '1', false, false},
        {0x4e00, '1', true, true},
        {0xFFE5, 0x4e00, true, true},
        {'1', 0xFFE0, false, false},
        {0x4e00, 0xFFE0, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isBreakSwf8(c.ch, c.next, true, false), c.swf8) << std::hex << c.ch << " " << c.next;
        EXPECT_EQ(isBreakLegacy(c.ch, c.next, true, false), c.legacy) << std::hex << c.ch << " " << c.next;
    }
    EXPECT_FALSE(isTableBreak(0x20AC, '1')) << "a currency sign stays with its digit";
    EXPECT_TRUE(isTableBreak(0x20AC, 0x4e00));

    const struct {
        uint16_t ch, next;
        bool doubleByte, expected;
    } doubleByte[] = {
        {0x82A0, 0x82A0, true, true},
        {0x8175, 0x82A0, true, false},
        {0x82A0, 0x8145, true, false},
        {0x82A0, 0x00A5, true, false},
        {0x8160, '1', true, false},
        {'1', 0x87A0, true, false},
        {0x82A0, 0x82A0, false, false},
        {'-', 'a', true, true},
        {'a', 'b', true, false},
    };
    for (const auto& c : doubleByte)
        EXPECT_EQ(isDoubleByteBreak(c.ch, c.next, c.doubleByte), c.expected) << std::hex << c.ch << " " << c.next;
}

} // namespace
} // namespace vello
