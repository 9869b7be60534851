// The display node's side of its cache surface.

#include "player/display/Surface.h"
#include "player/display/SObject.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "render/software/GlyphSpans.h"

namespace vello {

void SObject::setCacheSuppressCount(int32_t value)
{
    if (attr().cacheSuppressCount != value)
        writable().cacheSuppressCount = value;
}

bool SObject::wantsCacheSurface() const
{
    const coreplayer::Surface* const cache = attr().cacheSurface;
    if (!cache || !(cache->settings.flags & coreplayer::Surface::kWantsSurface) || attr().cacheSuppressCount != 0)
        return false;
    const DisplayList* const list = getDisplayList();
    return !list || !list->noCaching;
}

coreplayer::Surface* SObject::drawSurface() const
{
    if (wantsCacheSurface() && attr().cacheSurface->active)
        return attr().cacheSurface;
    return surface;
}

coreplayer::Surface* SObject::getSurface()
{
    if (!surface) {
        const CountedPtr<coreplayer::Surface> made = makeCounted<coreplayer::Surface>(getDisplayList(), player());
        setSurface(made);
    }
    return surface;
}

render::RRaster* SObject::getRaster()
{
    coreplayer::Surface* const cache = attr().cacheSurface;
    if (cache && wantsCacheSurface() && cache->active)
        return cache->raster();
    DisplayList* const list = getDisplayList();
    if (list && surface == list->stageSurface) {
        if (!list->stageRaster)
            list->stageRaster = list->stageSurface->raster();
        return list->stageRaster;
    }
    return getSurface()->raster();
}

render::RColor* SObject::createGlyphColour(uint32_t& order, bool subpixel)
{
    return render::createGlyphCoverageColour(getRaster(), &colors, order, subpixel);
}

} // namespace vello
