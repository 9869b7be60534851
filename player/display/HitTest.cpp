// Hit testing: which interactive node lies under a point of the stage. The walk goes
// over the tree in depth order and leaves the topmost target in an out-pointer; only
// buttons, button-like clips, edit-text fields and, in script-3 content, interactive
// objects become targets. Shapes, bitmaps and static text count through the nearest
// interactive ancestor, whose test covers its whole subtree as one area. Without an exact
// hit the nearest target within a radius answers (touch input).
#include "player/display/Scale9Map.h"
#include "player/display/Surface.h"
#include "player/display/EditTextEngine.h"
#include "player/core/SCharacter.h"
#include "player/objects/ScriptObject.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayTimeline.h"
#include "player/core/SParser.h"
#include "player/display/ButtonHitRecords_p.h"
#include "player/display/ButtonRecords.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/HitQuery.h"
#include "player/display/LayoutSeams.h"
#include "player/display/NodeGeometry_p.h"
#include "player/display/NodeStandIns.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"
#include "player/bitmaps/SurfaceFilterList.h"
#include "player/display/TransformBlock.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayObjectLink.h"
#include "render/software/Curve.h"
#include "render/software/RRaster.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace vello {

using detail::forEachHitRecord;
using detail::TemporaryNode;

using detail::concat;
using render::SPOINT;

namespace {

constexpr uint32_t kMouseEnabled = HitTestSeams::kMouseEnabled;
constexpr uint32_t kMouseChildren = HitTestSeams::kMouseChildren;
// Two pixels at scale level 1, in twips: the touch radius of the stage hit test.
constexpr int32_t kTouchRadius = 40;
// Edit-text engine flags: links are live, and (with the first) only links take input.
constexpr uint32_t kTextLinksOnly = 0x400;
constexpr uint32_t kTextLinks = 0x1000;
// Masks of movies before this version are tested as plain shapes.
constexpr int kFirstWindingMaskVersion = 6;

bool isClipWithTimeline(const SObject& node)
{
    return node.timeline.value()
           && (node.characterType == int32_t(CharacterType::Sprite)
               || node.characterType == int32_t(CharacterType::Reserved97));
}

bool isScript3Node(const SObject& node)
{
    return node.character && node.character->movie && node.character->movie->actionScript3;
}

bool interactionFlags(const SObject* node, uint32_t* bits)
{
    return interactionFlagsOf(node, bits);
}

// Whether the node's script object has `mouseChildren` clear.
bool childrenBlocked(SObject* node)
{
    uint32_t bits = 0;
    return node && interactionFlags(node, &bits) && !(bits & kMouseChildren);
}

// Neither the parent nor the stage root keeps its children from pointer input.
bool reachableThroughParents(const SObject& node)
{
    const DisplayList* const list = node.getDisplayList();
    return !childrenBlocked(node.parent.value()) && !childrenBlocked(list ? list->root.value() : nullptr);
}

// The state a node hands its drawing and children: its matrix in front of the parent's,
// the colour transforms combined.
void deriveState(const SObject& node, const TransformBlock& parent, TransformBlock* out)
{
    out->matrix = concat(node.matrix, parent.matrix);
    out->colorTransform = parent.colorTransform;
    combineColorTransform(&out->colorTransform, node.attr().colorTransform);
}

// The matrix and colour transform of a state, without its layer stack.
void copyGeometry(const TransformBlock& from, TransformBlock* out)
{
    out->matrix = from.matrix;
    out->colorTransform = from.colorTransform;
}

// The first sibling after `node` above `clipDepth`, or null.
SObject* firstSiblingAbove(const SObject& node, int32_t clipDepth)
{
    SObject* next = node.nextSibling.value();
    while (next && next->depth <= clipDepth)
        next = next->nextSibling.value();
    return next;
}

// The device point in local space through the inverse of `state`'s matrix; false when
// the matrix has no inverse.
bool toLocal(const TransformBlock& state, const SPOINT& point, MATRIX* inverse, SPOINT* local)
{
    const render::MatrixForm form =
        render::matrixIsFloat(state.matrix) ? render::MatrixForm::kFloat : render::MatrixForm::kFixed;
    if (!render::matrixInvert(state.matrix, inverse, form))
        return false;
    render::matrixTransformPoint(*inverse, point, local);
    return true;
}

render::CURVE curveOf(const render::REdge& edge)
{
    return render::CURVE{{edge.x0, edge.y0}, {edge.x1, edge.y1}, {edge.x2, edge.y2}, edge.isLine};
}

// How often the ray from the point towards +x crosses the edge; 0 when the edge's
// vertical span (top included, bottom not) misses the point.
uint16_t crossingsOf(const render::REdge& edge, const SPOINT& point)
{
    if (point.y < edge.y0 || point.y >= edge.y2)
        return 0;
    return render::curveCrossings(curveOf(edge), point, 0);
}

// The 8-bit counters of the colours an edge walk crossed. A point crosses few colours:
// they sit in a small inline table, the rare rest in a vector.
class ColourCounters {
public:
    uint8_t& at(const render::RColor* colour)
    {
        for (int32_t i = 0; i < m_count; ++i) {
            if (m_inline[i].colour == colour)
                return m_inline[i].count;
        }
        if (m_count < kInline) {
            m_inline[m_count] = {colour, 0};
            return m_inline[m_count++].count;
        }
        for (Entry& entry : m_more) {
            if (entry.colour == colour)
                return entry.count;
        }
        m_more.push_back({colour, 0});
        return m_more.back().count;
    }
    bool anyNonZero() const
    {
        for (int32_t i = 0; i < m_count; ++i) {
            if (m_inline[i].count)
                return true;
        }
        for (const Entry& entry : m_more) {
            if (entry.count)
                return true;
        }
        return false;
    }

private:
    static constexpr int32_t kInline = 16;
    struct Entry {
        const render::RColor* colour;
        uint8_t count;
    };
    std::array<Entry, kInline> m_inline;
    int32_t m_count = 0;
    std::vector<Entry> m_more;
};

// The fill rule over the edges a point's ray crosses: kind 0 flips both colours, kind 1
// its first, kind 2 winds its first by the edge's direction. 1 inside, 0 outside, -1
// when no edge crossed.
int32_t fillAtPoint(const render::REdge* edges, const SPOINT& point)
{
    ColourCounters counters;
    bool crossed = false;
    for (const render::REdge* edge = edges; edge; edge = edge->next) {
        if (!crossingsOf(*edge, point))
            continue;
        crossed = true;
        switch (edge->kind) {
        case 0:
            if (edge->colour0)
                counters.at(edge->colour0) ^= 1;
            if (edge->colour1)
                counters.at(edge->colour1) ^= 1;
            break;
        case 1:
            if (edge->colour0)
                counters.at(edge->colour0) ^= 1;
            break;
        case 2:
            if (edge->colour0)
                counters.at(edge->colour0) += uint8_t(edge->direction);
            break;
        default:
            break;
        }
    }
    if (!crossed)
        return -1;
    return counters.anyNonZero() ? 1 : 0;
}

// A state block for one level of a walk on this thread. A block carries a layer stack far
// larger than the matrix and colour transform a walk writes, so each level's block is made
// once and reused; its layer stack stays empty.
class WalkState {
public:
    WalkState()
        : m_level(depth()++)
    {
        std::vector<std::unique_ptr<TransformBlock>>& blocks = pool();
        if (m_level == blocks.size())
            blocks.push_back(std::make_unique<TransformBlock>());
        m_block = blocks[m_level].get();
    }
    ~WalkState() { --depth(); }
    WalkState(const WalkState&) = delete;
    WalkState& operator=(const WalkState&) = delete;

