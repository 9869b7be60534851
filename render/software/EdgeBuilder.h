// The builder every outline producer feeds: shapes, glyphs, drawing commands and the
// stroker hand it one quadratic or straight segment at a time, and it files the pieces
// as rasteriser edges (`REdge`) that meet the scan-line loop's preconditions: each runs
// downwards, is monotone in y, spans at most 256 grid units vertically (and
// horizontally for SWF 8 and later), and has 16-bit coordinates. Nearly straight curves
// are marked straight so the loop walks them as lines. On the way it can gather the
// bounds that gradient and bitmap fills are fitted to.
//
// The builder knows nothing of who owns the edges: records come from the caller's
// `EdgeAllocator`, and what it reads of the raster they are built for comes as
// `EdgeTargetSettings`.
#pragma once

#include "render/software/Curve.h"
#include "render/software/Geometry.h"
#include "render/software/RRaster.h"

#include <cstdint>

namespace render {

class RColor;

// Where edge records come from and go back to (the player's fixed-size items, a test's
// pool).
class EdgeAllocator {
public:
    virtual ~EdgeAllocator() = default;
    // A zeroed record, or null when none can be had (the segment is then dropped).
    virtual REdge* allocEdge() = 0;
    virtual void freeEdge(REdge* edge) = 0;
};

// What the builder and the stroker read of the raster the edges are built for.
struct EdgeTargetSettings {
    // The anti-alias factor: grid units per pixel (1, 2 or 4).
    int32_t sampleFactor = 1;
    // The target takes segments as they come (kept whole, stroked by the target itself).
    bool passThrough = false;
};

struct EdgeBuilder {
    // Bits of `mode`: what a segment adds besides (or instead of) edges.
    static constexpr uint32_t kBoundsOnly = 0x1;
    // Bounds of gradient and bitmap colours into their second slot.
    static constexpr uint32_t kSecondBounds = 0x2;
    // Bounds of gradient and bitmap colours into their fill slot.
    static constexpr uint32_t kFillBounds = 0x4;
    // Bounds of every colour into its fill slot.
    static constexpr uint32_t kAllFillBounds = 0x8;
    // The modes drawers use: measure only, and edges with the second slot.
    static constexpr uint32_t kMeasureMode = kBoundsOnly | kFillBounds;
    static constexpr uint32_t kMappedMode = kSecondBounds;

    static constexpr int32_t kMaxDepth = 16;

    // Ready for a new outline: `level` the SWF version in force (above 7 the horizontal
    // span limit applies), no bounds, no matrix, no fill, depth 0; edges go to the front
    // of `*edgeList`. `target` may be null (factor 1, no pass-through).
    void init(int32_t swfVersion, EdgeAllocator* edgeAllocator, const EdgeTargetSettings* edgeTarget,
              REdge** edgeListHead);
    // Bounds are taken of the points mapped through `m` (the object's inverse, so that
    // they are in the object's own space).
    void setMatrix(const MATRIX& m);
    void setFill(RColor* fill0, RColor* fill1, uint8_t rule);

    // Adds zero or more edges for one segment, the pieces of long, steep or non-monotone
    // curves one by one.
    void addCurve(const CURVE& curve);

    int32_t sampleFactor() const { return target ? target->sampleFactor : 1; }
    bool passThrough() const { return target && target->passThrough; }

    int32_t level = 0;
    uint32_t mode = 0;
    MATRIX matrix;
    bool hasMatrix = false;
    EdgeAllocator* allocator = nullptr;
    const EdgeTargetSettings* target = nullptr;
    RColor* colour0 = nullptr;
    RColor* colour1 = nullptr;
    // Copied into every edge's `kind`: 0 both colours toggle, 1 colour 0 alone, 2
    // colour 0 by non-zero winding.
    uint8_t fillRule = 0;
    uint32_t edgeWord = 0;
    REdge** edgeList = nullptr;
    int32_t depth = 0;
    // The width a pass-through target strokes with (set by the stroker).
    int32_t widthCopy = 0;

private:
    // The oriented segment (y0 <= y1) and whether it was reversed to get there.
    void addOriented(const CURVE& c, bool reversed);
    // Both pieces through `addCurve` in drawing order, one level deeper.
    void addParts(const CURVE& first, const CURVE& second, bool reversed, bool deeper);
    void gatherBounds(const CURVE& c);
    // False when the record was given back (the segment went another way).
    bool fitSixteenBits(CURVE* c, bool reversed);
    void emit(const CURVE& c, bool reversed);
};

// The straight test of the edge builder: B + C - min(B, C) / 2 <= 1, B and C the
// distances of the control point from the chord's midpoint on each axis.
bool curveNearlyStraight(const CURVE& curve);

// A pool of edge records for callers without an allocator of their own (tests, bench,
// offscreen drawing): records live until the pool goes; `limit` caps how many it gives.
class EdgePool final : public EdgeAllocator {
public:
    explicit EdgePool(size_t limit = SIZE_MAX)
        : m_limit(limit)
    {
    }
    ~EdgePool() override;
    EdgePool(const EdgePool&) = delete;
    EdgePool& operator=(const EdgePool&) = delete;

    REdge* allocEdge() override;
    void freeEdge(REdge* edge) override;
    // Every record back; the lists built from them are gone.
    void clear();
    size_t inUse() const { return m_inUse; }

private:
    struct Block;
    Block* m_blocks = nullptr;
    REdge* m_free = nullptr;
    size_t m_inUse = 0;
    size_t m_limit;
};

} // namespace render
