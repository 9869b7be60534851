// Scale-9 mapping and the touch-size geometry of the hit test.
#include "player/display/Scale9Map.h"

#include "player/display/DisplayHost.h"
#include "render/software/RRaster.h"

#include <algorithm>
#include <cstdlib>

namespace vello {

namespace {

// 1 / sqrt(2) in 16.16.
constexpr int64_t kInverseRootTwo = 0xB505;

} // namespace

void Scale9Map::init(const DisplayHost* player, const MATRIX& outer)
{
    render::rectSetEmpty(&grid);
    const render::MatrixForm form = render::matrixFormFor(player && player->useSwf8Features());
    for (MATRIX& zone : zoneMatrix)
        render::matrixIdentity(&zone, form);
    render::matrixIdentity(&innerMatrix, form);
    outerMatrix = outer;
}

int32_t Scale9Map::mapLength(int32_t length) const
{
    SPOINT inner;
    render::matrixTransformVector(innerMatrix, {length, length}, &inner);
    SPOINT outer;
    render::matrixTransformVector(outerMatrix, inner, &outer);
    const int32_t mapped = render::fixedRound(int64_t(render::vectorLength(outer)) * kInverseRootTwo);
    return length > 0 ? std::max(mapped, 1) : mapped;
}

namespace {

// `matrixTransformPointFloat` reads float matrices only.
render::FloatPoint throughFloat(MATRIX matrix, const render::FloatPoint& point)
{
    render::matrixToFloat(&matrix);
    render::FloatPoint out;
    render::matrixTransformPointFloat(matrix, point, &out);
    return out;
}

} // namespace

void scale9MapFloatPoint(const Scale9Map& map, const render::FloatPoint& point, render::FloatPoint* out)
{
    const render::FloatPoint inner = throughFloat(map.innerMatrix, point);
    const int32_t zone = map.cellOf({render::rintEven(inner.x), render::rintEven(inner.y)});
    *out = throughFloat(map.outerMatrix, throughFloat(map.zoneMatrix[zone], inner));
}

void matrixAxisLengths(const MATRIX& matrix, int32_t out[2])
{
    int32_t a = matrix._fixed.a;
    int32_t b = matrix._fixed.b;
    int32_t c = matrix._fixed.c;
    int32_t d = matrix._fixed.d;
    if (render::matrixIsFloat(matrix)) {
        a = render::sat_cast<int32_t>(double(matrix._fp.a) * 65536.0);
        b = render::sat_cast<int32_t>(double(matrix._fp.b) * 65536.0);
        c = render::sat_cast<int32_t>(double(matrix._fp.c) * 65536.0);
        d = render::sat_cast<int32_t>(double(matrix._fp.d) * 65536.0);
    }
    out[0] = render::vectorLength({a, b});
    out[1] = render::vectorLength({c, d});
}

void growRectToSize(const SRECT& rect, int32_t halfWidth, int32_t halfHeight, SRECT* out)
{
    // Outside data can give rectangles wider than the 32-bit range: measure in 64 bits and
    // saturate the grown edges.
    const int64_t dx = std::max<int64_t>(0, halfWidth - (int64_t(rect.xmax) - rect.xmin) / 2);
    const int64_t dy = std::max<int64_t>(0, halfHeight - (int64_t(rect.ymax) - rect.ymin) / 2);
    *out = SRECT{render::sat_cast<int32_t>(rect.xmin - dx), render::sat_cast<int32_t>(rect.xmax + dx),
                 render::sat_cast<int32_t>(rect.ymin - dy), render::sat_cast<int32_t>(rect.ymax + dy)};
}

bool pointInMinSizeRect(const MATRIX& matrix, int32_t size, const SPOINT& point, const SRECT& rect)
{
    int32_t axes[2];
    matrixAxisLengths(matrix, axes);
    SRECT grown;
    growRectToSize(rect, render::fixedMul(size, axes[0]), render::fixedMul(size, axes[1]), &grown);
    return render::rectPointIn(grown, point);
}

int32_t clampPointToRect(const SRECT& rect, const SPOINT& point, SPOINT* out)
{
    out->x = std::clamp(point.x, rect.xmin, std::max(rect.xmin, rect.xmax));
    out->y = std::clamp(point.y, rect.ymin, std::max(rect.ymin, rect.ymax));
    return out->y;
}

bool nearestEndpoint(const render::REdge* edges, const SPOINT& point, SPOINT* out)
{
    int64_t best = -1;
    const auto consider = [&](int32_t x, int32_t y) {
        const int64_t dx = int64_t(x) - point.x;
        const int64_t dy = int64_t(y) - point.y;
        const int64_t distance = dx * dx + dy * dy;
        if (distance > 0 && (best < 0 || distance < best)) {
            best = distance;
            *out = {x, y};
        }
    };
    for (const render::REdge* edge = edges; edge; edge = edge->next) {
        consider(edge->x0, edge->y0);
        consider(edge->x2, edge->y2);
    }
    return best >= 0;
}

void NearestPoint::offer(const SPOINT& point)
{
    const int32_t dx = render::wrapSub(point.x, queryX);
    const int32_t dy = render::wrapSub(point.y, queryY);
    if (std::abs(int64_t(dx)) >= minDistance || std::abs(int64_t(dy)) >= minDistance)
        return;
    const int32_t length = render::vectorLength({dx, dy});
    if (length >= minDistance)
        return;
    minDistance = length;
    bestX = point.x;
    bestY = point.y;
}

} // namespace vello
