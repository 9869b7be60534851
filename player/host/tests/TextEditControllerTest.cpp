// The native text editor over a movie's input fields, played headless: focus lays the
// editor over the field with its text, size and colour; the typing limit, the clear
// button by width, secure entry and the multiline editor; a drawing knows when the
// editor shows the field; an edit reaches the field, its variable and the "_changed"
// frame, no edit nothing;
// return sends key 13 down and up and takes the focus away; the keyboard's notices give
// the soft-keyboard events in order and pan the stage unless the behaviour is "none".
// And the view's key delivery to a field.
#include "GlobalsTestSupport.h"
#include "HookedSeams.h"

#include "player/core/CString.h"
#include "player/display/ActionList.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/LinuxViewClient.h"
#include "player/host/PlayerEntry.h"
#include "player/host/StageViewController.h"
#include "player/host/TextEditController.h"
#include "player/host/View.h"
#include "player/textfields/RichEdit.h"
#include "player/movie/ScriptThread.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptLookup.h"

#include "memory/RuntimeClocks.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/HeadlessBackend.h"
#include "platform/NotificationCenter.h"
#include "testsupport/MovieFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint64_t kStartNanoseconds = 100'000'000'000;
constexpr uint64_t kRunNanoseconds = 400'000'000;

int32_t actionBlocksQueued(CorePlayer& player)
{
    int32_t count = 0;
    for (ActionRecord* record = player.actions()->head.value(); record; record = record->next.value())
        count += record->methodIndex == ActionRecord::kActionBlock ? 1 : 0;
    return count;
}

// The fields' depths in the movie.
constexpr int32_t kName = 1;
constexpr int32_t kNarrow = 3;
constexpr int32_t kSecret = 4;
constexpr int32_t kNotes = 5;

class EditingPlayer final : public LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;
    void frameAdvancedHook() override
    {
        ++frames;
        // The root clip gets its older-engine object before the fields are placed, so
        // that their variables bind.
        if (frames == 1)
            giveRootAnObject();
        if (frames == 3 && steps)
            steps(*this);
    }
    void giveRootAnObject()
    {
        SObject* const root = mainDisplayList()->root.value();
        SObject* const clip = root ? root->firstChild.value() : nullptr;
        auto* const timeline = clip ? static_cast<ScriptThread*>(clip->timeline.value()) : nullptr;
        if (!timeline || clip->getScriptObject())
            return;
        ScriptObject* const object = ScriptObject::create(*this, 0);
        object->setSecurityContext(timeline->player->securityContext);
        clip->setScriptObject(object);
    }
    // The action blocks queued when the player settled its pending actions, once per
    // settling while `recording`: a frame's actions queued for a "_changed" handler.
    bool abortPendingActions(int reason) override
    {
        if (recording)
            blocksAtSettling.push_back(actionBlocksQueued(*this));
        return LinuxPlayer::abortPendingActions(reason);
    }
    int frames = 0;
    bool recording = false;
    std::vector<int32_t> blocksAtSettling;
    std::function<void(EditingPlayer&)> steps;
};

class StartingDelegate final : public platform::ApplicationDelegate {
public:
    StartingDelegate(CTGlobals& globals, EditingPlayer** player, std::function<void(EditingPlayer&)> steps,
                     test::HookedSeams& seams)
        : m_globals(globals)
        , m_player(player)
        , m_steps(std::move(steps))
        , m_seams(seams)
    {
    }

    bool didFinishLaunching(platform::Application&) override
    {
        platform::processVirtualClock()->advanceTo(kStartNanoseconds);
        Gelmo::setTimerSource(nullptr);
        auto* player = static_cast<EditingPlayer*>(m_globals.createPlayer(nullptr));
        *m_player = player;
        player->steps = m_steps;
        m_seams.install(*player);
        player->attachStageView();
        player->playMovie(LinuxPlayer::initialContentUrl().c_str(), swftest::readFile(TARMO_TEXT_EDIT_MOVIE));
        return true;
    }

private:
    CTGlobals& m_globals;
    EditingPlayer** m_player;
    std::function<void(EditingPlayer&)> m_steps;
    test::HookedSeams& m_seams;
};

std::string textOf(RichEdit* field)
{
    char* text = field->getPlainText(0, field->m_textLength, "\n");
    std::string copy = text ? text : "";
    freeCString(text);
    return copy;
}

