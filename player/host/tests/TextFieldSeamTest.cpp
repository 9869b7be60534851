// The view's way to the text fields: a press gives a field the display list's pointer
// capture, the field takes the drags and the release while its button is down, presses in
// quick succession count up to double and triple clicks, and the focused field's
// selection answers for the cursor and its movie for a key's security context.
#include "player/textfields/tests/FieldFixture.h"

#include "player/host/ViewSeams.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <utility>

namespace vello {
namespace {

class TextFieldSeamTest : public test::FieldFixture {
protected:
    TextFieldSeamTest() { platform::setProcessClock(&m_clock); }
    ~TextFieldSeamTest() override { platform::setProcessClock(nullptr); }

    void advanceMs(uint64_t ms) { m_clock.advanceBy(ms * 1'000'000); }
    static std::pair<int32_t, int32_t> selection(const RichEdit* f) { return {f->m_selectionStart, f->m_selectionEnd}; }

    platform::VirtualClock m_clock;
};

TEST_F(TextFieldSeamTest, APressHoldsThePointerForItsFieldAndQuickPressesCountUp)
{
    RichEdit* f = field(10, {'\n', ' ', 'e', 'f', 'h', 'i', 'n', 'o', 'r', 't', 'u', 'v', 'w'});
    f->m_editFlags |= RichEdit::kMultiline;
    SObject* const node = f->m_displayNode.value();
    node->setTextEditor(f);
    // Placed where the stage is: its twips through the stage's pixels.
    render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
    settleTextRect(f, {0, 2000, 0, 1000});
    setText(f, "one two three\nfour five", EParaFormat());
    DisplayList* const list = keep(DisplayList::create(nullptr, gc()));
    viewseams::TextFields seam;
    // The stage points between two character boundaries (120 twips apart), through the
    // field's device matrix and its raster's scale.
    render::SPOINT hundred{100, 0};
    ASSERT_TRUE(f->stageToDevice(&hundred));
    ASSERT_GT(hundred.x, 0);
    const int32_t kColumn = 120 * 100 / hundred.x;

    advanceMs(1000);
    EXPECT_FALSE(seam.textCapture(*list, 0, 0, false)) << "no field holds the pointer";
    seam.textPress(*list, node, 5 * kColumn, 0);
    EXPECT_EQ(list->pointerCaptureNode(), node);
    EXPECT_EQ(seam.captureMovie(*list), f->fieldMovie()) << "a key carries the field's movie";
    EXPECT_NE(seam.captureMovie(*list), nullptr);
    EXPECT_EQ(selection(f), (std::pair{5, 5}));
    EXPECT_TRUE(seam.textCapture(*list, 7 * kColumn, 0, false)) << "the drag is the field's";
    EXPECT_TRUE(seam.textCapture(*list, 7 * kColumn, 0, true)) << "and so is the release";
    EXPECT_FALSE(seam.textCapture(*list, 7 * kColumn, 0, false)) << "with the button up the pointer is free";
    EXPECT_FALSE(seam.hasTextSelection(*list)) << "a caret is no selection";

    struct Press {
        uint64_t afterMs;
        std::pair<int32_t, int32_t> selected;
    };
    for (const Press& press : {Press{100, {4, 7}}, Press{100, {0, 13}}, Press{600, {5, 5}}}) {
        advanceMs(press.afterMs);
        seam.textPress(*list, node, 5 * kColumn, 0);
        seam.textCapture(*list, 5 * kColumn, 0, true);
        EXPECT_EQ(selection(f), press.selected) << press.afterMs << " ms after the last press";
    }
    f->setSelection(0, 3, false, false, true, false);
    EXPECT_TRUE(seam.hasTextSelection(*list));
    list->pointerCapture = nullptr;
    EXPECT_FALSE(seam.hasTextSelection(*list)) << "no focused field";
    EXPECT_EQ(seam.captureMovie(*list), nullptr);
}

} // namespace
} // namespace vello
