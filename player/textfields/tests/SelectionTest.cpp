// A field's selection and caret: clamping and the saved pair, the focus that collapses
// and restores it, the typing format the caret takes by SWF version, presses by
// character, word and paragraph, a link's click, and the two scrolls of a drag.
#include "FieldFixture.h"

#include "player/display/TextInputObject.h"
#include "player/movie/LoadingState.h"

#include "platform/Clock.h"

#include "player/host/UrlRequests.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vello {
namespace {

using MouseEvent = RichEdit::MouseEvent;

// The two paragraphs every case starts from: "one two three" and "four five".
constexpr const char* kTwoParagraphs = "one two three\nfour five";
constexpr int32_t kTwoParagraphsLength = 23;
// Characters are 120 units wide and lines 20 high (FieldFixture).
constexpr int32_t kGlyph = 120;
constexpr int32_t kLine = 20;

class SelectionTest : public test::FieldFixture {
protected:
    SelectionTest() { platform::setProcessClock(&m_clock); }
    ~SelectionTest() override { platform::setProcessClock(nullptr); }

    // An input field of `version` holding `text`, multiline, in a text rectangle
    // `lines` lines high.
    RichEdit* inputField(uint8_t version, const char* text = kTwoParagraphs, int32_t lines = 50)
    {
        RichEdit* f = field(version, {'\n', ' ', 'a', 'e', 'f', 'h', 'i', 'n', 'o', 'r', 't', 'u', 'v', 'w'});
        f->m_editFlags |= RichEdit::kMultiline;
        settleTextRect(f, {0, 2000, 0, lines * kLine});
        setText(f, text, EParaFormat());
        return f;
    }
    // The point of the boundary before character `column` of visible line `row`.
    static MouseEvent at(MouseEvent::Kind kind, int32_t column, int32_t row, int32_t clicks = 1)
    {
        return {kind, column * kGlyph + 10, row * kLine + kLine / 2, clicks};
    }
    static std::pair<int32_t, int32_t> selection(const RichEdit* f) { return {f->m_selectionStart, f->m_selectionEnd}; }
    // Moves the millisecond clock on.
    void advanceMs(uint64_t ms) { m_clock.advanceBy(ms * 1'000'000); }

