// The mapping of a shape drawn under a scale-9 grid: the grid's inner rectangle splits
// grid space into nine cells, each with its own matrix, so that corners keep their size
// while the edges and the centre stretch. A point goes into grid space, through its
// cell's matrix, and back out. The display list builds it; both drawing paths use it.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>

namespace render {

struct Scale9Mapping {
    // The grid's inner rectangle in grid space.
    SRECT grid;
    // One matrix per cell, cell = row x 3 + column, rows from the top.
    MATRIX zoneMatrix[9];
    // Grid space back out, applied last.
    MATRIX outerMatrix;
    // Shape space into grid space, applied first.
    MATRIX innerMatrix;

    // 0-8 for a grid-space point: column 0 up to and on `grid`.xmin, 2 from `grid`.xmax
    // on, 1 between; rows alike.
    int32_t cellOf(const SPOINT& point) const;
    // Through `innerMatrix`, the cell's matrix and `outerMatrix`.
    void mapPoint(const SPOINT& point, SPOINT* out) const;
    // (xmin, ymin), (xmax, ymin) and (xmin, ymax) through `mapPoint`.
    void mapRectCorners(const SRECT& rect, SPOINT* out0, SPOINT* out1, SPOINT* out2) const;
    // The bounds of the four mapped corners.
    void mapRectBounds(const SRECT& rect, SRECT* out) const;
};

} // namespace render
