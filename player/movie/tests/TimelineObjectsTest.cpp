// The older-engine object of a timeline in a writer movie: bound to its clip as the clip
// is placed, the one object scripts reach the clip through (so a handler they set is the
// one the clip-event trigger sees), made for a timeline before its root and bound to
// the root once placed, and forgetting a node that goes. A newer-engine movie's timelines
// keep ordinary objects and leave their nodes' slots alone.
#include "player/movie/tests/TimelineFixture.h"

#include "player/display/ActionList.h"
#include "player/movie/ScriptThread.h"

#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <string>

namespace vello {
namespace {

constexpr uint32_t kEventMouseDown = 0x10;
constexpr int32_t kMouseDownIndex = 4;

test::Bytes spriteMovie(int version, bool newerEngine)
{
    const std::string text = "movie version=" + std::to_string(version) + " width=100 height=100 rate=12\n"
                             + (newerEngine ? "attributes as3\n" : "")
                             + "sprite clip frames=2\n  frame\n  frame\nend\n"
                               "place clip depth=1 name=c\n"
                               "frame\n";
    return swfgen::movieFromDescription(text, {}).build();
}

class TimelineObjectsTest : public test::TimelineFixture {
protected:
    // The movie with its first frame built, and its one clip's node.
    SObject* placedClip(ScriptPlayer* movie)
    {
        player().version().setRootSwfVersion(movie->swfVersion);
        EXPECT_EQ(movie->buildFrame(0), 0);
        SObject* const node = rootOf(movie)->firstChild.value();
        EXPECT_NE(node, nullptr);
        return node;
    }
    static ScriptObject* timelineObject(const SObject* node)
    {
        return static_cast<ScriptObject*>(node->timeline.value()->scriptObject);
    }
};

TEST_F(TimelineObjectsTest, APlacedClipsTimelineObjectIsTheObjectScriptsReachTheClipThrough)
{
    SObject* const node = placedClip(load(spriteMovie(8, false)));
    ScriptObject* const own = timelineObject(node);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->getDisplayObject(), node) << "bound to its clip at placement";
    EXPECT_EQ(own->securityContext(), context);
    EXPECT_EQ(node->getScriptObject(), nullptr) << "the node takes it when scripts first reach the clip";
    EXPECT_EQ(player().clipObjectOf(node), own);
    EXPECT_EQ(node->getScriptObject(), own);

    // A handler set through the clip is the clip-event trigger's.
    auto* const timeline = static_cast<ScriptThread*>(node->timeline.value());
    ScriptAtom handler;
    handler.setNumber(player(), 1);
    own->setMember(name("onMouseDown"), handler);
    player().actions()->clear();
    EXPECT_TRUE(timeline->triggerClipEvent(kEventMouseDown));
    const ActionRecord* const record = player().actions()->head.value();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->thread.value(), timeline);
    EXPECT_EQ(record->methodIndex, kMouseDownIndex);
    player().actions()->clear();
}

TEST_F(TimelineObjectsTest, ANodeBoundWithCreationTakesItsTimelinesObjectAtOnce)
{
    SObject* const node = placedClip(load(spriteMovie(8, false)));
    DisplayTimeline* const timeline = node->timeline.value();
    node->setScriptThread(nullptr, false);
    EXPECT_EQ(node->getScriptObject(), nullptr);
    node->setScriptThread(timeline, true);
    EXPECT_EQ(node->timeline.value(), timeline);
    EXPECT_EQ(node->getScriptObject(), timelineObject(node));
}

TEST_F(TimelineObjectsTest, ATimelinesObjectMadeBeforeItsRootStandsForTheRootOncePlaced)
{
    ScriptPlayer* const movie = load(spriteMovie(8, false));
    movie->setScriptObject(nullptr);
    movie->setPlayer(&player());
    auto* const own = static_cast<ScriptObject*>(movie->scriptObject);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->getDisplayObject(), nullptr) << "no root yet";
    placedClip(movie);
    SObject* const root = rootOf(movie);
    EXPECT_EQ(own->getDisplayObject(), root);
    EXPECT_EQ(player().clipObjectOf(root), own) << "one object for the movie's root clip";
}

TEST_F(TimelineObjectsTest, AClipThatGoesIsForgottenByItsObject)
{
    ScriptPlayer* const movie = load(spriteMovie(8, false));
    SObject* const node = placedClip(movie);
    // Something still holds the timeline's object, which scripts never reached through
    // the node, when the clip goes.
    ScriptObject* const own = keep(timelineObject(node));
    ASSERT_EQ(own->getDisplayObject(), node);
    own->incrementRef();
    ASSERT_TRUE(movie->display->removeObjectAtDepth(&player(), rootOf(movie), 1, nullptr));
    EXPECT_EQ(rootOf(movie)->firstChild.value(), nullptr);
    EXPECT_EQ(own->getDisplayObject(), nullptr);
    own->decrementRef();
}

TEST_F(TimelineObjectsTest, ANewerEngineMoviesTimelinesKeepOrdinaryObjects)
{
    ScriptPlayer* const movie = load(spriteMovie(10, true));
    // The intake of this bare player leaves the flag to the test.
    movie->actionScript3 = true;
    SObject* const node = placedClip(movie);
    ScriptObject* const own = timelineObject(node);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->getDisplayObject(), nullptr);
    EXPECT_EQ(node->getScriptObject(), nullptr) << "the slot waits for the newer engine's display object";
}

} // namespace
} // namespace vello