    TransformBlock& block() const { return *m_block; }

private:
    static size_t& depth()
    {
        thread_local size_t level = 0;
        return level;
    }
    static std::vector<std::unique_ptr<TransformBlock>>& pool()
    {
        thread_local std::vector<std::unique_ptr<TransformBlock>> blocks;
        return blocks;
    }

    size_t m_level;
    TransformBlock* m_block;
};

// Adds the node's mask edges and those of its subtree, through `state` (the node's own),
// to the shared winding counter: edges crossed an odd number of times with a first
// colour and no second one wind by their direction.
void addMaskWinding(SObject& node, const TransformBlock& state, const Scale9Map* scale9, const SPOINT& point,
                    int32_t* winding)
{
    HitTestSeams& seams = node.player()->hitTestSeams().get();
    for (const render::REdge* edge = seams.measureEdges(&node, state, scale9); edge; edge = edge->next) {
        if (edge->colour0 && !edge->colour1 && (crossingsOf(*edge, point) & 1))
            *winding += edge->direction;
    }
    for (SObject* child = node.firstChild.value(); child; child = child->nextSibling.value()) {
        const WalkState childState;
        deriveState(*child, state, &childState.block());
        addMaskWinding(*child, childState.block(), scale9, point, winding);
    }
}

// A childless node whose part in a walk can only be its own drawing: no mask, clip layer,
// text, cache surface or timeline of its own. Its device bounds alone can rule a point out.
bool isPlainLeaf(const SObject& node)
{
    if (node.firstChild.value() || (node.flags & kNodeIsMask) || isClipWithTimeline(node))
        return false;
    const int32_t type = node.characterType;
    if (type == int32_t(CharacterType::EditText) || type == int32_t(CharacterType::TextLine)
        || type == int32_t(CharacterType::Button))
        return false;
    const SObjectAttributes& attributes = node.attr();
    return !attributes.mask.value() && !attributes.clipDepth && !attributes.textEditor.value()
           && !attributes.textSelection && !attributes.cacheSurface;
}

// Whether the shape test of a node with these device bounds can neither hit the point nor
// offer a candidate within `radius` (0 without a search): the tests `hitTestShape` starts with.
bool boundsRuleOut(const SRECT& bounds, const SPOINT& point, const HitQuery* search)
{
    if (render::rectPointIn(bounds, point))
        return false;
    if (!search || render::rectIsEmpty(bounds))
        return true;
    SRECT grown;
    growRectToSize(bounds, search->tolerance, search->tolerance, &grown);
    return !render::rectPointIn(grown, point);
}

// The player's hit-test nesting count, raised for the scope.
class HitTestNesting {
public:
    explicit HitTestNesting(DisplayHost* player)
        : m_player(player)
    {
        if (m_player)
            m_player->adjustHitTestDepth(false);
    }
    ~HitTestNesting()
    {
        if (m_player)
            m_player->adjustHitTestDepth(true);
    }
    HitTestNesting(const HitTestNesting&) = delete;
    HitTestNesting& operator=(const HitTestNesting&) = delete;

private:
    DisplayHost* m_player;
};

// A node's device bounds, put back when the scope ends.
class SavedBounds {
public:
    explicit SavedBounds(SObject& node)
        : m_node(node)
        , m_saved(node.devBounds)
    {
    }
    ~SavedBounds() { m_node.devBounds = m_saved; }
    SavedBounds(const SavedBounds&) = delete;
    SavedBounds& operator=(const SavedBounds&) = delete;

private:
    SObject& m_node;
    SRECT m_saved;
};

// The engine's hit-by-pointer mark, cleared when the scope ends.
class PointerMark {
public:
    explicit PointerMark(EditTextEngine* engine)
        : m_engine(engine)
    {
        m_engine->m_hitByPointer = 1;
    }
    ~PointerMark() { m_engine->m_hitByPointer = 0; }
    PointerMark(const PointerMark&) = delete;
    PointerMark& operator=(const PointerMark&) = delete;

private:
    EditTextEngine* m_engine;
};

// ---- The reach of subtrees, kept between queries.
//
// A query passes over a child whose whole subtree lies away from the point: it could
// neither hit nor offer a candidate there, and nothing of it that scripts can observe
// would run. Each node's record holds the union of its subtree's device bounds, each
// grown to the touch radius as the shape test grows them, measured through the states
// the walk itself derives. The records stay valid until the display list marks a change
// (every change to a node's matrix, character, children, mask or clip settings passes
// through `markChanged`); a node reached through another state than the one it was
// measured in (a hit area, a button's hit state) is measured again.

// Kinds of node a reach records. An open node is one whose hits its device bounds do not
// hold: text (tested against its own bounds), a script-3 button (its hit state lies
// elsewhere), masks and clip layers (decided by winding alone), and a node drawn through a
// cache surface or 3-D layer (the point is carried into its plane). A walk enters every
// subtree with an open node.
constexpr uint32_t kReachOpen = 1;
// A clip with a timeline: through a hit area it may answer anywhere. Entered while any
// hit area may exist.
constexpr uint32_t kReachClips = 2;

// Generations and measurements take their numbers from one counter, so that no record
// of another list or an earlier measurement can pass for a current one.
std::atomic<uint64_t> g_hitStamps{0};

uint64_t nextHitStamp()
{
    return g_hitStamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool sameMatrix(const MATRIX& a, const MATRIX& b)
{
    return a._fixed.a == b._fixed.a && a._fixed.b == b._fixed.b && a._fixed.c == b._fixed.c
           && a._fixed.d == b._fixed.d && a.tx == b.tx && a.ty == b.ty && a.flags == b.flags;
}

// Adds device bounds grown to the radius (as the shape test grows them) to an area.
void growInto(const SRECT& bounds, int32_t radius, SRECT* area)
{
    if (render::rectIsEmpty(bounds))
        return;
    SRECT grown;
    growRectToSize(bounds, radius, radius, &grown);
    render::rectUnion(*area, grown, area);
}

uint32_t ownKinds(const SObject& node)
{
    const int32_t type = node.characterType;
    const SObjectAttributes& attributes = node.attr();
    const bool open = type == int32_t(CharacterType::EditText) || type == int32_t(CharacterType::TextLine)
                      || (type == int32_t(CharacterType::Button) && isScript3Node(node)) || (node.flags & kNodeIsMask)
                      || attributes.clipDepth || attributes.textEditor.value() || attributes.textSelection
                      || attributes.cacheSurface || attributes.matrix3D.value();
    return (open ? kReachOpen : 0) | (isClipWithTimeline(node) ? kReachClips : 0);
}

// A script-2 button's hit records through its device matrix `state`, as its test builds
// them; open when a record's character is missing or is text.
uint32_t addButtonRecords(SObject& button, const MATRIX& state, int32_t radius, SRECT* area)
{
    uint32_t kinds = 0;
    forEachHitRecord(button, [&](SCharacter* record, int32_t depth, const MATRIX& matrix) {
        if (!record || record->type == CharacterType::EditText || record->type == CharacterType::TextLine) {
            kinds = kReachOpen;
            return false;
        }
        TemporaryNode node(button, record, depth, matrix);
        SRECT bounds;
        node->calcCharacterBounds(concat(matrix, state), &bounds);
        growInto(bounds, radius, area);
        return true;
    });
    return kinds;
}

struct Measurement {
    uint64_t generation;
    uint64_t id;
    int32_t radius;
};

// Measures the node, whose device matrix is `state`, and its subtree.
void measureReach(SObject& node, const MATRIX& state, const Measurement& measurement, uint64_t parentMeasure)
{
    HitReach& reach = node.hitReach;
    reach.generation = measurement.generation;
    reach.measure = measurement.id;
    reach.parentMeasure = parentMeasure;
    reach.state = state;
    reach.radius = measurement.radius;
    render::rectSetEmpty(&reach.area);
    reach.kinds = ownKinds(node);
    reach.clipLayers = false;
    if (!(reach.kinds & kReachOpen)) {
        SRECT own;
        node.calcCharacterBounds(state, &own);
        growInto(own, measurement.radius, &reach.area);
        if (node.characterType == int32_t(CharacterType::Button))
            reach.kinds |= addButtonRecords(node, state, measurement.radius, &reach.area);
    }
    std::vector<ChildReach>& children = reach.children;
    children.clear();
    for (SObject* child = node.firstChild.value(); child; child = child->nextSibling.value()) {
        measureReach(*child, concat(child->matrix, state), measurement, measurement.id);
        const HitReach& measured = child->hitReach;
        reach.kinds |= measured.kinds;
        reach.clipLayers |= child->attr().clipDepth != 0;
        if (!render::rectIsEmpty(measured.area))
            render::rectUnion(reach.area, measured.area, &reach.area);
        ChildReach entry;
        entry.area = measured.area;
        entry.kinds = measured.kinds;
        entry.node = child;
        children.push_back(entry);
    }
    // Last to first: what each child and the siblings after it reach.
    const ChildReach* after = nullptr;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        ChildReach& rest = *it;
        rest.restKinds = rest.kinds;
        rest.restArea = rest.area;
        if (after) {
            rest.restKinds |= after->restKinds;
            if (!render::rectIsEmpty(after->restArea))
                render::rectUnion(rest.restArea, after->restArea, &rest.restArea);
        }
        after = &rest;
    }
}

// What lets a walk over a node's children pass over some of them.
struct Passing {
    // The measurement the children were measured in; 0: every child is entered.
    uint64_t measure = 0;
    // The kinds whose subtrees are entered whatever their reach.
    uint32_t enter = kReachOpen;
    // The list and its generation at the measurement: a change mark since (a script
    // run by a test may make one) leaves the kept children for the live links.
    const DisplayList* list = nullptr;
    uint64_t generation = 0;

