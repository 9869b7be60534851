// Frame construction on looping movies built here: which nodes a rebuilt frame keeps,
// which it replaces, where script children stay, and the removal of nodes.

#include "player/display/ClipActions.h"
#include "player/movie/tests/TimelineFixture.h"

#include "player/objects/ScriptObject.h"
#include "player/display/ActionList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/NodeStandIns.h"
#include "player/display/PlaceRecord.h"
#include "player/textfields/RichEdit.h"
#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <string>

namespace vello {
namespace {

constexpr int32_t kScriptDepth = -61440;
constexpr uint32_t kUnloadEvent = 0x4;

// A clip timeline whose clip actions handle Unload.
class UnloadingClip : public ScriptThread {
public:
    explicit UnloadingClip(MovieHost* owner)
        : ScriptThread(owner)
    {
        // One Unload record of one action byte.
        static const uint8_t kBlock[] = {0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        addClipActionBlock(*clipActions(), kBlock, kBlock + sizeof kBlock, 0, 6, nullptr);
    }
};

// Records the removal notices that go to subsystems not built here.
struct RemovalNotices : PlacementSeams {
    explicit RemovalNotices(DisplayHost& player)
        : player(player)
    {
        player.placementSeams().install(this);
    }
    ~RemovalNotices() override { player.placementSeams().install(nullptr); }
    void releaseSecurityEntry(DisplayMovie* movie) override { released.push_back(static_cast<ScriptPlayer*>(movie)); }
    std::vector<ScriptPlayer*> released;
    DisplayHost& player;
};

class FrameConstructionTest : public test::TimelineFixture {
protected:
    // A movie of `version` from the definitions (a shape "box", a sprite "spin", an edit
    // text "field") and `frames`.
    ScriptPlayer* build(int version, const std::string& frames, bool actionScript3 = false)
    {
        const std::string text = "movie version=" + std::to_string(version) + " width=100 height=100 rate=12\n"
                                 "shape box id=1\n  fill solid #ff0000\n  rect 0 0 10 10\nend\n"
                                 "sprite spin id=2 frames=1\n  place box depth=1\n  frame\nend\n"
                                 "edittext field id=3 width=50 height=20 color=#000000\n"
            + frames;
        ScriptPlayer* movie = load(swfgen::movieFromDescription(text, {}).build());
        movie->actionScript3 = actionScript3;
        player().version().setRootSwfVersion(version);
        EXPECT_EQ(movie->buildFrame(0), 0);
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
    std::vector<int32_t> depths(ScriptPlayer* movie)
    {
        std::vector<int32_t> out;
        for (SObject* child = rootOf(movie)->firstChild.value(); child; child = child->nextSibling.value())
            out.push_back(child->depth);
        return out;
    }
    // A node of the movie's first character placed by script-2 code at `depth`.
    SObject* placeByScript(ScriptPlayer* movie, int32_t depth)
    {
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter;
        record.character = movie->findCharacter(1);
        record.depth = depth;
        return DisplayList::placeObject(&player(), depth == kScriptDepth ? nullptr : rootOf(movie), record);
    }
    // A node of the movie's character `id` placed under `parent` at `depth`.
    SObject* placeUnder(ScriptPlayer* movie, SObject* parent, uint16_t id, int32_t depth,
                        const std::function<void(PlaceRecord&)>& fill = {})
    {
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter;
        record.character = movie->findCharacter(id);
        record.depth = depth;
        if (fill)
            fill(record);
        return DisplayList::placeObject(&player(), parent, record);
    }
    // Gives `clip` a timeline whose clip actions handle Unload.
    void waitForUnload(ScriptPlayer* movie, SObject* clip)
    {
        auto* timeline = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                                  UnloadingClip(&player()));
        timeline->player = movie;
        timeline->setRootObject(clip);
        clip->setTimeline(timeline);
    }
    // Loops the two-frame movie from its last frame back to the first.
    static void loop(ScriptPlayer* movie)
    {
        movie->advanceTimelines(1);
        movie->advanceTimelines(1);
        ASSERT_EQ(movie->curFrame, 0);
    }
};

TEST_F(FrameConstructionTest, ARebuiltFrameKeepsWhatItMayAndReplacesTheRest)
{
    struct Row {
        const char* name;
        int version;
        const char* frames;
        bool scriptTransformed;
        bool kept;
        int32_t tx; // after the loop
    };
    const Row rows[] = {
        {"a sprite takes the frame's matrix", 10, "place spin depth=1 x=10\nframe\nmove depth=1 x=50\nframe\n", false, true, 200},
        {"a script-transformed sprite keeps its own", 10, "place spin depth=1 x=10\nframe\nmove depth=1 x=50\nframe\n", true,
         true, 1000},
        {"a shape with another matrix is replaced", 10, "place box depth=1 x=10\nframe\nmove depth=1 x=50\nframe\n", false,
         false, 200},
        {"an unmoved shape stays", 10, "place box depth=1 x=10\nframe\nframe\n", false, true, 200},
        {"an edit text of SWF 5 is replaced", 5, "place field depth=1 x=10\nframe\nmove depth=1 x=50\nframe\n", false, false,
         200},
        {"an edit text of SWF 6 stays and moves", 6, "place field depth=1 x=10\nframe\nmove depth=1 x=50\nframe\n", false,
         true, 200},
    };
    for (const Row& row : rows) {
        ScriptPlayer* movie = build(row.version, row.frames);
        SObject* const before = childAt(movie, 1);
        ASSERT_NE(before, nullptr) << row.name;
        const SObject* const grandchild = before->firstChild.value();
        movie->advanceTimelines(1);
        if (row.scriptTransformed)
            before->flags |= kNodeScriptTransform;
        movie->advanceTimelines(1);
        ASSERT_EQ(movie->curFrame, 0) << row.name;
        SObject* const after = childAt(movie, 1);
        ASSERT_NE(after, nullptr) << row.name;
        EXPECT_EQ(after == before, row.kept) << row.name;
        EXPECT_EQ(after->matrix.tx, row.tx) << row.name;
        if (row.kept) {
            EXPECT_EQ(after->firstChild.value(), grandchild) << row.name;
        }
        EXPECT_EQ(depths(movie), std::vector<int32_t>{1}) << row.name;
        EXPECT_TRUE(DisplayList::chainIsIntact(rootOf(movie))) << row.name;
    }
}

TEST_F(FrameConstructionTest, ScriptChildrenAndScriptDepthsSurviveTheRebuild)
{
    // A script-3 child stays behind the timeline child it followed.
    ScriptPlayer* movie = build(10, "place box depth=1\nplace box depth=3\nframe\nframe\n", true);
    movie->advanceTimelines(1);
    SObject* added = placeByScript(movie, kScriptDepth);
    movie->display->addChild(added, rootOf(movie), 1, false);
    movie->advanceTimelines(1);
    EXPECT_EQ(depths(movie), (std::vector<int32_t>{1, kScriptDepth, 3}));
    EXPECT_EQ(childAt(movie, kScriptDepth), added);

    // A script-2 clip at 16,384 stays; a timeline child without counterpart goes.
    ScriptPlayer* older = build(8, "place box depth=1\nframe\nplace box depth=2\nframe\n");
    older->advanceTimelines(1);
    SObject* scripted = placeByScript(older, 16384);
    ASSERT_EQ(depths(older), (std::vector<int32_t>{1, 2, 16384}));
    older->advanceTimelines(1);
    EXPECT_EQ(depths(older), (std::vector<int32_t>{1, 16384}));
    EXPECT_EQ(childAt(older, 16384), scripted);
}

TEST_F(FrameConstructionTest, KeepabilityReadsTheVersionOfTheNodesTimeline)
{
    // An edit text of SWF 6 shown by a SWF 5 timeline is kept as that timeline's.
    ScriptPlayer* movie = build(6, "place field depth=1 x=10\nframe\nmove depth=1 x=50\nframe\n");
    ScriptPlayer* old = build(5, "frame\n");
    SObject* field = childAt(movie, 1);
    field->setTimeline(old);
    loop(movie);
    EXPECT_NE(childAt(movie, 1), field);
}

TEST_F(FrameConstructionTest, AClipWithAnUnloadHandlerWaitsAtItsComplementedDepth)
{
    ScriptPlayer* movie = build(8, "place spin depth=5\nframe\n");
    SObject* clip = childAt(movie, 5);
    ASSERT_NE(clip, nullptr);
    waitForUnload(movie, clip);

    DisplayList* list = movie->display;
    EXPECT_FALSE(list->removeObjectAtDepth(&player(), rootOf(movie), 5, nullptr));
    EXPECT_EQ(clip->depth, ~5);
    EXPECT_EQ(childAt(movie, ~5), clip);
    EXPECT_TRUE(player().life().m_unloadDeferred);
    EXPECT_EQ(host.events.back(), kUnloadEvent);
    // Its unload has begun: a second removal changes nothing.
    EXPECT_FALSE(list->removeObjectAtDepth(&player(), rootOf(movie), ~5, nullptr));
    EXPECT_EQ(childAt(movie, ~5), clip);

    // Kept as the parent's head child for its unload, then a placement at that link:
    // the chain still reaches it.
    rootOf(movie)->setFirstChildMirror(clip);
    SObject* front = placeByScript(movie, -10);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->nextSibling.value(), clip);
    EXPECT_TRUE(DisplayList::chainIsIntact(rootOf(movie)));
    rootOf(movie)->setFirstChildMirror(nullptr);
}

TEST_F(FrameConstructionTest, RemovingAChildAlreadyBeingRemovedChangesNothing)
{
    ScriptPlayer* movie = build(10, "place box depth=2\nframe\n");
    SObject* box = childAt(movie, 2);
    box->flags |= kNodeBusy;
    EXPECT_FALSE(movie->display->removeObjectAtDepth(&player(), rootOf(movie), 2, nullptr));
    EXPECT_EQ(childAt(movie, 2), box);
    box->flags &= ~uint32_t(kNodeBusy);
    EXPECT_TRUE(movie->display->removeObjectAtDepth(&player(), rootOf(movie), 2, nullptr));
    EXPECT_TRUE(depths(movie).empty());
}

TEST_F(FrameConstructionTest, AnUnloadDeletesTheDescendantsThatNeedNotWait)
{
    // Below the clip: its own box (depth 1), a clip with an Unload handler (2) holding a
    // box of its own, then a box (3).
    ScriptPlayer* movie = build(8, "place spin depth=5\nframe\n");
    SObject* clip = childAt(movie, 5);
    ASSERT_NE(clip, nullptr);
    SObject* waiting = placeUnder(movie, clip, 2, 2);
    ASSERT_NE(waiting, nullptr);
    ASSERT_NE(waiting->firstChild.value(), nullptr);
    waitForUnload(movie, waiting);
    ASSERT_NE(placeUnder(movie, clip, 1, 3), nullptr);

    EXPECT_FALSE(movie->display->removeObjectAtDepth(&player(), rootOf(movie), 5, nullptr));
    // The clip waits for the handler below it, with only the clip that has one.
    EXPECT_EQ(clip->depth, ~5);
    EXPECT_EQ(clip->firstChild.value(), waiting);
    EXPECT_EQ(waiting->nextSibling.value(), nullptr);
    EXPECT_EQ(waiting->firstChild.value(), nullptr);
    EXPECT_EQ(clip->attr().firstChildMirror.value(), waiting);
    EXPECT_TRUE(DisplayList::chainIsIntact(clip));
    EXPECT_TRUE(waiting->timeline->unloading);
    EXPECT_EQ(host.events.back(), kUnloadEvent);
}

TEST_F(FrameConstructionTest, ARemovalTellsTheTextEnginesAndTheSecurityTables)
{
    RemovalNotices notices(player());
    ScriptPlayer* movie = build(8, "place box depth=2\nplace box depth=3\nframe\n");
    SObject* plain = childAt(movie, 2);
    // A parent with a text engine: its linked engines forget the removed child.
    SObject* root = rootOf(movie);
    RichEdit* holder = keep(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) RichEdit(movie, nullptr));
    root->setTextEditor(holder);
    SObject* box = childAt(movie, 3);
    RichEdit* boxEngine = keep(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) RichEdit(box));
    RichEdit* plainEngine = keep(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) RichEdit(plain));
    holder->m_linkedHead = plainEngine;
    plainEngine->m_nextLinked = boxEngine;
    EXPECT_TRUE(movie->display->removeObjectAtDepth(&player(), root, 3, nullptr));
    EXPECT_EQ(boxEngine->m_displayNode.value(), nullptr) << "the removed child is named by no linked engine";
    EXPECT_EQ(plainEngine->m_displayNode.value(), plain);
    EXPECT_NE(plain, box);

    // The root of a loaded movie with a script object releases the movie's entry; one
    // without a script object has none.
    for (const bool withObject : {false, true}) {
        ScriptPlayer* loaded = build(8, "frame\n");
        if (withObject)
            loaded->setScriptObject(ScriptObject::create(player(), 0));
        SObject* root = rootOf(loaded);
        SObject* stage = loaded->display->root.value();
        ASSERT_EQ(root->parent.value(), stage);
        EXPECT_TRUE(loaded->display->removeObjectAtDepth(&player(), stage, root->depth, nullptr));
        EXPECT_EQ(notices.released, withObject ? std::vector<ScriptPlayer*>{loaded} : std::vector<ScriptPlayer*>{})
            << withObject;
    }
}

