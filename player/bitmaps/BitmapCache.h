// The player's cache of rebuildable pixel memory: decoded bitmaps, half-size levels,
// cache surfaces. One list per player from the most recently used item to the least,
// with byte and item totals per kind; items are aged by frame steps and freed oldest
// first when they agree.
#pragma once

#include "render/software/Canvas.h"

#include <array>
#include <cstdint>

namespace vello {

class BitmapCache;
class BitmapHost;
class SBitmapCore;

class BitmapCacheItem {
public:
    // Kinds, the index of the per-kind totals.
    enum Kind : int32_t {
        kDecodedBitmap = 1,
        kHalfSizeLevel = 2,
        // The canvas of a new bitmap data (counted, never freed by the cache).
        kBitmapDataCanvas = 3,
        kLibraryCopy = 4,
        kFilterCanvas = 5,
        kScaledCopy = 6,
        // The canvas of a cloned bitmap data (counted).
        kCloneCanvas = 7,
        kCacheCanvas = 12,
        kTextBitmap = 13,
        kTextScratch = 14,
    };
    static constexpr int32_t kKindCount = 15;

    // An item is bound to its cache for its life, listed or not, so that a cache that
    // dies first can let go of it.
    BitmapCacheItem(BitmapCache* cache, int32_t kind);
    virtual ~BitmapCacheItem();
    BitmapCacheItem(const BitmapCacheItem&) = delete;
    BitmapCacheItem& operator=(const BitmapCacheItem&) = delete;

    virtual int32_t kind() const { return m_kind; }
    virtual uint32_t byteSize() const { return 0; }
    virtual bool canFree() const { return false; }
    virtual void freeMemory() {}
    virtual void restore() {}
    // Nothing without a cache.
    void addToCache();
    void removeFromCache();

    bool isListed() const;

    uint32_t m_lastUsed = 0;
    BitmapCacheItem* m_prev = nullptr;
    BitmapCacheItem* m_next = nullptr;
    BitmapCache* m_cache = nullptr;
    int32_t m_kind = 0;

private:
    friend class BitmapCache;
    // The cache's items, listed or not.
    BitmapCacheItem* m_boundPrev = nullptr;
    BitmapCacheItem* m_boundNext = nullptr;
};

class BitmapCache {
public:
    static constexpr uint32_t kDefaultGleanCount = 300;

    BitmapCache() { init(); }
    // Items that outlive their cache are let go: they belong to no cache from then on.
    ~BitmapCache();
    BitmapCache(const BitmapCache&) = delete;
    BitmapCache& operator=(const BitmapCache&) = delete;

    void init();
    // Links the item at the head (moving it there when it is listed already).
    void add(BitmapCacheItem* item);
    void remove(BitmapCacheItem* item);
    void touch(BitmapCacheItem* item);
    // Frees every agreeing item last used before `frame`; the bytes freed.
    uint32_t collectOlderThan(uint32_t frame);
    // Once per frame advance.
    void nextFrame();
    // Frees agreeing items from the tail until `wanted` bytes went.
    uint32_t freeBytes(uint32_t wanted);
    // Frees every agreeing item, whatever its age.
    uint32_t purge() { return collect(nullptr, 0xFFFFFFFFu); }

    // The processor count `canFree` decides by, read by the first cache made.
    static int32_t processorCount();
    // Tests set it to decide the other way.
    static void setProcessorCountForTesting(int32_t count);

    uint32_t frameCount = 0;
    uint32_t gleanCount = kDefaultGleanCount;
    std::array<uint32_t, BitmapCacheItem::kKindCount> totalSize{};
    std::array<uint32_t, BitmapCacheItem::kKindCount> totalCount{};
    BitmapCacheItem* bmHead = nullptr;
    BitmapCacheItem* bmTail = nullptr;
    BitmapCacheItem* nextCollectPtr = nullptr;

private:
    friend class BitmapCacheItem;
    // Walks from the tail: with an age, over the items used before it; without, until
    // `wanted` bytes went.
    uint32_t collect(const uint32_t* olderThan, uint32_t wanted);
    void bind(BitmapCacheItem* item);
    void unbind(BitmapCacheItem* item);

    BitmapCacheItem* m_bound = nullptr;
};

// A decoded library bitmap: freed by dropping its pixels, restored by decoding again.
class SBitmapCoreCacheItem final : public BitmapCacheItem {
public:
    SBitmapCoreCacheItem(BitmapHost* player, BitmapCache* cache, SBitmapCore* bitmap)
        : BitmapCacheItem(cache, kDecodedBitmap), m_player(player), m_bitmap(bitmap)
    {
    }
    ~SBitmapCoreCacheItem() override { removeFromCache(); }

    int32_t kind() const override { return kDecodedBitmap; }
    uint32_t byteSize() const override;
    bool canFree() const override;
    void freeMemory() override;
    void restore() override;

    BitmapHost* m_player = nullptr;
    bool m_busy = false;
    SBitmapCore* m_bitmap = nullptr;
};

// A half-size level: freed like a bitmap, rebuilt from its parent.
class MipMapCacheItem final : public BitmapCacheItem {
public:
    MipMapCacheItem(BitmapCache* cache, SBitmapCore* level) : BitmapCacheItem(cache, kHalfSizeLevel), m_bitmap(level)
    {
    }
    ~MipMapCacheItem() override { removeFromCache(); }

    uint32_t byteSize() const override;
    bool canFree() const override;
    void freeMemory() override;
    void restore() override;

    SBitmapCore* m_bitmap = nullptr;
    bool m_busy = false;
};

// A canvas's bytes in the cache's totals; never purged.
class BitmapCacheCounterItem final : public BitmapCacheItem, public render::CanvasAttachment {
public:
    // Linked into `cache` at once.
    BitmapCacheCounterItem(BitmapCache* cache, uint32_t bytes, int32_t kind) : BitmapCacheItem(cache, kind), m_bytes(bytes)
    {
        addToCache();
    }
    ~BitmapCacheCounterItem() override { removeFromCache(); }

    // Records the canvas's byte size under `kind`, hands the item to the canvas (which
    // deletes it with itself) and links it into the player's cache.
    static BitmapCacheCounterItem* attachToCanvas(BitmapHost* player, render::Canvas* canvas, int32_t kind);

    uint32_t byteSize() const override { return m_bytes; }

    uint32_t m_bytes = 0;
};

// The bytes of a bitmap's pixels as the cache counts them.
uint32_t bitmapByteSize(const SBitmapCore* bitmap);
// Whether the pixels may go now: never while a band worker may hold a lock.
bool bitmapMayBeFreed(const SBitmapCore* bitmap);

} // namespace vello
