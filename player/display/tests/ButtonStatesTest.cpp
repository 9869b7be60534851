// The button state machine over buttons of our own movies: the transitions a press, a
// release, a drag out and a release outside run, with the records each state shows, the
// condition actions queued and the transition sounds at a real mixer whose output goes
// nowhere; disabled and menu buttons, the two trackers over one button at SWF 9, a clip
// acting as a button going to its button frames, and definitions whose data lies.
#include "player/movie/tests/TimelineFixture.h"

#include "player/display/DisplayView.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"
#include "platform/AudioOutput.h"
#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

// A view that shows nothing: the state machine only asks that the list has one.
class QuietView final : public coreplayer::DisplayView {
public:
    void setPlayer(DisplayHost*) override {}
    bool isFullScreen() const override { return false; }
    render::SRECT stageRect() const override { return {}; }
    render::SRECT unscaledStageRect() const override { return {}; }
    void updateDisplay() override {}
    void invalidateDirtyRegions() override {}
    void scaleLevelChanged() override {}
};

// Shapes 1 to 4 for the up, over, down and hit states; sounds 5 to 7 for a roll over, a
// press and a release; a button with actions for the press (a1), the release (a2), the
// release outside (a3) and the drag out (a4); a menu button whose drag over runs b7.
const char* const kButtons = R"(
shape up id=1
  fill solid #ff0000
  rect 0 0 40 40
end
shape over id=2
  fill solid #00ff00
  rect 0 0 40 40
end
shape down id=3
  fill solid #0000ff
  rect 0 0 40 40
end
shape hit id=4
  fill solid #000000
  rect 0 0 40 40
end
sound enter id=5 format=pcm16 wave=sine freq=440 seconds=1 rate=5512
sound press id=6 format=pcm16 wave=sine freq=660 seconds=1 rate=5512
sound release id=7 format=pcm16 wave=sine freq=880 seconds=1 rate=5512
button b id=8
  state up char=up
  state over char=over depth=2
  state down char=down depth=3
  state hit char=hit depth=4
  actions press hex="a1"
  actions release hex="a2"
  actions releaseoutside hex="a3"
  actions dragout hex="a4"
  sounds enter=enter press=press release=release
end
button menu id=9 menu
  state up over down char=up
  state hit char=hit depth=2
  actions menuover hex="b7"
end
sprite clip id=10
  place up depth=1
  label _up
  frame
  label _over
  frame
  label _down
  frame
end
place b depth=1 x=10 y=10
place menu depth=2 x=100 y=10
place clip depth=3 x=10 y=100
frame
)";

class ButtonStatesTest : public test::TimelineFixture {
protected:
    ButtonStatesTest()
        : m_mix(std::make_unique<PlatformSoundMix>(m_lock, m_output))
    {
        player().sound().m_timelineSoundMix = m_mix.get();
    }
    ~ButtonStatesTest() override
    {
        m_mix->destroy();
        player().sound().m_timelineSoundMix = nullptr;
        m_mix.reset();
    }

    // The movie of `body` at `version`, its first frame built, its list shown.
    ScriptPlayer* build(int version, const std::string& body = kButtons)
    {
        const std::string text = "movie version=" + std::to_string(version) + " width=200 height=200 rate=12\n" + body;
        ScriptPlayer* movie = load(swfgen::movieFromDescription(text, {}).build());
        player().version().setRootSwfVersion(version);
        EXPECT_EQ(movie->buildFrame(0), 0);
        list = movie->display;
        list->player = &player();
        list->view = &m_view;
        return movie;
    }
    SObject* childAt(ScriptPlayer* movie, int32_t depth)
    {
        for (SObject* child = rootOf(movie)->firstChild.value(); child; child = child->nextSibling.value()) {
            if (child->depth == depth)
                return child;
        }
        return nullptr;
    }
    // The characters the node shows, in depth order.
    static std::vector<int> shown(const SObject* node)
    {
        std::vector<int> ids;
        for (const SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
            ids.push_back(child->character ? child->character->id : -1);
        return ids;
    }
    static int32_t shownState(const SObject* node)
    {
        return int32_t((node->flags & kNodeButtonStateMask) >> kNodeButtonStateShift);
    }
    // The sounds of the channels the mixer lists, in the order they were added.
    std::vector<int> sounds() const
    {
        std::vector<int> ids;
        for (CSoundChannel* c = m_mix->firstChannel(); c; c = c->next())
            ids.push_back(c->m_soundCharacter ? c->m_soundCharacter->id : -1);
        return ids;
    }
    // One report to the primary tracker: the state shown afterwards, the characters
    // shown and whether a transition ran.
    struct Step {
        SObject* node;
        bool held;
        bool ran;
        int32_t state;
        std::vector<int> records;
    };
    void run(SObject* button, const std::vector<Step>& steps, int32_t tracker = DisplayList::kPrimaryTracker)
    {
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            EXPECT_EQ(list->trackButton(step.node, step.held, tracker), step.ran) << "step " << i;
            EXPECT_EQ(shownState(button), step.state) << "step " << i;
            EXPECT_EQ(shown(button), step.records) << "step " << i;
        }
    }

