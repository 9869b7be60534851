// Placing characters and moving placed nodes: the gates of the placed character's movie
// and of the version in force, names, cache surfaces, visibility, the button trackers
// and the placeholder of script-created display objects.

#include "player/movie/tests/TimelineFixture.h"

#include "player/bitmaps/BlurFilter.h"
#include "player/bitmaps/DropShadowFilter.h"
#include "player/core/CString.h"
#include "player/objects/ScriptObject.h"
#include "player/display/DisplaySeams.h"
#include "player/display/VideoFrames.h"
#include "player/display/PlaceRecord.h"
#include "player/display/Surface.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

using Surface = coreplayer::Surface;

// The state a button node shows.
int32_t shownState(const SObject* node)
{
    return int32_t((node->flags & kNodeButtonStateMask) >> kNodeButtonStateShift);
}

class PlacementTest : public test::TimelineFixture {
protected:
    // A movie of `version` with its own display list; its characters come from `define`.
    ScriptPlayer* movie(int version, bool actionScript3 = false)
    {
        auto* made = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                              ScriptPlayer(&player()));
        made->swfVersion = version;
        made->actionScript3 = actionScript3;
        made->setDisplayList(keep(DisplayList::create(nullptr, gc())));
        return made;
    }
    SCharacter* define(ScriptPlayer* owner, CharacterType type)
    {
        SCharacter* const character = owner->createCharacter(++m_nextId);
        character->type = type;
        return character;
    }
    static SObject* stage(ScriptPlayer* owner) { return owner->display->root.value(); }
    SObject* place(ScriptPlayer* owner, SCharacter* character, int32_t depth, uint32_t flags = 0,
                   const std::function<void(PlaceRecord&)>& fill = {})
    {
        PlaceRecord record;
        record.character = character;
        record.depth = depth;
        record.flags = PlaceRecord::kHasCharacter | flags;
        if (fill)
            fill(record);
        return DisplayList::placeObject(&player(), stage(owner), record);
    }
    std::string nameOf(const SObject* node)
    {
        if (node->name.isUndefined())
            return "-";
        char* text = node->name.toCString();
        std::string out = text ? text : "";
        freeCString(text);
        return out;
    }

    uint16_t m_nextId = 0;
};

