#include "text/layout/CharacterMap.h"

#include "text/layout/Font.h"

#include <new>

namespace cts {
namespace {

constexpr uint32_t kUnitCmap = 0x05;
constexpr uint32_t kUnitFont = 0x06;

// Format 4 and 12 words: the segment (group) count and the two window bounds.
enum { kCount = 0, kBoundA = 1, kBoundB = 2 };

struct Preference {
    uint32_t platform;
    uint32_t encoding;
};

// First match wins: the full repertoires before the basic plane, symbol fonts last.
constexpr Preference kPreferences[] = {
    {3, 10}, {0, 4}, {3, 1}, {0, 3}, {0, 2}, {0, 1}, {0, 0}, {3, 0},
};

uint16_t lookupFormat0(CmapSubtable* subtable, ErrorCell* err, uint32_t code)
{
    if (code > 255)
        return 0;
    return subtable->reader->readU8(err, 6 + uint64_t(code));
}

uint16_t lookupFormat2(CmapSubtable* subtable, ErrorCell* err, uint32_t code)
{
    TableReader* r = subtable->reader;
    const uint32_t low = code & 0xFF;
    const uint32_t high = (code >> 8) & 0xFF;
    const uint32_t lowKey = r->readU16(err, 6 + 2 * uint64_t(low));
    const uint32_t key = lowKey != 0 || high != 0 ? r->readU16(err, 6 + 2 * uint64_t(high)) : lowKey;
    const uint64_t header = 518 + uint64_t(key);
    const uint32_t firstCode = r->readU16(err, header);
    const uint32_t entryCount = r->readU16(err, header + 2);
    const int32_t idDelta = r->readS16(err, header + 4);
    const uint32_t idRangeOffset = r->readU16(err, header + 6);
    if (low < firstCode || low >= firstCode + entryCount)
        return 0;
    const uint32_t value = r->readU16(err, header + 6 + idRangeOffset + 2 * uint64_t(low - firstCode));
    if (value == 0)
        return 0;
    return uint16_t(value + uint32_t(idDelta));
}

uint16_t lookupFormat4(CmapSubtable* subtable, ErrorCell* err, uint32_t code)
{
    TableReader* r = subtable->reader;
    const uint32_t segments = subtable->words[kCount];
    if (segments == 0 || code > 0xFFFF)
        return 0;
    const uint64_t endCodes = 14;
    const uint64_t startCodes = 16 + 2 * uint64_t(segments);
    const uint64_t deltas = 16 + 4 * uint64_t(segments);
    const uint64_t rangeOffsets = 16 + 6 * uint64_t(segments);

    int64_t low, high;
    if (code < 128) {
        low = 0;
        high = subtable->words[kBoundA];
    } else if (code < 256) {
        low = subtable->words[kBoundA];
        high = subtable->words[kBoundB];
    } else {
        low = subtable->words[kBoundB];
        high = int64_t(segments) - 1;
    }
    while (low <= high && *err == 0) {
        const int64_t mid = (low + high) / 2;
        const uint32_t end = r->readU16(err, endCodes + 2 * uint64_t(mid));
        if (end < code) {
            low = mid + 1;
            continue;
        }
        const uint32_t start = r->readU16(err, startCodes + 2 * uint64_t(mid));
        if (start > code) {
            high = mid - 1;
            continue;
        }
        const uint32_t delta = uint16_t(r->readS16(err, deltas + 2 * uint64_t(mid)));
        const uint64_t rangeOffsetAt = rangeOffsets + 2 * uint64_t(mid);
        const uint32_t rangeOffset = r->readU16(err, rangeOffsetAt);
        if (rangeOffset == 0)
            return uint16_t(code + delta);
        const uint32_t value = r->readU16(err, rangeOffsetAt + rangeOffset + 2 * uint64_t(code - start));
        return value == 0 ? 0 : uint16_t(value + delta);
    }
    return 0;
}

uint16_t lookupFormat6(CmapSubtable* subtable, ErrorCell* err, uint32_t code)
{
    const uint32_t first = subtable->words[0];
    const uint32_t count = subtable->words[1];
    if (code < first || code - first >= count)
        return 0;
    return subtable->reader->readU16(err, 10 + 2 * uint64_t(code - first));
}

// Groups of {startCharCode, endCharCode, startGlyphID} from `groups`, searched
// between `low` and `high` inclusive.
uint16_t searchGroups(TableReader* r, ErrorCell* err, uint64_t groups, int64_t low, int64_t high, uint32_t code)
{
    while (low <= high && *err == 0) {
        const int64_t mid = low + (high - low) / 2;
        const uint64_t group = groups + 12 * uint64_t(mid);
        const uint32_t start = r->readU32(err, group);
        const uint32_t end = r->readU32(err, group + 4);
        if (end < code)
            low = mid + 1;
        else if (start > code)
            high = mid - 1;
        else
            return uint16_t(r->readU32(err, group + 8) + (code - start));
    }
    return 0;
}

uint16_t lookupFormat8(CmapSubtable* subtable, ErrorCell* err, uint32_t code)
{
    return searchGroups(subtable->reader, err, 8208, 0, int64_t(subtable->words[0]) - 1, code);
}

uint16_t lookupFormat10(CmapSubtable* subtable, ErrorCell* err, uint32_t code)
{
    const uint32_t first = subtable->words[0];
    const uint32_t count = subtable->words[1];
    if (code < first || code - first >= count)
        return 0;
    return subtable->reader->readU16(err, 20 + 2 * uint64_t(code - first));
}

uint16_t lookupFormat12(CmapSubtable* subtable, ErrorCell* err, uint32_t code)
{
    const uint32_t groups = subtable->words[kCount];
    if (groups == 0)
        return 0;
    int64_t low, high;
    if (code < 128) {
        low = 0;
        high = subtable->words[kBoundA];
    } else if (code < 256) {
        low = subtable->words[kBoundA];
        high = subtable->words[kBoundB];
    } else {
        low = subtable->words[kBoundB];
        high = int64_t(groups) - 1;
    }
    return searchGroups(subtable->reader, err, 16, low, high, code);
}

// The last entries starting below 128 and below 256, where the three search windows of
// formats 4 and 12 meet. The scan ends at the first start above 255.
template <class ReadStart>
void findWindowBounds(CmapSubtable* subtable, ErrorCell* err, uint32_t count, ReadStart readStart)
{
    uint32_t boundA = 0;
    int64_t boundB = -1;
    for (uint32_t i = 0; i < count && *err == 0; ++i) {
        const uint32_t start = readStart(i);
        if (start > 255)
            break;
        if (start < 128)
            boundA = i;
        else
            boundB = i;
    }
    subtable->words[kBoundA] = boundA;
    subtable->words[kBoundB] = boundB < 0 ? boundA : uint32_t(boundB);
}

void releaseSubtableParts(CmapSubtable* subtable)
{
    releaseReader(subtable->reader);
    if (subtable->span.base && subtable->table)
        subtable->table->releaseSpan(&subtable->span);
}

// Pins `length` bytes of the table at `offset` into `span` and makes a reader over them.
TableReader* pinnedReader(CmapTable* table, ErrorCell* err, TableSpan* span, uint32_t offset, uint32_t length,
                          uint32_t shortCode)
{
    span->offset = offset;
    span->length = length;
    table->reader->acquireSpan(err, span);
    if (*err != 0)
        return nullptr;
    if (span->length != int64_t(length)) {
        setError(err, shortCode);
        return nullptr;
    }
    return tableReaderOverMemory(table->allocator, err, span->data, span->length);
}

struct VariantSearch {
    uint32_t selector;
    uint16_t glyph;
};

uint32_t matchSelector(uint32_t selector, uint16_t glyph, uint32_t, void* user)
{
    auto* search = static_cast<VariantSearch*>(user);
    if (selector != search->selector)
        return 1;
    search->glyph = glyph;
    return 0;
}

} // namespace

CmapTable* cmapOpen(Allocator* allocator, ErrorCell* err, TableReader* reader)
{
    if (!reader || !allocator) {
        setError(err, errorCode(0x31, kUnitCmap, kErrorMissing));
        return nullptr;
    }
    void* block = allocateBytes(allocator, sizeof(CmapTable));
    if (!block) {
        setError(err, errorCode(0x39, kUnitCmap, kErrorMemory));
        return nullptr;
    }
    CmapTable* table = new (block) CmapTable;
    table->allocator = allocator;
    table->reader = reader;
    const uint32_t version = reader->readU16(err, 0);
    table->count = reader->readU16(err, 2);
    if (*err == 0 && (version != 0 || table->count == 0))
        setError(err, errorCode(0x47, kUnitCmap, kErrorBadTable));
    if (*err == 0) {
        table->records = static_cast<CmapRecord*>(allocateBytes(allocator, sizeof(CmapRecord) * table->count));
        if (!table->records)
            setError(err, errorCode(0x4C, kUnitCmap, kErrorMemory));
    }
    for (uint32_t i = 0; i < table->count && *err == 0; ++i) {
        table->records[i].offset = reader->readU32(err, 8 + 8 * uint64_t(i));
        table->records[i].format = reader->readU16(err, table->records[i].offset);
    }
    if (*err != 0) {
        cmapClose(table);
        return nullptr;
    }
    return table;
}

void cmapClose(CmapTable* table)
{
    if (!table)
        return;
    Allocator* allocator = table->allocator;
    if (table->records)
        releaseBytes(allocator, table->records);
    table->~CmapTable();
    releaseBytes(allocator, table);
}

void cmapFindEncoding(CmapEncoding* result, CmapTable* table, ErrorCell* err, uint32_t platform, uint32_t encoding)
{
    *result = CmapEncoding{};
    for (uint32_t i = 0; i < table->count && *err == 0; ++i) {
        const uint32_t p = table->reader->readU16(err, 4 + 8 * uint64_t(i));
        const uint32_t e = table->reader->readU16(err, 6 + 8 * uint64_t(i));
        if (p == platform && e == encoding && *err == 0)
            *result = CmapEncoding{int32_t(i), p, e};
    }
}

CmapSubtable* cmapOpenSubtable(CmapTable* table, ErrorCell* err, uint32_t index)
{
    void* block = allocateBytes(table->allocator, sizeof(CmapSubtable));
    if (!block) {
        setError(err, errorCode(0x21E, kUnitCmap, kErrorMemory));
        return nullptr;
    }
    CmapSubtable* subtable = new (block) CmapSubtable;
    subtable->table = table->reader;
    const uint32_t offset = table->records[index].offset;
    const uint32_t format = table->records[index].format;
    subtable->offset = offset;
    uint32_t length = 0;
    switch (format) {
    case 0:
    case 2:
    case 4:
    case 6:
        length = table->reader->readU16(err, uint64_t(offset) + 2);
        break;
    case 8:
    case 10:
    case 12:
        length = table->reader->readU32(err, uint64_t(offset) + 4);
        break;
    default:
        setError(err, errorCode(0x236, kUnitCmap, kErrorUnsupportedFormat));
        break;
    }
    if (*err == 0 && length == 0) {
        cmapCloseSubtable(subtable, table->allocator);
        return nullptr;
    }
    subtable->length = length;
    if (*err == 0)
        subtable->reader = pinnedReader(table, err, &subtable->span, offset, length, errorCode(0x240, kUnitCmap, kErrorDataEnded));

    TableReader* r = subtable->reader;
    if (*err == 0) {
        switch (format) {
        case 0:
            subtable->lookup = &lookupFormat0;
            break;
        case 2:
            subtable->lookup = &lookupFormat2;
            break;
        case 4: {
            const uint32_t segments = r->readU16(err, 6) / 2;
            subtable->words[kCount] = segments;
            findWindowBounds(subtable, err, segments,
                             [&](uint32_t i) { return r->readU16(err, 16 + 2 * uint64_t(segments) + 2 * uint64_t(i)); });
            subtable->lookup = &lookupFormat4;
            break;
        }
        case 6:
            subtable->words[0] = r->readU16(err, 6);
            subtable->words[1] = r->readU16(err, 8);
            subtable->lookup = &lookupFormat6;
            break;
        case 8:
            subtable->words[0] = r->readU32(err, 8204);
            subtable->lookup = &lookupFormat8;
            break;
        case 10:
            subtable->words[0] = r->readU32(err, 12);
            subtable->words[1] = r->readU32(err, 16);
            subtable->lookup = &lookupFormat10;
            break;
        default: {
            const uint32_t groups = r->readU32(err, 12);
            subtable->words[kCount] = groups;
            findWindowBounds(subtable, err, groups, [&](uint32_t i) { return r->readU32(err, 16 + 12 * uint64_t(i)); });
            subtable->lookup = &lookupFormat12;
            break;
        }
        }
    }
    if (*err != 0) {
        cmapCloseSubtable(subtable, table->allocator);
        return nullptr;
    }
    return subtable;
}

void cmapCloseSubtable(CmapSubtable* subtable, Allocator* allocator)
{
    if (!subtable)
        return;
    releaseSubtableParts(subtable);
    subtable->~CmapSubtable();
    releaseBytes(allocator, subtable);
}

CmapVariationTable* cmapOpenVariationSubtable(CmapTable* table, ErrorCell* err, uint32_t index)
{
    if (!table) {
        setError(err, errorCode(0x32B, kUnitCmap, kErrorMissing));
        return nullptr;
    }
    void* block = allocateBytes(table->allocator, sizeof(CmapVariationTable));
    if (!block) {
        setError(err, errorCode(0x333, kUnitCmap, kErrorMemory));
        return nullptr;
    }
    CmapVariationTable* variations = new (block) CmapVariationTable;
    variations->allocator = table->allocator;
    variations->table = table->reader;
    variations->offset = table->records[index].offset;
    variations->length = table->reader->readU32(err, uint64_t(variations->offset) + 2);
    if (*err == 0)
        variations->reader = pinnedReader(table, err, &variations->span, variations->offset, variations->length,
                                          errorCode(0x348, kUnitCmap, kErrorDataEnded));
    if (*err != 0 || !variations->reader) {
        cmapCloseVariationSubtable(variations);
        return nullptr;
    }
    return variations;
}

void cmapCloseVariationSubtable(CmapVariationTable* variations)
{
    if (!variations)
        return;
    releaseReader(variations->reader);
    if (variations->span.base && variations->table)
        variations->table->releaseSpan(&variations->span);
    Allocator* allocator = variations->allocator;
    variations->~CmapVariationTable();
    releaseBytes(allocator, variations);
}

void cmapEnumerateVariations(CmapVariationTable* variations, ErrorCell* err, CmapSubtable* base, uint32_t code,
                             VariationCallback callback, void* user)
{
    if (!variations) {
        setError(err, errorCode(0x2B5, kUnitCmap, kErrorMissing));
        return;
    }
    TableReader* r = variations->reader;
    const uint32_t records = r->readU32(err, 6);
    for (uint32_t i = 0; i < records && *err == 0; ++i) {
        const uint64_t record = 10 + 11 * uint64_t(i);
        const uint32_t selector = r->readU24(err, record);
        const uint64_t defaults = r->readU32(err, record + 3);
        const uint64_t mappings = r->readU32(err, record + 7);
        if (*err != 0)
            return;
        if (defaults != 0) {
            int64_t low = 0, high = int64_t(r->readU32(err, defaults)) - 1;
            bool covered = false;
            while (low <= high && *err == 0) {
                const int64_t mid = low + (high - low) / 2;
                const uint64_t range = defaults + 4 + 4 * uint64_t(mid);
                const uint32_t start = r->readU24(err, range);
                const uint32_t extra = r->readU8(err, range + 3);
                if (code < start) {
                    high = mid - 1;
                } else if (code > start + extra) {
                    low = mid + 1;
                } else {
                    covered = true;
                    break;
                }
            }
            if (covered && *err == 0) {
                ErrorCell lookupErr = 0;
                const uint16_t glyph = base && base->lookup ? base->lookup(base, &lookupErr, code) : 0;
                if (lookupErr != 0) {
                    setError(err, lookupErr);
                    return;
                }
                if (!callback(selector, glyph, 1, user))
                    return;
            }
        }
        if (mappings != 0) {
            int64_t low = 0, high = int64_t(r->readU32(err, mappings)) - 1;
            while (low <= high && *err == 0) {
                const int64_t mid = low + (high - low) / 2;
                const uint64_t mapping = mappings + 4 + 5 * uint64_t(mid);
                const uint32_t value = r->readU24(err, mapping);
                if (code < value) {
                    high = mid - 1;
                } else if (code > value) {
                    low = mid + 1;
                } else {
                    const uint16_t glyph = r->readU16(err, mapping + 3);
                    if (*err == 0 && !callback(selector, glyph, 0, user))
                        return;
                    break;
                }
            }
        }
    }
}

void fontChooseCharacterMap(Font* font, ErrorCell* err)
{
    font->cmap = cmapOpen(font->allocator, err, font->cmapTable);
    if (!font->cmap) {
        fontReleaseCmap(font);
        return;
    }
    CmapEncoding chosen;
    for (const Preference& preference : kPreferences) {
        cmapFindEncoding(&chosen, font->cmap, err, preference.platform, preference.encoding);
        if (chosen.index >= 0)
            break;
    }
    if (chosen.index >= 0 && *err == 0) {
        // The first preference found decides, whether or not its subtable opens.
        font->cmapSubtable = cmapOpenSubtable(font->cmap, err, uint32_t(chosen.index));
        font->symbolFont = chosen.platform == 3 && chosen.encoding == 0 ? 1 : 0;
    }
    if (!font->cmapSubtable) {
        setError(err, errorCode(0xC5, kUnitFont, kErrorBadTable));
        fontReleaseCmap(font);
        return;
    }
    CmapEncoding sequences;
    cmapFindEncoding(&sequences, font->cmap, err, 0, 5);
    // A record of another format there gives the font no variation subtable.
    if (sequences.index >= 0 && font->cmap->records[sequences.index].format == 14)
        font->variationSubtable = cmapOpenVariationSubtable(font->cmap, err, uint32_t(sequences.index));
    if (*err != 0)
        fontReleaseCmap(font);
}

namespace {

// The chosen subtable, chosen again after a purge of the font's tables released it (a
// font without a character map does not open, so only a purge leaves one without).
CmapSubtable* chosenSubtable(ErrorCell* err, const Font* font)
{
    if (!font)
        return nullptr;
    if (!font->cmapSubtable && font->cmapTable) {
        ErrorCell chooseErr = 0;
        fontChooseCharacterMap(const_cast<Font*>(font), &chooseErr);
        if (chooseErr != 0)
            setError(err, chooseErr);
    }
    return font->cmapSubtable;
}

} // namespace

uint16_t fontCharToGlyph(ErrorCell* err, const Font* font, uint32_t code)
{
    CmapSubtable* subtable = chosenSubtable(err, font);
    if (!subtable || !subtable->lookup)
        return 0;
    ErrorCell lookupErr = 0;
    const uint16_t glyph = subtable->lookup(subtable, &lookupErr, code);
    if (lookupErr != 0) {
        setError(err, lookupErr);
        return 0;
    }
    return glyph;
}

uint16_t fontVariantGlyph(ErrorCell* err, const Font* font, uint32_t code, uint32_t selector)
{
    chosenSubtable(err, font);
    if (!font || !font->variationSubtable)
        return 0;
    VariantSearch search{selector, 0};
    ErrorCell lookupErr = 0;
    cmapEnumerateVariations(font->variationSubtable, &lookupErr, font->cmapSubtable, code, &matchSelector, &search);
    if (lookupErr != 0) {
        setError(err, lookupErr);
        return 0;
    }
    return search.glyph;
}

} // namespace cts
