#include "player/bitmaps/BitmapCache.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/SBitmapCore.h"

#include "platform/SystemInfo.h"

#include <atomic>

namespace vello {

namespace {

// 0 until the first cache reads it.
std::atomic<int32_t> gProcessorCount{0};

} // namespace

// ---- Items ----

BitmapCacheItem::BitmapCacheItem(BitmapCache* cache, int32_t kind) : m_cache(cache), m_kind(kind)
{
    if (m_cache)
        m_cache->bind(this);
}

BitmapCacheItem::~BitmapCacheItem()
{
    if (m_cache)
        m_cache->unbind(this);
}

bool BitmapCacheItem::isListed() const
{
    return m_prev || m_next || (m_cache && m_cache->bmHead == this);
}

void BitmapCacheItem::addToCache()
{
    if (m_cache)
        m_cache->add(this);
}

void BitmapCacheItem::removeFromCache()
{
    if (m_cache)
        m_cache->remove(this);
}

uint32_t bitmapByteSize(const SBitmapCore* bitmap)
{
    return static_cast<uint32_t>(bitmap->m_height) * static_cast<uint32_t>(bitmap->m_rowBytes);
}

bool bitmapMayBeFreed(const SBitmapCore* bitmap)
{
    // Band workers hold locks only where there is more than one processor.
    if (BitmapCache::processorCount() > 1)
        return bitmap->m_lockCount == 0;
    return bitmap->m_external || bitmap->m_pixels != nullptr;
}

uint32_t SBitmapCoreCacheItem::byteSize() const
{
    return bitmapByteSize(m_bitmap);
}

bool SBitmapCoreCacheItem::canFree() const
{
    return !m_bitmap->m_pinned && bitmapMayBeFreed(m_bitmap);
}

void SBitmapCoreCacheItem::freeMemory()
{
    m_bitmap->freeBits(false);
}

void SBitmapCoreCacheItem::restore()
{
    if (m_busy)
        return;
    m_busy = true;
    m_bitmap->decode(m_player, nullptr, false);
    m_busy = false;
}

uint32_t MipMapCacheItem::byteSize() const
{
    return bitmapByteSize(m_bitmap);
}

bool MipMapCacheItem::canFree() const
{
    return bitmapMayBeFreed(m_bitmap);
}

void MipMapCacheItem::freeMemory()
{
    m_bitmap->freeBits(false);
}

void MipMapCacheItem::restore()
{
    if (m_busy)
        return;
    m_busy = true;
    m_bitmap->buildDerived(nullptr);
    m_busy = false;
}

// ---- The cache ----

int32_t BitmapCache::processorCount()
{
    int32_t count = gProcessorCount.load(std::memory_order_relaxed);
    if (count == 0) {
        count = platform::cpuCount();
        gProcessorCount.store(count, std::memory_order_relaxed);
    }
    return count;
}

void BitmapCache::setProcessorCountForTesting(int32_t count)
{
    gProcessorCount.store(count, std::memory_order_relaxed);
}

BitmapCache::~BitmapCache()
{
    for (BitmapCacheItem* item = m_bound; item;) {
        BitmapCacheItem* const next = item->m_boundNext;
        item->m_prev = item->m_next = item->m_boundPrev = item->m_boundNext = nullptr;
        item->m_cache = nullptr;
        item = next;
    }
}

void BitmapCache::bind(BitmapCacheItem* item)
{
    item->m_boundNext = m_bound;
    if (m_bound)
        m_bound->m_boundPrev = item;
    m_bound = item;
}

void BitmapCache::unbind(BitmapCacheItem* item)
{
    if (item->m_boundPrev)
        item->m_boundPrev->m_boundNext = item->m_boundNext;
    else
        m_bound = item->m_boundNext;
    if (item->m_boundNext)
        item->m_boundNext->m_boundPrev = item->m_boundPrev;
    item->m_boundPrev = item->m_boundNext = nullptr;
}

void BitmapCache::init()
{
    frameCount = 0;
    gleanCount = kDefaultGleanCount;
    totalSize.fill(0);
    totalCount.fill(0);
    bmHead = bmTail = nextCollectPtr = nullptr;
    processorCount();
}

void BitmapCache::add(BitmapCacheItem* item)
{
    if (item->isListed())
        item->removeFromCache();
    item->m_prev = nullptr;
    item->m_next = bmHead;
    if (bmHead)
        bmHead->m_prev = item;
    bmHead = item;
    if (!bmTail)
        bmTail = item;
    item->m_lastUsed = frameCount;
    const uint32_t bytes = item->byteSize();
    const int32_t kind = item->kind();
    totalSize[0] += bytes;
    if (kind > 0 && kind < BitmapCacheItem::kKindCount) {
        totalSize[static_cast<size_t>(kind)] += bytes;
        totalCount[static_cast<size_t>(kind)] += 1;
    }
}

void BitmapCache::remove(BitmapCacheItem* item)
{
    if (!item)
        return;
    if (nextCollectPtr == item)
        nextCollectPtr = item->m_prev;
    if (!item->m_prev && !item->m_next && bmHead != item)
        return;
    if (item->m_prev)
        item->m_prev->m_next = item->m_next;
    else
        bmHead = item->m_next;
    if (item->m_next)
        item->m_next->m_prev = item->m_prev;
    else
        bmTail = item->m_prev;
    item->m_prev = item->m_next = nullptr;
    const uint32_t bytes = item->byteSize();
    const int32_t kind = item->kind();
    totalSize[0] -= bytes;
    if (kind > 0 && kind < BitmapCacheItem::kKindCount) {
        totalSize[static_cast<size_t>(kind)] -= bytes;
        totalCount[static_cast<size_t>(kind)] -= 1;
    }
}

void BitmapCache::touch(BitmapCacheItem* item)
{
    if (!item)
        return;
    if (item->m_prev) {
        // Unlinked and relinked at the head; the totals stay.
        item->m_prev->m_next = item->m_next;
        if (item->m_next)
            item->m_next->m_prev = item->m_prev;
        else
            bmTail = item->m_prev;
        item->m_prev = nullptr;
        item->m_next = bmHead;
        bmHead->m_prev = item;
        bmHead = item;
    }
    item->m_lastUsed = frameCount;
}

uint32_t BitmapCache::collect(const uint32_t* olderThan, uint32_t wanted)
{
    uint32_t freed = 0;
    BitmapCacheItem* item = bmTail;
    while (item && (!olderThan || item->m_lastUsed < *olderThan) && (olderThan || freed < wanted)) {
        nextCollectPtr = item->m_prev;
        if (item->canFree()) {
            freed += item->byteSize();
            item->freeMemory();
        }
        item = nextCollectPtr;
    }
    nextCollectPtr = nullptr;
    return freed;
}

uint32_t BitmapCache::collectOlderThan(uint32_t frame)
{
    return collect(&frame, 0);
}

void BitmapCache::nextFrame()
{
    ++frameCount;
    if (frameCount == 0) {
        // Ages mean nothing across the wrap: everything that agrees goes.
        purge();
        return;
    }
    if (bmTail && frameCount - bmTail->m_lastUsed > gleanCount)
        collectOlderThan(frameCount - gleanCount);
}

uint32_t BitmapCache::freeBytes(uint32_t wanted)
{
    if (!bmTail || wanted == 0)
        return 0;
    return collect(nullptr, wanted);
}

BitmapCacheCounterItem* BitmapCacheCounterItem::attachToCanvas(BitmapHost* player, render::Canvas* canvas, int32_t kind)
{
    auto* item = new BitmapCacheCounterItem(&player->render().bitmapStoreCache(), static_cast<uint32_t>(canvas->byteSize()),
                                            kind);
    canvas->setAttachment(std::unique_ptr<render::CanvasAttachment>(item));
    return item;
}

} // namespace vello
