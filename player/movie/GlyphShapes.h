// The GPU path's glyph outlines: a font's glyph is triangulated once and kept in the
// font's table under the GPU cache's budget, so that every later frame draws the cached
// triangles. The cache owns the items; evicting one takes its key out of the font's
// table, and a dying font deletes what it still holds.
#pragma once

#include "render/gpu/GPUCache.h"
#include "render/gpu/GPUShape.h"

#include <cstdint>
#include <memory>

namespace render {
class IGPURenderInterface;
}

namespace vello {

struct SCharacter;

class GlyphShapeCacheItem final : public render::GPUCacheItem {
public:
    GlyphShapeCacheItem(uint32_t glyphKey, std::unique_ptr<render::IGPUShape> glyphShape);

    // The glyph within its font, as the caller chose it (the offset of its outline).
    const uint32_t key;
    const std::unique_ptr<render::IGPUShape> shape;
};

// The font's shape of `key`, made the most recently used; null when none is cached.
render::IGPUShape* findCachedGlyphShape(SCharacter* font, uint32_t key);
// Hands `shape` to the render interface's GPU cache under `key` (which may evict older
// items); false, with the shape deleted, when it cannot be kept.
bool cacheGlyphShape(SCharacter* font, render::IGPURenderInterface* renderInterface, uint32_t key,
                     std::unique_ptr<render::IGPUShape> shape);
// The GPU cache's eviction callback: the item's key leaves the font's table.
void releaseGlyphShapeCacheItem(void* font, render::GPUCacheItem* item);
// A dying font deletes its items and its table.
void releaseGlyphShapes(SCharacter* font);

} // namespace vello