    bool current() const { return list && list->hitGeneration == generation; }
};

// The passing rules of a walk over the children of `node` (device matrix `state`) with
// this touch radius; the node's subtree is measured again when its record is stale.
// `readsHitAreas`: the walk finds targets, and a clip's target test reads its hit area.
Passing passingFor(SObject& node, const MATRIX& state, int32_t radius, bool maskMode, bool readsHitAreas)
{
    Passing passing;
    DisplayList* const list = maskMode ? nullptr : node.getDisplayList();
    if (!list)
        return passing;
    if (!list->hitGeneration)
        list->hitGeneration = nextHitStamp();
    const HitReach& reach = node.hitReach;
    if (reach.generation != list->hitGeneration || reach.radius < radius || !sameMatrix(reach.state, state))
        measureReach(node, state, {list->hitGeneration, nextHitStamp(), radius}, 0);
    passing.measure = reach.measure;
    passing.list = list;
    passing.generation = list->hitGeneration;
    if (readsHitAreas) {
        DisplayHost* const owner = node.player();
        if (owner && (owner->hitAreaNamed() || owner->hitTestSeams()->mayHaveHitAreas()))
            passing.enter |= kReachClips;
    }
    return passing;
}

bool outside(const SRECT& area, const SPOINT& point)
{
    return render::rectIsEmpty(area) || point.x < area.xmin || point.x > area.xmax || point.y < area.ymin
           || point.y > area.ymax;
}

// The child was measured with the node, has no kind the walk must enter, and the point
// lies outside its reach.
bool passesOver(const SObject& child, const Passing& passing, const SPOINT& point)
{
    const HitReach& reach = child.hitReach;
    return passing.measure && passing.current() && reach.parentMeasure == passing.measure
           && !(reach.kinds & passing.enter) && outside(reach.area, point);
}

// One call of the node test: the arguments every step passes on.
struct HitWalk {
    SObject** hit;
    const SPOINT& point;
    const SPOINT& stagePoint;
    HitQuery* search;
    bool maskMode;
    bool clipTargets;
};

// The two passes over a node's children. First every child is tried in depth order,
// except that a clip layer decides where the walk goes on: at the first clipped sibling
// when the point lies inside it, past the siblings it clips when not. Then each clip
// layer is tried itself as a mask (a button-like clip may serve as one), skipping the
// siblings it clips.
//
// While the measurement stands, the first pass reads the children's reach from the
// node's own list and visits only the children it must enter; a clip layer, or a change
// mark made by a child's test, hands the rest of the pass to the live links.
template <class TestChild>
SObject* walkMeasuredChildren(SObject& node, const Passing& passing, const SPOINT& point, TestChild& testChild)
{
    for (const ChildReach& entry : node.hitReach.children) {
        if (!(entry.kinds & passing.enter) && outside(entry.area, point)) {
            if (!(entry.restKinds & passing.enter) && outside(entry.restArea, point))
                return nullptr;
            continue;
        }
        SObject* const child = entry.node;
        if (child->attr().clipDepth)
            return child;
        testChild(child, false);
        if (!passing.current())
            return child->nextSibling.value();
    }
    return nullptr;
}

template <class TestChild>
void walkChildren(SObject& node, const TransformBlock& state, const Scale9Map* scale9, const SPOINT& point,
                  const Passing& passing, TestChild testChild)
{
    SObject* child = passing.measure ? walkMeasuredChildren(node, passing, point, testChild) : node.firstChild.value();
    while (child) {
        // A clip layer is open: a child passed over is none.
        if (passesOver(*child, passing, point)) {
            child = child->nextSibling.value();
            continue;
        }
        if (!child->attr().clipDepth) {
            testChild(child, false);
            child = child->nextSibling.value();
            continue;
        }
        const WalkState maskState;
        copyGeometry(state, &maskState.block());
        child = child->hitTestMask(&maskState.block(), scale9, point, false, nullptr);
    }
    if (passing.measure && !node.hitReach.clipLayers)
        return;
    child = node.firstChild.value();
    while (child) {
        const int32_t clipDepth = child->attr().clipDepth;
        if (!clipDepth) {
            child = child->nextSibling.value();
            continue;
        }
        testChild(child, true);
        child = firstSiblingAbove(*child, clipDepth);
    }
}

void searchChildren(SObject& node, const HitWalk& walk, const TransformBlock& state, const Scale9Map* scale9)
{
    const Passing passing =
        passingFor(node, state.matrix, walk.search ? walk.search->tolerance : 0, walk.maskMode, true);
    walkChildren(node, state, scale9, walk.point, passing, [&](SObject* child, bool clipLayer) {
        child->hitTest(walk.hit, state, scale9, walk.point, walk.stagePoint, walk.search, walk.maskMode || clipLayer,
                       walk.clipTargets);
    });
}

// What a node's test works with: its state, scale-9 record, point and mask mode.
struct Prologue {
    explicit Prologue(TransformBlock& block)
        : state(block)
    {
    }
    TransformBlock& state;
    const Scale9Map* scale9 = nullptr;
    // Where the node's own scale-9 record is built.
    Scale9Map ownScale9;
    SPOINT point;
    bool maskMode = false;
};

bool passesMask(SObject& node, const SPOINT& point, bool* maskMode)
{
    SObject* const partner = node.attr().mask.value();
    if (!partner)
        return true;
    if (node.flags & kNodeIsMask) {
        *maskMode = true;
        return true;
    }
    ScopedTransformBlock maskState;
    partner->surfaceMatrix(partner, &maskState.block(), false, false, false);
    return partner->hitTestMask(&maskState.block(), nullptr, point, true, nullptr) != nullptr;
}

// A node drawn from its bitmap had its drawing, and its children theirs, built in the
// cache's space when the cache was rendered: the point and the state go there too, as
// the rendering placed them. False, leaving both, for a node drawn without a bitmap.
bool intoCacheSpace(SObject& node, Prologue* out)
{
    using coreplayer::Surface;
    const Surface* const cache = node.wantsCacheSurface() && node.attr().clipDepth == 0
        ? node.attr().cacheSurface.get()
        : nullptr;
    if (!cache || !cache->active || !(cache->settings.flags & Surface::kKeepsBitmap) || cache->transform3D)
        return false;
    // On the GPU a node the frame cannot draw from its cache draws straight.
    if (const render::IGPURenderInterface* const gpu = node.renderInterface()) {
        const Surface* const target = node.drawSurface();
        if (!node.drawsCachedOnGpu(*gpu, target ? target->canvas : nullptr))
            return false;
    }
    if (node.cacheMatrixIfCached()) {
        // Rendered through a matrix of its own, drawn out through the correction.
        MATRIX back;
        if (!render::matrixInvert(cache->correctionMatrix, &back, render::MatrixForm::kFloat))
            return false;
        SPOINT inCache;
        render::matrixTransformPoint(back, out->point, &inCache);
        out->point = inCache;
        out->state.matrix = cache->renderMatrix;
        return true;
    }
    out->point.x -= cache->cacheOriginX;
    out->point.y -= cache->cacheOriginY;
    out->state.matrix.tx += cache->cacheOffsetMatrix.tx;
    out->state.matrix.ty += cache->cacheOffsetMatrix.ty;
    return true;
}

// The steps a node test and a subtree test share before the node's own test: false when
// the node's mask excludes the point or the point cannot be carried into its plane.
bool runPrologue(SObject& node, const TransformBlock& parentState, const Scale9Map* scale9, const SPOINT& point,
                 const SPOINT& stagePoint, bool maskMode, Prologue* out)
{
    out->maskMode = maskMode;
    if (!passesMask(node, point, &out->maskMode))
        return false;
    deriveState(node, parentState, &out->state);
    HitTestSeams& seams = node.player()->hitTestSeams().get();
    out->scale9 = node.scale9For(parentState, &out->ownScale9, scale9);
    out->point = point;
    // A plane in 3-D is hit where it shows: the stage point goes onto the plane.
    const bool plane = node.has3DMatrix();
    if (plane && !node.map3DHitPoint(stagePoint, &out->state.matrix, &out->point))
        return false;
    if (!seams.mapPointToNode(&node, out->state, stagePoint, &out->point))
        return false;
    const bool cached = !plane && intoCacheSpace(node, out);
    // In a cache, the grid lays the content out as the cache's rendering did.
    if ((plane || cached) && out->scale9 == &out->ownScale9) {
        ScopedTransformBlock gridState;
        if (!cacheScale9For(&node, out->state, &out->ownScale9, &gridState.block()))
            out->scale9 = nullptr;
    }
    return true;
}

// One node's test under way: the player's nesting count raised, a state block for its
// level, and the prologue run; `passed()` is false when the node's mask excludes the
// point or the point cannot be carried into its plane.
class NodeEntry {
public:
    NodeEntry(SObject& node, const TransformBlock& parentState, const Scale9Map* scale9, const SPOINT& point,
              const SPOINT& stagePoint, bool maskMode)
        : m_nesting(node.player())
        , m_own(m_level.block())
        , m_passed(runPrologue(node, parentState, scale9, point, stagePoint, maskMode, &m_own))
    {
    }
    NodeEntry(const NodeEntry&) = delete;
    NodeEntry& operator=(const NodeEntry&) = delete;

