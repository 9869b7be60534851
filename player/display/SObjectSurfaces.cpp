// The display node's side of its cache surface.

#include "player/display/Surface.h"
#include "player/display/SObject.h"

namespace vello {

void SObject::setCacheSuppressCount(int32_t value)
{
    if (attr().cacheSuppressCount != value)
        writable().cacheSuppressCount = value;
}

bool SObject::wantsCacheSurface() const
{
    const coreplayer::Surface* const cache = attr().cacheSurface;
    return cache && (cache->settings.flags & coreplayer::Surface::kWantsSurface) && attr().cacheSuppressCount == 0;
}

coreplayer::Surface* SObject::drawSurface() const
{
    if (wantsCacheSurface() && attr().cacheSurface->active)
        return attr().cacheSurface;
    return surface;
}

} // namespace vello
