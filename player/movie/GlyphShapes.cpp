#include "player/movie/GlyphShapes.h"

#include "player/core/HashTable.h"
#include "player/core/SCharacter.h"

#include "render/gpu/GPURenderInterface.h"

namespace vello {

namespace {

constexpr int32_t kGlyphTableBuckets = 127;

} // namespace

GlyphShapeCacheItem::GlyphShapeCacheItem(uint32_t glyphKey, std::unique_ptr<render::IGPUShape> glyphShape)
    : key(glyphKey)
    , shape(std::move(glyphShape))
{
    size = shape ? uint32_t(shape->getMemorySize()) : 0;
}

render::IGPUShape* findCachedGlyphShape(SCharacter* font, uint32_t key)
{
    HashTable* const table = font ? font->area.font.glyphShapes.get() : nullptr;
    HashTable::Word value = 0;
    if (!table || !table->lookup(key, &value))
        return nullptr;
    auto* const item = reinterpret_cast<GlyphShapeCacheItem*>(value);
    render::GPUCache::touch(item);
    return item->shape.get();
}

bool cacheGlyphShape(SCharacter* font, render::IGPURenderInterface* renderInterface, uint32_t key,
                     std::unique_ptr<render::IGPUShape> shape)
{
    render::GPUCache* const cache = renderInterface ? renderInterface->getGPUCache() : nullptr;
    if (!font || font->type != CharacterType::Font || !shape || !cache)
        return false;
    OwnedSlot<HashTable>& table = font->area.font.glyphShapes;
    if (!table)
        table.reset(new HashTable(kGlyphTableBuckets));
    auto* const item = new GlyphShapeCacheItem(key, std::move(shape));
    if (!table->insert(key, reinterpret_cast<HashTable::Word>(item))) {
        delete item;
        return false;
    }
    item->evictCallback = &releaseGlyphShapeCacheItem;
    item->evictContext = font;
    // The cache may evict this very item when it alone passes the budget; it keeps the
    // newest, so the shape outlives the call.
    cache->add(item);
    return true;
}

void releaseGlyphShapeCacheItem(void* font, render::GPUCacheItem* item)
{
    auto* const character = static_cast<SCharacter*>(font);
    if (HashTable* const table = character->area.font.glyphShapes.get())
        table->remove(static_cast<GlyphShapeCacheItem*>(item)->key);
}

void releaseGlyphShapes(SCharacter* font)
{
    if (!font || font->type != CharacterType::Font || !font->area.font.glyphShapes)
        return;
    // Deleting an item takes it out of its cache without the eviction callback.
    font->area.font.glyphShapes->forEach(
        [](HashTable::Word value, void*) { delete reinterpret_cast<GlyphShapeCacheItem*>(value); }, nullptr);
    font->area.font.glyphShapes.reset();
}

} // namespace vello