    DisplayList* list = nullptr;
    QuietView m_view;
    Gelmo::CriticalSection m_lock;
    platform::NullAudioOutput m_output;
    std::unique_ptr<PlatformSoundMix> m_mix;
};

TEST_F(ButtonStatesTest, PressAndReleaseRunRollOverPressAndReleaseWithTheirActionsAndSounds)
{
    ScriptPlayer* movie = build(8);
    SObject* button = childAt(movie, 1);
    ASSERT_NE(button, nullptr);
    // Placement showed the up state.
    EXPECT_EQ(shownState(button), 1);
    EXPECT_EQ(shown(button), (std::vector<int>{1}));
    run(button, {
                    {button, false, true, 2, {2}},
                    {button, true, true, 3, {3}},
                    {button, false, true, 2, {2}},
                    // Nothing changes while the pointer stays.
                    {button, false, false, 2, {2}},
                });
    EXPECT_EQ(queued(), (std::vector<uint8_t>{0xa1, 0xa2}));
    EXPECT_EQ(sounds(), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(list->primaryButton.state, 2);
    EXPECT_EQ(list->primaryButton.node->get(), button);
    // The actions run for the button's parent timeline.
    for (ActionRecord* record = player().actions()->head.value(); record; record = record->next.value())
        EXPECT_EQ(record->thread.value(), movie);

    // The pointer leaves: the roll out goes back to the up state and forgets the button.
    run(button, {{nullptr, false, true, 1, {1}}});
    EXPECT_EQ(list->primaryButton.node, nullptr);
    EXPECT_EQ(list->primaryButton.state, 1);
}

TEST_F(ButtonStatesTest, DraggingOutAndReleasingOutsideShowsOverWhileHeldOutside)
{
    ScriptPlayer* movie = build(8);
    SObject* button = childAt(movie, 1);
    run(button, {
                    {button, false, true, 2, {2}},
                    {button, true, true, 3, {3}},
                    {nullptr, true, true, 4, {2}},
                    // Held outside, the pointer moving on.
                    {nullptr, true, false, 4, {2}},
                    {nullptr, false, true, 1, {1}},
                });
    EXPECT_EQ(queued(), (std::vector<uint8_t>{0xa1, 0xa4, 0xa3}));
    EXPECT_EQ(list->primaryButton.node, nullptr);

    // Dragging back over the held button presses it again.
    run(button, {
                    {button, false, true, 2, {2}},
                    {button, true, true, 3, {3}},
                    {nullptr, true, true, 4, {2}},
                    {button, true, true, 3, {3}},
                });
}

TEST_F(ButtonStatesTest, AReleaseThatLetsGoOfOneButtonRollsOverTheNextOnce)
{
    ScriptPlayer* movie = build(8);
    SObject* button = childAt(movie, 1);
    SObject* menu = childAt(movie, 2);
    run(button, {{button, false, true, 2, {2}}, {button, true, true, 3, {3}}, {nullptr, true, true, 4, {2}}});
    // Released over another button: the release outside, then that button's roll over.
    EXPECT_TRUE(list->trackButton(menu, false, DisplayList::kPrimaryTracker));
    EXPECT_EQ(shownState(button), 1);
    EXPECT_EQ(shownState(menu), 2);
    EXPECT_EQ(list->primaryButton.node->get(), menu);
}

TEST_F(ButtonStatesTest, ADisabledButtonGoesToItsUpStateAndRunsNothing)
{
    ScriptPlayer* movie = build(8);
    SObject* button = childAt(movie, 1);
    ScriptObject* object = player().newScriptObject();
    button->setScriptObject(object);
    ScriptAtom no;
    no.setBoolean(false);
    object->setMember(name("enabled"), no);
    // Each roll over ends in the up state, and the tracker forgets the button again.
    run(button, {{button, false, true, 1, {1}}, {button, true, false, 1, {1}}, {button, false, true, 1, {1}}});
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(list->primaryButton.node, nullptr);
}

TEST_F(ButtonStatesTest, AMenuButtonEnteredWhileHeldIsPressedAndLeftWhileHeldLetsGo)
{
    ScriptPlayer* movie = build(8);
    SObject* menu = childAt(movie, 2);
    run(menu, {
                  // Pressed elsewhere, then moved onto the menu button: transition 7.
                  {nullptr, true, false, 1, {1}},
                  {menu, true, true, 3, {1}},
                  // Moved off while held: transition 8, not a drag out.
                  {nullptr, true, true, 1, {1}},
              });
    EXPECT_EQ(queued(), (std::vector<uint8_t>{0xb7}));
    EXPECT_EQ(list->primaryButton.node, nullptr);

    // A button that does not track as a menu is not pressed by a held pointer.
    SObject* button = childAt(movie, 1);
    run(button, {{button, true, false, 1, {1}}});
}

TEST_F(ButtonStatesTest, AtSwf9AButtonHeldByTheTouchTrackerIgnoresTheMousesPressAndRelease)
{
    ScriptPlayer* movie = build(9);
    SObject* button = childAt(movie, 1);
    // The finger presses the button.
    run(button, {{button, false, true, 2, {2}}, {button, true, true, 3, {3}}}, DisplayList::kSecondaryTracker);
    EXPECT_EQ(list->secondaryButton.state, 3);
    EXPECT_EQ(queued(), (std::vector<uint8_t>{0xa1}));
    // The mouse rolls over, presses, drags out and back, and releases: the transitions are
    // the mouse tracker's, but the finger's button neither shows them nor runs them.
    run(button, {
                    {button, false, true, 3, {3}},
                    {button, true, true, 3, {3}},
                    {nullptr, true, true, 3, {3}},
                    {button, true, true, 3, {3}},
                    {button, false, true, 3, {3}},
                });
    EXPECT_EQ(queued(), (std::vector<uint8_t>{0xa1}));
    EXPECT_EQ(list->primaryButton.state, 2);
    EXPECT_EQ(sounds(), (std::vector<int>{5, 6}));

    // Before SWF 9 the touch tracker's reports are the mouse's.
    ScriptPlayer* older = build(8);
    SObject* pressed = childAt(older, 1);
    run(pressed, {{pressed, false, true, 2, {2}}}, DisplayList::kSecondaryTracker);
    EXPECT_EQ(list->primaryButton.state, 2);
    EXPECT_EQ(list->secondaryButton.node, nullptr);
}

TEST_F(ButtonStatesTest, AClipActingAsAButtonGoesToItsButtonFrames)
{
    ScriptPlayer* movie = build(8);
    SObject* clip = childAt(movie, 3);
    ASSERT_NE(clip, nullptr);
    auto* timeline = static_cast<ScriptThread*>(clip->timeline.value());
    ASSERT_NE(timeline, nullptr);
    struct Case {
        SObject* node;
        bool held;
        int32_t frame;
    };
    for (const Case& c : {Case{clip, false, 1}, Case{clip, true, 2}, Case{clip, false, 1}, Case{nullptr, false, 0}}) {
        EXPECT_TRUE(list->trackButton(c.node, c.held, DisplayList::kPrimaryTracker));
        EXPECT_EQ(timeline->curFrame, c.frame) << c.held;
        EXPECT_FALSE(timeline->flags & DisplayTimeline::kPlaying) << "the clip stands on its button frame";
    }
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(sounds().empty());
}

TEST_F(ButtonStatesTest, AScript3SpriteInButtonModeGoesToItsButtonFramesAndAButtonOnlySounds)
{
    const std::string text = std::string("movie version=10 width=200 height=200 rate=12\n") + kButtons;
    ScriptPlayer* movie = load(swfgen::movieFromDescription(text, {}).build());
    movie->actionScript3 = true;
    player().version().setRootSwfVersion(10);
    ASSERT_EQ(movie->buildFrame(0), 0);
    list = movie->display;
    list->player = &player();
    list->view = &m_view;
    SObject* clip = childAt(movie, 3);
    SObject* button = childAt(movie, 1);
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(button, nullptr);
    auto* timeline = static_cast<ScriptThread*>(clip->timeline.value());
    ScriptObject* object = player().newScriptObject();
    clip->setScriptObject(object);

    // Not in button mode: the clip stays where it is.
    EXPECT_TRUE(list->trackButton(clip, false, DisplayList::kPrimaryTracker));
    EXPECT_EQ(timeline->curFrame, 0);
    EXPECT_TRUE(list->trackButton(nullptr, false, DisplayList::kPrimaryTracker));

    player().buttonModeSprite = [object](ScriptObject* asked) { return asked == object; };
    struct Case {
        SObject* node;
        bool held;
        int32_t frame;
    };
    for (const Case& c : {Case{clip, false, 1}, Case{clip, true, 2}, Case{clip, false, 1}, Case{nullptr, false, 0}}) {
        EXPECT_TRUE(list->trackButton(c.node, c.held, DisplayList::kPrimaryTracker));
        EXPECT_EQ(timeline->curFrame, c.frame) << c.held;
    }
    player().buttonModeSprite = nullptr;

    // A script-3 button takes its states from its state objects and runs no actions of
    // its own; its sounds still play.
    run(button, {{button, false, true, 2, {}}, {button, true, true, 3, {}}, {button, false, true, 2, {}}});
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(sounds(), (std::vector<int>{5, 6, 7}));

    // A script-3 node that is not on the list's tree is not tracked.
    clip->parent = nullptr;
    EXPECT_FALSE(list->trackButton(clip, false, DisplayList::kPrimaryTracker));
    clip->parent = rootOf(movie);
}

TEST_F(ButtonStatesTest, ADefineButtonRunsItsActionsOnReleaseAndTakesItsOwnColourTransform)
{
    ScriptPlayer* movie = build(8, R"(
shape box id=1
  fill solid #ff0000
  rect 0 0 40 40
end
shape lit id=2
  fill solid #00ff00
  rect 0 0 40 40
end
button old id=3 version=1
  state up char=box
  state over down char=lit depth=2
  state hit char=box depth=3
  actions hex="c3"
  cxform red=0.5 badd=16
end
place old depth=1
frame
)");
    SObject* button = childAt(movie, 1);
    ASSERT_NE(button, nullptr);
    run(button, {{button, false, true, 2, {2}}, {button, true, true, 3, {2}}, {button, false, true, 2, {2}}});
    EXPECT_EQ(queued(), (std::vector<uint8_t>{0xc3})) << "only the release runs them";
    const ColorTransform& shownColour = button->firstChild->attr().colorTransform;
    EXPECT_EQ(shownColour.redMultiplier, 128);
    EXPECT_EQ(shownColour.blueOffset, 16);
    EXPECT_EQ(shownColour.alphaMultiplier, 256);
}

TEST_F(ButtonStatesTest, NothingIsShownWhileTheHostRunsActionsOfItsOwn)
{
    ScriptPlayer* movie = build(8);
    SObject* button = childAt(movie, 1);
    player().hostPending = true;
    run(button, {{button, false, true, 1, {1}}});
    player().hostPending = false;
    player().setButtonState(button, 2, false);
    EXPECT_EQ(shown(button), (std::vector<int>{2}));
}

// A sound record written by hand: slot 1 with an envelope of one point, slot 2 with
// loops, slot 3 with an in point, each read past for the later slots.
TEST_F(ButtonStatesTest, EachSoundSlotTakesItsOwnSoundInfoPastTheEarlierSlots)
{
    ScriptPlayer* movie = build(8);
    SObject* button = childAt(movie, 1);
    ButtonFields& fields = button->character->area.button;
    const std::vector<uint8_t> record = {0, 0,                                   // slot 0: none
                                         5, 0, 0x08, 1, 0, 0, 0, 0, 1, 0, 2, 0, // slot 1: an envelope
                                         6, 0, 0x04, 3, 0,                      // slot 2: three loops
                                         7, 0, 0x01, 0xb9, 0x01, 0, 0};         // slot 3: in at 441
    const uint8_t* const saved = fields.sounds;
    const int32_t savedLength = fields.soundsLength;
    fields.sounds = record.data();
    fields.soundsLength = int32_t(record.size());
    for (int32_t transition : {0, 2, 3})
        list->runButtonTransition(button, transition);
    ASSERT_EQ(sounds(), (std::vector<int>{5, 6, 7}));
    const CSoundChannel* channel = m_mix->firstChannel();
    EXPECT_EQ(channel->m_envelope.count, 1);
    channel = channel->next();
    EXPECT_EQ(channel->m_loops, 3);
    channel = channel->next();
    EXPECT_EQ(channel->m_inPoint, 441);
    // A record cut inside slot 1's envelope starts nothing for the later slots.
    fields.soundsLength = 8;
    list->runButtonTransition(button, 2);
    list->runButtonTransition(button, 3);
    EXPECT_EQ(sounds().size(), 3u);
    fields.sounds = saved;
    fields.soundsLength = savedLength;
}

TEST_F(ButtonStatesTest, WithoutAViewNoTransitionChangesTheButton)
{
    ScriptPlayer* movie = build(8);
    SObject* button = childAt(movie, 1);
    list->view = nullptr;
    EXPECT_TRUE(list->trackButton(button, false, DisplayList::kPrimaryTracker));
    EXPECT_EQ(shownState(button), 1);
    EXPECT_TRUE(queued().empty());
}

// Condition records whose offsets lie: the walk stops at the first that does not move
// forward inside the definition, and records that run past the data end the list.
TEST_F(ButtonStatesTest, ConditionOffsetsThatDoNotMoveForwardEndTheWalk)
{
    ScriptPlayer* movie = build(8);
    SObject* button = childAt(movie, 1);
    SCharacter* definition = button->character;
    // The first condition record, past the 2-byte offset field and the records.
    const int32_t first = definition->data[0] | definition->data[1] << 8;
    ASSERT_GT(first, 0);
    std::vector<uint8_t> bytes(definition->data, definition->data + definition->length);
    const uint8_t* const original = definition->data;
    definition->data = bytes.data();
    struct Case {
        const char* name;
        uint16_t offset;
        std::vector<uint8_t> expected;
    };
    // The release record is the second; the first (press, 2 action bytes) is 6 long.
    for (const Case& c : {Case{"in its own header", 2, {}}, Case{"past the definition", 0x7fff, {}},
                          Case{"naming no next record", 0, {0xa1}}}) {
        player().actions()->clear();
        bytes[size_t(first)] = uint8_t(c.offset);
        bytes[size_t(first) + 1] = uint8_t(c.offset >> 8);
        list->runButtonTransition(button, 2);
        EXPECT_EQ(queued(), c.expected) << c.name;
    }
    // An offset to the first record outside the data.
    player().actions()->clear();
    bytes[0] = 0xff;
    bytes[1] = 0x7f;
    list->runButtonTransition(button, 2);
    EXPECT_TRUE(queued().empty());
    // A record list cut inside its first record shows nothing and places nothing.
    bytes[0] = uint8_t(first);
    bytes[1] = uint8_t(first >> 8);
    definition->length = 5;
    player().setButtonState(button, 3, true);
    EXPECT_EQ(shown(button), (std::vector<int>{1})) << "the up record stays, nothing is placed";
    definition->data = original;
}

TEST_F(ButtonStatesTest, ButtonsWhoseRecordsNameEachOtherShowEachOtherOnce)
{
    ScriptPlayer* movie = build(8, R"(
shape box id=1
  fill solid #ff0000
  rect 0 0 40 40
end
button a id=2
  state up over char=box
  state up char=3 depth=2
end
button b id=3
  state up char=box
  state up over char=2 depth=2
end
place a depth=1
frame
)");
    SObject* a = childAt(movie, 1);
    ASSERT_NE(a, nullptr);
    // a shows b, which shows its box but not a again.
    EXPECT_EQ(shown(a), (std::vector<int>{1, 3}));
    SObject* b = a->firstChild->nextSibling.value();
    EXPECT_EQ(shown(b), (std::vector<int>{1}));
    run(a, {{a, false, true, 2, {1}}, {nullptr, false, true, 1, {1, 3}}});
}

} // namespace
} // namespace vello