    bool passed() const { return m_passed; }
    const Prologue& own() const { return m_own; }

private:
    HitTestNesting m_nesting;
    WalkState m_level;
    Prologue m_own;
    bool m_passed;
};

// The subtree test after its prologue: the node's own drawing with its device bounds
// recomputed for the call, then the children's passes.
void treeBody(SObject& node, SObject** result, const Prologue& p, const SPOINT& stagePoint, HitQuery* search,
              bool ignoreVisibility, HitCollector* collector)
{
    bool hit;
    NearestPoint candidate(p.point, search ? search->tolerance : 0);
    {
        SavedBounds saved(node);
        node.calcCharacterBounds(p.state.matrix, &node.devBounds);
        hit = node.hitTestShape(p.state, p.scale9, p.point, search ? &candidate : nullptr, p.maskMode);
    }
    if (hit) {
        *result = &node;
        if (collector) {
            if (ScriptObject* object = node.getScriptObject())
                collector->add(object);
        }
    } else if (search && candidate.found()) {
        search->offer(&node, candidate);
    }
    const Passing passing = passingFor(node, p.state.matrix, search ? search->tolerance : 0, p.maskMode, false);
    walkChildren(node, p.state, p.scale9, p.point, passing, [&](SObject* child, bool clipLayer) {
        child->hitTestTree(result, p.state, p.scale9, p.point, stagePoint, search, ignoreVisibility,
                           p.maskMode || clipLayer, collector);
    });
}

// Tests `area` (the target itself, whose prologue ran, or its hit area) as one area for
// `target`: a hit makes it the target, a miss may make it the nearest candidate. True on
// a hit.
bool testAsOneArea(SObject& target, const HitWalk& walk, const Prologue& own, SObject* area)
{
    HitQuery inner;
    if (walk.search)
        inner.initFrom(*walk.search);
    HitQuery* const innerSearch = walk.search ? &inner : nullptr;
    SObject* found = nullptr;
    if (area == &target) {
        treeBody(target, &found, own, walk.stagePoint, innerSearch, false, nullptr);
    } else {
        // The hit area's transform comes from the stage, whatever its place in the tree;
        // one outside every display list has none.
        if (!area->getDisplayList())
            return false;
        ScopedTransformBlock areaState;
        area->surfaceMatrix(area, &areaState.block(), false, false, false);
        area->hitTestTree(&found, areaState.block(), nullptr, walk.point, walk.stagePoint, innerSearch, true,
                          own.maskMode);
    }
    if (found)
        *walk.hit = &target;
    else if (walk.search)
        walk.search->adopt(&target, inner);
    return found != nullptr;
}

// The node of a script-2 clip's "hitArea" member (read under its movie's rules), or null.
SObject* script2HitArea(SObject& clip)
{
    DisplayHost* const owner = clip.player();
    DisplayTimeline* const thread = clip.timeline.value();
    auto* const object = thread ? static_cast<ScriptObject*>(thread->scriptObject) : nullptr;
    // Until something is named "hitArea" the read can only answer undefined.
    if (!owner || !object || !owner->hitAreaNamed())
        return nullptr;
    ScriptPlayer* const active = owner->security().m_activeScriptPlayer;
    if (thread->player)
        owner->security().m_activeScriptPlayer = thread->player;
    ScriptAtom value;
    SObject* area = nullptr;
    if (owner->getHitAreaMember(object, value) && !value.isUndefined())
        area = value.toSObject();
    value.release();
    owner->security().m_activeScriptPlayer = active;
    return area;
}

// A link of the edit text's engine under the stage point.
bool linkUnder(SObject& node, const SPOINT& point)
{
    EditTextEngine* const engine = node.attr().textEditor.value();
    return engine && engine->isLinkAtPoint(point.x, point.y);
}

// Edit text may be the target before the dispatch; true when the node's test ends.
bool hitEditText(SObject& node, const HitWalk& walk, const Prologue& own, bool script3)
{
    const EditTextEngine* const field = node.attr().textEditor.value();
    const uint32_t engineFlags = field ? field->m_editFlags : 0;
    if (script3) {
        uint32_t bits = 0;
        if (interactionFlags(&node, &bits) && !(bits & kMouseEnabled))
            return true;
        if (!reachableThroughParents(node) || node.parentIsButton())
            return true;
        if ((engineFlags & (kTextLinksOnly | kTextLinks)) == (kTextLinksOnly | kTextLinks)) {
            if (linkUnder(node, own.point))
                *walk.hit = &node;
            return true;
        }
    } else if (engineFlags & kTextLinks) {
        if (!linkUnder(node, own.point))
            return false;
        *walk.hit = &node;
        return true;
    }
    MATRIX inverse;
    SPOINT local;
    if (!toLocal(own.state, own.point, &inverse, &local))
        return false;
    SRECT bounds;
    render::rectSetEmpty(&bounds);
    node.updateBounds(SObject::kStrokeBounds, &bounds);
    if (!render::rectPointIn(bounds, local))
        return false;
    *walk.hit = &node;
    EditTextEngine* const engine = node.attr().textEditor.value();
    if (!engine || !engine->editTextListHead())
        return true;
    {
        PointerMark mark(engine);
        searchChildren(node, walk, own.state, own.scale9);
    }
    SObject* const target = *walk.hit;
    const bool buttonTarget =
        target && (target->characterType == int32_t(CharacterType::Button) || target->actsAsButton());
    if (!buttonTarget && linkUnder(node, own.point))
        *walk.hit = &node;
    return true;
}

// A text-engine line is one target over its subtree; its children are searched after.
void hitTextLine(SObject& node, const HitWalk& walk, const Prologue& own)
{
    testAsOneArea(node, walk, own, &node);
    searchChildren(node, walk, own.state, own.scale9);
}

// A script-3 button answers through its hit-test state, visible or not.
void hitScript3Button(SObject& button, const HitWalk& walk, const Prologue& own)
{
    uint32_t bits = 0;
    if (interactionFlags(&button, &bits) && !(bits & kMouseEnabled))
        return;
    if (!reachableThroughParents(button))
        return;
    SObject* const state = button.player()->layoutSeams()->buttonState(&button, ButtonState::kHitTest);
    if (!state)
        return;
    // The state's drawing is measured through the button: what it cached for its own
    // place is dropped (its bounds come back after the test).
    state->invalidateTree();
    HitQuery inner;
    if (walk.search)
        inner.initFrom(*walk.search);
    SObject* found = nullptr;
    state->hitTestTree(&found, own.state, own.scale9, own.point, walk.stagePoint, walk.search ? &inner : nullptr, true,
                       own.maskMode);
    if (found)
        *walk.hit = &button;
    else if (walk.search)
        walk.search->adopt(&button, inner);
}

// A script-2 button answers through the hit-test records of its definition: each is
// tested as a temporary node.
void hitScript2Button(SObject& button, const HitWalk& walk, const Prologue& own)
{
    forEachHitRecord(button, [&](SCharacter* record, int32_t depth, const MATRIX& matrix) {
        if (!record)
            return true;
        TemporaryNode node(button, record, depth, matrix);
        const WalkState level;
        TransformBlock& state = level.block();
        state.matrix = concat(matrix, own.state.matrix);
        state.colorTransform = own.state.colorTransform;
        node->calcCharacterBounds(state.matrix, &node->devBounds);
        NearestPoint candidate(own.point, walk.search ? walk.search->tolerance : 0);
        if (node->hitTestShape(state, own.scale9, own.point, walk.search ? &candidate : nullptr, false)) {
            *walk.hit = &button;
            return false;
        }
        if (walk.search && candidate.found())
            walk.search->offer(&button, candidate);
        return true;
    });
    searchChildren(button, walk, own.state, own.scale9);
}

// A clip with a script object, or in a script-3 movie: a child target wins; otherwise
// the clip itself (or its hit area) is one target, unless its settings keep it out.
void hitScriptClip(SObject& clip, const HitWalk& walk, const Prologue& own)
{
    if (!reachableThroughParents(clip) || clip.parentIsButton())
        return;
    HitTestSeams& seams = clip.player()->hitTestSeams().get();
    uint32_t bits = kMouseEnabled | kMouseChildren;
    const bool hasObject = interactionFlags(&clip, &bits);
    HitQuery local;
    if (walk.search)
        local.initFrom(*walk.search);
    if (bits & kMouseChildren) {
        SObject* childHit = nullptr;
        const HitWalk inner{&childHit, walk.point, walk.stagePoint, walk.search ? &local : nullptr, walk.maskMode,
                            walk.clipTargets};
        searchChildren(clip, inner, own.state, own.scale9);
        if (childHit) {
            *walk.hit = childHit;
            return;
        }
    }
    const bool selfExcluded =
        hasObject && (!(bits & kMouseEnabled) || clip.characterType == int32_t(CharacterType::Reserved97));
    if (selfExcluded) {
        if (walk.search && local.nearest)
            walk.search->adopt(local.nearest, local);
        return;
    }
    SObject* const area = seams.hitArea(&clip);
    testAsOneArea(clip, walk, own, area ? area : &clip);
}

// Movie-clip target mode: a clip found below stays the target unless it is itself a
// clip, which the outer clip then covers.
void hitClipTargets(SObject& clip, const HitWalk& walk, const Prologue& own)
{
    SObject* found = nullptr;
    const HitWalk inner{&found, walk.point, walk.stagePoint, walk.search, walk.maskMode, true};
    searchChildren(clip, inner, own.state, own.scale9);
    if (found && !isClipWithTimeline(*found)) {
        *walk.hit = found;
        return;
    }
    if (!testAsOneArea(clip, walk, own, &clip) && found)
        *walk.hit = found;
}

// A script-2 button-like clip is one target, through its "hitArea" clip when it has one.
void hitButtonLikeClip(SObject& clip, const HitWalk& walk, const Prologue& own)
{
    SObject* const area = script2HitArea(clip);
    testAsOneArea(clip, walk, own, area ? area : &clip);
}

} // namespace