TEST_F(PlacementTest, PlacementFollowsTheGatesOfTheMovieAndOfTheVersionInForce)
{
    // An occupied depth: refused from SWF 6, the new node in front below.
    for (const int version : {5, 6}) {
        ScriptPlayer* m = movie(version);
        SCharacter* box = define(m, CharacterType::Shape);
        SObject* old = place(m, box, 4);
        SObject* fresh = place(m, box, 4);
        EXPECT_EQ(fresh == nullptr, version >= 6) << version;
        EXPECT_EQ(stage(m)->firstChild.value(), version >= 6 ? old : fresh) << version;
        EXPECT_TRUE(DisplayList::chainIsIntact(stage(m))) << version;
    }

    // Unnamed sprites of a script-3 movie count on the player's counter.
    ScriptPlayer* first = movie(10, true);
    ScriptPlayer* second = movie(10, true);
    EXPECT_EQ(nameOf(place(first, define(first, CharacterType::Sprite), 1)), "instance1");
    EXPECT_EQ(nameOf(place(second, define(second, CharacterType::Sprite), 1)), "instance2");
    EXPECT_TRUE(stage(first)->firstChild->flags & kNodeAutoNamed);

    // An unnamed edit text is named from SWF 6.
    for (const int version : {5, 6}) {
        ScriptPlayer* m = movie(version);
        SObject* field = place(m, define(m, CharacterType::EditText), 1);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(nameOf(field) != "-", version >= 6) << version;
    }

    struct Row {
        const char* name;
        int versionInForce;
        uint32_t flags;
        uint32_t surfaceFlags; // 0: no cache surface
        bool visible;
    };
    const Row rows[] = {
        {"filters and cacheAsBitmap, SWF 10: the filters alone", 10,
         PlaceRecord::kHasFilterList | PlaceRecord::kHasCacheAsBitmap, Surface::kFiltersPresent, true},
        {"filters and cacheAsBitmap, SWF 11: both", 11, PlaceRecord::kHasFilterList | PlaceRecord::kHasCacheAsBitmap,
         Surface::kFiltersPresent | Surface::kCacheAsBitmap, true},
        {"opaque background, SWF 10: ignored", 10, PlaceRecord::kHasOpaqueBackground, 0, true},
        {"opaque background, SWF 11", 11, PlaceRecord::kHasOpaqueBackground, Surface::kOpaqueBackground, true},
        {"visible 0, SWF 10: ignored", 10, PlaceRecord::kHasVisible, 0, true},
        {"visible 0, SWF 11: hidden", 11, PlaceRecord::kHasVisible, 0, false},
    };
    for (const Row& row : rows) {
        player().version().setRootSwfVersion(row.versionInForce);
        ScriptPlayer* m = movie(row.versionInForce);
        SurfaceFilterList filters;
        filters.append(new BlurFilter());
        SObject* node = place(m, define(m, CharacterType::Shape), 1, row.flags, [&](PlaceRecord& record) {
            record.filters = &filters;
            record.cacheAsBitmap = 1;
            record.visible = 0;
            record.background = 0x10203040;
        });
        ASSERT_NE(node, nullptr) << row.name;
        const Surface* surface = node->attr().cacheSurface;
        EXPECT_EQ(surface ? surface->settings.flags : 0u, row.surfaceFlags) << row.name;
        if (row.surfaceFlags & Surface::kOpaqueBackground) {
            EXPECT_EQ(surface->settings.backgroundRed, 0x20) << row.name;
            EXPECT_EQ(surface->settings.backgroundBlue, 0x40) << row.name;
            EXPECT_EQ(surface->settings.spare, 0xff) << row.name;
        }
        EXPECT_EQ(bool(node->flags & kNodeVisible), row.visible) << row.name;
    }

    // A PlaceObject3 record for a character of a SWF 5 movie, at an occupied depth,
    // while a SWF 11 root is in force: in front (the movie), hidden (the version in force).
    player().version().setRootSwfVersion(11);
    ScriptPlayer* old = movie(5);
    SCharacter* box = define(old, CharacterType::Shape);
    SObject* occupant = place(old, box, 2);
    SObject* hidden = place(old, box, 2, PlaceRecord::kHasVisible, [](PlaceRecord& record) { record.visible = 0; });
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->nextSibling.value(), occupant);
    EXPECT_FALSE(hidden->flags & kNodeVisible);
    EXPECT_TRUE(hidden->flags & kNodePlacedVisibility);

    // No character.
    EXPECT_EQ(place(old, nullptr, 9), nullptr);
    EXPECT_TRUE(player().life().m_playbackAborted);
    player().life().m_playbackAborted = false;
}

TEST_F(PlacementTest, AButtonRecreatedWhereTheTrackerWasKeepsItsState)
{
    ScriptPlayer* m = movie(8);
    SCharacter* button = define(m, CharacterType::Button);
    ButtonTracker& tracker = m->display->primaryButton;
    tracker.depth = 3;
    tracker.parent = stage(m);
    tracker.character = button;
    tracker.ratio = 0;
    tracker.state = 3;
    SObject* pressed = place(m, button, 3);
    SObject* idle = place(m, button, 4);
    EXPECT_EQ(shownState(pressed), 3);
    EXPECT_EQ(shownState(idle), 1);
    EXPECT_EQ(tracker.node->get(), pressed);
    // From SWF 6 a button has a timeline of its own.
    ASSERT_NE(pressed->timeline.value(), nullptr);
    EXPECT_EQ(pressed->timeline->rootObject, pressed);
}

TEST_F(PlacementTest, AScriptCreatedObjectPlacesOnThePlaceholderThatOutlivesIt)
{
    ScriptPlayer* m = movie(10, true);
    SCharacter* placeholder = DisplayList::scriptPlaceholder(m);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(DisplayList::scriptPlaceholder(m), placeholder);
    EXPECT_EQ(placeholder->id, 65530);
    EXPECT_EQ(placeholder->type, CharacterType::Sprite);
    EXPECT_EQ(placeholder->area.sprite.frameCount, 1);
    EXPECT_EQ(placeholder->area.sprite.flags, 1u);

    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kScriptPlaced;
    record.character = placeholder;
    SObject* node = DisplayList::placeObject(&player(), nullptr, record);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags & (kNodeScriptPlaced | kNodeOrphan | kNodeOwnsCharacter), kNodeScriptPlaced | kNodeOrphan);
    EXPECT_EQ(node->character, placeholder);
    delete node;
    EXPECT_EQ(m->findCharacter(65530), placeholder);
}

