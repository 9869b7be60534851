// The node hit test and the stage hit test over a generated movie whose shapes take
// hand-built edges from the hit test's edge source.

#include "player/movie/tests/TimelineFixture.h"
#include "testsupport/DisplayObjectsForNodes.h"

#include "player/display/Surface.h"
#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObject.h"
#include "player/display/DisplaySeams.h"
#include "player/display/HitQuery.h"
#include "player/display/LayoutSeams.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SubDisp.h"
#include "player/display/tests/OutlineEdges.h"
#include "player/script2/ScriptServices.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vello {
namespace {

constexpr int32_t kTwips = 20;

// A closed outline in the character's space (twips) and the edge kind its edges get.
struct Outline {
    std::vector<SPOINT> points;
    uint8_t kind;
};

std::vector<SPOINT> square(int32_t x, int32_t y, int32_t side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}
std::vector<SPOINT> rectangle(int32_t x, int32_t y, int32_t w, int32_t h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// The edge source: each character's outlines through the state's matrix, oriented
// downwards with their drawing direction; counts what the hit test asked.
class HandBuiltEdges : public HitTestSeams, public LayoutSeams {
public:
    explicit HandBuiltEdges(DisplayHost& player)
        : m_player(player)
        , m_colour(nullptr, true)
    {
        // box, and the dot: one square each.
        m_outlines[1] = {{rectangle(0, 0, 200, 200), 1}};
        m_outlines[4] = {{rectangle(0, 0, 20, 20), 1}};
        // Two squares overlapping on x 100..200: even-odd leaves a hole there, winding not.
        m_outlines[2] = {{square(0, 0, 200), 0}, {square(100, 0, 200), 0}};
        m_outlines[3] = {{square(0, 0, 200), 2}, {square(100, 0, 200), 2}};
        player.hitTestSeams().install(this);
        player.layoutSeams().install(this);
    }
    ~HandBuiltEdges() override
    {
        m_player.hitTestSeams().install(nullptr);
        m_player.layoutSeams().install(nullptr);
    }

    const render::REdge* measureEdges(SObject* node, const TransformBlock& state, const Scale9Map*) override
    {
        ++measured;
        if (abortOnUnlinkedNode && !node->parent.value())
            throw std::runtime_error("abort");
        const auto found = node->character ? m_outlines.find(node->character->id) : m_outlines.end();
        if (found == m_outlines.end())
            return nullptr;
        std::vector<render::REdge>& built = m_edges.emplace_back();
        for (const Outline& outline : found->second)
            test::appendOutlineEdges(outline.points, state.matrix, outline.kind, &m_colour, &built);
        return test::linkEdges(&built);
    }
    SObject* hitArea(SObject* node) override
    {
        const auto found = hitAreas.find(node);
        return found == hitAreas.end() ? nullptr : found->second;
    }
    bool mayHaveHitAreas() override { return !hitAreas.empty(); }
    bool mapPointToNode(SObject*, const TransformBlock&, const SPOINT&, SPOINT*) override
    {
        ++prologues;
        return true;
    }
    SObject* buttonState(SObject* button, ButtonState state) override
    {
        return state == ButtonState::kHitTest && button == hitStateOf ? hitState : nullptr;
    }

    std::map<SObject*, SObject*> hitAreas;
    SObject* hitStateOf = nullptr;
    SObject* hitState = nullptr;
    int32_t measured = 0;
    int32_t prologues = 0;
    // Unwinds from the test of a node outside the tree (a button record's).
    bool abortOnUnlinkedNode = false;

private:
    DisplayHost& m_player;
    render::RColor m_colour;
    std::map<uint16_t, std::vector<Outline>> m_outlines;
    std::deque<std::vector<render::REdge>> m_edges;
};

class HitTestTest : public test::TimelineFixture {
protected:
    // Clips' constructors intern names, and the player's collector hooks are what sweep
    // its name table of the dead ones: without them a collection leaves the table
    // naming destroyed strings.
    HitTestTest() { player().attachSupportHooks(); }

    // The hit movie's first frame, every clip of a script-2 movie taking presses (so that
    // it acts as a button); device bounds computed and the changes consumed.
    SObject* build(bool script3)
    {
        ScriptPlayer* movie = load(test::readFile(TARMO_HIT_MOVIE));
        m_movie = movie;
        movie->actionScript3 = script3;
        EXPECT_EQ(movie->buildFrame(0), 0);
        SObject* const top = rootOf(movie);
        if (!script3)
            takePresses(top);
        m_list = top->getDisplayList();
        EXPECT_NE(m_list, nullptr);
        m_list->prepareSurfaces();
        return top;
    }
    void takePresses(SObject* node)
    {
        for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value()) {
            auto* const thread = static_cast<ScriptThread*>(child->timeline.value());
            if (thread && thread != node->timeline.value())
                takePress(thread);
            takePresses(child);
        }
    }

public:
    ScriptObject* takePress(ScriptThread* thread)
    {
        ScriptObject* object = keep(ScriptObject::create(player(), 0));
        object->setStoredEventFlags(0x400);
        thread->scriptObject = object;
        return object;
    }
    static ScriptObject* scriptObjectOf(SObject* clip)
    {
        return static_cast<ScriptObject*>(clip->timeline.value()->scriptObject);
    }
    // The node at a path of depths below `top`; null for an empty path.
    static SObject* at(SObject* top, const std::vector<int32_t>& path)
    {
        SObject* node = path.empty() ? nullptr : top;
        for (int32_t depth : path) {
            SObject* child = node->firstChild.value();
            while (child && child->depth != depth)
                child = child->nextSibling.value();
            EXPECT_NE(child, nullptr) << "no child at depth " << depth;
            node = child;
        }
        return node;
    }
    // The exact target under a point in pixels, from the stage root of `top`'s list.
    static SObject* targetAt(SObject* top, int32_t x, int32_t y)
    {
        SObject* hit = nullptr;
        const SPOINT p{x * kTwips, y * kTwips};
        DisplayList* const list = top->getDisplayList();
        list->root.value()->hitTest(&hit, list->baseTransform, nullptr, p, p, nullptr, false, false);
        return hit;
    }
    static void showAll(SObject* node)
    {
        node->flags |= kNodeVisible;
        for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
            showAll(child);
    }

public:
    HandBuiltEdges edges{player()};
    // Script-3 nodes given display objects, and the nodes given them by a row.
    ovrik::test::DisplayObjectsForNodes objects{gc(), &player()};
    std::vector<SObject*> bound;

    DisplayList* m_list = nullptr;
    ScriptPlayer* m_movie = nullptr;
};

TEST_F(HitTestTest, TheTopmostInteractiveTargetAnswers)
{
    struct Row {
        const char* name;
        bool script3;
        int32_t x;
        int32_t y;
        std::vector<int32_t> expected;
        std::function<void(HitTestTest&, SObject*)> setup;
    };
    const auto hide = [](std::vector<int32_t> path) {
        return [path](HitTestTest&, SObject* top) { at(top, path)->flags &= ~uint32_t(kNodeVisible); };
    };
    // The node gets a display object (a sprite) whose flag word carries `bits`.
    const auto interaction = [](std::vector<int32_t> path, uint32_t bits) {
        return [path, bits](HitTestTest& test, SObject* top) {
            ovrik::DisplayObject* object = test.objects.spriteOn(at(top, path));
            ASSERT_NE(object, nullptr);
            object->m_displayFlags = bits;
            test.bound.push_back(at(top, path));
        };
    };
    const std::vector<Row> rows = {
        {"a button-like clip", false, 2, 2, {1}, nullptr},
        {"the higher of two overlapping clips", false, 7, 7, {2}, nullptr},
        {"an invisible button-like clip is passed over", false, 7, 7, {1}, hide({2})},
        {"inside a clip layer: the first clipped clip", false, 32, 5, {4}, nullptr},
        {"inside a clip layer: the higher clipped clip", false, 37, 5, {5}, nullptr},
        {"outside a clip layer the clipped clips are skipped", false, 42, 5, {}, nullptr},
        {"outside a clip layer the next sibling is reached", false, 47, 5, {6}, nullptr},
        {"the first of two clip layers in a row", false, 65, 5, {7}, nullptr},
        {"the second of two clip layers in a row", false, 80, 5, {9}, nullptr},
        {"a DefineButton through its hit record", false, 5, 25, {11}, nullptr},
        {"a DefineButton whose hit record misses keeps the target below", false, 25, 25, {12}, nullptr},
        {"even-odd outside the overlap", false, 2, 45, {15}, nullptr},
        {"even-odd overlap is a hole", false, 7, 45, {}, nullptr},
        {"a winding overlap is filled", false, 27, 45, {16}, nullptr},
        {"script 3: a child clip of a sprite", true, 45, 25, {14, 1}, nullptr},
        {"script 3: a sprite over its own shape", true, 65, 25, {14}, nullptr},
        {"script 3: mouseChildren false reports the sprite", true, 45, 25, {14},
         interaction({14}, ovrik::DisplayObject::kMouseEnabled)},
        {"script 3: mouseEnabled false still reports children", true, 45, 25, {14, 1},
         interaction({14}, ovrik::DisplayObject::kMouseChildren)},
        {"script 3: mouseEnabled false never reports the sprite", true, 65, 25, {},
         interaction({14}, ovrik::DisplayObject::kMouseChildren)},
        {"script 3: an invisible hitTestState counts", true, 5, 25, {11},
         [](HitTestTest& test, SObject* top) {
             test.edges.hitStateOf = at(top, {11});
             test.edges.hitState = at(top, {18});
             at(top, {18})->flags &= ~uint32_t(kNodeVisible);
         }},
        {"script 3: an invisible hitArea counts", true, 85, 85, {1},
         [](HitTestTest& test, SObject* top) {
             test.edges.hitAreas[at(top, {1})] = at(top, {20});
             at(top, {20})->flags &= ~uint32_t(kNodeVisible);
         }},
        {"script 3: an invisible hitArea is not hit for itself", true, 85, 85, {}, hide({20})},
    };
    SObject* const trees[2] = {build(false), build(true)};
    for (const Row& row : rows) {
        for (SObject* node : std::exchange(bound, {}))
            node->setScriptObject(nullptr);
        edges.hitAreas.clear();
        edges.hitStateOf = nullptr;
        SObject* const top = trees[row.script3];
        showAll(top);
        if (row.setup)
            row.setup(*this, top);
        const int32_t nesting = player().hitTestDepth();
        EXPECT_EQ(targetAt(top, row.x, row.y), at(top, row.expected)) << row.name;
        EXPECT_EQ(player().hitTestDepth(), nesting) << row.name;
    }
}

TEST_F(HitTestTest, AnAbortInsideAButtonRecordUnwindsTheNestingCount)
{
    SObject* const top = build(false);
    edges.abortOnUnlinkedNode = true;
    const int32_t nesting = player().hitTestDepth();
    EXPECT_THROW(targetAt(top, 5, 25), std::runtime_error);
    EXPECT_EQ(player().hitTestDepth(), nesting);
    edges.abortOnUnlinkedNode = false;
    EXPECT_EQ(targetAt(top, 5, 25), at(top, {11})) << "the tree is usable afterwards";
}

TEST_F(HitTestTest, AScript2ButtonsHitAreaIsWhereItsHitRecordsShow)
{
    SObject* const top = build(false);
    SObject* const button = at(top, {13});
    ASSERT_EQ(button->characterType, int32_t(CharacterType::Button));
    // Its hit record is the box moved by (50, 50) pixels, the button at (20, 20).
    render::SRECT out;
    button->getHitAreaBounds(&out, SObject::kHitArea);
    // Device bounds: the far edges may take the next twip.
    EXPECT_EQ(out.xmin, 70 * kTwips);
    EXPECT_EQ(out.ymin, 70 * kTwips);
    EXPECT_NEAR(out.xmax, 80 * kTwips, 1);
    EXPECT_NEAR(out.ymax, 80 * kTwips, 1);
    // The scale-9 mapping asks the records' own edges.
    button->getHitAreaBounds(&out, SObject::kShownStates);
    EXPECT_EQ((std::vector<int32_t>{out.xmin, out.xmax, out.ymin, out.ymax}),
              (std::vector<int32_t>{0, 10 * kTwips, 0, 10 * kTwips}));
}

class StageHitTest : public HitTestTest {
protected:
    SObject* stageHit(int32_t x, int32_t y, bool flag = false) { return m_list->hitTest({x, y}, flag); }
};

TEST_F(StageHitTest, RepeatedQueriesAreAnsweredFromTheCache)
{
    SObject* const top = build(false);
    SObject* const first = stageHit(7 * kTwips, 7 * kTwips);
    EXPECT_EQ(first, at(top, {2}));
    const int32_t walked = edges.prologues;
    EXPECT_GT(walked, 0);
    EXPECT_EQ(stageHit(7 * kTwips, 7 * kTwips), first);
    EXPECT_EQ(edges.prologues, walked) << "the second query ran no node test";

    // Another flag is another question.
    EXPECT_EQ(stageHit(7 * kTwips, 7 * kTwips, true), first);
    EXPECT_GT(edges.prologues, walked);

    // While changes are pending the answer is not kept.
    m_list->displayChanged = 1;
    const int32_t pending = edges.prologues;
    stageHit(2 * kTwips, 2 * kTwips);
    const int32_t once = edges.prologues;
    EXPECT_GT(once, pending);
    stageHit(2 * kTwips, 2 * kTwips);
    EXPECT_GT(edges.prologues, once);

    // A change forgets the answer.
    m_list->displayChanged = 0;
    stageHit(2 * kTwips, 2 * kTwips);
    const int32_t kept = edges.prologues;
    m_list->markChanged();
    m_list->displayChanged = 0;
    stageHit(2 * kTwips, 2 * kTwips);
    EXPECT_GT(edges.prologues, kept);

    // So does a change marked on a node, even once the frame has taken the marks.
    const int32_t cached = edges.prologues;
    at(top, {2})->setModified(1, nullptr);
    m_list->displayChanged = 0;
    stageHit(2 * kTwips, 2 * kTwips);
    EXPECT_GT(edges.prologues, cached);
}

TEST_F(StageHitTest, TheStageEdgeIsTestedAndBeyondItNothing)
{
    build(false);
    const render::SRECT stage = m_list->stageSurface->bounds;
    ASSERT_EQ(m_list->stageSurface->scaleLevel, 1);
    const int32_t before = edges.prologues;
    EXPECT_EQ(stageHit(stage.xmax, stage.ymax), nullptr);
    EXPECT_GT(edges.prologues, before);
    const int32_t atEdge = edges.prologues;
    EXPECT_EQ(stageHit(stage.xmax + 1, stage.ymax), nullptr);
    EXPECT_EQ(stageHit(stage.xmin - 1, stage.ymin), nullptr);
    EXPECT_EQ(edges.prologues, atEdge);
}

TEST_F(StageHitTest, ATouchBesideASmallTargetFindsItWithinTwoPixels)
{
    SObject* const top = build(false);
    // The dot covers twips 1000..1020 on both axes.
    EXPECT_EQ(stageHit(1020 + kTwips, 1010), at(top, {17})) << "1 pixel beside";
    EXPECT_EQ(stageHit(1020 + 3 * kTwips, 1010), nullptr) << "3 pixels beside";
    // The dot at the stage's left edge lies outside the stage: not a candidate.
    EXPECT_EQ(stageHit(0, 1410), nullptr);
}

TEST_F(StageHitTest, ObjectUnderPointReportsTheLastNodeDrawnThere)
{
    SObject* const top = build(false);
    // The box inside the higher clip: every node counts, not only targets.
    EXPECT_EQ(m_list->objectUnderPoint({12 * kTwips, 12 * kTwips}), at(top, {2, 1}));
    EXPECT_EQ(m_list->objectUnderPoint({99 * kTwips, 40 * kTwips}), nullptr);
}

// The answer of a query whose cache was cleared first.
class UncachedHitTest : public StageHitTest {
public:
    CorePlayer* host() { return &player(); }
    SObject* uncachedAt(int32_t x, int32_t y)
    {
        m_list->resetHitCache();
        return stageHit(x * kTwips, y * kTwips);
    }
    PlaceRecord placement(int32_t depth, uint32_t flags, int32_t x = 0, int32_t y = 0)
    {
        PlaceRecord record;
        record.depth = depth;
        record.flags = flags;
        record.transform.matrix.tx = x * kTwips;
        record.transform.matrix.ty = y * kTwips;
        return record;
    }
    // A new clip of the movie's button-like sprite at a pixel position, placed under
    // `parent` (or an orphan without one), that takes presses.
    SObject* newClip(SObject* parent, int32_t depth, int32_t x, int32_t y)
    {
        PlaceRecord record = placement(depth, PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix, x, y);
        record.character = m_movie->findCharacter(10);
        SObject* const added = DisplayList::placeObject(host(), parent, record);
        EXPECT_NE(added, nullptr);
        if (added)
            takePress(static_cast<ScriptThread*>(added->timeline.value()));
        return added;
    }
    DisplayList* otherList() { return keep(DisplayList::create(nullptr, gc())); }
    static int32_t childCount(const SObject* parent)
    {
        int32_t count = 0;
        for (const SObject* child = parent->firstChild.value(); child; child = child->nextSibling.value())
            ++count;
        return count;
    }
};

// The tree's measure and the last answer are kept between queries: each kind of change
// must show in the next. The changes follow one another on one tree, each where the
// others leave no trace.
TEST_F(UncachedHitTest, EachKindOfChangeShowsInTheNextQuery)
{
    struct Probe {
        int32_t x;
        int32_t y;
        std::vector<int32_t> before;
        std::vector<int32_t> after;
    };
    struct Step {
        const char* name;
        std::vector<Probe> probes;
        std::function<void(UncachedHitTest&, SObject*)> change;
    };
    const std::vector<Step> steps = {
        {"a moved clip answers where it went", {{50, 5, {6}, {}}, {85, 65, {}, {6}}},
         [](UncachedHitTest& test, SObject* top) {
             PlaceRecord record = test.placement(6, PlaceRecord::kHasMatrix, 80, 60);
             ASSERT_NE(DisplayList::moveObject(test.host(), top, record), nullptr);
         }},
        {"a removed clip no longer answers", {{25, 25, {12}, {}}},
         [](UncachedHitTest& test, SObject* top) {
             EXPECT_TRUE(test.m_list->removeObjectAtDepth(test.host(), top, 12, nullptr));
         }},
        {"an added clip answers", {{65, 65, {}, {30}}},
         [](UncachedHitTest& test, SObject* top) {
             PlaceRecord record = test.placement(30, PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix, 60, 60);
             record.character = test.m_movie->findCharacter(10);
             SObject* const added = DisplayList::placeObject(test.host(), top, record);
             ASSERT_NE(added, nullptr);
             test.takePress(static_cast<ScriptThread*>(added->timeline.value()));
         }},
        {"a hidden clip leaves the one below", {{37, 5, {5}, {4}}},
         [](UncachedHitTest&, SObject* top) {
             // As the visibility property's write does it.
             at(top, {5})->flags &= ~uint32_t(kNodeVisible);
             at(top, {5})->setModified(kNodeChanged);
         }},
        {"a shape given a larger character answers for its clip", {{55, 55, {}, {17}}},
         [](UncachedHitTest& test, SObject* top) {
             PlaceRecord record = test.placement(1, PlaceRecord::kHasCharacter);
             record.character = test.m_movie->findCharacter(1);
             ASSERT_NE(DisplayList::moveObject(test.host(), at(top, {17}), record), nullptr);
         }},
        {"a clip parked below its siblings for its unload leaves the one it covered", {{7, 7, {2}, {1}}},
         [](UncachedHitTest&, SObject* top) {
             SObject* const clip = at(top, {2});
             Gelmo::WriteBarrier<SObject>* link = &top->firstChild;
             while (link->value() != clip)
                 link = &link->value()->nextSibling;
             *link = clip->nextSibling.value();
             clip->nextSibling = nullptr;
             SObject::reinsertComplemented(top, clip);
         }},
        {"a clip masked away from the point no longer answers", {{3, 3, {1}, {}}, {85, 85, {}, {}}},
         [](UncachedHitTest&, SObject* top) {
             SObject* const clip = at(top, {1});
             SObject* const mask = at(top, {20});
             clip->setMaskLink(mask);
             mask->setMaskLink(clip);
             mask->flags |= kNodeIsMask;
             clip->setModified(kNodeChanged);
         }},
    };
    SObject* const top = build(false);
    for (const Step& step : steps) {
        // A frame takes the changes so far: the answers before the change are kept.
        m_list->prepareSurfaces();
        for (const Probe& probe : step.probes)
            EXPECT_EQ(uncachedAt(probe.x, probe.y), at(top, probe.before)) << step.name << " (before)";
        step.change(*this, top);
        // Not cleared: the one-entry cache holds the last probe's answer from before.
        for (const Probe& probe : step.probes)
            EXPECT_EQ(stageHit(probe.x * kTwips, probe.y * kTwips), at(top, probe.after)) << step.name;
    }
}

// Every path that adds, removes or moves a node marks the change on the lists it leaves
// and joins: the next query sees it at once, although the one-entry cache holds the
// answer from before and the frame has taken every earlier mark.
TEST_F(UncachedHitTest, EveryPathThatAddsRemovesOrMovesANodeShowsAtOnce)
{
    struct Row {
        const char* name;
        int32_t x;
        int32_t y;
        std::vector<int32_t> before;
        // Makes the change; answers what the point finds afterwards.
        std::function<SObject*(UncachedHitTest&, SObject*)> change;
    };
    const std::vector<Row> rows = {
        {"the placement engine places a clip", 65, 65, {},
         [](UncachedHitTest& test, SObject* top) { return test.newClip(top, 30, 60, 60); }},
        {"the placement engine moves a clip", 85, 65, {},
         [](UncachedHitTest& test, SObject* top) {
             PlaceRecord record = test.placement(6, PlaceRecord::kHasMatrix, 80, 60);
             return DisplayList::moveObject(test.host(), top, record);
         }},
        {"the placement engine removes a clip", 25, 25, {12},
         [](UncachedHitTest& test, SObject* top) -> SObject* {
             EXPECT_TRUE(test.m_list->removeObjectAtDepth(test.host(), top, 12, nullptr));
             return nullptr;
         }},
        {"a frame rebuilt without its clips removes them", 2, 2, {1},
         [](UncachedHitTest& test, SObject* top) -> SObject* {
             test.m_list->beginFrameConstruction(top);
             test.m_list->constructFrame();
             return nullptr;
         }},
        {"script adds a child", 65, 65, {},
         [](UncachedHitTest& test, SObject* top) {
             SObject* const clip = test.newClip(nullptr, 30, 60, 60);
             test.m_list->addChild(clip, top, 0, false);
             return clip;
         }},
        {"script brings a child to the top", 7, 7, {2},
         [](UncachedHitTest& test, SObject* top) {
             SObject* const clip = at(top, {1});
             test.m_list->addChild(clip, top, childCount(top) - 1, false);
             return clip;
         }},
        {"script removes a child", 25, 25, {12},
         [](UncachedHitTest& test, SObject* top) -> SObject* {
             test.m_list->removeChild(test.host(), at(top, {12}), false);
             return nullptr;
         }},
        {"script moves a child into another list", 25, 25, {12},
         [](UncachedHitTest& test, SObject* top) -> SObject* {
             DisplayList* const other = test.otherList();
             other->addChild(at(top, {12}), other->root.value(), 0, false);
             return nullptr;
         }},
        {"two depths are swapped", 7, 7, {2},
         [](UncachedHitTest&, SObject* top) {
             SObject* const lower = at(top, {1});
             SObject::swapDepths(top, 1, top, 2);
             return lower;
         }},
        {"a clip's children are destroyed", 7, 7, {2},
         [](UncachedHitTest& test, SObject* top) {
             SObject* const below = at(top, {1});
             at(top, {2})->destroyChildren(test.m_list);
             return below;
         }},
    };
    for (const Row& row : rows) {
        SObject* const top = build(false);
        m_list->prepareSurfaces();
        EXPECT_EQ(uncachedAt(row.x, row.y), at(top, row.before)) << row.name << " (before)";
        SObject* const expected = row.change(*this, top);
        EXPECT_EQ(stageHit(row.x * kTwips, row.y * kTwips), expected) << row.name;
    }
}

TEST_F(UncachedHitTest, AQueryAwayFromEveryDrawingPassesOverItsSubtrees)
{
    build(false);
    EXPECT_EQ(uncachedAt(95, 45), nullptr);
    const int32_t entered = edges.prologues;
    EXPECT_EQ(uncachedAt(95, 45), nullptr);
    // The stage root, the movie's root, and the three clip layers tested as masks with
    // the drawings of the two that are clips (mask mode passes over nothing).
    EXPECT_EQ(edges.prologues - entered, 7);
}

// What answers the getter of a test: the hit area's object.
ScriptObject* g_hitAreaObject = nullptr;

void answerHitArea(Script2Host& player, ScriptObject*, uintptr_t)
{
    player.scriptCalls().nativeCall()->m_result = ScriptAtom::fromWord(uintptr_t(g_hitAreaObject) | ScriptAtom::kObject);
}

// Clip 1 (pixels 0..10) takes an invisible clip 6 (45..55) as its "hitArea" once the
// member is defined after earlier queries.
class ScriptHitAreaTest : public UncachedHitTest {
protected:
    void SetUp() override
    {
        m_top = build(false);
        at(m_top, {6})->flags &= ~uint32_t(kNodeVisible);
        g_hitAreaObject = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                                   ThreadScriptObject(player(), at(m_top, {6})));
        EXPECT_EQ(uncachedAt(50, 5), nullptr) << "no hit area yet";
        EXPECT_EQ(uncachedAt(2, 2), at(m_top, {1}));
    }
    void TearDown() override { g_hitAreaObject = nullptr; }
    ScriptAtom areaWord() const { return ScriptAtom::fromWord(uintptr_t(g_hitAreaObject) | ScriptAtom::kObject); }
    ScriptObject* clipObject() const { return scriptObjectOf(at(m_top, {1})); }
    ScriptObject* function(ScriptNativeFunction body)
    {
        ScriptObject* const object = keep(ScriptObject::create(player(), 0));
        object->ownNativeRecord()->m_function = body;
        return object;
    }

