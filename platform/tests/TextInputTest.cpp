#include "platform/TextInput.h"


#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::TextInput;
using platform::TextRange;

// Writes down every callback; refuses replacements that would make the text longer
// than `maxLength` bytes.
class RecordingDelegate final : public platform::TextInputDelegate {
public:
    void textInputDidBeginEditing(TextInput&) override { log.push_back("begin"); }
    bool textInputShouldChange(TextInput& input, TextRange range, const std::string& replacement) override
    {
        log.push_back("should " + std::to_string(range.location) + "+" + std::to_string(range.length) + " '"
                      + replacement + "'");
        return input.text().size() - range.length + replacement.size() <= maxLength;
    }
    void textInputDidChange(TextInput& input) override { log.push_back("changed '" + input.text() + "'"); }
    void textInputDidChangeSelection(TextInput& input) override
    {
        log.push_back("selection " + std::to_string(input.selectedRange().location) + "+"
                      + std::to_string(input.selectedRange().length));
    }
    bool textInputShouldReturn(TextInput&) override
    {
        log.push_back("return");
        return true;
    }
    void textInputDidEndEditing(TextInput&) override { log.push_back("end"); }
    void textInputDidScroll(TextInput& input) override
    {
        log.push_back("scrolled " + std::to_string(int(input.bounds().origin.x)) + ","
                      + std::to_string(int(input.bounds().origin.y)));
    }

    size_t maxLength = 100;
    std::vector<std::string> log;
};

TEST(TextInputTest, TheKeyboardsEditsAskTheDelegateThenChangeTheTextAndTheCaret)
{
    const auto input = platform::makeRef<TextInput>();
    RecordingDelegate delegate;
    input->setDelegate(&delegate);
    input->setText("abc");
    input->setSelectedRange({1, 1});
    EXPECT_TRUE(delegate.log.empty()) << "changes made in code tell the delegate nothing";

    input->typeText("XY");
    EXPECT_EQ(input->text(), "aXYc");
    EXPECT_EQ(input->selectedRange(), (TextRange{3, 0}));
    delegate.maxLength = 4;
    input->typeText("Z");
    EXPECT_EQ(input->text(), "aXYc") << "a refused change is dropped";
    input->deleteBackward();
    EXPECT_EQ(input->text(), "aXc");
    input->select({0, 99});
    EXPECT_EQ(input->selectedRange(), (TextRange{0, 3}));
    input->deleteBackward();
    input->deleteBackward();
    const std::vector<std::string> expected{"should 1+1 'XY'", "changed 'aXYc'", "should 3+0 'Z'",
                                            "should 2+1 ''",   "changed 'aXc'",  "selection 0+3",
                                            "should 0+3 ''",   "changed ''"};
    EXPECT_EQ(delegate.log, expected) << "nothing to delete at the start asks nothing";
}

TEST(TextInputTest, RangesCountUtf16UnitsAndBackspaceTakesAWholeCharacter)
{
    const auto input = platform::makeRef<TextInput>();
    input->setText("a\xC3\xA9\xF0\x9F\x98\x80" "b"); // a, é, one astral character, b
    EXPECT_EQ(input->length(), 5u);
    input->setSelectedRange({4, 0});
    input->deleteBackward();
    EXPECT_EQ(input->text(), "a\xC3\xA9" "b");
    EXPECT_EQ(input->selectedRange(), (TextRange{2, 0}));
    input->setSelectedRange({1, 1});
    input->typeText("\xF0\x9F\x98\x80");
    EXPECT_EQ(input->text(), "a\xF0\x9F\x98\x80" "b");
    EXPECT_EQ(input->selectedRange(), (TextRange{3, 0}));
    input->setText("");
    EXPECT_EQ(input->selectedRange(), (TextRange{0, 0})) << "the selection stays inside new text";
}

TEST(TextInputTest, MovingTheBoundsOriginScrollsAndAMultilineInsetKeepsNoRoomBelow)
{
    const auto input = platform::makeRef<TextInput>(platform::makeRect(0, 0, 100, 40));
    RecordingDelegate delegate;
    input->setDelegate(&delegate);
    input->setBounds(platform::makeRect(0, 0, 100, 60));
    input->setBounds(platform::makeRect(3, 8, 100, 60));
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"scrolled 3,8"})) << "a new size alone scrolls nothing";

    input->setContentInset({-7, -6, 5, 2});
    EXPECT_EQ(input->contentInset(), (platform::EdgeInsets{-7, -6, 5, 2}));
    input->setMultiline(true);
    input->setContentInset({-7, -6, 5, 2});
    EXPECT_EQ(input->contentInset(), (platform::EdgeInsets{-7, -6, 0, 2}));
}

TEST(TextInputTest, ReturnIsANewLineOnlyInAMultilineControl)
{
    const auto input = platform::makeRef<TextInput>();
    RecordingDelegate delegate;
    input->setDelegate(&delegate);
    input->setText("a");
    input->setSelectedRange({1, 0});
    input->pressReturn();
    EXPECT_EQ(input->text(), "a");
    input->setMultiline(true);
    input->pressReturn();
    EXPECT_EQ(input->text(), "a\n");
    EXPECT_EQ(delegate.log.front(), "return");
}

TEST(TextInputTest, BecomingAndResigningFirstResponderBeginAndEndEditing)
{
    const auto first = platform::makeRef<TextInput>();
    const auto second = platform::makeRef<TextInput>();
    RecordingDelegate firstDelegate;
    RecordingDelegate secondDelegate;
    first->setDelegate(&firstDelegate);
    second->setDelegate(&secondDelegate);
    ASSERT_TRUE(first->becomeFirstResponder());
    ASSERT_TRUE(first->becomeFirstResponder()) << "already first: nothing new begins";
    ASSERT_TRUE(second->becomeFirstResponder());
    EXPECT_FALSE(first->isFirstResponder());
    second->resignFirstResponder();
    second->resignFirstResponder();
    EXPECT_EQ(firstDelegate.log, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(secondDelegate.log, (std::vector<std::string>{"begin", "end"}));
}

} // namespace
