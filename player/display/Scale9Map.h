// Two small geometric services of the display list. The scale-9 mapper carries points of
// a shape drawn under a scale-9 grid (the mapping itself is render::Scale9Mapping: nine
// zones, each with its own matrix, so that corners keep their size while the edges and
// the centre stretch). The touch-size operations let the hit test treat thin or
// small targets as if they had a minimum size on the device, and keep the nearest
// candidate point of a search.
#pragma once

#include "render/software/Geometry.h"
#include "render/software/Scale9Mapping.h"

#include <cstdint>

namespace render {
struct REdge;
}

namespace vello {

using render::MATRIX;
using render::SPOINT;
using render::SRECT;

class DisplayHost;
class SObject;
struct TransformBlock;

// The mapping (render/software/Scale9Mapping.h) with how the display list builds it.
struct Scale9Map : render::Scale9Mapping {
    // An empty grid, identity zone and inner matrices (float form when the player uses
    // the SWF 8 feature set), `outer` applied last.
    void init(const DisplayHost* player, const MATRIX& outer);
    // The zones of `node`'s content under the grid `gridRect` (Scale9Grid.cpp): each
    // zone's source rectangle onto where the node's matrix, without rotation, puts it,
    // with the margins kept in twips. False, leaving the zones, for a grid under a twip
    // wide or high, a node turned, skewed or mirrored, empty content or a grid that
    // touches the content's edge.
    bool build(SObject* node, const SRECT& gridRect);
    // A length through the inner and the outer matrix (the diagonal vector's length over
    // the square root of 2); a positive length never maps below 1.
    int32_t mapLength(int32_t length) const;
};

// The mapper a cache renders `node`'s content under, when the node has a grid: the grid
// laid out (which gives a 3-D node's projection record its inverse scales), then put under
// `renderRecord` (node to cache) through `Surface::buildScale9Record`, which `scratch`
// receives. Null without a grid or when it lays nothing out.
const Scale9Map* cacheScale9For(SObject* node, const TransformBlock& renderRecord, Scale9Map* out,
                                TransformBlock* scratch);

// A float point through the grid's first matrix, the matrix of the zone its rounded
// position falls in, and the last matrix.
void scale9MapFloatPoint(const Scale9Map& map, const render::FloatPoint& point, render::FloatPoint* out);

// The lengths of the matrix's axis vectors (a, b) and (c, d), 16.16.
void matrixAxisLengths(const MATRIX& matrix, int32_t out[2]);
// Widens each axis symmetrically to at least twice the half-size given for it.
void growRectToSize(const SRECT& rect, int32_t halfWidth, int32_t halfHeight, SRECT* out);
// Whether `point` lies in `rect` grown to `size` device units on each axis, the size
// carried into the rectangle's space by the axis lengths of `matrix` (edges included).
bool pointInMinSizeRect(const MATRIX& matrix, int32_t size, const SPOINT& point, const SRECT& rect);
// `point` moved onto `rect`; answers the clamped y.
int32_t clampPointToRect(const SRECT& rect, const SPOINT& point, SPOINT* out);
// Among the start and end points of the edges, the nearest one not on `point` itself
// (the first of equal distances); false when there is none.
bool nearestEndpoint(const render::REdge* edges, const SPOINT& point, SPOINT* out);

// The candidate of one node's shape test in a nearest-target search: the query point,
// the search radius, and the best point found with its distance.
struct NearestPoint {
    int32_t queryX = 0;
    int32_t queryY = 0;
    int32_t radius = 0;
    int32_t bestX = 0;
    int32_t bestY = 0;
    int32_t minDistance = 0;

    NearestPoint() = default;
    NearestPoint(const SPOINT& query, int32_t searchRadius)
        : queryX(query.x)
        , queryY(query.y)
        , radius(searchRadius)
        , minDistance(searchRadius)
    {
    }
    // A point closer than the best so far (on both axes and by length) becomes the best.
    void offer(const SPOINT& point);
    bool found() const { return minDistance < radius; }
};

} // namespace vello
