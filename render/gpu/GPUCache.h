// The cache of GPU geometry: one least-recently-used list of items (shape lists, morph
// shape lists, glyph shapes) under one byte budget, owned by the render interface. An
// item belongs to the cache once added: the cache deletes what it evicts, after calling
// the item's eviction callback, which is how the item's holder learns to forget its
// plain pointer. A holder that deletes an item itself takes it out silently.
#pragma once

#include "render/gpu/GPUShape.h"

#include <cstdint>

namespace render {

class GPUCache;

class GPUCacheItem {
public:
    using EvictCallback = void (*)(void* context, GPUCacheItem* item);

    GPUCacheItem() = default;
    // Leaves its cache without calling the eviction callback.
    virtual ~GPUCacheItem();
    GPUCacheItem(const GPUCacheItem&) = delete;
    GPUCacheItem& operator=(const GPUCacheItem&) = delete;

    // Detaches the item, tells its holder through the callback, and deletes it.
    static void evict(GPUCacheItem* item);

    // Null while the item is in no cache.
    GPUCache* owner = nullptr;
    // Towards the least recently used end, and towards the most recently used end.
    GPUCacheItem* next = nullptr;
    GPUCacheItem* previous = nullptr;
    uint32_t size = 0;
    EvictCallback evictCallback = nullptr;
    void* evictContext = nullptr;
};

class GPUCache {
public:
    static constexpr uint32_t kDefaultLimit = 1000000;

    GPUCache() { init(); }
    ~GPUCache() { clear(); }
    GPUCache(const GPUCache&) = delete;
    GPUCache& operator=(const GPUCache&) = delete;

    void init();
    // Takes the item in as the most recently used, then evicts from the least recently
    // used end while more than one item is held and the total passes the limit.
    void add(GPUCacheItem* item);
    // Makes the item the most recently used; nothing for an item in no cache.
    static void touch(GPUCacheItem* item);
    // Unlinks the item, which survives.
    void remove(GPUCacheItem* item);
    // Evicts every item.
    void clear();

    GPUCacheItem* head = nullptr;
    GPUCacheItem* tail = nullptr;
    uint32_t totalBytes = 0;
    uint32_t sizeLimit = kDefaultLimit;

private:
    void insertAtHead(GPUCacheItem* item);
};

// The shapes of one shape character (or one display object's drawing commands), drawn in
// the order they were added; the list owns them.
class GPUShapeList final : public GPUCacheItem {
public:
    ~GPUShapeList() override;

    // Charges the shape's memory size to the list.
    void addShape(std::unique_ptr<IGPUShape> shape);
    // Draws every shape (through `colour` when given), then marks the list used.
    void draw(IGPURenderInterface* renderInterface, const MATRIX& matrix, const Scale9Mapping* scale9,
              const ColorTransform* colour = nullptr);

    IGPUShape* firstShape = nullptr;
    IGPUShape* lastShape = nullptr;
};

class GPUMorphShapeList final : public GPUCacheItem {
public:
    ~GPUMorphShapeList() override;

    void addShape(std::unique_ptr<IGPUMorphShape> shape);
    void draw(IGPURenderInterface* renderInterface, const MATRIX& matrix, const Scale9Mapping* scale9, float ratio,
              const ColorTransform* colour = nullptr);

    IGPUMorphShape* firstShape = nullptr;
    IGPUMorphShape* lastShape = nullptr;
};

} // namespace render
