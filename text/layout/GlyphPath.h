// Device-space glyph outlines as stored paths, and the curve helpers that the path
// builder and the scan converter share: raising quadratics to cubics, approximating
// cubics by quadratics, and flattening cubics into lines. Every coordinate is 16.16
// fixed point in device pixels.
//
// A stored path is a list of 32-bit words: a kind word followed by its points, each two
// words (x, y). A segment starts where the element before it ended.
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/Errors.h"
#include "text/layout/GrowArray.h"

#include <cstdint>

namespace cts {

enum PathElementKind : int32_t {
    kPathMove = 1,
    kPathLine = 2,
    kPathQuadratic = 3,
    kPathCubic = 4,
};

// What a path request asks its elements to be: 0 as they come (quadratics and cubics),
// 1 quadratics (cubics approximated), 2 cubics (quadratics raised), 3 lines only.
enum OutlineKind : uint32_t {
    kOutlineAsGiven = 0,
    kOutlineQuadratics = 1,
    kOutlineCubics = 2,
    kOutlineLines = 3,
};

struct PathPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// The extremes of an outline and, in orientation mode, the turn at each of the four
// (leftmost, lowest, rightmost, highest): the sum of the four signs is the outline's
// orientation (+1 counter-clockwise in y-up space).
struct ExtremesTracker {
    int32_t xMin = 0;
    int32_t yMin = 0;
    int32_t xMax = 0;
    int32_t yMax = 0;
    uint32_t seen = 0;
    uint32_t orientationMode = 0;

    struct Extreme {
        PathPoint point;
        PathPoint previous;
        PathPoint next;
        uint32_t hasPrevious = 0;
        uint32_t hasNext = 0;
        int32_t turn = 0;
        uint32_t valid = 0;
        uint32_t contour = 0;
    };
    Extreme extremes[4];

    // The contour being followed.
    PathPoint contourStart;
    PathPoint last;
    uint32_t contourPoints = 0;
    uint32_t contour = 0;
};

void extremesReset(ExtremesTracker* tracker, uint32_t orientationMode);
// A point of the outline; `startsContour` for a move.
void extremesSee(ExtremesTracker* tracker, PathPoint point, bool startsContour);
// The sum of the turns at the four extremes, once the last contour is done.
int32_t extremesOrientation(ExtremesTracker* tracker);

// The caller's record of a path request: extents, pen, element counts, and the buffer
// of words with its capacity in bytes (grown by `pathFinish` when it was too small).
struct PathOutput {
    int32_t xMin = 0;
    int32_t yMin = 0;
    int32_t xMax = 0;
    int32_t yMax = 0;
    int32_t penX = 0;
    int32_t penY = 0;
    uint32_t moves = 0;
    uint32_t lines = 0;
    uint32_t quadratics = 0;
    uint32_t cubics = 0;
    uint32_t wordCount = 0;
    int32_t capacityBytes = 0;
    int32_t* buffer = nullptr;
};

struct PathBuilder {
    ErrorCell* err = nullptr;
    uint32_t kind = kOutlineAsGiven;
    PathOutput* output = nullptr;
    int32_t* start = nullptr;
    uint32_t capacityWords = 0;
    uint32_t written = 0;
    // Elements that did not fit, as words, in order.
    GrowArray overflow;
    uint32_t overflowed = 0;
    ExtremesTracker extremes;
    PathPoint current;
};

void pathBegin(PathBuilder* builder, Allocator* allocator, ErrorCell* err, PathOutput* output, uint32_t kind,
               uint32_t orientationMode);
// Records one element as it stands.
void pathRecord(PathBuilder* builder, PathElementKind kind, const PathPoint* points, uint32_t count);
// The element operations, turned into the builder's outline kind.
void pathMoveTo(PathBuilder* builder, PathPoint p);
void pathLineTo(PathBuilder* builder, PathPoint p);
void pathQuadraticTo(PathBuilder* builder, PathPoint control, PathPoint end);
void pathCubicTo(PathBuilder* builder, PathPoint c1, PathPoint c2, PathPoint end);
// Appends what overflowed to the output buffer, grown through `allocator`, sets the
// word count and the extents; frees the builder's own storage.
void pathFinish(PathBuilder* builder, Allocator* allocator, PathOutput* output);

// Curve helpers. `LineSink` and `QuadraticSink` receive the pieces in order.
using LineSink = void (*)(void* context, PathPoint end);
using QuadraticSink = void (*)(void* context, PathPoint control, PathPoint end);

// The cubic controls of the quadratic p0, p1, p2.
void quadraticToCubic(PathPoint p0, PathPoint p1, PathPoint p2, PathPoint* c1, PathPoint* c2);
void cubicToQuadratics(PathPoint p0, PathPoint p1, PathPoint p2, PathPoint p3, QuadraticSink sink, void* context);
// Lines along the cubic, to within 150/256 pixel; false when it needed more than ten
// halvings (a curve spanning far beyond any glyph).
bool flattenCubic(PathPoint p0, PathPoint p1, PathPoint p2, PathPoint p3, uint32_t depth, LineSink sink, void* context);

} // namespace cts
