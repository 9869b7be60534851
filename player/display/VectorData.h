// The bulk data of a drawing's drawPath and drawTriangles commands, kept beside its
// command list in one store: path commands and triangle indexes, coordinates in twips
// and texture coordinates. The commands name ranges of the store; the code here turns
// those ranges into geometry: the bounds of a path or of a triangle list, and the
// segments and triangles the software edge builders and strokers take, with the
// texture mapping of bitmap-filled triangles.
//
// Path command codes and the coordinate pairs each takes: 0 nothing (0), 1 move (1),
// 2 line (1), 3 curve (2: control, anchor), 4 wide move (2, the first skipped), 5 wide
// line (2, the first skipped). Any other code, or a command whose pairs would run past
// its range, ends the path there. Ranges never read outside the store.
#pragma once

#include "render/software/Curve.h"
#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>

namespace render {
struct EdgeBuilder;
struct PerspectiveMapping;
class RColor;
struct SStroker;
}

namespace vello {

using render::MATRIX;

class GraphicsData;
class SObject;
struct Scale9Map;

// A growable array of the store: exactly as many values as asked for are made room for.
template <class T>
struct VectorArray {
    T* data = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};

struct VectorDataStore {
    VectorDataStore() = default;
    ~VectorDataStore();
    VectorDataStore(const VectorDataStore&) = delete;
    VectorDataStore& operator=(const VectorDataStore&) = delete;

