#include "player/display/SubDisp.h"

#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "render/software/RRaster.h"

#include "render/software/Canvas.h"

#include "render/software/Canvas.h"

#include <limits>

namespace vello {

int32_t rectArea(const render::SRECT& rect)
{
    if (render::rectIsEmpty(rect))
        return 0;
    return render::wrapTo32(int64_t(rect.xmax - rect.xmin) * int64_t(rect.ymax - rect.ymin));
}

bool ratedRectMerge(bool force, int32_t* count, render::SRECT* rects, int32_t* areas)
{
    if (*count < 2)
        return false;
    int64_t limit = force ? std::numeric_limits<int32_t>::max() : 0;
    int32_t best = -1;
    int32_t other = -1;
    render::SRECT bestUnion;
    for (int32_t i = 0; i < *count; ++i) {
        for (int32_t j = i + 1; j < *count; ++j) {
            render::SRECT merged;
            render::rectUnion(rects[i], rects[j], &merged);
            const int64_t waste = int64_t(rectArea(merged)) - areas[i] - areas[j];
            if (waste < limit) {
                limit = waste;
                best = i;
                other = j;
                bestUnion = merged;
            }
        }
    }
    if (best < 0)
        return false;
    rects[best] = bestUnion;
    areas[best] = rectArea(bestUnion);
    for (int32_t k = other; k + 1 < *count; ++k) {
        rects[k] = rects[k + 1];
        areas[k] = areas[k + 1];
    }
    --*count;
    return true;
}

SubDisp::SubDisp(DisplayList* list, DisplayHost* owner)
    : displayList(list)
    , player(owner)
{
    render::rectSetEmpty(&dirtyUnion);
    for (render::SRECT& rect : dirtyRects)
        render::rectSetEmpty(&rect);
    updateBounds();
}

SubDisp::~SubDisp()
{
    m_raster.reset();
    // Owned unless shared: the flag, not the slot's type, says whose the canvas is.
    if (!sharedCanvas)
        delete canvas;
    canvas = nullptr;
    displayList = nullptr;
}

void SubDisp::updateBounds()
{
    if (canvas && canvas->width() > 0 && canvas->height() > 0)
        render::rectSet(0, 0, canvas->width(), canvas->height(), &bounds);
    else
        render::rectSet(0, 0, kDefaultExtent, kDefaultExtent, &bounds);
    render::rectShiftByLevel(&bounds, scaleLevel, render::LevelShift::kMultiply);
}

void SubDisp::setCanvas(render::Canvas* target)
{
    canvas = target;
    sharedCanvas = true;
    active = true;
    pixelKind = target ? target->format() : kNoCanvasPixelKind;
    updateBounds();
    invalidateWhole();
}

render::RRaster* SubDisp::raster()
{
    if (m_raster)
        return m_raster.get();
    DisplayHost* const owner = player ? player : (displayList ? displayList->player : nullptr);
    if (!owner)
        return nullptr;
    m_raster = std::make_unique<render::RRaster>(&owner->render().rasterPools(), -1, owner->workerPool());
    m_raster->m_rampSource = owner->gradientRampSource();
    return m_raster.get();
}

void SubDisp::invalidateWhole()
{
    dirtyCount = 0;
    invalidateRect(bounds, true);
}

void SubDisp::invalidateRect(const render::SRECT& rect, bool widen)
{
    if (!active || offscreenDraw)
        return;
    render::SRECT area = rect;
    if (widen)
        render::rectDeflate(-2 * scaleLevel, &area);
    if (!render::rectTestOverlap(area, bounds))
        return;
    render::SRECT& slot = dirtyRects[dirtyCount];
    render::rectIntersect(area, bounds, &slot);
    render::rectUnion(dirtyUnion, slot, &dirtyUnion);
    dirtyAreas[dirtyCount] = rectArea(slot);
    ++dirtyCount;
    ratedRectMerge(dirtyCount == 4, &dirtyCount, dirtyRects, dirtyAreas);
}

} // namespace vello