TEST_F(FrameConstructionTest, AScript3TimelineIsForgottenWithItsNode)
{
    ScriptPlayer* movie = build(10, "place spin depth=1\nframe\n", true);
    SObject* clip = childAt(movie, 1);
    ASSERT_NE(clip, nullptr);
    ScriptThread* timeline = keep(static_cast<ScriptThread*>(clip->timeline.value()));
    ASSERT_NE(timeline, nullptr);
    EXPECT_NE(timeline->newThreadSlot, 0u);
    EXPECT_TRUE(movie->display->removeObjectAtDepth(&player(), rootOf(movie), 1, nullptr));
    EXPECT_EQ(timeline->newThreadSlot, 0u);
    EXPECT_EQ(timeline->rootObject, nullptr);
}

TEST_F(FrameConstructionTest, AClipTimelineIsSetUpForItsClipActionsAndItsOwner)
{
    ScriptPlayer* movie = build(8, "frame\n");
    static const uint8_t actions[] = {0, 0, 0, 0};
    const auto withActions = [](PlaceRecord& record) {
        record.clipActions = actions;
        record.clipActionsLength = sizeof actions;
    };

    // Clip actions give a behaviour list; every clip timeline has a script object in its
    // movie's context and the parent's timeline as owner.
    SObject* plain = placeUnder(movie, rootOf(movie), 2, 1);
    SObject* acting = placeUnder(movie, rootOf(movie), 2, 2, withActions);
    ASSERT_TRUE(plain && acting);
    EXPECT_EQ(static_cast<ScriptThread*>(plain->timeline.value())->behaviorList(), nullptr);
    ASSERT_NE(static_cast<ScriptThread*>(acting->timeline.value())->behaviorList(), nullptr);
    EXPECT_EQ(static_cast<ScriptThread*>(acting->timeline.value())->behaviorList()->owner, acting->timeline.value());
    for (SObject* clip : {plain, acting}) {
        auto* object = static_cast<ScriptObject*>(clip->timeline->scriptObject);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->securityContext(), context);
        EXPECT_EQ(clip->timeline->ownerTimeline, movie);
    }
    // Frame 0 is built at once...
    EXPECT_EQ(static_cast<ScriptThread*>(acting->timeline.value())->curFrame, 0);
    EXPECT_NE(acting->firstChild.value(), nullptr);

    // ...unless what ran while the clip started deferred it; the flag is spent.
    host.onClipEvent = [](ScriptThread& timeline, uint32_t event) {
        if (event == 0x200)
            timeline.flags |= ScriptThread::kSkipAdvance;
    };
    SObject* deferred = placeUnder(movie, rootOf(movie), 2, 3, withActions);
    host.onClipEvent = nullptr;
    ASSERT_NE(deferred, nullptr);
    EXPECT_EQ(static_cast<ScriptThread*>(deferred->timeline.value())->curFrame, -1);
    EXPECT_EQ(deferred->firstChild.value(), nullptr);
    EXPECT_FALSE(deferred->timeline->flags & ScriptThread::kSkipAdvance);
}