class TextEditControllerTest : public test::GlobalsTest {
protected:
    // Plays the movie and runs `steps` on its third frame.
    void play(const std::function<void(EditingPlayer&, DisplayList&, TextEditController&)>& steps)
    {
        CTGlobals& globals = makeGlobals();
        globals.factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
            return new EditingPlayer(&owner, gc, false);
        };
        bool ran = false;
        EditingPlayer* player = nullptr;
        platform::HeadlessConfig config;
        config.screen.statusBarHeight = 0;
        config.log = [](const std::string&) {};
        platform::InputScript script;
        script.endNanoseconds = kStartNanoseconds + kRunNanoseconds;
        platform::HeadlessBackend backend(config, std::move(script));
        auto run = [&](EditingPlayer& p) {
            ran = true;
            auto* client = dynamic_cast<LinuxViewClient*>(&p.stageView()->client());
            ASSERT_NE(client, nullptr);
            steps(p, *p.mainDisplayList(), client->textEditor());
        };
        const int code = platform::applicationMain(
            0, nullptr, backend, nullptr,
            [&](platform::Application&) -> std::unique_ptr<platform::ApplicationDelegate> {
                return std::make_unique<StartingDelegate>(globals, &player, run, m_seams);
            });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(ran);
        Gelmo::setTimerSource(nullptr);
        if (player) {
            player->shutdown();
            CorePlayer::destroy(player);
        }
        m_globals.reset();
    }

    // The edit-text node placed at `depth` on the root timeline (depths as the movie
    // gives them, or as the timeline stores them).
    static SObject* child(DisplayList& list, int32_t depth)
    {
        std::vector<SObject*> open{list.root.value()};
        while (!open.empty()) {
            SObject* const node = open.back();
            open.pop_back();
            if (!node)
                continue;
            if (fieldOf(node) && (node->depth == depth || node->depth == depth - 16384))
                return node;
            for (SObject* c = node->firstChild.value(); c; c = c->nextSibling.value())
                open.push_back(c);
        }
        return nullptr;
    }
    static RichEdit* fieldOf(SObject* node)
    {
        return node ? dynamic_cast<RichEdit*>(node->attr().textEditor.value()) : nullptr;
    }

    test::HookedSeams m_seams;
};

TEST_F(TextEditControllerTest, FocusShowsTheEditorOverTheFieldAndEditsReachTheFieldAndItsVariable)
{
    play([](EditingPlayer& player, DisplayList& list, TextEditController& editor) {
        SObject* const node = child(list, kName);
        RichEdit* const field = fieldOf(node);
        ASSERT_NE(field, nullptr);
        auto* const timeline = static_cast<ScriptThread*>(field->variableClip()->timeline.value());
        const auto variable = [&] {
            const OwnedCString text(player.scriptLookup().getVariableStringByName(timeline, "v"));
            return std::string(text ? text.get() : "(none)");
        };
        EXPECT_EQ(variable(), "abc");

        list.setTextFocus(node, true);
        platform::TextInput* const input = editor.singleLineEditor();
        ASSERT_NE(input, nullptr);
        EXPECT_FALSE(input->isHidden());
        EXPECT_TRUE(input->isFirstResponder());
        EXPECT_EQ(input->text(), "abc");
        EXPECT_EQ(input->textColor(), 0x204080u);
        EXPECT_FALSE(input->isSecureEntry());
        ASSERT_TRUE(input->font());
        EXPECT_GT(input->font()->size(), 0);
        EXPECT_EQ(editor.editedField(), field);
        EXPECT_NE(field->m_editFlags & RichEdit::kNativeEditing, 0u);
        // A drawing records that the editor shows the field, unless the field is not
        // selectable or the editor is hidden.
        const auto drawnAsEdited = [&] {
            field->draw(nullptr, nullptr, nullptr, nullptr);
            return field->m_nativeEditing;
        };
        EXPECT_TRUE(drawnAsEdited());
        field->m_editFlags |= RichEdit::kNotSelectable;
        EXPECT_FALSE(drawnAsEdited()) << "not selectable";
        field->m_editFlags &= ~RichEdit::kNotSelectable;
        input->setHidden(true);
        EXPECT_FALSE(drawnAsEdited()) << "hidden";
        input->setHidden(false);
        // 100 points wide: the clear button shows.
        EXPECT_TRUE(input->hasClearButton());

        // At most 5: "def" after "abc" is refused, "de" allowed.
        input->setSelectedRange({3, 0});
        player.recording = true;
        const int32_t queuedBefore = actionBlocksQueued(player);
        input->typeText("def");
        EXPECT_EQ(input->text(), "abc");
        EXPECT_EQ(textOf(field), "abc");
        EXPECT_TRUE(player.blocksAtSettling.empty());
        input->typeText("de");
        EXPECT_EQ(input->text(), "abcde");
        EXPECT_EQ(textOf(field), "abcde");
        // The variable took the text once, and the "v_changed" frame's action block was
        // queued.
        EXPECT_EQ(variable(), "abcde");
        EXPECT_EQ(player.blocksAtSettling, (std::vector<int32_t>{queuedBefore + 1}));

        // Focus away: the session ends, the player draws the field again.
        list.setTextFocus(nullptr, true);
        EXPECT_TRUE(input->isHidden());
        EXPECT_EQ(editor.editedField(), nullptr);
        EXPECT_EQ(field->m_editFlags & RichEdit::kNativeEditing, 0u);
        EXPECT_FALSE(drawnAsEdited()) << "the focus went";
        EXPECT_EQ(textOf(field), "abcde");
        EXPECT_EQ(player.blocksAtSettling, (std::vector<int32_t>{queuedBefore + 1})) << "no change, no call";
        player.recording = false;
    });
}