    SObject* m_top = nullptr;
};

TEST_F(ScriptHitAreaTest, APlainMemberCountsInTheNextQuery)
{
    clipObject()->setMember(player().scriptNames().names().m_nameHitArea, areaWord());
    EXPECT_EQ(uncachedAt(50, 5), at(m_top, {1}));
    EXPECT_EQ(uncachedAt(2, 2), nullptr) << "the clip's own drawing no longer counts";
}

TEST_F(ScriptHitAreaTest, AGetterCountsInTheNextQuery)
{
    const ScriptAtom& name = player().scriptNames().names().m_nameHitArea;
    clipObject()->setMember(name, ScriptAtom(), ScriptProperty::kWatched);
    auto* getter = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptWatch();
    getter->m_getter = ScriptAtom::fromWord(uintptr_t(function(answerHitArea)) | ScriptAtom::kObject);
    clipObject()->accessorTable(true)->add(name, uintptr_t(getter), true);
    EXPECT_EQ(uncachedAt(50, 5), at(m_top, {1}));
}

TEST_F(ScriptHitAreaTest, AMemberOnThePrototypeCountsInTheNextQuery)
{
    ScriptObject* const prototype = keep(ScriptObject::create(player(), 0));
    clipObject()->setMember(player().scriptNames().names().m_nameProto, ScriptAtom::fromWord(uintptr_t(prototype) | ScriptAtom::kObject));
    EXPECT_EQ(uncachedAt(50, 5), nullptr);
    prototype->setMember(player().scriptNames().names().m_nameHitArea, areaWord());
    EXPECT_EQ(uncachedAt(50, 5), at(m_top, {1}));
}