    // The command list that owns the store.
    GraphicsData* owner = nullptr;
    // Path commands and triangle indexes.
    VectorArray<int32_t> ints;
    // x, y pairs in twips.
    VectorArray<float> coords;
    // Texture coordinates.
    VectorArray<float> uvt;
};

// Path command codes.
enum PathCommand : int32_t {
    kPathNothing = 0,
    kPathMove = 1,
    kPathLine = 2,
    kPathCurve = 3,
    kPathWideMove = 4,
    kPathWideLine = 5,
};

// What a draw-path command names: its commands in `ints` and its coordinates (floats,
// two a pair) in `coords`, each as [first, end).
struct PathRange {
    uint32_t commandFirst = 0;
    uint32_t commandEnd = 0;
    uint32_t coordFirst = 0;
    uint32_t coordEnd = 0;
};

// What a draw-triangles command names: its vertex coordinates (floats) in `coords`, its
// indexes in `ints` (none: consecutive triples), its texture coordinates in `uvt`, and the
// culling (0 none; otherwise a triangle is drawn only when culling × cross < 0).
struct TriangleRange {
    uint32_t vertexFirst = 0;
    uint32_t vertexEnd = 0;
    uint32_t indexFirst = 0;
    uint32_t indexEnd = 0;
    uint32_t uvtFirst = 0;
    uint32_t uvtEnd = 0;
    int32_t culling = 0;
};

// ---- The store ----

// Each array gets room for 128 values, none used.
void vectorDataCreate(VectorDataStore* store, GraphicsData* owner);
inline void vectorDataCreateEntry(VectorDataStore* store, GraphicsData* owner)
{
    vectorDataCreate(store, owner);
}
// Zeroes the used values and empties the arrays; their room is kept.
void vectorDataClear(VectorDataStore* store);
// Clears, frees the blocks and zeroes every field.
void vectorDataDestroy(VectorDataStore* store);
inline void vectorDataDestroyEntry(VectorDataStore* store)
{
    vectorDataDestroy(store);
}
// A new store of the same owner with copies of the arrays.
std::unique_ptr<VectorDataStore> vectorDataClone(const VectorDataStore& store);
// Room for `n` more values: a full array is replaced by one of exactly count + n values
// (more than 0x3fffffff abort the heap as too large). The last new value is 0; the
// answer is the first new value, and the counts before and after come out.
int32_t* vectorDataAppendInts(VectorDataStore* store, uint32_t n, uint32_t* oldCount, uint32_t* newCount);
float* vectorDataAppendCoords(VectorDataStore* store, uint32_t n, uint32_t* oldCount, uint32_t* newCount);
float* vectorDataAppendUvt(VectorDataStore* store, uint32_t n, uint32_t* oldCount, uint32_t* newCount);

// ---- Paths ----

// The margin a stroke of `width` twips adds around its segments: half the width, or
// for a mitre factor f (limit × 256) above 0 up to width × (f + 256) / 512.
int32_t strokeMargin(int32_t width, int32_t miterFactor);

// At least two commands remain from `command` and it and the next are drawing commands
// (line, curve, wide line).
bool pathStartsFill(const VectorDataStore& store, uint32_t command, uint32_t end);
// The command is a known code and its pairs end at or before `end` (float indexes).
bool pathHasData(const VectorDataStore& store, uint32_t pair, uint32_t end, int32_t command);
// The path's bounds from a pen at (0, 0), with and without the stroke margin.
void pathBounds(const VectorDataStore& store, const PathRange& path, int32_t width, int32_t miterFactor,
                render::SRECT* geometry, render::SRECT* strokes);
// Every pair of the triangles' vertex range united into both rectangles, the stroke
// rectangle then inflated by the margin.
void pathPointBounds(const VectorDataStore& store, const TriangleRange& triangles, int32_t width,
                     int32_t miterFactor, render::SRECT* geometry, render::SRECT* strokes);

// What the path and triangle builders draw into: two builders and two strokers (the
// second of each through the scale-9 grid, when there is one), those not drawing null.
struct PathTargets {
    render::EdgeBuilder* fill[2] = {};
    render::SStroker* stroke[2] = {};
    int32_t width[2] = {};
};

// The pen of a path in device space and through the grid.
struct PathPen {
    render::FloatPoint device;
    render::FloatPoint mapped;
};

// A path's segments into the builders and strokers. Points go through `matrix` (float
// form) and, with a grid, through it into the second space. A fill starts on a sub-path
// whose first drawing command is followed by another; a move, a bad command and the end
// close it back to its start on the fill builders alone and end the strokes. The pen
// comes in and goes out.
void pathToBuilders(const VectorDataStore& store, const PathRange& path, const MATRIX& matrix, const Scale9Map* grid,
                    const PathTargets& targets, PathPen* pen);

// ---- Triangles ----

// What the triangle builder needs of the drawing: the node whose raster and colour list
// the triangles' colours go to, the next order number, whether colours are prepared, and
// the fill colour (null: no fill) with the raster's anti-alias factor.
struct TriangleDrawing {
    SObject* owner = nullptr;
    uint32_t* order = nullptr;
    bool prepare = true;
    render::RColor* fill = nullptr;
    int32_t sampleFactor = 1;
};

// The triangles into the targets, each filled with its own colour (its texture mapping
// for a bitmap fill with 2 or 3 texture values a vertex, else a clone of the fill) that
// stacks in order. A bad index ends the command, the earlier triangles kept; texture
// coordinates with a fill that is no bitmap draw nothing.
void trianglesToBuilders(const VectorDataStore& store, const TriangleRange& triangles, const MATRIX& matrix,
                         const Scale9Map* grid, const PathTargets& targets, const TriangleDrawing& drawing);
// Three straight edges p0 p1 p2 p0 (rint, the controls the float midpoints) into the
// fill builder and as one closed path into the stroker, each when given; the second
// triangle the same way into the second builder and stroker.
void triangleEdges(const render::FloatPoint (&triangle)[3], const render::FloatPoint (*second)[3],
                   const PathTargets& targets);
// A projected-bitmap colour (kind 6) over the fill's bitmap, its flags, colour transform
// and blend, mapping the screen triangle (pixels) onto the texture triangle (U, V, T),
// prepared and pushed on the owner's colour list.
render::RColor* triangleTextureColour(const TriangleDrawing& drawing, const render::FloatPoint (&screen)[3],
                                      const float (&texture)[3][3]);
// The affine mapping of the screen triangle (pixels) to texel coordinates for a bitmap
// of `width` by `height`: normalised (1.0 = 65536, sizes the largest texel index) or
// scaled to the bitmap.
void triangleTextureMapping(const render::FloatPoint (&screen)[3], const float (&texture)[3][3], int32_t width,
                            int32_t height, render::PerspectiveMapping* out, bool normalised);

} // namespace vello