TEST_F(PlacementTest, AMoveAppliesTheRecordToTheNodeAtItsDepth)
{
    struct Row {
        const char* name;
        int versionInForce;
        uint32_t flags;
        bool scriptTransformed;
        bool moved;
        uint32_t surfaceFlags;
        bool filtersChanged;
        bool visible;
    };
    const uint32_t allCache = PlaceRecord::kHasCacheAsBitmap | PlaceRecord::kHasOpaqueBackground | PlaceRecord::kHasFilterList;
    const Row rows[] = {
        {"matrix and a sprite's character", 10, PlaceRecord::kHasMatrix | PlaceRecord::kHasCharacter, false, true, 0, false, true},
        {"a script-transformed node", 10, PlaceRecord::kHasMatrix, true, false, 0, false, true},
        {"an equal filter list", 10, PlaceRecord::kHasFilterList, false, true, Surface::kFiltersPresent, false, true},
        {"cache, background and filters", 11, allCache, false, true, Surface::kFiltersPresent, false, true},
        {"visible below SWF 11", 10, PlaceRecord::kHasVisible, false, true, 0, false, true},
        {"visible in SWF 11", 11, PlaceRecord::kHasVisible, false, true, 0, false, false},
    };
    for (const Row& row : rows) {
        player().version().setRootSwfVersion(row.versionInForce);
        ScriptPlayer* m = movie(row.versionInForce);
        SCharacter* box = define(m, CharacterType::Shape);
        SObject* node = place(m, box, 3);
        if (row.scriptTransformed)
            node->flags |= kNodeScriptTransform;
        SurfaceFilterList filters;
        filters.append(new BlurFilter());
        filters.append(new GlowFilter());
        if (row.flags & PlaceRecord::kHasFilterList) {
            Surface* surface = DisplayList::ensureCacheSurface(&player(), node);
            surface->filters = filters;
        }
        PlaceRecord record;
        record.flags = PlaceRecord::kMove | row.flags;
        record.depth = 3;
        record.character = define(m, CharacterType::Sprite);
        record.transform.matrix.tx = 77;
        record.filters = &filters;
        record.cacheAsBitmap = 1;
        record.background = 0xff000000;
        record.visible = 0;
        EXPECT_EQ(DisplayList::moveObject(&player(), stage(m), record), row.moved ? node : nullptr) << row.name;
        EXPECT_EQ(node->character, box) << row.name;
        EXPECT_EQ(node->matrix.tx, (row.moved && (row.flags & PlaceRecord::kHasMatrix)) ? 77 : 0) << row.name;
        const Surface* surface = node->attr().cacheSurface;
        EXPECT_EQ(surface ? surface->settings.flags : 0u, row.surfaceFlags) << row.name;
        if (surface) {
            EXPECT_EQ(bool(surface->stateFlags & Surface::kStateFiltersChanged), row.filtersChanged) << row.name;
        }
        EXPECT_EQ(bool(node->flags & kNodeVisible), row.visible) << row.name;
    }

    ScriptPlayer* m = movie(10);
    PlaceRecord nowhere;
    nowhere.flags = PlaceRecord::kMove | PlaceRecord::kHasMatrix;
    nowhere.depth = 8;
    EXPECT_EQ(DisplayList::moveObject(&player(), stage(m), nowhere), nullptr);
}

TEST_F(PlacementTest, AMovedNodePlacedIn3DTakesTheMatrixInto3D)
{
    struct Recorder : PlacementSeams {
        explicit Recorder(DisplayHost& player)
            : player(player)
        {
            player.placementSeams().install(this);
        }
        ~Recorder() override { player.placementSeams().install(nullptr); }
        void set3DMatrixFrom2D(SObject* node, const MATRIX& matrix) override { taken.push_back({node, matrix.tx}); }
        std::vector<std::pair<SObject*, int32_t>> taken;
        DisplayHost& player;
    } seams(player());
    ScriptPlayer* m = movie(10);
    SObject* flat = place(m, define(m, CharacterType::Shape), 1);
    SObject* deep = place(m, define(m, CharacterType::Shape), 2);
    deep->setMatrix3D(ScriptObject::create(player(), 0));
    for (SObject* node : {flat, deep}) {
        PlaceRecord record;
        record.flags = PlaceRecord::kMove | PlaceRecord::kHasMatrix;
        record.depth = node->depth;
        record.transform.matrix.tx = 55;
        EXPECT_EQ(DisplayList::moveObject(&player(), stage(m), record), node);
    }
    EXPECT_EQ(flat->matrix.tx, 55);
    EXPECT_EQ(deep->matrix.tx, 0);
    EXPECT_EQ(seams.taken, (std::vector<std::pair<SObject*, int32_t>>{{deep, 55}}));
    deep->setMatrix3D(nullptr);
}

