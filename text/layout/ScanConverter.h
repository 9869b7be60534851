// The scan converter: a device-space outline (16.16 pixels) becomes an eight-bit
// coverage bitmap under the nonzero winding rule, each pixel's byte from the area of it
// the outline covers. Curves are flattened into lines first (quadratics raised to
// cubics); every line deposits its signed area into the cells it crosses, and a row's
// running sum is the winding-weighted coverage, which saturates at a full pixel (so
// overlapping contours of one winding cover their overlap once).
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

struct ScanLine {
    PathPoint from;
    PathPoint to;
};

struct ScanConverter {
    Allocator* allocator = nullptr;
    ErrorCell* err = nullptr;
    // `ScanLine`s of every contour, closed.
    GrowArray lines;
    ExtremesTracker extremes;
    PathPoint current;
    PathPoint contourStart;
    uint32_t open = 0;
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
