// The glyph cache table: a hash table keyed by a fixed number of 32-bit words, with a
// least-recently-used list, a byte budget, an entry limit, hit and miss counters and an
// age stamp per entry. Kind 0 holds distance-field records, kind 1 glyph images. No
// lock of its own: callers serialise every operation on a table.
#pragma once

#include "text/glyphs/core/SaffronContext.h"

#include <atomic>
#include <cstdint>

namespace saffron {

enum GlyphCacheKind : uint32_t {
    kFieldCache = 0, // GlyphDistanceField records, owned by the table once inserted
    kImageCache = 1, // GlyphImage, shared: the table's reference is counted
};

// A rendered glyph: the header, then the extra words, then the pixels, row after row
// with no gap (4 bytes per pixel with the format flag set, else 1).
struct GlyphImage {
    uint16_t formatFlag;
    uint16_t width;
    uint16_t height;
    uint16_t extraWords;
    uint32_t* extra;  // null when extraWords is 0
    uint8_t* pixels;
    // Painters on several threads take and drop references.
    std::atomic<uint32_t> refCount;
};

struct GlyphCacheEntry {
    GlyphCacheEntry* next;    // in the same chain; first, so an entry is also its next link
    GlyphCacheEntry** link;   // the field that refers to this entry
    GlyphCacheEntry* older;
    GlyphCacheEntry* newer;
    void* value;
    uint32_t stamp;
    uint32_t key[1];          // keyWords words
};

struct GlyphCacheParams {
    uint32_t maxBytes;
    uint32_t maxEntries;
    uint32_t kind;
    uint32_t log2Buckets; // 0 .. 28
    uint32_t keyWords;
};

struct GlyphCacheTable {
    uint32_t maxBytes;
    uint32_t usedBytes;
    uint32_t maxEntries;
    uint32_t entries;
    uint32_t hits;
    uint32_t misses;
    uint32_t kind;
    uint32_t log2Buckets;
    uint32_t keyWords;
    uint32_t bucketCount;
    uint32_t mask;
    uint32_t entryCharge; // 24 + 4 * keyWords: the bytes an entry itself is charged
    GlyphCacheEntry** buckets;
    GlyphCacheEntry* newest;
    GlyphCacheEntry* oldest;
};

// A new empty table, or null for a kind other than 0 or 1, a zero budget, entry limit
// or key length, or more than 2^28 buckets.
GlyphCacheTable* cacheTableCreate(SaffronContext* context, const GlyphCacheParams& params);

// A hit sets *found to 1 and returns the value; a miss sets 0 and returns the link at
// which cacheTableInsert attaches the key. With touch, a hit counts, becomes the
// newest entry and takes the stamp, and a miss counts; without, nothing changes.
void* cacheTableLookup(SaffronContext* context, GlyphCacheTable* table, const uint32_t* key, int touch, int* found,
                       uint32_t stamp);

// Attaches key at the link of the missed lookup just before (no other change to the
// table in between). Returns 0, the table then owning the value's reference, or 1 with
// nothing inserted: a null value or table, a value that does not fit the budget with
// its entry's charge, or no memory.
int cacheTableInsert(SaffronContext* context, GlyphCacheTable* table, void* link, const uint32_t* key, void* value,
                     uint32_t stamp);

// Removes the entry and releases its value: 1, or 0 when an image of a kind-1 table is
// held elsewhere (reference count 2 or more) and the entry stays.
int cacheTableEvict(SaffronContext* context, GlyphCacheTable* table, GlyphCacheEntry* entry);

// Evicts from the oldest end every entry stamped at most threshold; 0 when it stopped
// at an entry that must stay.
int cacheTablePurge(SaffronContext* context, GlyphCacheTable* table, uint32_t threshold);

// Releases every value and frees the table; null is accepted.
void cacheTableDestroy(SaffronContext* context, GlyphCacheTable* table);

// Kind 0: the record's total size; kind 1: pixels + 4 * extra words + 20.
uint32_t cacheValueSize(SaffronContext* context, const GlyphCacheTable* table, const void* value);

// Kind 0 frees the record; kind 1 drops one reference and frees the image at 0.
void cacheValueRelease(SaffronContext* context, const GlyphCacheTable* table, void* value);

// An image of that size with reference count 0, pixels not cleared; null on failure.
GlyphImage* createGlyphImage(SaffronContext* context, int formatFlag, uint16_t width, uint16_t height,
                             uint16_t extraWords);
// Null is accepted.
void freeGlyphImage(SaffronContext* context, GlyphImage* image);

// Bob Jenkins' lookup2 hash of the key words with the initial value 0x12311998.
uint32_t cacheKeyHash(const uint32_t* key, uint32_t words);

} // namespace saffron
