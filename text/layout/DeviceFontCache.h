// The device fonts of the process by name and style, kept by the services record: the
// services' font request (`fontByName`) gives the same font instance for the same name
// and style, a family of the phone's family table with a style is asked for by the
// PostScript name of that face (so no synthetic style is applied), and the
// out-of-memory purge drops every cached table.
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/Errors.h"

#include <cstdint>

namespace cts {

struct Font;
struct FontSource;

struct DeviceFontEntry {
    uint16_t* name;
    uint32_t length;
    bool bold;
    bool italic;
    FontSource* source;
    Font* font;
    DeviceFontEntry* next;
};

struct DeviceFontCache {
    // The longest name looked up in the family table, in UTF-16 units.
    static constexpr uint32_t kNameBuffer = 32;

    Allocator* allocator = nullptr;
    uint16_t nameBuffer[kNameBuffer] = {};
    uint32_t reserved = 0;
    // Device fonts; the second list is kept for fonts of other kinds and stays empty.
    DeviceFontEntry* fonts = nullptr;
    DeviceFontEntry* others = nullptr;

    // Null with kind 1 in `err` when it cannot be allocated.
    static DeviceFontCache* create(Allocator* allocator, ErrorCell* err);
    // Frees every entry with its name, font and source, then the cache.
    static void destroy(DeviceFontCache* cache);

    // The font instance for the name and style, made and cached on first use; null with
    // `err` set when the system has no such font. The services' `fontRequest`.
    static Font* fontByName(DeviceFontCache* cache, ErrorCell* err, const uint16_t* name, uint32_t length, bool bold,
                            bool italic);
    // The name, length and style the font was asked for with; false for a font that is
    // not in the cache.
    static bool findByFont(const DeviceFontCache* cache, const Font* font, const uint16_t** name, uint32_t* length,
                           bool* bold, bool* italic);
    // Drops the cached tables of every font; they are read again when next used.
    static void purge(DeviceFontCache* cache);
};

} // namespace cts
