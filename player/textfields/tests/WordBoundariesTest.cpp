// Breaks between two characters of a field's text, the word boundaries over it, and the
// one-paragraph reflow of fields below SWF 7.
#include "FieldFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

class WordBoundariesTest : public test::FieldFixture {
protected:
    // Boundaries and breaks read codes only: the font needs no glyphs.
    RichEdit* textField(uint8_t version, const std::u16string& text)
    {
        RichEdit* const f = field(version, {});
        setText(f, text, EParaFormat());
        return f;
    }
};

TEST_F(WordBoundariesTest, WordsEndBeforeASpaceAndIncludeAParagraphEnd)
{
    RichEdit* const f = textField(10, u"one two");
    EXPECT_EQ(f->wordStartAt(2), 0);
    EXPECT_EQ(f->wordEndAt(2), 3) << "the space after the word is not included";
    EXPECT_EQ(f->wordStartAt(5), 4);
    EXPECT_EQ(f->wordEndAt(5), 7) << "the text's end";
    EXPECT_EQ(f->nextWordEnd(0), 3);
    EXPECT_EQ(f->nextWordEnd(3), 7) << "over the space to the next word's end, never past the text";
    EXPECT_EQ(f->previousWordStart(4), 0) << "back over the space to the word before";
    EXPECT_EQ(f->previousWordStart(7), 4);
    EXPECT_TRUE(f->isWordSeparator(3));
    EXPECT_FALSE(f->isWordSeparator(1));

    RichEdit* const ended = textField(10, u"one\rtwo");
    EXPECT_EQ(ended->wordEndAt(1), 4) << "a word ended by 13 includes it";
    EXPECT_EQ(ended->wordStartAt(5), 4);
}

TEST_F(WordBoundariesTest, BreaksAfterACharacterFollowTheVersionsRule)
{
    struct Case {
        const char* name;
        uint8_t version;
        std::u16string text;
        int32_t at;
        bool breaks;
    };
    const Case cases[] = {
        {"SWF 9 asks the next character: before a space", 9, u"a b", 0, true},
        {"SWF 9: between letters", 9, u"ab", 0, false},
        {"SWF 10 takes a letter to follow", 10, u"a b", 0, false},
        {"SWF 10 after a hyphen, before a letter", 10, u"a-b", 1, true},
        {"SWF 10 after a hyphen, before a bracket", 10, u"a-(", 1, true},
        {"SWF 10 after a hyphen, before a space", 10, u"a- ", 1, true},
        {"the last character has no pair from SWF 6", 9, u"a-", 1, false},
        {"outside the text", 9, u"a b", 3, false},
        {"before the text", 9, u"a b", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textField(c.version, c.text)->isBreakAfter(c.at), c.breaks);
    }
}

TEST_F(WordBoundariesTest, TheLegacyReflowBreaksOneParagraphAndLeavesTheNext)
{
    // Characters are 120 units wide; the rectangle takes 7 of them.
    RichEdit* const f = field(6, {'a', 'b', 'c', 'd', ' '});
    f->m_editFlags |= RichEdit::kWordWrap;
    f->m_textRect = {0, 900, 0, 1000};
    setText(f, "aaa bbb ccc\ndddddddddddd", EParaFormat());
    ASSERT_EQ(lineTexts(f), (std::vector<std::u16string>{u"aaa bbb ccc\n", u"dddddddddddd"}));
    f->reflowFromLine(0);
    EXPECT_EQ(lineTexts(f), (std::vector<std::u16string>{u"aaa bbb", u" ccc\n", u"dddddddddddd"}));
    EXPECT_EQ(f->device().depth(), 0) << "the device's measuring is ended";

    // A deletion below SWF 7 reflows from the line before: the soft lines merge again.
    f->deleteText(0, 4);
    EXPECT_EQ(lineTexts(f), (std::vector<std::u16string>{u"bbb ccc\n", u"dddddddddddd"}));
}

} // namespace
} // namespace vello
