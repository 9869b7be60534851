#include "text/glyphs/core/GlyphCacheTable.h"

#include "text/glyphs/core/CoreAlloc_p.h"
#include "text/glyphs/core/GlyphDistanceField.h"

#include <cstddef>
#include <cstring>

namespace saffron {

namespace {

constexpr uint32_t kKeySeed = 0x12311998;
constexpr uint32_t kMaxLog2Buckets = 28;
// The charges are the figures the budgets were set by: 24 bytes of entry, 20 of image
// header, whatever the real sizes of this build.
constexpr uint32_t kEntryChargeBase = 24;
constexpr uint32_t kImageChargeBase = 20;

size_t entryBytes(const GlyphCacheTable* table)
{
    return offsetof(GlyphCacheEntry, key) + sizeof(uint32_t) * size_t(table->keyWords);
}

void unlinkUsage(GlyphCacheTable* table, GlyphCacheEntry* entry)
{
    if (entry->newer)
        entry->newer->older = entry->older;
    else
        table->newest = entry->older;
    if (entry->older)
        entry->older->newer = entry->newer;
    else
        table->oldest = entry->newer;
    entry->older = nullptr;
    entry->newer = nullptr;
}

void linkNewest(GlyphCacheTable* table, GlyphCacheEntry* entry)
{
    entry->older = table->newest;
    entry->newer = nullptr;
    if (table->newest)
        table->newest->newer = entry;
    table->newest = entry;
    if (!table->oldest)
        table->oldest = entry;
}

bool keyMatches(const GlyphCacheEntry* entry, const uint32_t* key, uint32_t words)
{
    return entry->key[0] == key[0] && std::memcmp(entry->key + 1, key + 1, sizeof(uint32_t) * (words - 1)) == 0;
}

inline void mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
}

} // namespace

uint32_t cacheKeyHash(const uint32_t* key, uint32_t words)
{
    uint32_t a = 0x9E3779B9u;
    uint32_t b = 0x9E3779B9u;
    uint32_t c = kKeySeed;
    uint32_t left = words;
    while (left >= 3) {
        a += key[0];
        b += key[1];
        c += key[2];
        mix(a, b, c);
        key += 3;
        left -= 3;
    }
    c += words;
    if (left == 2)
        b += key[1];
    if (left >= 1)
        a += key[0];
    mix(a, b, c);
    return c;
}

GlyphCacheTable* cacheTableCreate(SaffronContext*, const GlyphCacheParams& params)
{
    if (params.kind > kImageCache || params.maxBytes == 0 || params.maxEntries == 0 || params.keyWords == 0
        || params.log2Buckets > kMaxLog2Buckets)
        return nullptr;
    const uint32_t bucketCount = 1u << params.log2Buckets;
    auto* table = static_cast<GlyphCacheTable*>(
        detail::coreAlloc(sizeof(GlyphCacheTable) + sizeof(GlyphCacheEntry*) * size_t(bucketCount), true));
    if (!table)
        return nullptr;
    table->maxBytes = params.maxBytes;
    table->maxEntries = params.maxEntries;
    table->kind = params.kind;
    table->log2Buckets = params.log2Buckets;
    table->keyWords = params.keyWords;
    table->bucketCount = bucketCount;
    table->mask = bucketCount - 1;
    table->entryCharge = kEntryChargeBase + 4 * params.keyWords;
    table->buckets = reinterpret_cast<GlyphCacheEntry**>(table + 1);
    return table;
}

void* cacheTableLookup(SaffronContext*, GlyphCacheTable* table, const uint32_t* key, int touch, int* found,
                       uint32_t stamp)
{
    *found = 0;
    if (!table)
        return nullptr;
    GlyphCacheEntry** head = &table->buckets[cacheKeyHash(key, table->keyWords) & table->mask];
    GlyphCacheEntry* last = nullptr;
    for (GlyphCacheEntry* entry = *head; entry; entry = entry->next) {
        if (keyMatches(entry, key, table->keyWords)) {
            if (touch) {
                ++table->hits;
                unlinkUsage(table, entry);
                linkNewest(table, entry);
                entry->stamp = stamp;
            }
            *found = 1;
            return entry->value;
        }
        last = entry;
    }
    if (touch)
        ++table->misses;
    // The next field is an entry's first, so the last entry is the link itself.
    return last ? static_cast<void*>(&last->next) : static_cast<void*>(head);
}