// What the moving getter of a test moves (a child of `g_movedParent`), to (80, 60).
SObject* g_movedParent = nullptr;
SObject* g_movedNode = nullptr;

void moveUnderThePoint(Script2Host& player, ScriptObject*, uintptr_t)
{
    PlaceRecord record;
    record.depth = g_movedNode->depth;
    record.flags = PlaceRecord::kHasMatrix;
    record.transform.matrix.tx = 80 * kTwips;
    record.transform.matrix.ty = 60 * kTwips;
    EXPECT_NE(DisplayList::moveObject(&player, g_movedParent, record), nullptr);
    player.scriptCalls().nativeCall()->m_result = ScriptAtom();
}

// A getter the walk runs moves a later button under the point: the rest of the walk
// follows the live tree, not the measure taken before the move.
TEST_F(ScriptHitAreaTest, AChangeMadeDuringTheWalkShowsInTheRestOfIt)
{
    // Without the clip layers the kept list serves the whole walk over the root's children.
    for (int32_t depth : {3, 7, 9})
        EXPECT_TRUE(m_list->removeObjectAtDepth(host(), m_top, depth, nullptr));
    g_movedParent = m_top;
    g_movedNode = at(m_top, {11});
    const ScriptAtom& name = player().scriptNames().names().m_nameHitArea;
    clipObject()->setMember(name, ScriptAtom(), ScriptProperty::kWatched);
    auto* getter = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptWatch();
    getter->m_getter = ScriptAtom::fromWord(uintptr_t(function(moveUnderThePoint)) | ScriptAtom::kObject);
    clipObject()->accessorTable(true)->add(name, uintptr_t(getter), true);
    m_list->prepareSurfaces();
    EXPECT_EQ(uncachedAt(85, 65), at(m_top, {11}));
    g_movedParent = g_movedNode = nullptr;
}

// The hit test reads "hitArea" without "__resolve": a resolver answers nothing here.
TEST_F(ScriptHitAreaTest, AResolverIsNotAskedForTheHitArea)
{
    clipObject()->setMember(player().scriptNames().names().m_nameResolve,
                            ScriptAtom::fromWord(uintptr_t(function(answerHitArea)) | ScriptAtom::kObject));
    clipObject()->setObjectFlags(clipObject()->objectFlags() | ScriptObject::kHasResolve);
    EXPECT_EQ(uncachedAt(50, 5), nullptr);
    EXPECT_EQ(uncachedAt(2, 2), at(m_top, {1}));
}

} // namespace
} // namespace vello
