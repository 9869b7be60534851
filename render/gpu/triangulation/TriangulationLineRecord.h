// One line style of a triangulated shape: its stroked edges in path order, the joins
// between them, and the stroke geometry made from both. Stroke vertices sit on the path
// and carry an extrusion normal that the render interface scales to half the stroke
// width when it draws, so the stored geometry holds at any scale; only what depends on
// the width in device pixels (square caps, miter tips) is built at every draw.
#pragma once

#include "render/gpu/triangulation/TriangulationList.h"
#include "render/software/Geometry.h"

#include <cstdint>

namespace render {
class GPUStrokeStyle;
struct Scale9Mapping;
}

namespace render::Triangulation {

class TriangulationShape;

enum TriangulationCapStyle : int32_t { kCapRound = 0, kCapNone = 1, kCapSquare = 2 };
enum TriangulationJoinStyle : int32_t { kJoinRound = 0, kJoinBevel = 1, kJoinMiter = 2 };

struct TriangulationStrokeParameters {
    // Twips.
    float width = 0;
    // A multiple of half the width.
    float miterLimit = 4.0f;
    int32_t startCap = kCapRound;
    int32_t endCap = kCapRound;
    int32_t join = kJoinRound;

    static TriangulationStrokeParameters fromStyle(const GPUStrokeStyle& style);
};

// Where two stroked segments meet: the point before the vertex (the previous segment's
// start or control point), the vertex, and the point after it.
struct TriangulationJoin {
    SPOINT previous;
    SPOINT vertex;
    SPOINT next;
};

// The 2 x 2 part of a matrix, (x, y) to (a x + c y, b x + d y).
struct TriangulationLinearMap {
    float a = 1;
    float b = 0;
    float c = 0;
    float d = 1;

    FloatPoint apply(FloatPoint v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
    // The transpose: how the inverse takes normals to device space.
    FloatPoint applyTransposed(FloatPoint v) const { return {a * v.x + b * v.y, c * v.x + d * v.y}; }
};

// The per-draw stroke geometry of square caps and miter tips, indexed from 0.
struct TriangulationScreenGeometry {
    TriangulationList<FloatPoint> positions;
    TriangulationList<FloatPoint> normals;
    TriangulationList<uint16_t> indexes;

    void clear()
    {
        positions.clear();
        normals.clear();
        indexes.clear();
    }
};

// (a.y - b.y, b.x - a.x): the left normal of the direction from a to b.
FloatPoint perpendicular(const SPOINT& a, const SPOINT& b);
// Scaled to `length`; a zero vector stays zero.
FloatPoint normalizeTo(FloatPoint v, float length);
// Puts both normals of a join on the outer side of the turn; answers the cross product of
// the normals as given.
float orientNormals(FloatPoint& in, FloatPoint& out);
// Appends one vertex; its index.
uint16_t addScreenVertex(TriangulationScreenGeometry& geometry, FloatPoint position, FloatPoint normal);

class TriangulationLineRecord {
public:
    // Round fans stop here whatever the tolerance: 2^16 vertices fill a mesh.
    static constexpr int32_t kMaxFanDepth = 16;
    static constexpr size_t kFirstJoins = 12;

    TriangulationLineRecord(TriangulationShape* owner, int32_t index);

    void addJoin(const SPOINT& previous, const SPOINT& vertex, const SPOINT& next);

    // Rebuilds the stroke indexes from the tessellated edges and, at full width, the round
    // caps, bevels and round joins, at `level` (twips^2, the rounding tolerance). False,
    // with no stroke indexes kept, when the stroke vertices pass the mesh's 16-bit limit.
    bool tessellate(const TriangulationStrokeParameters& parameters, float level, bool hairline);
    // Square caps and miter tips at device scale `scale` (pixels per twip) under the
    // drawing matrix's linear part and its inverse. False when the 16-bit limit stopped
    // them; the caps and tips made before it are whole.
    bool addSquareCapsAndMiters(const TriangulationStrokeParameters& parameters, float scale,
                                const TriangulationLinearMap& matrix, const TriangulationLinearMap& inverse,
                                TriangulationScreenGeometry& geometry) const;

    // The stroke's correction under a scale-9 grid: the bounds of its edges' end points
    // through the matrix and through the grid, both grown by half the stroke width, and
    // the matrix that maps the grid's onto the matrix's; the identity without edges.
    MATRIX scale9Matrix(const MATRIX& matrix, const Scale9Mapping& scale9, float width) const;

    void addJoins(int32_t style, float halfWidth, float tolerance);
    bool addMiterJoins(float halfWidth, float limit, const TriangulationLinearMap& matrix,
                       const TriangulationLinearMap& inverse, TriangulationScreenGeometry& geometry) const;
    void addRoundCap(FloatPoint point, FloatPoint normal, float halfWidth, float tolerance);
    void addRoundFan(uint16_t a, uint16_t b, FloatPoint normalA, FloatPoint normalB, FloatPoint centre, int32_t depth);
    void addSquareCap(FloatPoint point, FloatPoint normal, float halfWidth, const TriangulationLinearMap& matrix,
                      const TriangulationLinearMap& inverse, TriangulationScreenGeometry& geometry) const;
    void addTriangleIndexes(uint16_t a, uint16_t b, uint16_t c);

    int32_t styleIndex = 0;
    TriangulationShape* shape = nullptr;
    // Stroked edges, in emission order.
    TriangulationList<uint16_t> edgeIndexes;
    // Triangles, or hairline pairs.
    TriangulationList<uint16_t> strokeIndexes;
    TriangulationList<TriangulationJoin> joins;
    // The stroke indexes were built at full width, not as hairline pairs.
    bool fullWidth = false;

private:
    uint16_t addVertex(FloatPoint position, FloatPoint normal);
    bool full() const;
};

} // namespace render::Triangulation
