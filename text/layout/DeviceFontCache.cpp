#include "text/layout/DeviceFontCache.h"

#include "text/layout/DeviceFontSource.h"
#include "text/layout/FamilyNames.h"
#include "text/layout/Font.h"

#include <cstring>
#include <new>

namespace cts {

namespace {

constexpr uint32_t kUnitDeviceCache = 61;

bool isAsciiName(const uint16_t* name, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        if (name[i] == 0 || name[i] >= 0x80)
            return false;
    }
    return true;
}

void freeEntries(Allocator* allocator, DeviceFontEntry* entry)
{
    while (entry) {
        DeviceFontEntry* next = entry->next;
        fontClose(entry->font);
        if (entry->source)
            entry->source->destroy(entry->source);
        releaseBytes(allocator, entry->name);
        releaseBytes(allocator, entry);
        entry = next;
    }
}

} // namespace

DeviceFontCache* DeviceFontCache::create(Allocator* allocator, ErrorCell* err)
{
    void* block = allocateBytes(allocator, sizeof(DeviceFontCache));
    if (!block) {
        setError(err, errorCode(1, kUnitDeviceCache, kErrorMemory));
        return nullptr;
    }
    auto* cache = new (block) DeviceFontCache;
    cache->allocator = allocator;
    return cache;
}

void DeviceFontCache::destroy(DeviceFontCache* cache)
{
    if (!cache)
        return;
    Allocator* allocator = cache->allocator;
    freeEntries(allocator, cache->fonts);
    freeEntries(allocator, cache->others);
    cache->~DeviceFontCache();
    releaseBytes(allocator, cache);
}

Font* DeviceFontCache::fontByName(DeviceFontCache* cache, ErrorCell* err, const uint16_t* name, uint32_t length,
                                  bool bold, bool italic)
{
    // A family of the phone's table names its styled face: the name then carries the
    // style, and no synthetic style is wanted.
    if (length < kNameBuffer && isAsciiName(name, length)) {
        char ascii[kNameBuffer];
        for (uint32_t i = 0; i < length; ++i)
            ascii[i] = static_cast<char>(name[i]);
        if (const char* postScript = lookupPostScriptName(ascii, length, bold, italic)) {
            uint32_t n = static_cast<uint32_t>(std::strlen(postScript));
            if (n < kNameBuffer) {
                for (uint32_t i = 0; i < n; ++i)
                    cache->nameBuffer[i] = static_cast<uint8_t>(postScript[i]);
                name = cache->nameBuffer;
                length = n;
                bold = false;
                italic = false;
            }
        }
    }
    for (DeviceFontEntry* entry = cache->fonts; entry; entry = entry->next) {
        if (entry->length == length && entry->bold == bold && entry->italic == italic
            && std::memcmp(entry->name, name, length * sizeof(uint16_t)) == 0)
            return entry->font;
    }
    Allocator* allocator = cache->allocator;
    FontSource* source = createDeviceFontSource(allocator, err, name, length, bold, italic);
    if (!source)
        return nullptr;
    FontStyleRequest request{name, length, bold ? 1u : 0u, italic ? 1u : 0u};
    Font* font = fontOpenStyled(allocator, err, source, 0, &request);
    auto* entry = static_cast<DeviceFontEntry*>(allocateBytes(allocator, sizeof(DeviceFontEntry)));
    auto* copy = static_cast<uint16_t*>(allocateBytes(allocator, (length ? length : 1) * sizeof(uint16_t)));
    if (!font || !entry || !copy) {
        if (font && (!entry || !copy))
            setError(err, errorCode(2, kUnitDeviceCache, kErrorMemory));
        fontClose(font);
        source->destroy(source);
        releaseBytes(allocator, entry);
        releaseBytes(allocator, copy);
        return nullptr;
    }
    std::memcpy(copy, name, length * sizeof(uint16_t));
    *entry = DeviceFontEntry{copy, length, bold, italic, source, font, cache->fonts};
    cache->fonts = entry;
    return font;
}

bool DeviceFontCache::findByFont(const DeviceFontCache* cache, const Font* font, const uint16_t** name,
                                 uint32_t* length, bool* bold, bool* italic)
{
    for (const DeviceFontEntry* list : {cache->fonts, cache->others}) {
        for (const DeviceFontEntry* entry = list; entry; entry = entry->next) {
            if (entry->font == font) {
                *name = entry->name;
                *length = entry->length;
                *bold = entry->bold;
                *italic = entry->italic;
                return true;
            }
        }
    }
    return false;
}

void DeviceFontCache::purge(DeviceFontCache* cache)
{
    if (!cache)
        return;
    for (DeviceFontEntry* list : {cache->fonts, cache->others}) {
        for (DeviceFontEntry* entry = list; entry; entry = entry->next)
            fontPurgeTables(entry->font);
    }
}

} // namespace cts