int cacheTableInsert(SaffronContext* context, GlyphCacheTable* table, void* link, const uint32_t* key, void* value,
                     uint32_t stamp)
{
    if (!value || !table || !link)
        return 1;
    const uint64_t size = cacheValueSize(context, table, value);
    // A value that fits only without its entry's charge would be evicted by its own
    // insertion; it is refused instead.
    if (size + table->entryCharge > table->maxBytes)
        return 1;
    auto* entry = static_cast<GlyphCacheEntry*>(detail::coreAlloc(entryBytes(table)));
    if (!entry)
        return 1;
    const bool belowLimit = table->entries < table->maxEntries;
    const bool withinBudget = uint64_t(table->usedBytes) + size <= table->maxBytes;

    auto** slot = static_cast<GlyphCacheEntry**>(link);
    entry->next = *slot;
    if (entry->next)
        entry->next->link = &entry->next;
    *slot = entry;
    entry->link = slot;
    std::memcpy(entry->key, key, sizeof(uint32_t) * size_t(table->keyWords));
    entry->value = value;
    entry->stamp = stamp;
    linkNewest(table, entry);
    table->usedBytes += table->entryCharge + static_cast<uint32_t>(size);
    ++table->entries;

    if (!belowLimit && table->oldest != entry)
        cacheTableEvict(context, table, table->oldest);
    if (!withinBudget) {
        while (table->usedBytes > table->maxBytes && table->oldest && table->oldest != entry) {
            if (!cacheTableEvict(context, table, table->oldest))
                break;
        }
    }
    return 0;
}

int cacheTableEvict(SaffronContext* context, GlyphCacheTable* table, GlyphCacheEntry* entry)
{
    if (table->kind == kImageCache && static_cast<GlyphImage*>(entry->value)->refCount >= 2)
        return 0;
    unlinkUsage(table, entry);
    *entry->link = entry->next;
    if (entry->next)
        entry->next->link = entry->link;
    table->usedBytes -= table->entryCharge + cacheValueSize(context, table, entry->value);
    --table->entries;
    cacheValueRelease(context, table, entry->value);
    detail::coreFree(entry);
    return 1;
}

int cacheTablePurge(SaffronContext* context, GlyphCacheTable* table, uint32_t threshold)
{
    while (table->oldest && table->oldest->stamp <= threshold) {
        if (!cacheTableEvict(context, table, table->oldest))
            return 0;
    }
    return 1;
}

void cacheTableDestroy(SaffronContext* context, GlyphCacheTable* table)
{
    if (!table)
        return;
    for (uint32_t i = 0; i < table->bucketCount; ++i) {
        GlyphCacheEntry* entry = table->buckets[i];
        while (entry) {
            GlyphCacheEntry* next = entry->next;
            cacheValueRelease(context, table, entry->value);
            detail::coreFree(entry);
            entry = next;
        }
    }
    detail::coreFree(table);
}

uint32_t cacheValueSize(SaffronContext*, const GlyphCacheTable* table, const void* value)
{
    if (table->kind == kFieldCache)
        return glyphDistanceFieldSize(static_cast<const GlyphDistanceField*>(value));
    const auto* image = static_cast<const GlyphImage*>(value);
    const uint32_t bytesPerPixel = image->formatFlag ? 4 : 1;
    return bytesPerPixel * image->width * image->height + 4u * image->extraWords + kImageChargeBase;
}

void cacheValueRelease(SaffronContext* context, const GlyphCacheTable* table, void* value)
{
    if (table->kind == kFieldCache) {
        freeGlyphDistanceField(context, static_cast<GlyphDistanceField*>(value));
        return;
    }
    auto* image = static_cast<GlyphImage*>(value);
    // The table's reference is the last one at 1; a count already at 0 is not wrapped.
    uint32_t count = image->refCount.load(std::memory_order_acquire);
    while (count > 1 && !image->refCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
        ;
    if (count <= 1)
        freeGlyphImage(context, image);
}

GlyphImage* createGlyphImage(SaffronContext*, int formatFlag, uint16_t width, uint16_t height, uint16_t extraWords)
{
    const size_t bytesPerPixel = formatFlag ? 4 : 1;
    const size_t extraBytes = sizeof(uint32_t) * size_t(extraWords);
    const size_t pixelBytes = bytesPerPixel * width * height;
    auto* image = static_cast<GlyphImage*>(detail::coreAlloc(sizeof(GlyphImage) + extraBytes + pixelBytes));
    if (!image)
        return nullptr;
    image->formatFlag = formatFlag ? 1 : 0;
    image->width = width;
    image->height = height;
    image->extraWords = extraWords;
    auto* tail = reinterpret_cast<uint8_t*>(image + 1);
    image->extra = extraWords ? reinterpret_cast<uint32_t*>(tail) : nullptr;
    image->pixels = tail + extraBytes;
    image->refCount = 0;
    return image;
}

void freeGlyphImage(SaffronContext*, GlyphImage* image)
{
    detail::coreFree(image);
}

} // namespace saffron
