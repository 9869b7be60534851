#include "render/gpu/triangulation/TriangulationLineRecord.h"

#include "render/gpu/GPUStyles.h"
#include "render/gpu/triangulation/TriangulationShape.h"
#include "render/software/Scale9Mapping.h"

#include <algorithm>
#include <cmath>

namespace render::Triangulation {

namespace {

// Below this the cross product of a join's normals counts as zero: the segments are
// collinear.
constexpr float kCollinear = 0.0001f;

FloatPoint operator+(FloatPoint p, FloatPoint q) { return {p.x + q.x, p.y + q.y}; }
FloatPoint operator-(FloatPoint p, FloatPoint q) { return {p.x - q.x, p.y - q.y}; }
FloatPoint operator-(FloatPoint p) { return {-p.x, -p.y}; }
FloatPoint operator*(FloatPoint p, float s) { return {p.x * s, p.y * s}; }
float dot(FloatPoint p, FloatPoint q) { return p.x * q.x + p.y * q.y; }
float cross(FloatPoint p, FloatPoint q) { return p.x * q.y - p.y * q.x; }
FloatPoint toFloat(const SPOINT& p) { return {float(p.x), float(p.y)}; }
// The direction pointing away from the stroke at a cap of normal n.
FloatPoint outward(FloatPoint n) { return {-n.y, n.x}; }
bool isZero(FloatPoint n) { return n.x == 0 && n.y == 0; }

bool hasRoom(const TriangulationScreenGeometry& geometry, size_t vertices)
{
    return geometry.positions.size() + vertices <= TriangulationShape::kMaxVertices;
}

// The smallest k >= 1 with (h / 4^k)^2 <= t.
int32_t fanDepth(float halfWidth, float tolerance)
{
    int32_t k = 1;
    float f = halfWidth * 0.25f;
    while (f * f > tolerance && k < TriangulationLineRecord::kMaxFanDepth) {
        f *= 0.25f;
        ++k;
    }
    return k;
}

// A stroked edge's ends and control point in path order.
struct PathEnds {
    SPOINT start;
    SPOINT end;
    SPOINT control;
    bool straight;
};

PathEnds pathEnds(const TriangulationEdge& e)
{
    const SPOINT first{e.x0, e.y0};
    const SPOINT last{e.x1, e.y1};
    return e.reversed() ? PathEnds{last, first, {e.cx, e.cy}, e.straight()}
                        : PathEnds{first, last, {e.cx, e.cy}, e.straight()};
}

FloatPoint startNormal(const PathEnds& p) { return perpendicular(p.start, p.straight ? p.end : p.control); }
FloatPoint endNormal(const PathEnds& p) { return perpendicular(p.end, p.straight ? p.start : p.control); }

} // namespace

TriangulationStrokeParameters TriangulationStrokeParameters::fromStyle(const GPUStrokeStyle& style)
{
    return {style.width, style.miterLimit, style.startCap, style.endCap, style.join};
}

FloatPoint perpendicular(const SPOINT& a, const SPOINT& b)
{
    return {float(int64_t(a.y) - b.y), float(int64_t(b.x) - a.x)};
}

FloatPoint normalizeTo(FloatPoint v, float length)
{
    const float norm = std::sqrt(v.x * v.x + v.y * v.y);
    if (norm == 0)
        return v;
    return v * (length / norm);
}

float orientNormals(FloatPoint& in, FloatPoint& out)
{
    const float c = cross(in, out);
    if (c > 0) {
        const FloatPoint oldIn = in;
        in = -out;
        out = -oldIn;
    }
    return c;
}

uint16_t addScreenVertex(TriangulationScreenGeometry& geometry, FloatPoint position, FloatPoint normal)
{
    geometry.positions.push_back(position);
    geometry.normals.push_back(normal);
    return uint16_t(geometry.positions.size() - 1);
}

TriangulationLineRecord::TriangulationLineRecord(TriangulationShape* owner, int32_t index)
    : styleIndex(index), shape(owner)
{
}

void TriangulationLineRecord::addJoin(const SPOINT& previous, const SPOINT& vertex, const SPOINT& next)
{
    if (joins.capacity() == 0)
        joins.reserveExact(kFirstJoins);
    joins.push_back({previous, vertex, next});
}

uint16_t TriangulationLineRecord::addVertex(FloatPoint position, FloatPoint normal)
{
    return uint16_t(shape->addStrokeVertex(position, normal));
}

bool TriangulationLineRecord::full() const { return shape->positions().size() > TriangulationShape::kMaxVertices; }

void TriangulationLineRecord::addTriangleIndexes(uint16_t a, uint16_t b, uint16_t c)
{
    strokeIndexes.push_back(a);
    strokeIndexes.push_back(b);
    strokeIndexes.push_back(c);
}

bool TriangulationLineRecord::tessellate(const TriangulationStrokeParameters& parameters, float level,
                                         bool hairline)
{
    if (edgeIndexes.empty())
        return true;
    strokeIndexes.clear();
    fullWidth = !hairline;
    const bool roundStart = !hairline && parameters.startCap == kCapRound;
    const bool roundEnd = !hairline && parameters.endCap == kCapRound;
    const float halfWidth = parameters.width * 0.5f;
    const auto& edges = shape->edges();
    for (uint16_t index : edgeIndexes) {
        const TriangulationEdge& e = edges[index];
        const uint32_t first = e.firstVertex;
        const uint32_t f = e.pointCount;
        for (uint32_t j = 1; j < f; ++j) {
            if (hairline) {
                strokeIndexes.push_back(uint16_t(first + j - 1));
                strokeIndexes.push_back(uint16_t(first + j));
            } else {
                // The points from first + f on are the mirrored copies, on the other side.
                addTriangleIndexes(uint16_t(first + j - 1), uint16_t(first + j), uint16_t(first + f + j - 1));
                addTriangleIndexes(uint16_t(first + j), uint16_t(first + f + j), uint16_t(first + f + j - 1));
            }
        }
        if (full())
            break;
        const PathEnds ends = pathEnds(e);
        if ((e.flags & kEdgeSubpathStart) && roundStart)
            addRoundCap(toFloat(ends.start), startNormal(ends), halfWidth, level);
        if ((e.flags & kEdgeSubpathEnd) && roundEnd)
            addRoundCap(toFloat(ends.end), endNormal(ends), halfWidth, level);
    }
    if (!hairline)
        addJoins(parameters.join, halfWidth, level);
    if (full()) {
        strokeIndexes.clear();
        return false;
    }
    return true;
}

void TriangulationLineRecord::addRoundCap(FloatPoint point, FloatPoint normal, float halfWidth, float tolerance)
{
    if (isZero(normal))
        return;
    const FloatPoint away = outward(normal);
    const uint16_t a = addVertex(point, normal);
    const uint16_t b = addVertex(point, -normal);
    const uint16_t o = addVertex(point, away);
    addTriangleIndexes(a, b, o);
    if (tolerance < halfWidth * halfWidth) {
        const int32_t depth = fanDepth(halfWidth, tolerance);
        addRoundFan(a, o, normal, away, point, depth);
        addRoundFan(b, o, -normal, away, point, depth);
    }
}

void TriangulationLineRecord::addRoundFan(uint16_t a, uint16_t b, FloatPoint normalA, FloatPoint normalB,
                                          FloatPoint centre, int32_t depth)
{
    if (depth <= 0 || full())
        return;
    const FloatPoint middle = (normalA + normalB) * 0.5f;
    const uint16_t m = addVertex(centre, middle);
    addTriangleIndexes(a, b, m);
    addRoundFan(a, m, normalA, middle, centre, depth - 1);
    addRoundFan(b, m, normalB, middle, centre, depth - 1);
}

void TriangulationLineRecord::addJoins(int32_t style, float halfWidth, float tolerance)
{
    const float squaredHalfWidth = halfWidth * halfWidth;
    for (const TriangulationJoin& join : joins) {
        if (full())
            return;
        FloatPoint in = perpendicular(join.previous, join.vertex);
        FloatPoint out = perpendicular(join.vertex, join.next);
        const float c = orientNormals(in, out);
        const FloatPoint vertex = toFloat(join.vertex);
        if (std::fabs(c) < kCollinear && dot(in, out) < 0) {
            // The path turns back on itself: a round join is a half-disc.
            if (style == kJoinRound)
                addRoundCap(vertex, perpendicular(join.vertex, join.next), halfWidth, tolerance);
            continue;
        }
        const uint16_t centre = addVertex(vertex, {0, 0});
        const uint16_t a = addVertex(vertex, in);
        const uint16_t b = addVertex(vertex, out);
        addTriangleIndexes(centre, a, b);
        // Miter tips depend on the device width and are built at each draw.
        if (style != kJoinRound || tolerance > squaredHalfWidth)
            continue;
        const FloatPoint unitIn = normalizeTo(in, 1);
        const FloatPoint unitOut = normalizeTo(out, 1);
        const float d = dot(unitIn, unitOut);
        if (d < -0.01f) {
            // More than about a right angle: two fans through the bisector.
            const int32_t depth = tolerance >= squaredHalfWidth ? 0 : fanDepth(halfWidth, tolerance);
            const FloatPoint middle{(unitIn.y - unitOut.y) * 0.5f, (unitOut.x - unitIn.x) * 0.5f};
            const uint16_t m = addVertex(vertex, middle);
            addTriangleIndexes(a, b, m);
            addRoundFan(a, m, unitIn, middle, vertex, depth);
            addRoundFan(b, m, unitOut, middle, vertex, depth);
        } else {
            float f = halfWidth * (1 - d);
            int32_t depth = 0;
            while (tolerance < f * f && depth < kMaxFanDepth) {
                f *= 0.25f;
                ++depth;
            }
            addRoundFan(a, b, unitIn, unitOut, vertex, depth);
        }
    }
}

bool TriangulationLineRecord::addSquareCapsAndMiters(const TriangulationStrokeParameters& parameters, float scale,
                                                     const TriangulationLinearMap& matrix,
                                                     const TriangulationLinearMap& inverse,
                                                     TriangulationScreenGeometry& geometry) const
{
    const float halfWidth = std::max(0.5f, scale * parameters.width * 0.5f);
    const auto& edges = shape->edges();
    if (parameters.startCap == kCapSquare || parameters.endCap == kCapSquare) {
        for (uint16_t index : edgeIndexes) {
            const TriangulationEdge& e = edges[index];
            if (!(e.flags & (kEdgeSubpathStart | kEdgeSubpathEnd)))
                continue;
            if (!hasRoom(geometry, 8))
                return false;
            const PathEnds ends = pathEnds(e);
            if ((e.flags & kEdgeSubpathStart) && parameters.startCap == kCapSquare)
                addSquareCap(toFloat(ends.start), startNormal(ends), halfWidth, matrix, inverse, geometry);
            if ((e.flags & kEdgeSubpathEnd) && parameters.endCap == kCapSquare)
                addSquareCap(toFloat(ends.end), endNormal(ends), halfWidth, matrix, inverse, geometry);
        }
    }
    if (!joins.empty() && parameters.join == kJoinMiter)
        return addMiterJoins(halfWidth, parameters.miterLimit, matrix, inverse, geometry);
    return true;
}

void TriangulationLineRecord::addSquareCap(FloatPoint point, FloatPoint normal, float halfWidth,
                                           const TriangulationLinearMap& matrix,
                                           const TriangulationLinearMap& inverse,
                                           TriangulationScreenGeometry& geometry) const
{
    if (isZero(normal))
        return;
    // Half the device width beyond the end, whatever the transformation.
    const FloatPoint delta = inverse.apply(normalizeTo(matrix.apply(outward(normal)), halfWidth));
    const uint16_t first = addScreenVertex(geometry, point, normal);
    addScreenVertex(geometry, point, -normal);
    addScreenVertex(geometry, point + delta, normal);
    addScreenVertex(geometry, point + delta, -normal);
    for (uint16_t k : {0, 1, 2, 1, 2, 3})
        geometry.indexes.push_back(uint16_t(first + k));
}

bool TriangulationLineRecord::addMiterJoins(float halfWidth, float limit, const TriangulationLinearMap& matrix,
                                            const TriangulationLinearMap& inverse,
                                            TriangulationScreenGeometry& geometry) const
{
    const FloatPoint none{0, 0};
    for (const TriangulationJoin& join : joins) {
        if (!hasRoom(geometry, 4))
            return false;
        FloatPoint in = perpendicular(join.previous, join.vertex);
        FloatPoint out = perpendicular(join.vertex, join.next);
        if (std::fabs(orientNormals(in, out)) < kCollinear)
            continue;
        const FloatPoint vertex = toFloat(join.vertex);
        const uint16_t a = addScreenVertex(geometry, vertex, in);
        const uint16_t b = addScreenVertex(geometry, vertex, out);
        const FloatPoint deviceIn = normalizeTo(inverse.applyTransposed(in), halfWidth);
        const FloatPoint deviceOut = normalizeTo(inverse.applyTransposed(out), halfWidth);
        const FloatPoint bisector = normalizeTo(deviceIn + deviceOut, 1);
        const float w = std::fabs(dot(bisector, deviceOut));
        const float ratio = halfWidth / w;
        if (ratio <= limit) {
            const uint16_t tip = addScreenVertex(geometry, vertex + inverse.apply(bisector * (halfWidth * ratio)), none);
            for (uint16_t k : {a, b, tip})
                geometry.indexes.push_back(k);
            continue;
        }
        // Clipped flat at the limit, across the bisector.
        const FloatPoint across{-bisector.y, bisector.x};
        const float q = halfWidth * (ratio - limit) * (w / std::fabs(cross(bisector, deviceOut)));
        const FloatPoint reach = bisector * (halfWidth * limit);
        const FloatPoint clip0 = inverse.apply(reach + across * q);
        const FloatPoint clip1 = inverse.apply(reach - across * q);
        const uint16_t c0 = addScreenVertex(geometry, vertex + clip0, none);
        const uint16_t c1 = addScreenVertex(geometry, vertex + clip1, none);
        const uint16_t k = cross(inverse.apply(reach), clip0) < 0 ? b : a;
        for (uint16_t i : {a, b, c0, k, c0, c1})
            geometry.indexes.push_back(i);
    }
    return true;
}

MATRIX TriangulationLineRecord::scale9Matrix(const MATRIX& matrix, const Scale9Mapping& scale9, float width) const
{
    MATRIX correction;
    if (edgeIndexes.empty())
        return correction;
    SRECT bounds;
    rectSetEmpty(&bounds);
    for (const uint16_t index : edgeIndexes) {
        const TriangulationEdge& edge = shape->edges()[index];
        rectUnionPoint({edge.x0, edge.y0}, &bounds);
        rectUnionPoint({edge.x1, edge.y1}, &bounds);
    }
    SRECT mapped;
    matrixTransformRect(matrix, bounds, &mapped);
    SRECT gridded;
    scale9.mapRectBounds(bounds, &gridded);
    const auto halfWidth = int32_t(width / 2);
    rectInflate(halfWidth, &mapped);
    rectInflate(halfWidth, &gridded);
    matrixMapRectToRect(gridded, mapped, &correction, MatrixForm::kFloat);
    return correction;
}

} // namespace render::Triangulation
