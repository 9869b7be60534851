// The node hit test and the stage hit test over a generated movie whose shapes take
// hand-built edges from the hit test's edge source.

#include "player/core/tests/TimelineFixture.h"

#include "player/core/ScriptObject.h"
#include "player/display/DisplaySeams.h"
#include "player/display/HitQuery.h"
#include "player/display/LayoutSeams.h"
#include "player/display/SubDisp.h"
#include "player/display/tests/OutlineEdges.h"
#include "render/bitmaps/Surface.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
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
    HandBuiltEdges()
        : m_colour(nullptr, true)
    {
        // box, and the dot: one square each.
        m_outlines[1] = {{rectangle(0, 0, 200, 200), 1}};
        m_outlines[4] = {{rectangle(0, 0, 20, 20), 1}};
        // Two squares overlapping on x 100..200: even-odd leaves a hole there, winding not.
        m_outlines[2] = {{square(0, 0, 200), 0}, {square(100, 0, 200), 0}};
        m_outlines[3] = {{square(0, 0, 200), 2}, {square(100, 0, 200), 2}};
        installHitTestSeams(this);
        installLayoutSeams(this);
    }
    ~HandBuiltEdges() override
    {
        installHitTestSeams(nullptr);
        installLayoutSeams(nullptr);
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
    bool interactionFlags(SObject* node, uint32_t* flags) override
    {
        const auto found = interaction.find(node);
        if (found == interaction.end())
            return HitTestSeams::interactionFlags(node, flags);
        *flags = found->second;
        return true;
    }
    SObject* hitArea(SObject* node) override
    {
        const auto found = hitAreas.find(node);
        return found == hitAreas.end() ? nullptr : found->second;
    }
    bool mapPointToNode(SObject*, const TransformBlock&, const SPOINT&, SPOINT*) override
    {
        ++prologues;
        return true;
    }
    SObject* buttonState(SObject* button, ButtonState state) override
    {
        return state == ButtonState::kHitTest && button == hitStateOf ? hitState : nullptr;
    }

    std::map<SObject*, uint32_t> interaction;
    std::map<SObject*, SObject*> hitAreas;
    SObject* hitStateOf = nullptr;
    SObject* hitState = nullptr;
    int32_t measured = 0;
    int32_t prologues = 0;
    // Unwinds from the test of a node outside the tree (a button record's).
    bool abortOnUnlinkedNode = false;

private:
    render::RColor m_colour;
    std::map<uint16_t, std::vector<Outline>> m_outlines;
    std::deque<std::vector<render::REdge>> m_edges;
};

class HitTestTest : public test::TimelineFixture {
protected:
    // The hit movie's first frame, every clip of a script-2 movie taking presses (so that
    // it acts as a button); device bounds computed and the changes consumed.
    SObject* build(bool script3)
    {
        ScriptPlayer* movie = load(test::readFile(TARMO_HIT_MOVIE));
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
            if (ScriptThread* thread = child->timeline.value(); thread && thread != node->timeline.value()) {
                ScriptObject* object = keep(ScriptObject::create(player(), 0));
                object->setStoredEventFlags(0x400);
                thread->scriptObject = object;
            }
            takePresses(child);
        }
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
    HandBuiltEdges edges;

protected:
    DisplayList* m_list = nullptr;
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
    const auto interaction = [](std::vector<int32_t> path, uint32_t bits) {
        return [path, bits](HitTestTest& test, SObject* top) { test.edges.interaction[at(top, path)] = bits; };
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
         interaction({14}, HitTestSeams::kMouseEnabled)},
        {"script 3: mouseEnabled false still reports children", true, 45, 25, {14, 1},
         interaction({14}, HitTestSeams::kMouseChildren)},
        {"script 3: mouseEnabled false never reports the sprite", true, 65, 25, {},
         interaction({14}, HitTestSeams::kMouseChildren)},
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
        edges.interaction.clear();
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

} // namespace
} // namespace vello