// The field places the editor: a move takes the editor's frame along (for content above
// the compatibility level 667 only), and the caret's box reaches the editor on the stage,
// less the scroll of a scrolled field.
TEST_F(TextEditControllerTest, TheEditorFollowsAMovedFieldAndKeepsItsCaretRectangle)
{
    play([](EditingPlayer& player, DisplayList& list, TextEditController& editor) {
        SObject* const node = child(list, kName);
        RichEdit* const field = fieldOf(node);
        ASSERT_NE(field, nullptr);
        list.setTextFocus(node, true);
        platform::TextInput* const input = editor.singleLineEditor();
        ASSERT_NE(input, nullptr);
        ASSERT_EQ(editor.editedField(), field);
        const platform::Rect placed = input->frame();
        auto moveBy = [&](int32_t twips) {
            MATRIX moved = node->matrix;
            moved.tx += twips;
            node->setMatrix(moved);
            field->updateNativeEditorRect();
        };
        struct Step {
            int32_t apiVersion;
            int32_t move;
            bool follows;
        };
        const Step steps[] = {{667, 400, false}, {668, 0, true}, {668, 400, true}};
        const int32_t saved = player.version().apiVersion();
        for (const Step& step : steps) {
            player.version().setApiVersion(step.apiVersion);
            const double before = input->frame().origin.x;
            moveBy(step.move);
            const render::SRECT bounds = player.stageBoundsOf(node);
            EXPECT_EQ(field->m_nativeEditorRect.xmin == bounds.xmin, step.follows) << step.apiVersion;
            if (step.follows && step.move) {
                EXPECT_GT(input->frame().origin.x, before) << "the editor moved with the field";
            } else if (step.move) {
                EXPECT_EQ(input->frame().origin.x, before) << "the editor stays";
            }
        }
        EXPECT_EQ(input->frame().origin.y, placed.origin.y);

        // The caret's box: the character's on the stage, inside the text area.
        struct Caret {
            int32_t index;
        };
        render::SRECT last{};
        for (const Caret c : {Caret{0}, Caret{2}, Caret{3}}) {
            field->setSelection(c.index, c.index, true, false, false, false);
            field->reportCaretRect(false);
            render::SRECT box;
            ASSERT_TRUE(field->getCharBoundaries(c.index, &box, true));
            render::SPOINT corner{box.xmin, box.ymin};
            player.nodePointToStage(node, &corner, false);
            const render::SRECT& caret = editor.caretRect();
            EXPECT_EQ(caret.xmin, corner.x) << c.index;
            EXPECT_EQ(caret.ymin, corner.y) << c.index;
            EXPECT_GT(caret.ymax, caret.ymin) << c.index;
            EXPECT_GE(caret.xmin, last.xmin) << c.index;
            last = caret;
            render::SPOINT far{field->m_bounds.xmax, 0};
            player.nodePointToStage(node, &far, false);
            EXPECT_LE(caret.xmax, far.x) << "inside the field";
        }

        // Another focus takes the frame away.
        list.setTextFocus(child(list, kNarrow), true);
        field->updateNativeEditorRect();
        EXPECT_EQ(field->m_nativeEditorRect.xmin, RichEdit::kNoEditorRect);

        // In a field scrolled to the end of a line longer than itself, the caret near the
        // end, which unscrolled lies past the field, is its character's box less the
        // scroll, inside the field.
        RichEdit* const narrow = fieldOf(child(list, kNarrow));
        ASSERT_NE(narrow, nullptr);
        narrow->setHtmlText("a line much longer than its narrow field", false);
        const int32_t near = narrow->m_textLength - 3;
        narrow->setSelection(near, near, true, false, false, false);
        narrow->setScrollH(narrow->calcMaxScrollH());
        ASSERT_GT(narrow->m_scrollH, 0);
        narrow->reportCaretRect(false);
        render::SRECT box;
        ASSERT_TRUE(narrow->getCharBoundaries(near, &box, true));
        SObject* const narrowNode = child(list, kNarrow);
        render::SPOINT left{narrow->m_bounds.xmin, 0};
        render::SPOINT right{narrow->m_bounds.xmax, 0};
        render::SPOINT unscrolled{box.xmin, box.ymin};
        player.nodePointToStage(narrowNode, &left, false);
        player.nodePointToStage(narrowNode, &right, false);
        player.nodePointToStage(narrowNode, &unscrolled, false);
        ASSERT_GT(unscrolled.x, right.x) << "the test's own reach: unscrolled, the caret lies past the field";
        const render::SRECT& scrolled = editor.caretRect();
        EXPECT_GT(scrolled.xmin, left.x);
        EXPECT_LT(scrolled.xmin, scrolled.xmax) << "moved back by the scroll, not pinned to the text area's edge";
        EXPECT_LE(scrolled.xmax, right.x);
        EXPECT_GT(scrolled.ymax, scrolled.ymin);
        player.version().setApiVersion(saved);
    });
}

