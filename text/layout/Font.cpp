#include "text/layout/Font.h"

#include "text/layout/CharacterMap.h"
#include "text/layout/FixedPoint.h"
#include "text/layout/GlyphMetrics.h"

#include <new>

namespace cts {
namespace {

constexpr uint32_t kUnitBase = 0x04;
constexpr uint32_t kUnitFont = 0x06;
constexpr uint32_t kUnitHead = 0x10;
constexpr uint32_t kUnitHhea = 0x11;

// Values a font without the table gets, in 2048ths of an em.
constexpr int32_t kDefaultAscender = 1481;
constexpr int32_t kDefaultDescender = -558;
constexpr int32_t kDefaultLineGap = 410;
constexpr int32_t kDefaultSubscript[4] = {1229, 1331, 0, 154};
constexpr int32_t kDefaultSuperscript[4] = {1229, 1331, 0, 717};
constexpr int32_t kDefaultStrikeoutPosition = 537;
constexpr int32_t kDefaultStrikeoutSize = 102;
constexpr int32_t kDefaultXHeight = 897;

// unitsPerEm * k / 2048, rounded half up.
int32_t scaledByEm(uint32_t unitsPerEm, int32_t k)
{
    return (fix11Mul(int32_t(unitsPerEm) * 2048, k) + 1024) >> 11;
}

TableReader* openTable(Font* font, ErrorCell* err, uint32_t tag)
{
    return font->source->openTable(font->allocator, err, font->source, font->client, tag);
}

// A table whose 16-bit major version must be 1.
bool majorVersionIsOne(TableReader* reader, ErrorCell* err, uint32_t code)
{
    if (!reader) {
        setError(err, errorCode(0x1A, kUnitHhea, kErrorMissing));
        return false;
    }
    if (reader->readU16(err, 0) != 1) {
        setError(err, code);
        return false;
    }
    return true;
}

// 'hhea' with 'hmtx', or 'vhea' with 'vmtx'.
MetricsTable* openMetrics(Font* font, ErrorCell* err, TableReader* header, uint32_t metricsTag, TableReader** metrics)
{
    if (!header || !majorVersionIsOne(header, err, errorCode(0x21, kUnitHhea, kErrorBadTable)))
        return nullptr;
    const uint32_t longMetrics = header->readU16(err, 34);
    *metrics = openTable(font, err, metricsTag);
    if (!*metrics || *err != 0)
        return nullptr;
    return metricsTableOpen(font->allocator, err, *metrics, longMetrics);
}

void readHead(Font* font, ErrorCell* err, TableReader* head)
{
    if (!head) {
        setError(err, errorCode(0xF6, kUnitFont, kErrorBadTable));
        return;
    }
    if (head->readU16(err, 0) != 1) {
        setError(err, errorCode(0x2B, kUnitHead, kErrorBadTable));
        return;
    }
    font->headFlags = head->readU16(err, 16);
    font->unitsPerEm = head->readU16(err, 18);
    font->xMin = head->readS16(err, 36);
    font->yMin = head->readS16(err, 38);
    font->xMax = head->readS16(err, 40);
    font->yMax = head->readS16(err, 42);
    font->macStyle = head->readU16(err, 44);
    font->indexToLocFormat = head->readS16(err, 50);
}

void readLineMetrics(Font* font, ErrorCell* err, TableReader* hhea, TableReader* os2)
{
    int32_t hheaAscender = 0, hheaDescender = 0, hheaLineGap = 0;
    if (hhea) {
        hheaAscender = hhea->readS16(err, 4);
        hheaDescender = hhea->readS16(err, 6);
        hheaLineGap = hhea->readS16(err, 8);
        font->hheaDescender = hheaDescender;
    } else {
        font->hheaDescender = scaledByEm(font->unitsPerEm, kDefaultDescender);
    }

    bool typoStands = false;
    if (os2) {
        font->ascender = os2->readS16(err, 68);
        font->descender = os2->readS16(err, 70);
        font->lineGap = os2->readS16(err, 72);
        typoStands = font->descender < font->ascender;
    }
    if (!typoStands) {
        if (hhea) {
            font->ascender = hheaAscender;
            font->descender = hheaDescender;
            font->lineGap = hheaLineGap;
        } else {
            font->ascender = scaledByEm(font->unitsPerEm, kDefaultAscender);
            font->descender = scaledByEm(font->unitsPerEm, kDefaultDescender);
            font->lineGap = scaledByEm(font->unitsPerEm, kDefaultLineGap);
        }
    } else if (hhea && font->descender > 0 && hheaDescender < 0) {
        // A typo descender given as a positive depth.
        font->descender = -font->descender;
    }
}

void readOs2(Font* font, ErrorCell* err, TableReader* os2)
{
    if (os2) {
        const uint8_t contrast = os2->readU8(err, 36);
        font->highContrast = contrast >= 5 && contrast <= 9 ? 1 : 0;
        font->subscriptXSize = os2->readS16(err, 10);
        font->subscriptYSize = os2->readS16(err, 12);
        font->subscriptXOffset = os2->readS16(err, 14);
        font->subscriptYOffset = os2->readS16(err, 16);
        font->superscriptXSize = os2->readS16(err, 18);
        font->superscriptYSize = os2->readS16(err, 20);
        font->superscriptXOffset = os2->readS16(err, 22);
        font->superscriptYOffset = os2->readS16(err, 24);
        font->strikeoutSize = os2->readS16(err, 26);
        font->strikeoutPosition = os2->readS16(err, 28);
        const uint32_t version = os2->readU16(err, 0);
        font->xHeight = version > 1 && os2->length(err) > 95 ? os2->readS16(err, 86) : 0;
        font->weightClass = os2->readU16(err, 4);
    } else {
        const uint32_t em = font->unitsPerEm;
        font->subscriptXSize = scaledByEm(em, kDefaultSubscript[0]);
        font->subscriptYSize = scaledByEm(em, kDefaultSubscript[1]);
        font->subscriptXOffset = scaledByEm(em, kDefaultSubscript[2]);
        font->subscriptYOffset = scaledByEm(em, kDefaultSubscript[3]);
        font->superscriptXSize = scaledByEm(em, kDefaultSuperscript[0]);
        font->superscriptYSize = scaledByEm(em, kDefaultSuperscript[1]);
        font->superscriptXOffset = scaledByEm(em, kDefaultSuperscript[2]);
        font->superscriptYOffset = scaledByEm(em, kDefaultSuperscript[3]);
        font->strikeoutPosition = scaledByEm(em, kDefaultStrikeoutPosition);
        font->strikeoutSize = scaledByEm(em, kDefaultStrikeoutSize);
        font->weightClass = -1;
    }
    if (font->xHeight < 1)
        font->xHeight = scaledByEm(font->unitsPerEm, kDefaultXHeight);
}

void readBaselines(Font* font, ErrorCell* err, TableReader* base)
{
    constexpr uint32_t kDefaultScript = tableTag('D', 'F', 'L', 'T');
    for (uint32_t axis = 0; axis < 2; ++axis) {
        int32_t* line = font->baselines[axis];
        int32_t value = 0;
        auto produced = [&](uint32_t tag) {
            return base && baseCoordinate(font->allocator, err, base, kDefaultScript, tag, axis, &value) != 0;
        };
        const int32_t roman = produced(tableTag('r', 'o', 'm', 'n')) ? value : (axis == 0 ? 0 : -font->descender);
        const int32_t ascent = roman + font->ascender;
        const int32_t descent = roman + font->descender;
        int32_t top = ascent;
        int32_t bottom = descent;
        if (base) {
            if (produced(tableTag('i', 'd', 't', 'p')))
                top = value;
            else if (produced(tableTag('i', 'd', 'e', 'o')))
                top = value + int32_t(font->unitsPerEm);
            if (produced(tableTag('i', 'd', 'e', 'o')))
                bottom = value;
        }
        line[kBaselineIdeographicTop] = top;
        line[kBaselineIdeographicCentre] = (top + bottom) / 2;
        line[kBaselineIdeographicBottom] = bottom;
        line[kBaselineRoman] = roman;
        line[kBaselineAscent] = ascent;
        line[kBaselineDescent] = descent;
    }
}

void releaseReaders(Font* font)
{
    TableReader** readers[] = {
        &font->cmapTable, &font->hmtxTable, &font->vmtxTable, &font->gsubTable, &font->gposTable, &font->gdefTable,
        &font->vorgTable, &font->kernTable, &font->nameTable, &font->cffTable,  &font->locaTable, &font->glyfTable,
        &font->hdmxTable, &font->cvtTable,  &font->prepTable, &font->fpgmTable, &font->maxpTable,
    };
    for (TableReader** reader : readers)
        releaseReader(*reader);
}

} // namespace

Font* fontOpen(Allocator* allocator, ErrorCell* err, FontSource* source, uint32_t face)
{
    return fontOpenStyled(allocator, err, source, face, nullptr);
}

Font* fontOpenStyled(Allocator* allocator, ErrorCell* err, FontSource* source, uint32_t face,
                     const FontStyleRequest* request)
{
    if (!source || !source->openTable) {
        setError(err, errorCode(0x1AD, kUnitFont, kErrorMissing));
        return nullptr;
    }
    void* block = allocateBytes(allocator, sizeof(Font));
    if (!block) {
        setError(err, errorCode(0x18D, kUnitFont, kErrorMemory));
        return nullptr;
    }
    Font* font = new (block) Font;
    font->allocator = allocator;
    font->source = source;
    font->client = face;

    TableReader* hhea = openTable(font, err, tableTag('h', 'h', 'e', 'a'));
    font->horizontalMetrics = openMetrics(font, err, hhea, tableTag('h', 'm', 't', 'x'), &font->hmtxTable);
    TableReader* vhea = openTable(font, err, tableTag('v', 'h', 'e', 'a'));
    font->verticalMetrics = openMetrics(font, err, vhea, tableTag('v', 'm', 't', 'x'), &font->vmtxTable);

    TableReader* head = openTable(font, err, tableTag('h', 'e', 'a', 'd'));
    TableReader* os2 = openTable(font, err, tableTag('O', 'S', '/', '2'));
    TableReader* post = openTable(font, err, tableTag('p', 'o', 's', 't'));
    readHead(font, err, head);
    if (head && request) {
        font->syntheticBold = request->bold && !(font->macStyle & 1) ? 1 : 0;
        font->syntheticItalic = request->italic && !(font->macStyle & 2) ? 1 : 0;
    }
    readLineMetrics(font, err, hhea, os2);
    readOs2(font, err, os2);
    if (post) {
        font->underlinePosition = post->readS16(err, 8);
        font->underlineThickness = post->readS16(err, 10);
    }
    releaseReader(head);
    releaseReader(os2);
    releaseReader(post);

    if (*err == 0) {
        font->cmapTable = openTable(font, err, tableTag('c', 'm', 'a', 'p'));
        fontChooseCharacterMap(font, err);
    }

    TableReader* base = openTable(font, err, tableTag('B', 'A', 'S', 'E'));
    readBaselines(font, err, base);
    releaseReader(base);

    if (*err == 0 && font->source->hasTable(err, font->source, face, tableTag('l', 'o', 'c', 'a'))
        && font->source->hasTable(err, font->source, face, tableTag('g', 'l', 'y', 'f'))) {
        font->locaTable = openTable(font, err, tableTag('l', 'o', 'c', 'a'));
        font->glyfTable = openTable(font, err, tableTag('g', 'l', 'y', 'f'));
        font->cvtTable = openTable(font, err, tableTag('c', 'v', 't', ' '));
        font->prepTable = openTable(font, err, tableTag('p', 'r', 'e', 'p'));
        font->fpgmTable = openTable(font, err, tableTag('f', 'p', 'g', 'm'));
        font->maxpTable = openTable(font, err, tableTag('m', 'a', 'x', 'p'));
        font->glyphBoxes = glyphBoxOpen(allocator, err, font->locaTable, font->glyfTable);
    } else {
        font->cffTable = openTable(font, err, tableTag('C', 'F', 'F', ' '));
    }

    font->gsubTable = openTable(font, err, tableTag('G', 'S', 'U', 'B'));
    font->gposTable = openTable(font, err, tableTag('G', 'P', 'O', 'S'));
    font->gdefTable = openTable(font, err, tableTag('G', 'D', 'E', 'F'));
    font->vorgTable = openTable(font, err, tableTag('V', 'O', 'R', 'G'));
    font->kernTable = openTable(font, err, tableTag('k', 'e', 'r', 'n'));
    font->nameTable = openTable(font, err, tableTag('n', 'a', 'm', 'e'));
    font->hdmxTable = openTable(font, err, tableTag('h', 'd', 'm', 'x'));
    font->fontTool = -1;
    font->loaded = 1;

    releaseReader(hhea);
    releaseReader(vhea);
    if (*err != 0) {
        fontClose(font);
        return nullptr;
    }
    return font;
}

void fontClose(Font* font)
{
    if (!font)
        return;
    if (!font->keepsTables) {
        if (font->clientFinaliser && font->clientData)
            font->clientFinaliser(font->clientData);
        glyphBoxClose(font->glyphBoxes);
        font->glyphBoxes = nullptr;
        fontReleaseCmap(font);
        metricsTableClose(font->horizontalMetrics);
        metricsTableClose(font->verticalMetrics);
        font->horizontalMetrics = nullptr;
        font->verticalMetrics = nullptr;
        releaseReaders(font);
    }
    Allocator* allocator = font->allocator;
    font->~Font();
    releaseBytes(allocator, font);
}

void fontReleaseCmap(Font* font)
{
    if (font->cmapSubtable)
        cmapCloseSubtable(font->cmapSubtable, font->allocator);
    cmapCloseVariationSubtable(font->variationSubtable);
    cmapClose(font->cmap);
    font->cmapSubtable = nullptr;
    font->variationSubtable = nullptr;
    font->cmap = nullptr;
}

void fontPurgeTables(Font* font)
{
    // The chosen subtables read pinned bytes of the 'cmap' table, which the source's
    // purge frees: they go with it, and the next lookup chooses them again.
    fontReleaseCmap(font);
    TableReader* readers[] = {
        font->cmapTable, font->hmtxTable, font->vmtxTable, font->gsubTable, font->gposTable, font->gdefTable,
        font->vorgTable, font->kernTable, font->nameTable, font->cffTable,  font->locaTable, font->glyfTable,
        font->hdmxTable, font->cvtTable,  font->prepTable, font->fpgmTable, font->maxpTable,
    };
    for (TableReader* reader : readers) {
        if (reader)
            reader->forgetData();
    }
    if (font->source && font->source->purge)
        font->source->purge(font->source);
}

uint32_t fontPlatformHandle(const Font* font, void** out)
{
    // Only a system-font source carries a platform font object, and none is made here.
    if (out)
        *out = nullptr;
    return 0;
}

void fontSetClientData(Font* font, void* data, FontClientFinaliser finaliser)
{
    if (font->clientFinaliser)
        font->clientFinaliser(font->clientData);
    font->clientData = data;
    font->clientFinaliser = finaliser;
}

void* fontClientData(const Font* font)
{
    return font->clientData;
}

uint32_t baseCoordinate(Allocator* allocator, ErrorCell* err, TableReader* base, uint32_t script,
                        uint32_t baselineTag, uint32_t axis, int32_t* out)
{
    if (!base) {
        setError(err, errorCode(0x1A, kUnitBase, kErrorMissing));
        return 0;
    }
    if (base->readU16(err, 0) != 1) {
        setError(err, errorCode(0x21, kUnitBase, kErrorBadTable));
        return 0;
    }
    const uint64_t axisTable = base->readU16(err, axis == 0 ? 4 : 6);
    if (axisTable == 0 || *err != 0)
        return 0;
    const uint64_t tagList = base->readU16(err, axisTable);
    const uint64_t scriptList = base->readU16(err, axisTable + 2);
    if (tagList == 0 || scriptList == 0 || *err != 0)
        return 0;

    const uint64_t tags = axisTable + tagList;
    const uint32_t tagCount = base->readU16(err, tags);
    int64_t tagIndex = -1;
    for (uint32_t i = 0; i < tagCount && *err == 0; ++i) {
        if (base->readU32(err, tags + 2 + uint64_t(i) * 4) == baselineTag) {
            tagIndex = i;
            break;
        }
    }
    if (tagIndex < 0 || *err != 0)
        return 0;

    constexpr uint32_t kDefaultScript = tableTag('D', 'F', 'L', 'T');
    const uint64_t scripts = axisTable + scriptList;
    const uint32_t scriptCount = base->readU16(err, scripts);
    int64_t chosen = -1;
    int64_t lastDefault = -1;
    for (uint32_t i = 0; i < scriptCount && *err == 0; ++i) {
        const uint32_t tag = base->readU32(err, scripts + 2 + uint64_t(i) * 6);
        if (script == kDefaultScript || tag == script) {
            chosen = i;
            break;
        }
        if (tag == kDefaultScript)
            lastDefault = i;
    }
    if (chosen < 0)
        chosen = lastDefault;
    if (chosen < 0 || *err != 0)
        return 0;

    const uint64_t baseScript = scripts + base->readU16(err, scripts + 2 + uint64_t(chosen) * 6 + 4);
    const uint64_t valuesOffset = base->readU16(err, baseScript);
    if (valuesOffset == 0 || *err != 0)
        return 0;
    const uint64_t values = baseScript + valuesOffset;
    const uint64_t coordOffset = base->readU16(err, values + 4 + 2 * uint64_t(tagIndex));
    if (*err != 0)
        return 0;
    if (coordOffset == 0) {
        setError(err, errorCode(0x81, kUnitBase, kErrorBadTable));
        return 0;
    }
    const uint64_t coord = values + coordOffset;
    const uint32_t format = base->readU16(err, coord);
    if (format >= 1 && format <= 3) {
        // Device tables and contour points are not used.
        *out = base->readS16(err, coord + 2);
    } else {
        setError(err, errorCode(0x4F, kUnitBase, kErrorBadTable));
        *out = 0;
    }
    return 1;
}

uint32_t fontSourceKind(const Font* font)
{
    return fontSourceKindOf(font->source);
}

uint32_t fontHasCFF(const Font* font)
{
    return font->cffTable ? 1 : 0;
}

TableReader* fontCFFTable(const Font* font)
{
    return font->cffTable;
}

uint32_t fontHasGSUB(const Font* font)
{
    return font->gsubTable ? 1 : 0;
}

uint32_t fontHasGPOS(const Font* font)
{
    return font->gposTable ? 1 : 0;
}

uint32_t fontHasKern(const Font* font)
{
    return font->kernTable ? 1 : 0;
}

uint32_t fontUnitsPerEm(const Font* font)
{
    return font ? font->unitsPerEm : 0;
}

void fontBoundingBox(const Font* font, int32_t* xMin, int32_t* yMin, int32_t* xMax, int32_t* yMax)
{
    *xMin = font->xMin;
    *yMin = font->yMin;
    *xMax = font->xMax;
    *yMax = font->yMax;
}

void fontLineMetrics(const Font* font, int32_t* ascender, int32_t* descender, int32_t* lineGap)
{
    *ascender = font->ascender;
    *descender = font->descender;
    *lineGap = font->lineGap;
}

void fontSubscriptMetrics(const Font* font, int32_t* xSize, int32_t* ySize, int32_t* xOffset, int32_t* yOffset)
{
    *xSize = font->subscriptXSize;
    *ySize = font->subscriptYSize;
    *xOffset = font->subscriptXOffset;
    *yOffset = font->subscriptYOffset;
}

void fontSuperscriptMetrics(const Font* font, int32_t* xSize, int32_t* ySize, int32_t* xOffset, int32_t* yOffset)
{
    *xSize = font->superscriptXSize;
    *ySize = font->superscriptYSize;
    *xOffset = font->superscriptXOffset;
    *yOffset = font->superscriptYOffset;
}

void fontUnderlineMetrics(const Font* font, int32_t* position, int32_t* thickness)
{
    *position = font->underlinePosition;
    *thickness = font->underlineThickness;
}

void fontStrikeoutMetrics(const Font* font, int32_t* position, int32_t* size)
{
    *position = font->strikeoutPosition;
    *size = font->strikeoutSize;
}

uint32_t fontSyntheticBold(const Font* font)
{
    return font->syntheticBold;
}

uint32_t fontSyntheticItalic(const Font* font)
{
    return font->syntheticItalic;
}

void fontSyntheticBoldOffsets(const Font* font, int32_t* horizontal, int32_t* vertical)
{
    if (!font->syntheticBold) {
        *horizontal = 0;
        *vertical = 0;
        return;
    }
    const int32_t em = int32_t(font->unitsPerEm);
    *horizontal = em * 3 / 100;
    *vertical = font->highContrast ? em * 1 / 100 : em * 2 / 100;
}

int32_t fontBaseline(ErrorCell* err, const Font* font, uint32_t index, uint32_t vertical)
{
    if (index >= kBaselineCount) {
        setError(err, errorCode(0x516, kUnitFont, kErrorMissing));
        return 0;
    }
    return font->baselines[vertical ? 1 : 0][index];
}

IdeographicBaselines fontBaselines(ErrorCell* err, const Font* font)
{
    IdeographicBaselines lines;
    lines.bottomVertical = fontBaseline(err, font, kBaselineIdeographicBottom, 1);
    lines.bottomHorizontal = fontBaseline(err, font, kBaselineIdeographicBottom, 0);
    lines.topVertical = fontBaseline(err, font, kBaselineIdeographicTop, 1);
    lines.topHorizontal = fontBaseline(err, font, kBaselineIdeographicTop, 0);
    return lines;
}

} // namespace cts
