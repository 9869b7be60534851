#include "render/software/Scale9Mapping.h"

namespace render {

namespace {

int32_t bandOf(int32_t value, int32_t low, int32_t high)
{
    if (value <= low)
        return 0;
    return value >= high ? 2 : 1;
}

} // namespace

int32_t Scale9Mapping::cellOf(const SPOINT& point) const
{
    return bandOf(point.y, grid.ymin, grid.ymax) * 3 + bandOf(point.x, grid.xmin, grid.xmax);
}

void Scale9Mapping::mapPoint(const SPOINT& point, SPOINT* out) const
{
    SPOINT inner;
    matrixTransformPoint(innerMatrix, point, &inner);
    SPOINT celled;
    matrixTransformPoint(zoneMatrix[cellOf(inner)], inner, &celled);
    matrixTransformPoint(outerMatrix, celled, out);
}

void Scale9Mapping::mapRectCorners(const SRECT& rect, SPOINT* out0, SPOINT* out1, SPOINT* out2) const
{
    mapPoint({rect.xmin, rect.ymin}, out0);
    mapPoint({rect.xmax, rect.ymin}, out1);
    mapPoint({rect.xmin, rect.ymax}, out2);
}

void Scale9Mapping::mapRectBounds(const SRECT& rect, SRECT* out) const
{
    rectSetEmpty(out);
    const SPOINT corners[4] = {{rect.xmin, rect.ymin}, {rect.xmax, rect.ymin}, {rect.xmin, rect.ymax},
                               {rect.xmax, rect.ymax}};
    for (const SPOINT& corner : corners) {
        SPOINT mapped;
        mapPoint(corner, &mapped);
        rectUnionPoint(mapped, out);
    }
}

} // namespace render