    platform::VirtualClock m_clock;
};

TEST_F(SelectionTest, TheSelectionFollowsScriptsFocusAndPresses)
{
    struct Case {
        const char* name;
        std::function<void(RichEdit*)> steps;
        std::pair<int32_t, int32_t> selected;
        std::pair<int32_t, int32_t> saved;
        int32_t scrollV;
    };
    // A rectangle of one line, the caret on the second paragraph: the field scrolled once.
    const auto onSecondLine = [](RichEdit* f) {
        f->m_textRect.ymax = kLine;
        f->setSelection(15, 18, false, false, true, false);
    };
    const Case cases[] = {
        {"both ends are clamped to the text", [](RichEdit* f) { f->setSelection(-5, 1000, false, false, true, false); },
         {0, kTwoParagraphsLength}, {0, kTwoParagraphsLength}, 0},
        {"(0, 0) keeps the saved pair, (0, 1) replaces it",
         [](RichEdit* f) {
             f->setSelection(2, 5, false, false, true, false);
             f->setSelection(0, 0, false, false, true, false);
         },
         {0, 0}, {2, 5}, 0},
        {"losing focus collapses to (0, 0) without scrolling", [&](RichEdit* f) {
             onSecondLine(f);
             f->setFocus(false);
         },
         {0, 0}, {15, 18}, 1},
        {"alwaysShowSelection keeps the selection through a focus loss",
         [&](RichEdit* f) {
             onSecondLine(f);
             f->m_alwaysShowSelection = true;
             f->setFocus(false);
         },
         {15, 18}, {15, 18}, 1},
        {"the saved pair comes back", [&](RichEdit* f) {
             onSecondLine(f);
             f->setFocus(false);
             f->setFocus(true);
             f->restoreSavedSelection();
         },
         {15, 18}, {15, 18}, 1},
        {"both saved ends negative select all",
         [](RichEdit* f) {
             f->m_savedSelectionStart = f->m_savedSelectionEnd = -1;
             f->restoreSavedSelection();
         },
         {0, kTwoParagraphsLength}, {0, kTwoParagraphsLength}, 0},
        {"one click places the caret", [](RichEdit* f) { f->handleMouseEvent(at(MouseEvent::kPress, 5, 0)); },
         {5, 5}, {5, 5}, 0},
        {"two clicks select the word without its space",
         [](RichEdit* f) { f->handleMouseEvent(at(MouseEvent::kPress, 5, 0, 2)); }, {4, 7}, {4, 7}, 0},
        {"three clicks select the paragraph up to its line end",
         [](RichEdit* f) { f->handleMouseEvent(at(MouseEvent::kPress, 5, 0, 3)); }, {0, 13}, {0, 13}, 0},
        {"a press inside the selection leaves it, its release makes it a caret",
         [](RichEdit* f) {
             f->setSelection(4, 7, false, false, true, false);
             f->handleMouseEvent(at(MouseEvent::kPress, 5, 0));
             EXPECT_EQ(selection(f), (std::pair{4, 7})) << "after the press";
             f->handleMouseEvent(at(MouseEvent::kRelease, 5, 0));
         },
         {5, 5}, {5, 5}, 0},
        {"a word drag extends by words", [](RichEdit* f) {
             f->m_interactionMode = 1;
             f->m_dragging = true;
             f->handleMouseEvent(at(MouseEvent::kPress, 5, 0, 2));
             f->handleMouseEvent(at(MouseEvent::kDrag, 2, 1));
         },
         {4, 18}, {4, 18}, 0},
    };
    for (const Case& c : cases) {
        RichEdit* f = inputField(10);
        c.steps(f);
        EXPECT_EQ(selection(f), c.selected) << c.name;
        EXPECT_EQ((std::pair{f->m_savedSelectionStart, f->m_savedSelectionEnd}), c.saved) << c.name;
        EXPECT_EQ(f->m_scrollV, c.scrollV) << c.name;
    }
}

TEST_F(SelectionTest, TheTypingFormatFollowsTheCaretByVersion)
{
    // "ab": a in the first format, b in the second, each with its paragraph format.
    struct Case {
        const char* name;
        uint8_t version;
        int32_t caret;
        bool mouseSelecting;
        int32_t format;
        bool paragraph;
    };
    const Case cases[] = {
        {"SWF 9 takes the character before the caret, with its paragraph", 9, 1, false, 0, true},
        {"SWF 9 at a line's start takes the character at the caret", 9, 0, false, 0, true},
        {"SWF 9 after the last character takes that character's", 9, 2, false, 1, true},
        {"SWF 8 takes the character at the caret, not its paragraph", 8, 1, false, 1, false},
        {"SWF 8 takes the one before while the mouse selects", 8, 1, true, 0, false},
        {"SWF 7 always takes the one at the caret", 7, 1, true, 1, false},
    };
    for (const Case& c : cases) {
        RichEdit* f = field(c.version, {'a', 'b'});
        CTECharFormat first = formatWithTabUnit(10);
        CTECharFormat second = first;
        second.m_color = render::SRGB{0xff0000ff};
        EParaFormat firstPara;
        EParaFormat secondPara;
        secondPara.m_align = EParaFormat::kRight;
        const auto formats = std::pair{uint16_t(f->internCharFormat(first)), uint16_t(f->internCharFormat(second))};
        const auto paras = std::pair{uint16_t(f->internParaFormat(firstPara)), uint16_t(f->internParaFormat(secondPara))};
        const EChar records[] = {{'a', formats.first, paras.first}, {'b', formats.second, paras.second}};
        f->line(0)->insertChars(0, records, 2, false);
        f->setSelection(0, 2, true, false, false, false);
        f->m_dragging = c.mouseSelecting;
        f->setSelection(c.caret, c.caret, true, false, true, false);
        const CTECharFormat& expected = c.format == 0 ? first : second;
        EXPECT_EQ(f->m_defaultFormat.m_color.argb, expected.m_color.argb) << c.name;
        EXPECT_EQ(f->m_defaultParaFormat.m_align == EParaFormat::kRight, c.paragraph && c.format == 1) << c.name;
        EXPECT_TRUE(f->m_defaultFormatFromCaret) << c.name;
    }
}

TEST_F(SelectionTest, AReleaseNearThePressClicksTheLinkAndAFartherOneDoesNot)
{
    // The link's request waits in the player's queue for the next frame.
    const auto queued = [&] {
        std::vector<std::string> opened;
        for (const URLRequest* request = player().urlRequests().queueHead(); request; request = request->next)
            opened.push_back(request->url + " " + request->target + (request->userInitiated ? " user" : ""));
        return opened;
    };
    for (const int32_t pixels : {5, 4}) {
        RichEdit* f = inputField(10);
        f->m_editFlags |= RichEdit::kHtml;
        CTECharFormat linked = *f->getCharFormatAt(0);
        linked.m_url.assignCString("http://example.com/");
        const auto format = uint16_t(f->internCharFormat(linked));
        for (int32_t k = 4; k < 7; ++k)
            f->line(0)->chars()[k].charFormat = format;
        player().urlRequests().processUrlRequests(true);
        MouseEvent press = at(MouseEvent::kPress, 4, 0);
        f->handleMouseEvent(press);
        EXPECT_EQ(selection(f), (std::pair{0, 0})) << "the press is the link's";
        MouseEvent release = press;
        release.kind = MouseEvent::kRelease;
        release.x += pixels * 20;
        f->handleMouseEvent(release);
        if (pixels > 4)
            EXPECT_TRUE(queued().empty()) << pixels << " pixels away";
        else
            EXPECT_EQ(queued(), std::vector<std::string>{"http://example.com/ _self user"}) << pixels << " pixels away";
    }
    player().urlRequests().processUrlRequests(true);
}

TEST_F(SelectionTest, ASelectionDragHeldBelowTheTextScrollsALineAtMostEvery100Ms)
{
    // Ten one-letter lines, three of them in view.
    RichEdit* f = inputField(10, "a\na\na\na\na\na\na\na\na\na", 3);
    ASSERT_EQ(f->calcMaxScrollV(), 7);
    advanceMs(1000);
    f->m_interactionMode = 1;
    f->handleMouseEvent(at(MouseEvent::kPress, 0, 0));
    // Below the text and right of its letters.
    f->handleMouseEvent({MouseEvent::kDrag, 500, 5 * kLine, 1});
    ASSERT_TRUE(f->m_dragging) << "a selection drag";
    ASSERT_EQ(f->m_scrollV, 0);
    std::vector<int32_t> scrolls;
    for (const uint64_t step : {0, 50, 49, 1, 100, 100, 100, 100, 100, 100, 100, 100}) {
        advanceMs(step);
        f->autoScrollSelection();
        scrolls.push_back(f->m_scrollV);
    }
    EXPECT_EQ(scrolls, (std::vector<int32_t>{1, 1, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7}))
        << "a step each 100 ms until the last scroll line shows";
    EXPECT_EQ(f->m_selectionEnd, f->m_textLength) << "the selection followed the pointer to the end";
    f->handleMouseEvent({MouseEvent::kRelease, 500, 5 * kLine, 1});
    f->m_interactionMode = 0;
    f->m_dragging = false;
    f->setScrollV(3);
    advanceMs(100);
    f->autoScrollSelection();
    EXPECT_EQ(f->m_scrollV, 3) << "no drag selection, no scroll";
}

TEST_F(SelectionTest, AScrollingDragShowsAnEarlierLineMovesTheCaretUpAndCancelsTheTap)
{
    RichEdit* f = inputField(10, "a\na\na\na\na\na\na\na\na\na", 3);
    f->m_scrollV = 2;
    ASSERT_EQ(f->lineCount(), 10);
    f->measureLine(0);
    ASSERT_EQ(f->line(0)->m_height, kLine) << "the first line is 20 units high";
    f->handleMouseEvent(at(MouseEvent::kPress, 0, 1));
    ASSERT_EQ(selection(f), (std::pair{6, 6})) << "the press places the caret on line 3";
    f->handleMouseEvent({MouseEvent::kDrag, 10, kLine + kLine / 2 + 30, 1});
    EXPECT_EQ(f->m_scrollV, 1) << "30 units down show one earlier line";
    EXPECT_EQ(selection(f), (std::pair{4, 4})) << "the caret moves up one line";
    EXPECT_FALSE(f->m_tapPending);
    f->handleMouseEvent({MouseEvent::kRelease, 10, kLine + kLine / 2 + 30, 1});
    EXPECT_EQ(selection(f), (std::pair{4, 4})) << "the release leaves the caret there";
}

// A text input that records what it hears and says whether drags select.
class RecordingInput final : public TextInputObject {
public:
    bool isSelectionDrag() override { return selects; }
    void focusChanged(SObject*, bool focused, bool password) override
    {
        heard.push_back(std::string(focused ? "focused" : "left") + (password ? " password" : ""));
    }
    bool selects = false;
    std::vector<std::string> heard;
};

TEST_F(SelectionTest, APlacedFieldsFocusSetsItsListsFlagAndTellsTheTextInput)
{
    swfgen::Movie movie;
    movie.version = 10;
    swfgen::tags::Font font;
    font.name = "f";
    font.ascent = 1000;
    font.descent = 200;
    // A password field measures its masks.
    for (const char code : {'*', 'a', 'b'}) {
        swfgen::tags::Glyph glyph;
        glyph.code = uint16_t(code);
        glyph.advance = 512;
        font.glyphs.push_back(glyph);
    }
    movie.timeline.add(swfgen::tags::defineFont2(1, font, false));
    swfgen::tags::EditText input;
    input.bounds = {0, 2000, 0, 400};
    input.readOnly = false;
    input.noSelect = false;
    input.password = true;
    input.fontId = 1;
    input.initialText = "ab";
    movie.timeline.add(swfgen::tags::defineEditText(2, input));
    swfgen::tags::Placement placement;
    placement.characterId = 2;
    movie.timeline.add(swfgen::tags::placeObject2(placement));
    movie.timeline.showFrame();
    ScriptPlayer* const loaded = load(movie.build());
    ASSERT_EQ(loaded->buildFrame(0), 0);
    SObject* const node = rootOf(loaded)->firstChild.value();
    ASSERT_NE(node, nullptr);
    auto* const f = static_cast<RichEdit*>(node->attr().textEditor.value());
    DisplayList* const list = node->getDisplayList();
    ASSERT_TRUE(f && list);
    RecordingInput textInput;
    list->textInput = &textInput;
    f->m_interactionMode = 1;
    f->setFocus(true);
    EXPECT_EQ(list->textFocused, 1);
    EXPECT_EQ(f->m_interactionMode, 0) << "a focus change ends the pointer's mode";
    f->setSelection(0, 2, true, false, false, false);
    f->setFocus(false);
    EXPECT_EQ(list->textFocused, 0);
    EXPECT_EQ(selection(f), (std::pair{0, 0}));
    EXPECT_EQ(textInput.heard, (std::vector<std::string>{"focused password", "left password"}));

    // The text input decides what a drag does: here it scrolls, a selection drag selects.
    f->setFocus(true);
    f->handleMouseEvent(at(MouseEvent::kPress, 0, 0));
    f->handleMouseEvent(at(MouseEvent::kDrag, 2, 0));
    EXPECT_EQ(selection(f), (std::pair{0, 0})) << "a drag the input does not take scrolls";
    textInput.selects = true;
    f->handleMouseEvent(at(MouseEvent::kDrag, 2, 0));
    EXPECT_EQ(selection(f), (std::pair{0, 2})) << "a selection drag";
    list->textInput = nullptr;
}

} // namespace
} // namespace vello