TEST_F(FrameConstructionTest, ACopiedWholeMovieRunsAsAnInstanceOfItsOwn)
{
    ScriptPlayer* shown = build(8, "place spin depth=1\nframe\n");
    ScriptPlayer* outer = build(8, "frame\n");
    SCharacter* whole = outer->createCharacter(500);
    whole->type = CharacterType::Reserved97;
    whole->movie = shown;
    for (const bool copied : {false, true}) {
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter | (copied ? PlaceRecord::kCopiedMovie : 0);
        record.character = whole;
        record.depth = copied ? 2 : 1;
        SObject* node = DisplayList::placeObject(&player(), rootOf(outer), record);
        ASSERT_NE(node, nullptr) << copied;
        auto* timeline = static_cast<ScriptPlayer*>(node->timeline.value());
        ASSERT_NE(timeline, nullptr) << copied;
        EXPECT_EQ(timeline == shown, !copied) << copied;
        EXPECT_EQ(timeline->numFrames, shown->numFrames) << copied;
        EXPECT_EQ(timeline->getSwfVersion(), 8) << copied;
        EXPECT_EQ(timeline->ownerTimeline, outer) << copied;
        if (copied) {
            // The instance builds the movie's frame 0 into its node.
            ASSERT_NE(node->firstChild.value(), nullptr);
            EXPECT_EQ(node->firstChild->depth, 1);
            EXPECT_EQ(timeline->player, timeline);
            EXPECT_EQ(timeline->buffer(), shown->buffer());
        }
    }
}

} // namespace
} // namespace vello