TEST_F(TextEditControllerTest, NarrowPasswordAndMultilineFieldsGetTheirEditorSettings)
{
    play([](EditingPlayer&, DisplayList& list, TextEditController& editor) {
        list.setTextFocus(child(list, kNarrow), true);
        ASSERT_NE(editor.singleLineEditor(), nullptr);
        EXPECT_FALSE(editor.singleLineEditor()->hasClearButton()) << "70 points wide";

        list.setTextFocus(child(list, kSecret), true);
        EXPECT_TRUE(editor.singleLineEditor()->isSecureEntry());
        EXPECT_EQ(editor.singleLineEditor()->text(), "pw");

        list.setTextFocus(child(list, kNotes), true);
        EXPECT_TRUE(editor.singleLineEditor()->isHidden());
        platform::TextInput* const notes = editor.multilineEditor();
        ASSERT_NE(notes, nullptr);
        EXPECT_FALSE(notes->isHidden());
        EXPECT_TRUE(notes->isMultiline());
        EXPECT_EQ(notes->text(), "one");
        EXPECT_TRUE(notes->isScrollEnabled()) << "scrolls while its session runs";
        EXPECT_EQ(notes->contentInset(), (platform::EdgeInsets{-7, -6, 0, 0})) << "a field without a left margin";
        // It never scrolls sideways: the text stays over the field's; a vertical scroll stays.
        platform::Rect scrolled = notes->bounds();
        scrolled.origin = {40, 12};
        notes->setBounds(scrolled);
        EXPECT_EQ(notes->bounds().origin.x, 6);
        EXPECT_EQ(notes->bounds().origin.y, 12);
        notes->setSelectedRange({3, 0});
        notes->pressReturn();
        notes->typeText("two");
        EXPECT_EQ(textOf(fieldOf(child(list, kNotes))), "one\ntwo");
    });
}

TEST_F(TextEditControllerTest, ReturnSendsKey13DownAndUpThenTheFieldLosesFocusAndTheKeyboardEvents)
{
    std::vector<std::string> keys;
    std::vector<int32_t> keyboard;
    m_seams.hooks.keyboardEvent = [&](DisplayList&, const char* type, int32_t, int32_t keyCode, int32_t) {
        keys.push_back(std::string(type) + " " + std::to_string(keyCode));
        return false;
    };
    m_seams.hooks.softKeyboardEvent = [&](DisplayList&, int32_t kind, const render::SRECT&) {
        keyboard.push_back(kind);
        return false;
    };
    play([&](EditingPlayer&, DisplayList& list, TextEditController& editor) {
        SObject* const node = child(list, kName);
        list.setTextFocus(node, true);
        platform::NotificationCenter::defaultCenter().post(platform::kKeyboardDidShowNotification, nullptr,
                                                           platform::makeRect(0, 300, 320, 180));
        EXPECT_TRUE(editor.isKeyboardActive());
        EXPECT_EQ(keyboard, (std::vector<int32_t>{2, 1}));

        editor.singleLineEditor()->pressReturn();
        EXPECT_EQ(keys, (std::vector<std::string>{"keyDown 13", "keyUp 13"}));
        EXPECT_EQ(list.textFocusNode(), nullptr);
        EXPECT_TRUE(editor.singleLineEditor()->isHidden());
        EXPECT_FALSE(editor.singleLineEditor()->isFirstResponder());

        platform::NotificationCenter::defaultCenter().post(platform::kKeyboardDidHideNotification);
        EXPECT_FALSE(editor.isKeyboardActive());
        EXPECT_EQ(keyboard, (std::vector<int32_t>{2, 1, 0}));
    });
}

