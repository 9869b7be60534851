// The font record: one font (an OpenType font with CFF outlines, a TrueType font, or one
// face of a collection) with a reader for each table the engine uses later, its
// font-wide metrics from 'head', 'hhea', 'OS/2', 'post' and 'BASE', its chosen
// character map and its metrics objects. Built once by `fontOpenStyled`, then read-only
// but for its client data and the font-tool cache; all metrics are in font units.
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/Errors.h"
#include "text/layout/FontSource.h"

#include <cstdint>

namespace cts {

struct CmapTable;
struct CmapSubtable;
struct CmapVariationTable;
struct MetricsTable;
struct GlyphBoxTable;

enum BaselineIndex : uint32_t {
    kBaselineIdeographicTop = 0,
    kBaselineIdeographicCentre = 1,
    kBaselineIdeographicBottom = 2,
    kBaselineRoman = 3,
    kBaselineAscent = 4,
    kBaselineDescent = 5,
    kBaselineCount = 6,
};

using FontClientFinaliser = void (*)(void* data);

struct Font {
    // Identity.
    Allocator* allocator = nullptr;
    FontSource* source = nullptr;
    // The face index for memory sources.
    uint32_t client = 0;

    // Style.
    uint32_t syntheticBold = 0;
    uint32_t syntheticItalic = 0;
    uint32_t keepsTables = 0;
    void* clientData = nullptr;
    FontClientFinaliser clientFinaliser = nullptr;

    // Character map.
    CmapTable* cmap = nullptr;
    CmapSubtable* cmapSubtable = nullptr;
    CmapVariationTable* variationSubtable = nullptr;
    // The chosen subtable is platform 3, encoding 0.
    uint32_t symbolFont = 0;

    // Metrics objects.
    MetricsTable* horizontalMetrics = nullptr;
    MetricsTable* verticalMetrics = nullptr;
    GlyphBoxTable* glyphBoxes = nullptr;

    // Table readers, null where the font has no such table.
    TableReader* cmapTable = nullptr;
    TableReader* hmtxTable = nullptr;
    TableReader* vmtxTable = nullptr;
    TableReader* gsubTable = nullptr;
    TableReader* gposTable = nullptr;
    TableReader* gdefTable = nullptr;
    TableReader* vorgTable = nullptr;
    TableReader* kernTable = nullptr;
    TableReader* nameTable = nullptr;
    TableReader* cffTable = nullptr;
    TableReader* locaTable = nullptr;
    TableReader* glyfTable = nullptr;
    TableReader* hdmxTable = nullptr;
    TableReader* cvtTable = nullptr;
    TableReader* prepTable = nullptr;
    TableReader* fpgmTable = nullptr;
    TableReader* maxpTable = nullptr;

    // 'head'.
    uint32_t headFlags = 0;
    uint32_t unitsPerEm = 0;
    int32_t xMin = 0;
    int32_t yMin = 0;
    int32_t xMax = 0;
    int32_t yMax = 0;
    uint32_t macStyle = 0;
    int32_t indexToLocFormat = 0;

    // Line metrics.
    int32_t ascender = 0;
    int32_t descender = 0;
    int32_t lineGap = 0;

    // 'OS/2'.
    int32_t subscriptXSize = 0;
    int32_t subscriptYSize = 0;
    int32_t subscriptXOffset = 0;
    int32_t subscriptYOffset = 0;
    int32_t superscriptXSize = 0;
    int32_t superscriptYSize = 0;
    int32_t superscriptXOffset = 0;
    int32_t superscriptYOffset = 0;

    // 'post'.
    int32_t underlinePosition = 0;
    int32_t underlineThickness = 0;

    // 'OS/2'.
    int32_t strikeoutPosition = 0;
    int32_t strikeoutSize = 0;
    int32_t xHeight = 0;
    uint32_t highContrast = 0;

    // 'hhea'.
    int32_t hheaDescender = 0;