TEST_F(PlacementTest, ANewTimelineFindsItsOwner)
{
    // Movie A's sprite S on A's stage; B's sprites P1 under S and P2 under P1. With the
    // search (SWF 6 on), P2's owner is the nearest movie without the flag: A.
    struct Row {
        const char* name;
        int version;
        bool search;
        bool ownerIsA; // else P1's timeline
    };
    const Row rows[] = {
        {"searching, SWF 6", 6, true, true},
        {"searching, SWF 5: the parent's", 5, true, false},
        {"not searching: the parent's", 6, false, false},
    };
    for (const Row& row : rows) {
        ScriptPlayer* a = movie(8);
        ScriptPlayer* b = movie(row.version);
        b->ownerSearch = row.search;
        stage(a)->setTimeline(a);
        SObject* s = place(a, define(a, CharacterType::Sprite), 1);
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter;
        record.character = define(b, CharacterType::Sprite);
        SObject* p1 = DisplayList::placeObject(&player(), s, record);
        SObject* p2 = DisplayList::placeObject(&player(), p1, record);
        ASSERT_TRUE(s && p1 && p2) << row.name;
        EXPECT_EQ(s->timeline->ownerTimeline, a) << row.name;
        EXPECT_EQ(p2->timeline->ownerTimeline, row.ownerIsA ? static_cast<ScriptThread*>(a) : p1->timeline.value())
            << row.name;
        stage(a)->setTimeline(nullptr);
    }
    // The walk runs out of timelines: no owner.
    ScriptPlayer* b = movie(6);
    b->ownerSearch = true;
    SObject* alone = place(b, define(b, CharacterType::Sprite), 1);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->timeline->ownerTimeline, nullptr);
}

TEST_F(PlacementTest, TheInitialisationObjectIsStoredAndAppliedAtOnceBelowSwf7)
{
    player().security().setCurrentContext(context);
    for (const int version : {6, 7}) {
        ScriptPlayer* m = movie(version);
        ScriptObject* init = ScriptObject::create(player(), 0);
        init->setSecurityContext(context);
        ScriptAtom five;
        five.setInt(5, player());
        init->setMember(name("speed"), five);
        ScriptObject* own = ScriptObject::create(player(), 0);
        own->setSecurityContext(context);
        SObject* clip = place(m, define(m, CharacterType::Sprite), 1, 0, [&](PlaceRecord& record) {
            record.initObject = init;
            record.scriptObject = own;
        });
        ASSERT_NE(clip, nullptr) << version;
        // Below SWF 7 the clip's object takes the members at once and the timeline lets
        // the object go; from SWF 7 the timeline keeps it for the construction.
        EXPECT_EQ(clip->timeline->initObject.value(), version < 7 ? nullptr : init) << version;
        EXPECT_EQ(own->findMemberByName("speed") != nullptr, version < 7) << version;
    }
    player().security().setCurrentContext(nullptr);
}

TEST_F(PlacementTest, AVideoNodeGetsItsFrameStoreAndATimeline)
{
    ScriptPlayer* m = movie(8);
    SObject* video = place(m, define(m, CharacterType::Video), 1);
    ASSERT_NE(video, nullptr);
    EXPECT_NE(dynamic_cast<VideoFrames*>(video->attr().videoDisplay.get()), nullptr);
    EXPECT_EQ(video->attr().videoFrame, SObjectAttributes::kNoVideoFrame);
    ASSERT_NE(video->timeline.value(), nullptr);
    EXPECT_EQ(video->timeline->numFrames, 0);
    EXPECT_EQ(video->timeline->loadState, 2);
}

} // namespace
} // namespace vello
