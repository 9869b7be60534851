// Text entering a field through its one insertion routine: the restrict set and the
// font's glyphs judge typed text, maxChars and overwrite bound it, line ends split it
// into lines, and script insertions pass every typing rule by.
#include "FieldFixture.h"

#include "player/core/CString.h"
#include "player/textfields/TextFieldHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

class TextInsertionTest : public test::FieldFixture {
protected:
    // A field of `version` whose typing format is the font "f" with glyphs for `codes`;
    // a device-font field unless `outlines`.
    RichEdit* typingField(uint8_t version, bool outlines, std::initializer_list<uint16_t> codes = {'a'})
    {
        RichEdit* f = field(version, codes);
        if (!outlines)
            f->m_editFlags &= ~RichEdit::kUseOutlines;
        f->m_editFlags |= RichEdit::kMultiline;
        f->m_defaultFormat = formatWithTabUnit(10);
        return f;
    }
    static std::u16string text(RichEdit* f)
    {
        std::u16string all;
        for (const std::u16string& line : lineTexts(f))
            all += line;
        return all;
    }
    static void type(RichEdit* f, const std::u16string& units, bool userInput = true)
    {
        f->insertUnits(reinterpret_cast<const uint16_t*>(units.data()), int32_t(units.size()), userInput, true);
    }
};

TEST_F(TextInsertionTest, RestrictJudgesTypedTextAndLetsScriptsPass)
{
    struct Case {
        const char* name;
        uint8_t version;
        bool outlines;
        std::vector<const char*> restricts;
        std::u16string typed;
        bool userInput;
        std::u16string stored;
    };
    const Case cases[] = {
        {"a capital typed into a-z is stored small", 10, false, {"a-z"}, u"A", true, u"a"},
        {"pasted capitals and a digit keep the small letters only", 10, false, {"a-z"}, u"AB1", true, u"ab"},
        {"an empty restrict from SWF 9 refuses letters but not Enter", 9, false, {""}, u"x\n", true, u"\n"},
        {"below SWF 9 an emptied restrict lets everything through", 8, false, {"0-9", ""}, u"a1", true, u"a1"},
        {"the same in an outline field", 8, true, {"0-9", ""}, u"a", true, u"a"},
        {"a script insertion ignores the restrict", 10, false, {"0-9"}, u"ab", false, u"ab"},
    };
    for (const Case& c : cases) {
        RichEdit* f = typingField(c.version, c.outlines);
        for (const char* restrict : c.restricts)
            f->setRestrict(restrict);
        type(f, c.typed, c.userInput);
        EXPECT_EQ(text(f), c.stored) << c.name;
    }
}

TEST_F(TextInsertionTest, TheFontsGlyphsJudgeTextInAnOutlineField)
{
    // The font has Q but not q.
    RichEdit* typed = typingField(10, true, {'Q'});
    type(typed, u"q");
    EXPECT_EQ(text(typed), u"Q") << "typed q is stored in the case the font has";
    RichEdit* old = typingField(5, true, {'Q'});
    type(old, u"q", false);
    EXPECT_EQ(text(old), u"") << "a SWF 5 script's q without a glyph is dropped";
    RichEdit* newer = typingField(6, true, {'Q'});
    type(newer, u"q", false);
    EXPECT_EQ(text(newer), u"q") << "from SWF 6 a script's q is kept without a glyph";
}

TEST_F(TextInsertionTest, MaxCharsCutsTypedTextAndScriptsPassIt)
{
    RichEdit* f = typingField(10, false);
    type(f, u"xyz", false);
    f->m_maxChars = 5;
    f->setSelection(3, 3, true, false, false, false);
    type(f, u"ab\nc");
    EXPECT_EQ(lineTexts(f), std::vector<std::u16string>{u"xyzab"}) << "the two letters only, no line added";
    EXPECT_EQ(f->m_selectionEnd, 5);
    type(f, u"\nmore", false);
    EXPECT_EQ(text(f), u"xyzab\nmore") << "a script insertion passes maxChars";
}

TEST_F(TextInsertionTest, LineEndsSplitTheInsertionIntoLines)
{
    RichEdit* f = typingField(10, false);
    type(f, u"ab", false);
    f->setSelection(1, 1, true, false, false, false);
    type(f, u"xy\nzw", false);
    EXPECT_EQ(lineTexts(f), (std::vector<std::u16string>{u"axy\n", u"zwb"}));
    EXPECT_EQ(f->m_selectionEnd, 6) << "the caret stands after the inserted text";
}

TEST_F(TextInsertionTest, OverwriteReplacesButNeverALineEnd)
{
    RichEdit* f = typingField(10, false);
    ASSERT_NE(f->player(), nullptr);
    type(f, u"abc\nd", false);
    f->player()->setTextOverwrite(true);
    f->setSelection(0, 0, true, false, false, false);
    type(f, u"X");
    EXPECT_EQ(lineTexts(f)[0], u"Xbc\n") << "typing at index 0 replaces the first letter";
    f->setSelection(3, 3, true, false, false, false);
    type(f, u"Y");
    EXPECT_EQ(lineTexts(f)[0], u"XbcY\n") << "at the end of the line it inserts before the LF";
    f->player()->setTextOverwrite(false);
}

TEST_F(TextInsertionTest, AnEmptyInsertionDeletesTheSelectionFromSwf8)
{
    for (const uint8_t version : {7, 8}) {
        RichEdit* f = typingField(version, false);
        type(f, u"abcd", false);
        f->setSelection(1, 3, true, false, false, false);
        f->insertUnits(nullptr, 0, false, true);
        EXPECT_EQ(text(f), version >= 8 ? u"ad" : u"abcd") << "SWF " << int(version);
    }
}

TEST_F(TextInsertionTest, EightBitTextIsUtf8FromSwf6AndCodePageBelow)
{
    RichEdit* utf8 = typingField(6, false);
    utf8->insertText("\xc3\xa9x", 3, false);
    EXPECT_EQ(text(utf8), u"\u00e9x");
    RichEdit* codePage = typingField(5, false);
    codePage->insertText("\xe9x", 2, false);
    EXPECT_EQ(text(codePage), u"\u00e9x");
    codePage->replaceAllText("new");
    EXPECT_EQ(text(codePage), u"new");
}

} // namespace
} // namespace vello