// The keyboard lifts the stage to keep the edited field in sight, unless the
// descriptor's soft-keyboard behaviour is "none".
TEST_F(TextEditControllerTest, TheKeyboardPansTheStageUnlessTheBehaviourIsNone)
{
    namespace fs = std::filesystem;
    const std::string saved = platform::Bundle::main().bundlePath();
    const fs::path folder = fs::temp_directory_path() / ("tarmo-soft-keyboard-" + std::to_string(::getpid()));
    for (const std::string behaviour : {"pan", "none"}) {
        // A folder per behaviour: each main bundle makes its descriptor afresh.
        const fs::path bundle = folder / (behaviour + ".app");
        fs::create_directories(bundle);
        std::ofstream(bundle / "Info.plist") << "<plist><dict><key>CTSoftKeyboardBehavior</key><string>" << behaviour
                                             << "</string></dict></plist>";
        platform::Bundle::setMainBundlePath(bundle.string());
        double lift = -1;
        play([&](EditingPlayer&, DisplayList& list, TextEditController& editor) {
            list.setTextFocus(child(list, kNotes), true);
            ASSERT_NE(editor.multilineEditor(), nullptr);
            platform::View* const stage = editor.multilineEditor()->superview();
            ASSERT_NE(stage, nullptr);
            // The shell's controller pans the stage view.
            auto controller = platform::makeRef<CTStageViewController>();
            controller->setView(platform::Ref<platform::View>(stage));
            const double height = stage->bounds().size.height;
            platform::NotificationCenter::defaultCenter().post(platform::kKeyboardDidShowNotification, nullptr,
                                                               platform::makeRect(0, 40, 320, height - 40));
            lift = -stage->transform().ty;
            platform::NotificationCenter::defaultCenter().post(platform::kKeyboardDidHideNotification);
            controller->setView(nullptr);
        });
        if (behaviour == "none")
            EXPECT_EQ(lift, 0) << behaviour;
        else
            EXPECT_GT(lift, 0) << behaviour;
    }
    platform::Bundle::setMainBundlePath(saved);
    fs::remove_all(folder);
}

// The view's key delivery to the field holding the pointer capture.
TEST_F(TextEditControllerTest, KeysReachTheCapturingFieldUnlessPreventedAndAKeyButtonTakesItsKey)
{
    bool prevent = false;
    m_seams.hooks.keyboardEvent = [&](DisplayList&, const char*, int32_t, int32_t, int32_t) { return prevent; };
    play([&](EditingPlayer& player, DisplayList& list, TextEditController&) {
        coreplayer::View& view = *player.stageView();
        SObject* const node = child(list, kName);
        RichEdit* const field = fieldOf(node);
        ASSERT_NE(field, nullptr);
        list.pointerCapture = node->weakRef();
        field->setSelection(3, 3, true, false, true, true);
        const auto plain = [](int32_t value) {
            VelloKey key;
            key.keyValue = value;
            return key;
        };
        auto special = plain(coreplayer::View::kSelectAllCommand);
        special.isSpecial = true;

        int32_t changed = -1;
        EXPECT_TRUE(view.deliverKey(plain('x'), false, &changed));
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(textOf(field), "abcx");

        // A prevented key-down holds the typed key back, not an edit command.
        prevent = true;
        EXPECT_TRUE(view.keyDown(plain('y'), nullptr));
        EXPECT_FALSE(view.deliverKey(plain('y'), false, nullptr));
        EXPECT_EQ(textOf(field), "abcx");
        EXPECT_TRUE(view.keyDown(special, nullptr));
        EXPECT_TRUE(view.deliverKey(special, true, &changed));
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(field->m_selectionStart, 0);
        EXPECT_EQ(field->m_selectionEnd, 4);
        prevent = false;

        // The button whose key condition is "A" takes it before the field.
        EXPECT_TRUE(view.deliverKey(plain('A'), false, nullptr));
        EXPECT_EQ(textOf(field), "abcx");

        // This client reports a composition always in progress: the view never commits.
        view.imeComposition() = u"zz";
        view.imeFinish(true);
        EXPECT_EQ(view.imeComposition(), u"zz");
        EXPECT_EQ(textOf(field), "abcx");
        list.pointerCapture = nullptr;
    });
}

} // namespace
} // namespace vello