// ---- The seams' neutral answers.

const render::REdge* HitTestSeams::measureEdges(SObject* node, const TransformBlock& state, const Scale9Map* scale9)
{
    node->buildEdges(state, scale9, true, false);
    return node->edges;
}

SObject* HitTestSeams::hitArea(SObject* node)
{
    return hitAreaNodeOf(node);
}

bool HitTestSeams::mayHaveHitAreas()
{
    return anyHitAreaSet();
}

bool HitTestSeams::mapPointToNode(SObject* node, const TransformBlock& state, const SPOINT&, SPOINT* point)
{
    // A node's scroll rectangle clips what its children show, and so where they are hit.
    coreplayer::Surface* const cache = node->wantsCacheSurface() ? node->attr().cacheSurface.get() : nullptr;
    return !cache || node->hitTestThroughSurface(cache, state.matrix, *point, true);
}

// ---- The stage entry.

SObject* DisplayList::hitTest(const SPOINT& point, bool flag)
{
    if (!stageSurface)
        return nullptr;
    const int32_t level = stageSurface->scaleLevel;
    const SPOINT p{render::wrapTo32(int64_t(point.x) * level), render::wrapTo32(int64_t(point.y) * level)};
    if (!render::rectPointIn(stageSurface->bounds, p))
        return nullptr;
    if (hitCacheValid && hitCacheFlag == uint8_t(flag) && hitCacheX == p.x && hitCacheY == p.y)
        return static_cast<SObject*>(hitCacheResult);
    hitCacheFlag = uint8_t(flag);
    hitCacheX = p.x;
    hitCacheY = p.y;
    hitCacheResult = nullptr;
    // An answer found while changes are pending is not kept.
    hitCacheValid = displayChanged ? 0 : 1;
    HitQuery query;
    query.init(p, kTouchRadius * level, kTouchRadius * level, stageSurface->bounds);
    SObject* found = nullptr;
    if (SObject* top = root.value())
        top->hitTest(&found, baseTransform, nullptr, p, p, &query, false, flag);
    if (!found)
        found = query.nearest;
    hitCacheResult = found;
    return found;
}

