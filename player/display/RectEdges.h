// What the display list builds edges with: the player's fixed-size items as the edge
// builders' allocator, the builders' set-up for a display list, and the small queries
// over edge lists that the drawing code's fast paths use. Rectangles, single edges and
// clip colours are `DisplayList` operations (RectEdges.cpp).
#pragma once

#include "render/software/EdgeBuilder.h"
#include "render/software/RRaster.h"

#include "memory/FixedAlloc.h"

#include <cstdint>

namespace vello {

class DisplayHost;
class DisplayList;

// Edge records from the player's fixed-size items; they go back through
// `DisplayList::releaseEdges` as well as through `freeEdge`.
class PlayerEdgeAllocator final : public render::EdgeAllocator {
public:
    explicit PlayerEdgeAllocator(Gelmo::FixedAlloc& items)
        : m_items(items)
    {
    }
    render::REdge* allocEdge() override;
    void freeEdge(render::REdge* edge) override;

private:
    Gelmo::FixedAlloc& m_items;
};

// An edge builder (or the builder part of a stroker) ready for a new outline of
// `list` (may be null): the SWF version in force, the player's items, the list's edge
// settings from its stage raster.
void initEdgeBuilder(render::EdgeBuilder* builder, DisplayHost* player, DisplayList* list, render::REdge** edgeList);

// A straight edge whose ends share their x.
bool isVerticalLine(const render::REdge& edge);
// A list of exactly two upright edges of equal rows (a rectangle's sides) moved inwards
// onto multiples of `step`: across when the sides lie more than four steps apart, the
// rows when they span more than four steps. Any other list is left alone.
void snapRectEdges(render::REdge* edge, int32_t step);
// A line style's width when bit 0x20 of its flags is set, kept to 256..65535; else 0.
int32_t lineWidthFor(int32_t width, uint32_t flags);

} // namespace vello
