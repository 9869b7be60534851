#include "player/display/RectEdges.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"

#include "render/software/Curve.h"
#include "render/software/RColor.h"
#include "render/software/ShapeDrawer.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace vello {

namespace {

static_assert(sizeof(render::REdge) <= DisplayHost::kFixedItemSize, "edges come from the player's fixed-size items");

int32_t floorTo(int32_t v, int32_t n)
{
    const int32_t r = v % n;
    return r < 0 ? v - r - n : v - r;
}

int32_t ceilTo(int32_t v, int32_t n)
{
    return -floorTo(-v, n);
}

// The bitmap's rectangle lands on whole pixels when a smoothed fill scales it on both
// axes by more than 1 (blurred edges would otherwise straddle pixels). The bitmap's
// header is read first, as drawing it needs.
bool snapsToPixels(DisplayHost* player, render::RColor* colour, SBitmapCore* bitmap)
{
    bitmap->prepareForDrawing(player);
    const render::BitmapFillRecord* fill = colour ? colour->bitmapRecord() : nullptr;
    if (!fill)
        return false;
    // Bit 1 of the fill type: not smoothed.
    const bool smoothed = (fill->fillType & 0x2) == 0;
    const render::MATRIX::Fixed& terms = fill->matrix._fixed;
    return !render::matrixIsFloat(fill->matrix) && terms.a > 0x10000 && terms.d > 0x10000 && smoothed;
}

} // namespace

render::REdge* PlayerEdgeAllocator::allocEdge()
{
    void* memory = m_items.alloc(Gelmo::AllocFlags::CanFail);
    return memory ? new (memory) render::REdge() : nullptr;
}

void PlayerEdgeAllocator::freeEdge(render::REdge* edge)
{
    Gelmo::FixedAlloc::free(edge);
}

void initEdgeBuilder(render::EdgeBuilder* builder, DisplayHost* player, DisplayList* list, render::REdge** edgeList)
{
    render::EdgeTargetSettings* settings = nullptr;
    if (list) {
        settings = &list->edgeSettings;
        settings->sampleFactor = list->stageRaster ? std::max(list->stageRaster->m_antiAlias, 1) : 1;
    }
    builder->init(player ? player->version().currentSwfVersion() : 0, player ? &player->m_edgeAllocator : nullptr,
                  settings, edgeList);
}

bool isVerticalLine(const render::REdge& edge)
{
    return edge.isLine && edge.x0 == edge.x2;
}

void snapRectEdges(render::REdge* e, int32_t step)
{
    render::REdge* p = e ? e->next : nullptr;
    if (!p || p->next || step <= 0 || !isVerticalLine(*e) || !isVerticalLine(*p) || e->y0 != p->y0 || e->y2 != p->y2)
        return;
    const auto setX = [](render::REdge* edge, int32_t x) {
        edge->x0 = edge->x1 = edge->x2 = static_cast<int16_t>(x);
    };
    const int32_t far = 4 * step;
    if (p->x0 - e->x0 > far) {
        setX(e, ceilTo(e->x0, step));
        setX(p, floorTo(p->x0, step));
    } else if (e->x0 - p->x0 > far) {
        setX(p, ceilTo(p->x0, step));
        setX(e, floorTo(e->x0, step));
    }
    if (e->y2 - e->y0 > far) {
        for (render::REdge* edge : {e, p}) {
            edge->y0 = static_cast<int16_t>(ceilTo(edge->y0, step));
            edge->y2 = static_cast<int16_t>(floorTo(edge->y2, step));
            edge->y1 = static_cast<int16_t>((edge->y0 + edge->y2) / 2);
        }
    }
}

int32_t lineWidthFor(int32_t width, uint32_t flags)
{
    if (!(flags & 0x20))
        return 0;
    return std::clamp(width, 256, 65535);
}

void DisplayList::addEdge(const render::SPOINT& p0, const render::SPOINT& p1, render::RColor* colour, uint8_t fillRule,
                          render::REdge** head, DisplayHost* player)
{
    if (p0.y == p1.y || !player)
        return;
    render::CURVE line;
    render::curveSetLine(&line, p0, p1);
    int8_t direction = 1;
    if (line.anchor2.y < line.anchor1.y) {
        render::curveReverse(&line);
        direction = -1;
    }
    render::REdge* edge = player->m_edgeAllocator.allocEdge();
    if (!edge)
        return;
    edge->x0 = static_cast<int16_t>(line.anchor1.x);
    edge->y0 = static_cast<int16_t>(line.anchor1.y);
    edge->x1 = static_cast<int16_t>(line.control.x);
    edge->y1 = static_cast<int16_t>(line.control.y);
    edge->x2 = static_cast<int16_t>(line.anchor2.x);
    edge->y2 = static_cast<int16_t>(line.anchor2.y);
    edge->isLine = 1;
    edge->kind = fillRule;
    edge->direction = direction;
    edge->colour0 = colour;
    edge->next = *head;
    *head = edge;
}