SObject* DisplayList::objectUnderPoint(const SPOINT& point)
{
    SObject* const top = root.value();
    if (!top)
        return nullptr;
    const int32_t level = stageSurface ? stageSurface->scaleLevel : 1;
    const SPOINT p{render::wrapTo32(int64_t(point.x) * level), render::wrapTo32(int64_t(point.y) * level)};
    SObject* found = nullptr;
    top->hitTestTree(&found, baseTransform, nullptr, p, p, nullptr, false, false);
    return found;
}

// ---- The node tests.

void SObject::hitTest(SObject** hit, const TransformBlock& parentState, const Scale9Map* scale9, const SPOINT& point,
                      const SPOINT& stagePoint, HitQuery* search, bool maskMode, bool clipTargets)
{
    if (!(flags & kNodeVisible))
        return;
    // A plain leaf is no target and has no children to search.
    if (isPlainLeaf(*this))
        return;
    const NodeEntry entry(*this, parentState, scale9, point, stagePoint, maskMode);
    if (!entry.passed())
        return;
    const Prologue& own = entry.own();
    const HitWalk walk{hit, own.point, stagePoint, search, own.maskMode, clipTargets};
    const bool script3 = isScript3Node(*this);
    if (characterType == int32_t(CharacterType::EditText) && hitEditText(*this, walk, own, script3))
        return;
    const bool button = characterType == int32_t(CharacterType::Button);
    if (getScriptObject() || script3) {
        if (isClipWithTimeline(*this))
            hitScriptClip(*this, walk, own);
        else if (characterType == int32_t(CharacterType::TextLine))
            hitTextLine(*this, walk, own);
        else if (button && script3)
            hitScript3Button(*this, walk, own);
        else if (button)
            hitScript2Button(*this, walk, own);
        else
            searchChildren(*this, walk, own.state, own.scale9);
    } else if (clipTargets && isClipWithTimeline(*this)) {
        hitClipTargets(*this, walk, own);
    } else if (actsAsButton()) {
        hitButtonLikeClip(*this, walk, own);
    } else if (button) {
        hitScript2Button(*this, walk, own);
    } else {
        searchChildren(*this, walk, own.state, own.scale9);
    }
}

