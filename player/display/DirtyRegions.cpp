// The changed areas of a frame: the stage surface collects them in stage twips; when a
// frame is shown they become a short list of disjoint device rectangles for the view.
#include "player/display/Surface.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayView.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"

#include <algorithm>

namespace vello {

using render::SRECT;

void DisplayList::invalidateRect(const SRECT& rect)
{
    stageSurface->invalidateRect(rect, true);
}

void DisplayList::invalidateStage()
{
    stageSurface->invalidateWhole();
}

void DisplayList::invalidateAll()
{
    stageSurface->updateBounds();
    invalidateStage();
    SObject* const top = root.value();
    top->setModified(kNodeChanged);
    // The player's notice of a rebuilt stage comes with the view.
    for (SObject* child = top->firstChild.value(); child; child = child->nextSibling.value())
        stageInvalidated(child);
}

void DisplayList::setCanvasProvider(CanvasProvider* provider)
{
    canvasProvider = provider;
    stageSurface->setCanvas(provider ? provider->canvas() : nullptr);
}

void DisplayList::addScreenRect(const SRECT& rect)
{
    if (screenCount == 4)
        ratedRectMerge(true, &screenCount, screenRects, screenAreas);
    if (screenCount > 3)
        return;
    SRECT clipped = rect;
    if (view && !render::rectIsEmpty(view->savedRect()))
        render::rectIntersect(rect, view->savedRect(), &clipped);
    if (render::rectIsEmpty(clipped))
        return;
    screenRects[screenCount] = clipped;
    screenAreas[screenCount] = rectArea(clipped);
    ++screenCount;
}

namespace {

// Two rectangles whose interiors meet on both axes.
bool overlapStrictly(const SRECT& a, const SRECT& b)
{
    return !render::rectIsEmpty(a) && !render::rectIsEmpty(b) && a.xmin < b.xmax && b.xmin < a.xmax &&
           a.ymin < b.ymax && b.ymin < a.ymax;
}

// The area two rectangles share when their union is taken instead.
int64_t unionWaste(const SRECT& a, const SRECT& b)
{
    SRECT merged;
    render::rectUnion(a, b, &merged);
    return int64_t(rectArea(a)) + rectArea(b) - rectArea(merged);
}

// Replaces a strictly overlapping pair by two disjoint rectangles covering both: the top
// strip of the higher, the middle band across both and the bottom strip of the lower,
// with the band joined to the strip it wastes least with.
void splitPair(SRECT* first, SRECT* second)
{
    const SRECT& higher = first->ymin <= second->ymin ? *first : *second;
    const SRECT& other = &higher == first ? *second : *first;
    const SRECT& lower = first->ymax >= second->ymax ? *first : *second;
    const SRECT& upper = &lower == first ? *second : *first;
    SRECT top;
    render::rectSet(higher.xmin, higher.ymin, higher.xmax, other.ymin, &top);
    SRECT bottom;
    render::rectSet(lower.xmin, upper.ymax, lower.xmax, lower.ymax, &bottom);
    SRECT middle;
    render::rectSet(std::min(first->xmin, second->xmin), std::max(first->ymin, second->ymin),
                    std::max(first->xmax, second->xmax), std::min(first->ymax, second->ymax), &middle);
    // A strip of no height covers nothing.
    for (SRECT* strip : {&top, &bottom}) {
        if (strip->ymin == strip->ymax)
            render::rectSetEmpty(strip);
    }
    const int64_t waste1 = unionWaste(top, middle);
    const int64_t waste2 = unionWaste(middle, bottom);
    if (waste2 < waste1) {
        render::rectUnion(top, middle, first);
        *second = bottom;
    } else {
        *first = top;
        render::rectUnion(middle, bottom, second);
    }
}

} // namespace

int32_t DisplayList::collectDirtyRects(SRECT* out)
{
    prepareSurfaces();
    const int32_t level = stageSurface->scaleLevel;
    for (int32_t i = 0; i < stageSurface->dirtyCount; ++i) {
        SRECT device = stageSurface->dirtyRects[i];
        if (level != 1)
            render::rectShiftByLevel(&device, level, render::LevelShift::kDivide);
        addScreenRect(device);
    }
    while (ratedRectMerge(false, &screenCount, screenRects, screenAreas)) {
    }
    for (int32_t i = 0; i < screenCount; ++i) {
        for (int32_t j = i + 1; j < screenCount; ++j) {
            if (!overlapStrictly(screenRects[i], screenRects[j]))
                continue;
            splitPair(&screenRects[i], &screenRects[j]);
            screenAreas[i] = rectArea(screenRects[i]);
            screenAreas[j] = rectArea(screenRects[j]);
        }
    }
    std::copy_n(screenRects, screenCount, out);
    return screenCount;
}

void SObject::invalidateCached()
{
    if (const coreplayer::Surface* cache = attr().cacheSurface) {
        if (surface)
            surface->invalidateRect(cache->cacheRect, true);
    } else if ((flags & kNodeDrawn) && surface) {
        surface->invalidateRect(devBounds, true);
    }
    for (SObject* child = firstChild.value(); child; child = child->nextSibling.value())
        child->invalidateCached();
}

} // namespace vello
