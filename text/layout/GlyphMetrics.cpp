#include "text/layout/GlyphMetrics.h"

#include "text/layout/FixedPoint.h"
#include "text/layout/Font.h"

#include <new>

namespace cts {
namespace {

constexpr uint32_t kUnitGlyphBox = 0x0F;
constexpr uint32_t kUnitMetrics = 0x12;
constexpr uint32_t kUnitKern = 0x13;
constexpr uint32_t kUnitVorg = 0x1A;

// The value of one 'kern' subtable of format 0: a binary search of its pairs.
int32_t pairValue(TableReader* r, ErrorCell* err, uint64_t data, uint32_t left, uint32_t right)
{
    const uint32_t key = left << 16 | right;
    int64_t low = 0, high = int64_t(r->readU16(err, data)) - 1;
    while (low <= high && *err == 0) {
        const int64_t mid = (low + high) / 2;
        const uint64_t pair = data + 8 + 6 * uint64_t(mid);
        const uint32_t found = r->readU32(err, pair);
        if (found < key)
            low = mid + 1;
        else if (found > key)
            high = mid - 1;
        else
            return r->readS16(err, pair + 4);
    }
    return 0;
}

// The value of one subtable of format 2: the left and right class values add up to the
// offset of the kerning value from the subtable's start.
int32_t classValue(TableReader* r, ErrorCell* err, uint64_t subtable, uint64_t data, uint32_t left, uint32_t right)
{
    auto classOf = [&](uint64_t classTable, uint32_t glyph, uint32_t* value) {
        const uint32_t first = r->readU16(err, classTable);
        const uint32_t count = r->readU16(err, classTable + 2);
        if (glyph < first || glyph - first >= count)
            return false;
        *value = r->readU16(err, classTable + 4 + 2 * uint64_t(glyph - first));
        return true;
    };
    uint32_t leftValue = 0, rightValue = 0;
    if (!classOf(subtable + r->readU16(err, data + 2), left, &leftValue)
        || !classOf(subtable + r->readU16(err, data + 4), right, &rightValue))
        return 0;
    return r->readS16(err, subtable + leftValue + rightValue);
}

int32_t subtableValue(TableReader* r, ErrorCell* err, uint32_t format, uint64_t subtable, uint64_t data,
                      uint32_t left, uint32_t right)
{
    if (format == 0)
        return pairValue(r, err, data, left, right);
    if (format == 2)
        return classValue(r, err, subtable, data, left, right);
    return 0;
}

} // namespace

MetricsTable* metricsTableOpen(Allocator* allocator, ErrorCell* err, TableReader* reader, uint32_t longMetrics)
{
    void* block = allocateBytes(allocator, sizeof(MetricsTable));
    if (!block) {
        setError(err, errorCode(0x2C, kUnitMetrics, kErrorMemory));
        return nullptr;
    }
    MetricsTable* table = new (block) MetricsTable;
    table->allocator = allocator;
    table->reader = reader;
    table->longMetrics = longMetrics;
    table->lastAdvance = longMetrics ? reader->readU16(err, 4 * uint64_t(longMetrics) - 4) : 0;
    return table;
}

void metricsTableClose(MetricsTable* table)
{
    if (!table)
        return;
    Allocator* allocator = table->allocator;
    table->~MetricsTable();
    releaseBytes(allocator, table);
}

uint32_t metricsAdvance(ErrorCell* err, MetricsTable* table, uint32_t glyph)
{
    if (glyph < table->longMetrics)
        return table->reader->readU16(err, 4 * uint64_t(glyph));
    return table->lastAdvance;
}

int32_t metricsSideBearing(ErrorCell* err, MetricsTable* table, uint32_t glyph)
{
    if (glyph < table->longMetrics)
        return table->reader->readS16(err, 4 * uint64_t(glyph) + 2);
    // The side bearings that follow the long metrics.
    return table->reader->readS16(err, 2 * (uint64_t(glyph) + table->longMetrics));
}

GlyphBoxTable* glyphBoxOpen(Allocator* allocator, ErrorCell* err, TableReader* loca, TableReader* glyf)
{
    if (!allocator || !loca || !glyf) {
        setError(err, errorCode(0x26, kUnitGlyphBox, kErrorMissing));
        return nullptr;
    }
    void* block = allocateBytes(allocator, sizeof(GlyphBoxTable));
    if (!block) {
        setError(err, errorCode(0x2D, kUnitGlyphBox, kErrorMemory));
        return nullptr;
    }
    GlyphBoxTable* table = new (block) GlyphBoxTable;
    table->allocator = allocator;
    table->glyf = glyf;
    table->loca = loca;
    return table;
}

void glyphBoxClose(GlyphBoxTable* table)
{
    if (!table)
        return;
    Allocator* allocator = table->allocator;
    table->~GlyphBoxTable();
    releaseBytes(allocator, table);
}

void glyphBoundingBox(ErrorCell* err, GlyphBoxTable* table, uint32_t longOffsets, uint32_t glyph, int32_t* xMin,
                      int32_t* yMin, int32_t* xMax, int32_t* yMax)
{
    *xMin = *yMin = *xMax = *yMax = 0;
    if (!table) {
        setError(err, errorCode(0x63, kUnitGlyphBox, kErrorMissing));
        return;
    }
    uint64_t start, end;
    if (longOffsets) {
        start = table->loca->readU32(err, 4 * uint64_t(glyph));
        end = table->loca->readU32(err, 4 * uint64_t(glyph) + 4);
    } else {
        start = 2 * uint64_t(table->loca->readU16(err, 2 * uint64_t(glyph)));
        end = 2 * uint64_t(table->loca->readU16(err, 2 * uint64_t(glyph) + 2));
    }
    if (start == end || *err != 0)
        return;
    *xMin = table->glyf->readS16(err, start + 2);
    *yMin = table->glyf->readS16(err, start + 4);
    *xMax = table->glyf->readS16(err, start + 6);
    *yMax = table->glyf->readS16(err, start + 8);
}

int32_t hdmxWidth(TableReader* reader, uint32_t glyph, uint32_t pixelSize)
{
    ErrorCell err = 0;
    if (reader->readU16(&err, 0) != 0 || err != 0)
        return -1;
    const int32_t records = reader->readS16(&err, 2);
    const uint64_t recordSize = reader->readU32(&err, 4);
    if (err != 0 || records <= 0 || uint64_t(glyph) + 2 >= recordSize)
        return -1;
    int64_t low = 0, high = records - 1;
    while (low <= high && err == 0) {
        const int64_t mid = (low + high) / 2;
        const uint64_t record = 8 + recordSize * uint64_t(mid);
        const uint32_t size = reader->readU8(&err, record);
        if (size < pixelSize) {
            low = mid + 1;
        } else if (size > pixelSize) {
            high = mid - 1;
        } else {
            const uint32_t width = reader->readU8(&err, record + 2 + glyph);
            return err == 0 ? int32_t(width) : -1;
        }
    }
    return -1;
}

int32_t vorgOrigin(TableReader* reader, ErrorCell* err, uint32_t glyph)
{
    if (!reader) {
        setError(err, errorCode(0x25, kUnitVorg, kErrorMissing));
        return 0;
    }
    if (reader->readU16(err, 0) != 1) {
        setError(err, errorCode(0x2E, kUnitVorg, kErrorBadTable));
        return 0;
    }
    const int32_t fallback = reader->readS16(err, 4);
    int64_t low = 0, high = int64_t(reader->readU16(err, 6)) - 1;
    while (low <= high && *err == 0) {
        const int64_t mid = (low + high) / 2;
        const uint64_t record = 8 + 4 * uint64_t(mid);
        const uint32_t found = reader->readU16(err, record);
        if (found < glyph)
            low = mid + 1;
        else if (found > glyph)
            high = mid - 1;
        else
            return reader->readS16(err, record + 2);
    }
    return fallback;
}

void kernValue(TableReader* reader, ErrorCell* err, int32_t left, int32_t right, int32_t* sum, int32_t* second)
{
    *second = 0;
    if (!reader || left < 0 || right < 0) {
        setError(err, errorCode(0x2B, kUnitKern, kErrorMissing));
        return;
    }
    const uint32_t word = reader->readU32(err, 0);
    if (*err != 0)
        return;
    const bool apple = word == 0x00010000;
    if (!apple && word >= 0x10000) {
        setError(err, errorCode(0x42, kUnitKern, kErrorBadTable));
        return;
    }
    const uint32_t count = apple ? reader->readU32(err, 4) : reader->readU16(err, 2);
    uint64_t subtable = apple ? 8 : 4;
    for (uint32_t i = 0; i < count && *err == 0; ++i) {
        uint64_t length;
        uint32_t format;
        uint64_t data;
        bool used;
        const uint32_t coverage = reader->readU16(err, subtable + 4);
        if (apple) {
            length = reader->readU32(err, subtable);
            const uint32_t tupleIndex = reader->readU16(err, subtable + 6);
            used = (coverage & 0xC000) == 0 && tupleIndex == 0;
            format = coverage & 0xFF;
            data = subtable + 8;
        } else {
            length = reader->readU16(err, subtable + 2);
            // Horizontal, not minimum values, not cross-stream.
            used = (coverage & 7) == 1;
            format = coverage >> 8;
            data = subtable + 6;
        }
        if (*err != 0)
            return;
        if (used)
            *sum += subtableValue(reader, err, format, subtable, data, uint32_t(left), uint32_t(right));
        // A subtable of no length cannot hold its own header: walking on would read it
        // again for every count the table claims.
        if (length == 0)
            return;
        subtable += length;
    }
}

uint32_t fontAdvanceWidth(ErrorCell* err, const Font* font, uint32_t glyph)
{
    return font->horizontalMetrics ? metricsAdvance(err, font->horizontalMetrics, glyph) : 0;
}

int32_t fontAdvanceAtSize(ErrorCell* err, const Font* font, uint32_t glyph, uint32_t pixelSize)
{
    if (font->hdmxTable) {
        const int32_t width = hdmxWidth(font->hdmxTable, glyph, pixelSize);
        if (width >= 0)
            return width;
    }
    const int32_t advance = int32_t(fontAdvanceWidth(err, font, glyph));
    const int32_t scaled = mulDiv(advance << 11, int32_t(pixelSize), int32_t(font->unitsPerEm));
    return int32_t((int64_t(scaled) + 1024) >> 11);
}

uint32_t fontVerticalAdvance(ErrorCell* err, const Font* font, uint32_t glyph)
{
    return font->verticalMetrics ? metricsAdvance(err, font->verticalMetrics, glyph) : font->unitsPerEm;
}

int32_t fontVerticalOrigin(ErrorCell* err, const Font* font, uint32_t glyph)
{
    if (font->vorgTable)
        return vorgOrigin(font->vorgTable, err, glyph);
    if (font->verticalMetrics && font->glyphBoxes) {
        int32_t xMin, yMin, xMax, yMax;
        glyphBoundingBox(err, font->glyphBoxes, font->indexToLocFormat != 0, glyph, &xMin, &yMin, &xMax, &yMax);
        return metricsSideBearing(err, font->verticalMetrics, glyph) + yMax;
    }
    return font->baselines[0][kBaselineIdeographicTop];
}

void fontKerning(ErrorCell* err, const Font* font, int32_t left, int32_t right, int32_t* out1, int32_t* out2)
{
    *out1 = 0;
    *out2 = 0;
    if (!font->kernTable)
        return;
    kernValue(font->kernTable, err, left, right, out1, out2);
}

} // namespace cts