void SObject::hitTestTree(SObject** result, const TransformBlock& parentState, const Scale9Map* scale9,
                          const SPOINT& point, const SPOINT& stagePoint, HitQuery* search, bool ignoreVisibility,
                          bool maskMode, HitCollector* collector)
{
    if (!ignoreVisibility && !(flags & kNodeVisible))
        return;
    // A plain leaf the point cannot reach is passed over before its state is built: its
    // device bounds are those its shape test would compute.
    if (!maskMode && isPlainLeaf(*this)) {
        SRECT bounds;
        calcCharacterBounds(concat(matrix, parentState.matrix), &bounds);
        if (boundsRuleOut(bounds, point, search))
            return;
    }
    const NodeEntry entry(*this, parentState, scale9, point, stagePoint, maskMode);
    if (entry.passed())
        treeBody(*this, result, entry.own(), stagePoint, search, ignoreVisibility, collector);
}

bool SObject::hitTestShape(const TransformBlock& state, const Scale9Map* scale9, const SPOINT& point,
                           NearestPoint* candidate, bool maskMode)
{
    // Text: the engine's bounds (a line's own), with a near point of them as candidate.
    const bool editText = characterType == int32_t(CharacterType::EditText);
    if (editText || characterType == int32_t(CharacterType::TextLine)) {
        MATRIX inverse;
        SPOINT local;
        if (!toLocal(state, point, &inverse, &local))
            return false;
        SRECT bounds;
        render::rectSetEmpty(&bounds);
        if (!editText)
            getTextLineBounds(&bounds);
        else if (EditTextEngine* engine = attr().textEditor.value())
            bounds = engine->m_bounds;
        if (render::rectPointIn(bounds, local))
            return true;
        if (candidate && !render::rectIsEmpty(bounds)
            && pointInMinSizeRect(inverse, candidate->radius, local, bounds)) {
            SPOINT nearest;
            clampPointToRect(bounds, local, &nearest);
            SPOINT device;
            render::matrixTransformPoint(state.matrix, nearest, &device);
            candidate->offer(device);
        }
        return false;
    }
    if (maskMode) {
        if (!actsAsButton())
            return false;
        int32_t winding = 0;
        addMaskWinding(*this, state, scale9, point, &winding);
        return winding != 0;
    }
    if (render::rectPointIn(devBounds, point)) {
        const render::REdge* const edges = player()->hitTestSeams()->measureEdges(this, state, scale9);
        const int32_t fill = fillAtPoint(edges, point);
        if (fill >= 0)
            return fill != 0;
        SPOINT nearest;
        if (candidate && nearestEndpoint(edges, point, &nearest))
            candidate->offer(nearest);
        return false;
    }
    if (!candidate || render::rectIsEmpty(devBounds))
        return false;
    SRECT grown;
    growRectToSize(devBounds, candidate->radius, candidate->radius, &grown);
    SPOINT nearest;
    if (render::rectPointIn(grown, point)
        && nearestEndpoint(player()->hitTestSeams()->measureEdges(this, state, scale9), point, &nearest))
        candidate->offer(nearest);
    return false;
}

SObject* SObject::hitTestMask(TransformBlock* state, const Scale9Map* scale9, const SPOINT& point, bool maskMode,
                              int32_t* winding)
{
    state->matrix = concat(matrix, state->matrix);
    combineColorTransform(&state->colorTransform, attr().colorTransform);
    if (winding) {
        addMaskWinding(*this, *state, scale9, point, winding);
        return nullptr;
    }
    int32_t counter = 0;
    if (timeline.value() && swfVersion() < kFirstWindingMaskVersion)
        counter = hitTestShape(*state, scale9, point, nullptr, false) ? 1 : 0;
    else
        addMaskWinding(*this, *state, scale9, point, &counter);
    if (maskMode)
        return counter ? this : nullptr;
    return counter ? nextSibling.value() : firstSiblingAbove(*this, attr().clipDepth);
}

} // namespace vello
