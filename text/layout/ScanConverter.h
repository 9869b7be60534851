// The scan converter: a device-space outline (16.16 pixels) becomes an eight-bit
// coverage bitmap under the nonzero winding rule, each pixel's byte from the exact area
// of it the outline covers. Curves are flattened into lines first (quadratics raised to
// cubics); the lines are kept as monotonic runs of edge points. Coverage goes one pixel
// row at a time: the row is cut into horizontal bands where no two edges cross, and in
// each band the spans of nonzero winding between consecutive edges add their exact
// areas to the pixels they cover, so overlapping contours of one winding cover their
// overlap once.
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/Errors.h"
#include "text/layout/GlyphPath.h"
#include "text/layout/GrowArray.h"

#include <cstdint>

namespace cts {

// The caller's coverage record: the bitmap's size and place in whole pixels (left and
// bottom of its lower-left pixel), and the buffer, rows from the top, one byte a pixel.
struct CoverageBitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t rowBytes = 0;
    uint32_t capacity = 0;
    uint8_t* buffer = nullptr;
};

// Which way y goes along a run of edges.
enum RunDirection : int32_t {
    kRunNone = 0,
    kRunUp = 1,
    kRunDown = -1,
};

// Edge points whose y only rises or only falls, in drawing order (`PathPoint`s).
struct EdgeRun {
    GrowArray points;
    int32_t direction = kRunNone;
};

struct ScanConverter {
    Allocator* allocator = nullptr;
    ErrorCell* err = nullptr;
    // `EdgeRun`s of every contour, closed.
    GrowArray runs;
    ExtremesTracker extremes;
    PathPoint current;
    PathPoint contourStart;
    uint32_t open = 0;
    // The run the current point ends; none after a move.
    int32_t direction = kRunNone;
};

void scanBegin(ScanConverter* converter, Allocator* allocator, ErrorCell* err, uint32_t orientationMode);
// Frees the converter's storage.
void scanEnd(ScanConverter* converter);
void scanMoveTo(ScanConverter* converter, PathPoint p);
void scanLineTo(ScanConverter* converter, PathPoint p);
void scanQuadraticTo(ScanConverter* converter, PathPoint control, PathPoint end);
void scanCubicTo(ScanConverter* converter, PathPoint c1, PathPoint c2, PathPoint end);
void scanClose(ScanConverter* converter);

// The outline's pixel bounds: its extremes rounded outwards; all zeros for no outline.
void scanBounds(const ScanConverter* converter, int32_t* xMin, int32_t* yMin, int32_t* xMax, int32_t* yMax);
// The bytes the bitmap needs, in 64 bits.
uint64_t bitmapSize(const ScanConverter* converter);
// Fills the bitmap's size, place and coverage; its buffer must hold `bitmapSize` bytes.
void scanConvert(ScanConverter* converter, CoverageBitmap* bitmap);

} // namespace cts
