// The view's way to the text fields: a press gives a field the display list's pointer
// capture, the field takes the drags and the release while its button is down, presses in
// quick succession count up to double and triple clicks, and the focused field's
// selection answers for the cursor and its movie for a key's security context; the
// focused field's caret and bounds go to the host while it takes input, and keep a press
// from panning the stage.
#include "player/textfields/tests/FieldFixture.h"

#include "player/host/View.h"
#include "player/host/ViewClient.h"
#include "player/host/ViewSeams.h"
#include "player/host/tests/HookedSeams.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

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

TEST_F(TextFieldSeamTest, TheFocusedFieldsCaretAndBoundsGoToTheHostWhileItTakesInput)
{
    RichEdit* f = field(10, {'\n', ' ', 'e', 'n', 'o', 't', 'w'});
    f->m_editFlags |= RichEdit::kMultiline;
    SObject* const node = f->m_displayNode.value();
    node->setTextEditor(f);
    render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
    settleTextRect(f, {0, 2000, 0, 1000});
    setText(f, "one two", EParaFormat());
    DisplayList* const list = keep(DisplayList::create(nullptr, gc()));
    std::vector<test::TimelinePlayer::TextInputRect>& handed = player().textInputRects;
    auto edges = [](const render::SRECT& r) { return std::vector<int32_t>{r.xmin, r.xmax, r.ymin, r.ymax}; };

    EXPECT_FALSE(player().focusedTextIsEditable(*list)) << "nothing has the focus";
    player().focusedTextInputRect(*list);
    EXPECT_TRUE(handed.empty());
    list->textFocus = gc()->weakRefFor(node);
    EXPECT_TRUE(player().focusedTextIsEditable(*list));

    // A caret has no width; a selection spans its first to its last character.
    render::SRECT fifth, first, third;
    ASSERT_TRUE(f->getCharBoundaries(5, &fifth, false));
    ASSERT_TRUE(f->getCharBoundaries(0, &first, false));
    ASSERT_TRUE(f->getCharBoundaries(2, &third, false));
    struct Case {
        int32_t from, to;
        render::SRECT caret;
    } cases[] = {
        {5, 5, {fifth.xmin, fifth.xmin, fifth.ymin, fifth.ymax}},
        {3, 0, {first.xmin, third.xmax, first.ymin, third.ymax}},
    };
    for (const Case& c : cases) {
        f->setSelection(c.from, c.to, false, false, true, false);
        handed.clear();
        player().focusedTextInputRect(*list);
        ASSERT_EQ(handed.size(), 1u) << c.from << "-" << c.to;
        EXPECT_EQ(handed[0].field, f);
        EXPECT_EQ(edges(handed[0].caret), edges(c.caret)) << c.from << "-" << c.to;
        render::SRECT bounds;
        player().getStageBounds(node, &bounds, false);
        EXPECT_EQ(edges(handed[0].bounds), edges(bounds));
    }

    // A caret scrolled out of view shows none: the empty rectangle.
    setText(f, "one\ntwo", EParaFormat());
    f->m_selectionStart = f->m_selectionEnd = 0;
    f->m_scrollV = 1;
    handed.clear();
    player().focusedTextInputRect(*list);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(edges(handed[0].caret), std::vector<int32_t>(4, render::kRectEmpty));

    // A read-only field takes no input and hands the host nothing.
    f->m_editFlags |= RichEdit::kReadOnly;
    EXPECT_FALSE(player().focusedTextIsEditable(*list));
    handed.clear();
    player().focusedTextInputRect(*list);
    EXPECT_TRUE(handed.empty());
}

// Counts the pointer captures the view asks for: a stage pan takes the pointer.
class CaptureCountingClient : public coreplayer::ViewClientEmpty {
public:
    void pointerCaptured() override { ++captures; }
    int captures = 0;
};

TEST_F(TextFieldSeamTest, APressPansTheStageOnlyWhileTheFocusedFieldTakesNoInput)
{
    RichEdit* f = field(10, {'a'});
    SObject* const node = f->m_displayNode.value();
    node->setTextEditor(f);
    DisplayList* const list = keep(DisplayList::create(nullptr, gc()));
    list->player = &player();
    test::HookedSeams seams;
    seams.hooks.panRect = [](DisplayList&) { return render::SRECT{0, 20000, 0, 20000}; };
    seams.hooks.handleMouseEvent = [](DisplayList&, int32_t, int32_t, int32_t, int32_t) { return false; };
    seams.hooks.clipEvents = [](int32_t) {};
    seams.install(player());
    auto view = std::make_unique<coreplayer::View>(&player(), list);
    auto* const client = new CaptureCountingClient;
    view->setClient(client);
    list->setView(view.get());
    player().pacing().m_movieReady = true;
    list->textFocus = gc()->weakRefFor(node);

    const struct {
        const char* what;
        bool readOnly;
        int captures;
    } cases[] = {{"an editable focused field", false, 0}, {"a read-only one", true, 1}};
    for (const auto& c : cases) {
        client->captures = 0;
        f->m_editFlags = c.readOnly ? f->m_editFlags | RichEdit::kReadOnly : f->m_editFlags & ~RichEdit::kReadOnly;
        view->mouseDown(5000, 5000, 1);
        EXPECT_EQ(client->captures, c.captures) << c.what;
        view->mouseUp(5000, 5000, 1);
    }

    list->setView(nullptr);
    view.reset();
    seams.uninstall(player());
}

} // namespace
} // namespace vello
