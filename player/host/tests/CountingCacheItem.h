// An item of a player's bitmap store cache that counts how often the cache frees it: the
// purges of the memory reactions show in the count.
#pragma once

#include "player/bitmaps/BitmapCache.h"

namespace vello::test {

class CountingCacheItem final : public BitmapCacheItem {
public:
    explicit CountingCacheItem(BitmapCache& cache)
        : BitmapCacheItem(&cache, kDecodedBitmap)
    {
        addToCache();
    }
    ~CountingCacheItem() override { removeFromCache(); }

    bool canFree() const override { return true; }
    // Stays listed, so that every purge counts.
    void freeMemory() override { ++frees; }

    int frees = 0;
};

} // namespace vello::test
