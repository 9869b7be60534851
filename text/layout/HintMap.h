// The outline builder between the charstring interpreter and a device sink: character
// points go to device space through the hint map, which aligns horizontal stems to the
// pixel grid (y only; x is scaled linearly), and, while stem darkening or synthetic bold
// is active, every segment is offset perpendicular to its direction and the offset
// segments are joined again (the joins snap within 0.1 pixel of the undarkened point and
// fall back to a plain connection past the miter limit).
//
// The hint map's edges are sorted by character position; each keeps its stem's index,
// its character and device positions (16.16) and the scale to the next edge. The first
// map of a glyph, built from all its stems, places every stem for good: later maps
// (after a hintmask) take those positions.
#pragma once

#include "text/layout/Charstring.h"
#include "text/layout/GlyphPath.h"
#include "text/layout/GlyphRenderer.h"

#include <cstdint>

namespace cts {

constexpr uint32_t kMaxHintEdges = 192;

enum HintEdgeFlags : uint32_t {
    kEdgeGhostBottom = 1,
    kEdgeGhostTop = 2,
    kEdgeStemBottom = 4,
    kEdgeStemTop = 8,
    kEdgeLocked = 0x10,
    kEdgeSynthetic = 0x20,
};

// The stem record's flag once an initial map has placed it.
constexpr uint32_t kStemLocked = 1;

struct HintEdge {
    uint32_t flags = 0;
    int32_t stem = -1;
    int32_t character = 0;
    int32_t device = 0;
    // Pixels per 16.16 unit to the next edge, in pixels per font unit.
    double scale = 0;
};

struct HintMap {
    uint32_t valid = 0;
    const GlyphRenderer* renderer = nullptr;
    const HintMap* initial = nullptr;
    uint32_t count = 0;
    uint32_t lastInterval = 0;
    // Pixels per font unit without hints.
    double scale = 1;
    // Twice the vertical darkening offset, raising top edges (16.16 font units).
    int32_t topRaise = 0;
    // The device origin's fraction along v that whole pixels are counted from.
    int32_t originOffset = 0;
    HintEdge edges[kMaxHintEdges];
};

// The edges of one stem: false for a stem with neither. Ghosts (width -21 bottom, -20
// top) have one edge; a negative width otherwise swaps them.
struct StemEdgePair {
    HintEdge bottom;
    HintEdge top;
    bool hasBottom = false;
    bool hasTop = false;
};
StemEdgePair stemEdges(const HintMap* map, const StemRecord* stem, int32_t index);

// Builds `map` from the horizontal stems the mask selects (all for an unset mask). A
// map that is not `initial` builds the initial map first when it is not valid yet.
void buildHintMap(HintMap* map, HintMap* initial, GrowArray* stems, const HintMask* mask, bool isInitial,
                  const GlyphRenderer* renderer, int32_t originOffset);
void insertHintPair(HintMap* map, const StemEdgePair& pair);
void adjustHints(HintMap* map);
// A character y (16.16 units) to device v (16.16 pixels).
int32_t mapThroughHints(HintMap* map, int32_t y);

// The device sink the builder feeds: 16.16 device points.
struct DeviceSink {
    void* context = nullptr;
    void (*moveTo)(void* context, PathPoint p) = nullptr;
    void (*lineTo)(void* context, PathPoint p) = nullptr;
    void (*cubicTo)(void* context, PathPoint c1, PathPoint c2, PathPoint end) = nullptr;
    void (*close)(void* context) = nullptr;
};

// A segment once offset and in device space: its points and its undarkened end.
struct OffsetSegment {
    uint32_t cubic = 0;
    PathPoint start;
    PathPoint c1;
    PathPoint c2;
    PathPoint end;
    PathPoint undarkenedStart;
    PathPoint undarkenedEnd;
};

struct OutlineBuilder : OutlineSink {
    GlyphRenderer* renderer = nullptr;
    DeviceSink device;
    HintData* hints = nullptr;
    HintMap* current = nullptr;
    HintMap* initial = nullptr;
    HintMap* scratch = nullptr;
    bool hinted = false;
    int32_t originOffset = 0;
    // Per-side darkening offsets (16.16 font units) and whether they apply.
    int32_t darkenX = 0;
    int32_t darkenY = 0;
    bool darkening = false;
    bool reverse = false;
    // 16.16 pixels.
    int32_t snapTolerance = 6554;
    int64_t miterLimit = 0;
    // Character space.
    int32_t startX = 0;
    int32_t startY = 0;
    int32_t currentX = 0;
    int32_t currentY = 0;
    bool open = false;
    bool hasPending = false;
    OffsetSegment first;
    OffsetSegment pending;
};

// The builder over the renderer's scaler, its darkening and hinting state, drawing into
// `device`; the maps are the caller's storage (null without hinting).
void builderInit(OutlineBuilder* builder, GlyphRenderer* renderer, HintData* hints, HintMap* current,
                 HintMap* initial, HintMap* scratch, DeviceSink device);
void builderMoveTo(OutlineSink* sink, int32_t x, int32_t y);
void builderLineTo(OutlineSink* sink, int32_t x, int32_t y);
void builderCurveTo(OutlineSink* sink, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
void builderClose(OutlineSink* sink);

// The device point of character point (x, y) under `map` (plain scale for null).
PathPoint transformPoint(const Scaler* scaler, HintMap* map, int32_t x, int32_t y);
// The offset (16.16 font units) of a segment going (dx, dy).
void darkeningOffset(const OutlineBuilder* builder, int64_t dx, int64_t dy, int32_t* ox, int32_t* oy);
// Where the pending segment ends and the next one starts: true with the meeting point,
// false when the two are to be connected by a line.
bool joinOffsetSegments(const OutlineBuilder* builder, const OffsetSegment& previous, const OffsetSegment& next,
                        PathPoint* meeting);
void emitJoin(OutlineBuilder* builder, OffsetSegment next);

} // namespace cts