    // 'OS/2': -1 when there is none.
    int32_t weightClass = 0;

    // Caches: the font-tool recognition result (-1 until computed) and a word set to 1
    // at load.
    int32_t fontTool = 0;
    uint32_t loaded = 0;

    // Six baselines for the horizontal axis, then six for the vertical one.
    int32_t baselines[2][kBaselineCount] = {};
};

// What a system font is asked for: a name and a style.
struct FontStyleRequest {
    const uint16_t* name = nullptr;
    uint32_t nameLength = 0;
    uint32_t bold = 0;
    uint32_t italic = 0;
};

Font* fontOpen(Allocator* allocator, ErrorCell* err, FontSource* source, uint32_t face);
// The record, or null with `err` set.
Font* fontOpenStyled(Allocator* allocator, ErrorCell* err, FontSource* source, uint32_t face,
                     const FontStyleRequest* request);
// Null is ignored.
void fontClose(Font* font);
void fontReleaseCmap(Font* font);
// Drops the bytes of every reader and the source's caches, and the chosen character map
// over them; readers fetch them again, and the next glyph lookup chooses the map again.
void fontPurgeTables(Font* font);
// 1 and the platform's font object for a system-font source; 0 for a memory source.
uint32_t fontPlatformHandle(const Font* font, void** out);

// Setting new data first hands the old data to the old finaliser, when there is one.
void fontSetClientData(Font* font, void* data, FontClientFinaliser finaliser);
void* fontClientData(const Font* font);

// 'BASE' coordinate of `baselineTag` in `script` on `axis` (0 horizontal, 1 vertical):
// 1 and `out` when it produced a value.
uint32_t baseCoordinate(Allocator* allocator, ErrorCell* err, TableReader* base, uint32_t script,
                        uint32_t baselineTag, uint32_t axis, int32_t* out);

// Accessors.
uint32_t fontSourceKind(const Font* font);
uint32_t fontHasCFF(const Font* font);
TableReader* fontCFFTable(const Font* font);
uint32_t fontHasGSUB(const Font* font);
uint32_t fontHasGPOS(const Font* font);
uint32_t fontHasKern(const Font* font);
// 0 for a null font.
uint32_t fontUnitsPerEm(const Font* font);
void fontBoundingBox(const Font* font, int32_t* xMin, int32_t* yMin, int32_t* xMax, int32_t* yMax);
void fontLineMetrics(const Font* font, int32_t* ascender, int32_t* descender, int32_t* lineGap);
void fontSubscriptMetrics(const Font* font, int32_t* xSize, int32_t* ySize, int32_t* xOffset, int32_t* yOffset);
void fontSuperscriptMetrics(const Font* font, int32_t* xSize, int32_t* ySize, int32_t* xOffset, int32_t* yOffset);
void fontUnderlineMetrics(const Font* font, int32_t* position, int32_t* thickness);
void fontStrikeoutMetrics(const Font* font, int32_t* position, int32_t* size);
uint32_t fontSyntheticBold(const Font* font);
uint32_t fontSyntheticItalic(const Font* font);
// How far synthetic bold moves the outline: horizontally unitsPerEm * 3 / 100,
// vertically * 1 / 100 for high-contrast designs, else * 2 / 100; 0 without it.
void fontSyntheticBoldOffsets(const Font* font, int32_t* horizontal, int32_t* vertical);
// Index 0 to 5 (BaselineIndex); a larger one records an error and answers 0.
int32_t fontBaseline(ErrorCell* err, const Font* font, uint32_t index, uint32_t vertical);

struct IdeographicBaselines {
    int32_t bottomVertical = 0;
    int32_t bottomHorizontal = 0;
    int32_t topVertical = 0;
    int32_t topHorizontal = 0;
};
IdeographicBaselines fontBaselines(ErrorCell* err, const Font* font);

} // namespace cts