void DisplayList::addRectEdges(const render::SRECT& rect, const MATRIX& m, render::RColor* colour, DisplayList* list,
                               render::REdge** head, DisplayHost* player, SBitmapCore* bitmap)
{
    render::SPOINT corners[4];
    for (int32_t k = 0; k < 4; ++k) {
        render::SPOINT corner;
        render::rectGetCorner(rect, k, &corner);
        render::matrixTransformPoint(m, corner, &corners[k]);
    }
    const int32_t level = list && list->stageRaster ? list->stageRaster->m_antiAlias : 1;
    const bool unrotated = render::matrixIsFloat(m) ? m._fp.b == 0 && m._fp.c == 0 : m._fixed.b == 0 && m._fixed.c == 0;
    if (list && level != 1 && unrotated && bitmap && snapsToPixels(player, colour, bitmap)) {
        // Each side moves outwards onto the pixel grid.
        corners[0] = {floorTo(corners[0].x, level), ceilTo(corners[0].y, level)};
        corners[1] = {ceilTo(corners[1].x, level), ceilTo(corners[1].y, level)};
        corners[2] = {ceilTo(corners[2].x, level), floorTo(corners[2].y, level)};
        corners[3] = {floorTo(corners[3].x, level), floorTo(corners[3].y, level)};
    }
    std::reverse(std::begin(corners), std::end(corners));
    for (int32_t k = 0; k < 4; ++k)
        addEdge(corners[k], corners[(k + 1) % 4], colour, 2, head, player);
}

render::RColor* DisplayList::newClipColour(DisplayList* list, render::RColor** head)
{
    render::RColor* colour = render::createClipColour(list ? list->stageRaster : nullptr, head);
    return colour;
}

bool SObject::masksAreRectangles(const render::RColor* clipChain) const
{
    for (const render::RColor* clip = clipChain; reinterpret_cast<uintptr_t>(clip) > render::kClipChainEnd;
         clip = clip->m_clipParent) {
        const render::REdge* edges = nullptr;
        bool found = false;
        for (const SObject* a = this; a && !found; a = a->parent) {
            const SObject* partner = a->attributes ? a->attributes->mask.value() : nullptr;
            if (partner && (partner->flags & kNodeIsMask) && partner->colors == clip && !clip->m_link && !firstChild) {
                edges = partner->edges;
                found = true;
            }
        }
        if (!found)
            return false;
        int32_t count = 0;
        for (const render::REdge* e = edges; e; e = e->next) {
            if (!isVerticalLine(*e) || ++count > 2)
                return false;
        }
        if (count != 2)
            return false;
    }
    return true;
}

void SObject::edgeListBounds(render::SRECT* out) const
{
    for (const render::REdge* e = edges; e; e = e->next) {
        render::SRECT box;
        render::rectSetEmpty(&box);
        for (const render::SPOINT p : {render::SPOINT{e->x0, e->y0}, render::SPOINT{e->x1, e->y1},
                                       render::SPOINT{e->x2, e->y2}})
            render::rectUnionPoint(p, &box);
        render::rectUnion(*out, box, out);
    }
    for (const SObject* child = firstChild; child; child = child->nextSibling)
        child->edgeListBounds(out);
}

void SObject::cacheOffset(render::SPOINT* out) const
{
    const DisplayList* list = getDisplayList();
    const SObject* root = list ? list->root.value() : nullptr;
    for (const SObject* a = parent; a && a != root; a = a->parent) {
        const coreplayer::Surface* cache = a->attributes ? a->attributes->cacheSurface.get() : nullptr;
        if (cache && cache->active && a->wantsCacheSurface()) {
            out->x += cache->cacheOriginX;
            out->y += cache->cacheOriginY;
        }
        if (a->attributes && a->attributes->matrix3D)
            break;
    }
}

} // namespace vello
