// The character map: the 'cmap' header, the subtable the font load chooses by a fixed
// preference list, the lookups of formats 0, 2, 4, 6, 8, 10 and 12, and the Unicode
// variation sequences of format 14. Glyph ids are 16-bit; a code point a subtable does
// not map, and any lookup that met an error, gives 0 (.notdef).
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/Errors.h"
#include "text/layout/FontSource.h"

#include <cstdint>

namespace cts {

struct Font;
struct CmapSubtable;

struct CmapRecord {
    uint32_t offset = 0;
    uint32_t format = 0;
};

struct CmapTable {
    Allocator* allocator = nullptr;
    // The font's reader; the table does not own it.
    TableReader* reader = nullptr;
    uint32_t count = 0;
    CmapRecord* records = nullptr;
};

using CmapLookup = uint16_t (*)(CmapSubtable* subtable, ErrorCell* err, uint32_t code);

struct CmapSubtable {
    CmapLookup lookup = nullptr;
    TableSpan span;
    uint32_t length = 0;
    uint32_t offset = 0;
    // Over the span's bytes; owned.
    TableReader* reader = nullptr;
    // Format 4: segment count and the last segments starting below 128 and below 256.
    // Format 6: firstCode, entryCount. Format 8: group count. Format 10: startCharCode,
    // numChars. Format 12: group count and the two bounds.
    uint32_t words[3] = {};
    // The table the subtable's span is pinned on.
    TableReader* table = nullptr;
};

struct CmapVariationTable {
    TableSpan span;
    uint32_t length = 0;
    uint32_t offset = 0;
    TableReader* reader = nullptr;
    TableReader* table = nullptr;
    Allocator* allocator = nullptr;
};

struct CmapEncoding {
    // -1 when no record matches.
    int32_t index = -1;
    uint32_t platform = 0;
    uint32_t encoding = 0;
};

CmapTable* cmapOpen(Allocator* allocator, ErrorCell* err, TableReader* reader);
void cmapClose(CmapTable* table);
// The last record of (platform, encoding).
void cmapFindEncoding(CmapEncoding* result, CmapTable* table, ErrorCell* err, uint32_t platform, uint32_t encoding);
CmapSubtable* cmapOpenSubtable(CmapTable* table, ErrorCell* err, uint32_t index);
void cmapCloseSubtable(CmapSubtable* subtable, Allocator* allocator);
CmapVariationTable* cmapOpenVariationSubtable(CmapTable* table, ErrorCell* err, uint32_t index);
void cmapCloseVariationSubtable(CmapVariationTable* table);

// Reports to `callback` (selector, glyph, isDefault, user) every variation selector, in
// table order, that covers `code` by its default table (with the base subtable's glyph)
// or maps it by its non-default table; a callback answering 0 ends the walk.
using VariationCallback = uint32_t (*)(uint32_t selector, uint16_t glyph, uint32_t isDefault, void* user);
void cmapEnumerateVariations(CmapVariationTable* table, ErrorCell* err, CmapSubtable* base, uint32_t code,
                             VariationCallback callback, void* user);

// The font load's choice of subtable and variation subtable (cmap open included).
void fontChooseCharacterMap(Font* font, ErrorCell* err);

// 0 when the font has no chosen subtable.
uint16_t fontCharToGlyph(ErrorCell* err, const Font* font, uint32_t code);
// 0 when the font has no variation subtable or does not list the selector for `code`.
uint16_t fontVariantGlyph(ErrorCell* err, const Font* font, uint32_t code, uint32_t selector);

} // namespace cts
