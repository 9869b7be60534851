// Font sources, table readers and the font record on hand-built fonts: the metrics the
// load decides where tables are missing, baselines with and without 'BASE', collections,
// spans, the load's refusals, and the built-in font (read by FreeType too).
#include "text/layout/tests/FontWriter.h"
#include "text/layout/tests/OpenedFont.h"

#include "text/layout/CharacterMap.h"
#include "text/layout/GlyphMetrics.h"

#include "testsupport/ProcessHeapTest.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <functional>

namespace cts::test {
namespace {

class FontFileTest : public vello::test::ProcessHeapTest {};

struct LineMetrics {
    int32_t ascender, descender, lineGap, xHeight;
};

LineMetrics lineMetricsOf(const Font* font)
{
    LineMetrics m{};
    fontLineMetrics(font, &m.ascender, &m.descender, &m.lineGap);
    m.xHeight = font->xHeight;
    return m;
}

TEST_F(FontFileTest, LineMetricsComeFromTypoValuesHheaOrTheEmByTheRules)
{
    struct Case {
        const char* what;
        std::function<void(Tables&)> edit;
        LineMetrics expected;
    };
    const Case cases[] = {
        {"typo values stand", [](Tables& t) { t["OS/2"] = os2Table({}); }, {800, -200, 90, 500}},
        {"no OS/2 and no hhea: the em's shares",
         [](Tables& t) { t.erase("hhea"); t.erase("hmtx"); }, {723, -272, 200, 438}},
        {"no OS/2: hhea", [](Tables&) {}, {800, -200, 100, 438}},
        {"a typo descender not below the ascender falls back to hhea",
         [](Tables& t) { t["OS/2"] = os2Table({.typoAscender = 500, .typoDescender = 600, .typoLineGap = 10}); },
         {800, -200, 100, 500}},
        {"a zero typo descender and ascender fall back too",
         [](Tables& t) { t["OS/2"] = os2Table({.typoAscender = 0, .typoDescender = 0}); }, {800, -200, 100, 500}},
        {"a positive typo descender is negated when hhea's is negative",
         [](Tables& t) { t["OS/2"] = os2Table({.typoDescender = 150}); }, {800, -150, 90, 500}},
        {"OS/2 version 1 has no x-height",
         [](Tables& t) { t["OS/2"] = os2Table({.version = 1}); }, {800, -200, 90, 438}},
        {"a zero x-height becomes the em's share",
         [](Tables& t) { t["OS/2"] = os2Table({.xHeight = 0}); }, {800, -200, 90, 438}},
    };
    for (const Case& c : cases) {
        Tables tables = minimalTables();
        c.edit(tables);
        OpenedFont opened(sfnt(tables));
        ASSERT_NE(opened.font, nullptr) << c.what << ": error " << std::hex << opened.err;
        const LineMetrics m = lineMetricsOf(opened.font);
        EXPECT_EQ(m.ascender, c.expected.ascender) << c.what;
        EXPECT_EQ(m.descender, c.expected.descender) << c.what;
        EXPECT_EQ(m.lineGap, c.expected.lineGap) << c.what;
        EXPECT_EQ(m.xHeight, c.expected.xHeight) << c.what;
    }
}

TEST_F(FontFileTest, WithoutOs2TheScriptAndStrokeMetricsAreTheEmsShares)
{
    Tables tables = minimalTables();
    tables.erase("hhea");
    tables.erase("hmtx");
    OpenedFont bare(sfnt(tables));
    ASSERT_NE(bare.font, nullptr);
    int32_t v[4];
    fontSubscriptMetrics(bare.font, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ((std::vector<int32_t>(v, v + 4)), (std::vector<int32_t>{600, 650, 0, 75}));
    fontSuperscriptMetrics(bare.font, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ((std::vector<int32_t>(v, v + 4)), (std::vector<int32_t>{600, 650, 0, 350}));
    fontStrikeoutMetrics(bare.font, &v[0], &v[1]);
    EXPECT_EQ(v[0], 262);
    EXPECT_EQ(v[1], 50);
    EXPECT_EQ(bare.font->weightClass, -1);
    EXPECT_EQ(bare.font->hheaDescender, -272);

    tables = minimalTables();
    tables["OS/2"] = os2Table({.contrast = 6});
    tables["post"] = Bytes().u32(0x00030000).u32(0).s16(-75).s16(50).zeros(20);
    OpenedFont full(sfnt(tables));
    ASSERT_NE(full.font, nullptr);
    fontSubscriptMetrics(full.font, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ((std::vector<int32_t>(v, v + 4)), (std::vector<int32_t>{101, 102, 103, 104}));
    fontSuperscriptMetrics(full.font, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ((std::vector<int32_t>(v, v + 4)), (std::vector<int32_t>{105, 106, 107, 108}));
    fontStrikeoutMetrics(full.font, &v[0], &v[1]);
    EXPECT_EQ(v[0], 252);
    EXPECT_EQ(v[1], 51);
    fontUnderlineMetrics(full.font, &v[0], &v[1]);
    EXPECT_EQ(v[0], -75);
    EXPECT_EQ(v[1], 50);
    EXPECT_EQ(full.font->weightClass, 700);
    EXPECT_EQ(full.font->highContrast, 1u);
}

// A 'BASE' table whose horizontal axis lists 'ideo' and 'romn' for the one script
// 'latn'; no vertical axis.
Bytes latinBase(int32_t ideo, int32_t romn)
{
    Bytes b;
    b.u32(0x00010000).u16(8).u16(0);
    b.u16(4).u16(14);                     // axis: tag list, script list
    b.u16(2).tag("ideo").tag("romn");     // tag list
    b.u16(1).tag("latn").u16(8);          // script list
    b.u16(6).u16(0).u16(0);               // base script: values
    b.u16(1).u16(2).u16(8).u16(12);       // base values
    b.u16(1).s16(ideo).u16(1).s16(romn);  // coordinates
    return b;
}

TEST_F(FontFileTest, BaselinesFollowBaseOrTheAscentAndDescent)
{
    struct Case {
        const char* what;
        bool withBase;
        int32_t horizontal[kBaselineCount];
        int32_t vertical[kBaselineCount];
    };
    // Ascender 800 and descender -200 from hhea.
    const Case cases[] = {
        {"no BASE", false, {800, 300, -200, 0, 800, -200}, {1000, 500, 0, 200, 1000, 0}},
        {"a first record 'latn' serves the default script", true, {880, 380, -120, 0, 800, -200},
         {1000, 500, 0, 200, 1000, 0}},
    };
    for (const Case& c : cases) {
        Tables tables = minimalTables();
        if (c.withBase)
            tables["BASE"] = latinBase(-120, 0);
        OpenedFont opened(sfnt(tables));
        ASSERT_NE(opened.font, nullptr) << c.what << ": error " << std::hex << opened.err;
        for (uint32_t i = 0; i < kBaselineCount; ++i) {
            EXPECT_EQ(fontBaseline(&opened.err, opened.font, i, 0), c.horizontal[i]) << c.what << ", index " << i;
            EXPECT_EQ(fontBaseline(&opened.err, opened.font, i, 1), c.vertical[i]) << c.what << ", vertical " << i;
        }
        const IdeographicBaselines lines = fontBaselines(&opened.err, opened.font);
        EXPECT_EQ(lines.bottomHorizontal, c.horizontal[kBaselineIdeographicBottom]) << c.what;
        EXPECT_EQ(lines.topVertical, c.vertical[kBaselineIdeographicTop]) << c.what;
        EXPECT_EQ(opened.err, 0u) << c.what;
        EXPECT_EQ(fontBaseline(&opened.err, opened.font, 6, 0), 0);
        EXPECT_EQ(opened.err, 0x5160603u) << c.what;
    }
}

TEST_F(FontFileTest, ACollectionOpensEachFaceAndRefusesOnePastTheCount)
{
    std::vector<Tables> faces = {minimalTables(1000), minimalTables(2048)};
    const std::vector<uint8_t> bytes = collection(faces);
    for (uint32_t face = 0; face < 2; ++face) {
        OpenedFont opened(bytes, face);
        ASSERT_NE(opened.font, nullptr) << "face " << face;
        EXPECT_EQ(opened.fontCount, 2u);
        EXPECT_EQ(fontUnitsPerEm(opened.font), face == 0 ? 1000u : 2048u);
    }
    OpenedFont past(bytes, 2);
    EXPECT_EQ(past.font, nullptr);
    EXPECT_EQ(past.err, 0xF60607u);
}

TEST_F(FontFileTest, TheLoadRefusesBadHeadersTablesAndDirectories)
{
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> bytes;
        uint32_t error;
    };
    const Case cases[] = {
        {"no head", [] { Tables t = minimalTables(); t.erase("head"); return sfnt(t); }, 0xF60607},
        {"head version 2",
         [] { Tables t = minimalTables(); t["head"].put16(0, 2); return sfnt(t); }, 0x2B1007},
        {"hhea version 2",
         [] { Tables t = minimalTables(); t["hhea"].put16(0, 2); return sfnt(t); }, 0x211107},
        {"a table record past the data",
         [] {
             std::vector<uint8_t> b = sfnt(minimalTables());
             // The first record's offset ('cmap') points past the end.
             b[12 + 8] = 0x7F;
             return b;
         },
         0x860A07},
        {"a directory that claims more records than the file holds",
         [] {
             std::vector<uint8_t> b = sfnt(minimalTables());
             b[4] = 0x40;
             b.resize(40);
             return b;
         },
         0x490A06},
        {"a collection of no fonts", [] { return Bytes().tag("ttcf").u32(0x00010000).u32(0).data; }, 0xCB0A07},
        {"no cmap subtable of the preference list",
         [] { Tables t = minimalTables(); t["cmap"] = cmapTable({{1, 0, cmapFormat0({})}}); return sfnt(t); },
         0xC50607},
    };
    for (const Case& c : cases) {
        OpenedFont opened(c.bytes());
        EXPECT_EQ(opened.font, nullptr) << c.what;
        EXPECT_EQ(opened.err, c.error) << c.what << ": got " << std::hex << opened.err;
    }
}

TEST_F(FontFileTest, SpansAreCutAtTheEndAndRefusedPastIt)
{
    OpenedFont opened(sfnt(minimalTables()));
    ASSERT_NE(opened.font, nullptr);
    TableReader* hmtx = opened.font->hmtxTable;
    ASSERT_NE(hmtx, nullptr);
    ASSERT_EQ(hmtx->length(&opened.err), 12);

    TableSpan span;
    span.offset = 4;
    span.length = 100;
    EXPECT_TRUE(hmtx->acquireSpan(&opened.err, &span));
    EXPECT_EQ(span.length, 8);
    EXPECT_EQ(span.data, span.base + 4);
    EXPECT_EQ(hmtx->pins, 1u);
    EXPECT_EQ(opened.err, 0u);
    hmtx->releaseSpan(&span);
    EXPECT_EQ(hmtx->pins, 0u);

    span = TableSpan{};
    span.offset = 12;
    EXPECT_FALSE(hmtx->acquireSpan(&opened.err, &span));
    EXPECT_EQ(span.length, 0);
    EXPECT_EQ(opened.err, 0u) << "a span at the very end is empty, not refused";

    span = TableSpan{};
    span.offset = 13;
    EXPECT_FALSE(hmtx->acquireSpan(&opened.err, &span));
    EXPECT_EQ(opened.err, 0x1010206u);

    // Reads past the end fail with the reader's codes and give 0.
    struct Read {
        const char* what;
        std::function<uint32_t(ErrorCell*)> read;
        uint32_t error;
    };
    const Read reads[] = {
        {"u8", [&](ErrorCell* e) { return uint32_t(hmtx->readU8(e, 12)); }, 0x700206},
        {"u16", [&](ErrorCell* e) { return uint32_t(hmtx->readU16(e, 11)); }, 0x8B0206},
        {"s16", [&](ErrorCell* e) { return uint32_t(hmtx->readS16(e, 11)); }, 0x900206},
        {"u24", [&](ErrorCell* e) { return hmtx->readU24(e, 10); }, 0xA80206},
        {"u32", [&](ErrorCell* e) { return hmtx->readU32(e, 9); }, 0xC20206},
        {"u32 at a huge offset", [&](ErrorCell* e) { return hmtx->readU32(e, UINT64_MAX - 1); }, 0xC20206},
    };
    for (const Read& r : reads) {
        ErrorCell err = 0;
        EXPECT_EQ(r.read(&err), 0u) << r.what;
        EXPECT_EQ(err, r.error) << r.what;
    }
    // A purge drops the bytes; the next read fetches them again.
    fontPurgeTables(opened.font);
    EXPECT_EQ(hmtx->data, nullptr);
    ErrorCell err = 0;
    EXPECT_EQ(hmtx->readU16(&err, 4), 600u);
    EXPECT_EQ(err, 0u);
}

TEST_F(FontFileTest, SyntheticStylesFillWhatTheRequestAsksAndTheFaceLacks)
{
    struct Case {
        const char* what;
        uint32_t macStyle, contrast, bold, italic;
        uint32_t syntheticBold, syntheticItalic;
        int32_t horizontal, vertical;
    };
    const Case cases[] = {
        {"bold asked of a regular face", 0, 0, 1, 0, 1, 0, 30, 20},
        {"bold asked of a high-contrast face", 0, 6, 1, 0, 1, 0, 30, 10},
        {"bold asked of a bold face", 1, 0, 1, 0, 0, 0, 0, 0},
        {"italic asked of a regular face", 0, 0, 0, 1, 0, 1, 0, 0},
        {"italic asked of an italic face", 2, 0, 0, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Tables tables = minimalTables();
        tables["head"] = headTable(1000, 0, c.macStyle);
        tables["OS/2"] = os2Table({.contrast = c.contrast});
        const std::vector<uint8_t> bytes = sfnt(tables);
        Allocator allocator = sizeClassAllocator();
        ErrorCell err = 0;
        FontSource* source = fontSourceFromMemory(&allocator, &err, bytes.data(), uint32_t(bytes.size()), 0, nullptr);
        ASSERT_NE(source, nullptr) << c.what;
        const FontStyleRequest request{nullptr, 0, c.bold, c.italic};
        Font* font = fontOpenStyled(&allocator, &err, source, 0, &request);
        ASSERT_NE(font, nullptr) << c.what;
        EXPECT_EQ(fontSyntheticBold(font), c.syntheticBold) << c.what;
        EXPECT_EQ(fontSyntheticItalic(font), c.syntheticItalic) << c.what;
        int32_t horizontal = -1, vertical = -1;
        fontSyntheticBoldOffsets(font, &horizontal, &vertical);
        EXPECT_EQ(horizontal, c.horizontal) << c.what;
        EXPECT_EQ(vertical, c.vertical) << c.what;
        fontClose(font);
        source->destroy(source);
    }
}

TEST_F(FontFileTest, ClientDataIsFinalisedWhenReplacedAndAtClose)
{
    static std::vector<int> finalised;
    finalised.clear();
    int first = 1, second = 2;
    {
        OpenedFont opened(sfnt(minimalTables()));
        ASSERT_NE(opened.font, nullptr);
        auto finaliser = [](void* data) { finalised.push_back(*static_cast<int*>(data)); };
        fontSetClientData(opened.font, &first, finaliser);
        fontSetClientData(opened.font, &second, finaliser);
        EXPECT_EQ(fontClientData(opened.font), &second);
        EXPECT_EQ(finalised, std::vector<int>{1});
        void* handle = &first;
        EXPECT_EQ(fontPlatformHandle(opened.font, &handle), 0u);
        EXPECT_EQ(fontSourceKind(opened.font), uint32_t(kFontSourceMemory));
    }
    EXPECT_EQ(finalised, (std::vector<int>{1, 2}));
}

TEST_F(FontFileTest, TheBuiltinFontOpensWithItsOneGlyphAndItsMetrics)
{
    Allocator allocator = sizeClassAllocator();
    ErrorCell err = 0;
    FontSource* source = createBuiltinFontSource(&allocator, &err);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(builtinFontLength(), 724u);
    Font* font = fontOpen(&allocator, &err, source, 0);
    ASSERT_NE(font, nullptr) << std::hex << err;
    EXPECT_EQ(fontUnitsPerEm(font), 1000u);
    EXPECT_EQ(fontHasCFF(font), 1u);
    int32_t box[4];
    fontBoundingBox(font, &box[0], &box[1], &box[2], &box[3]);
    EXPECT_EQ((std::vector<int32_t>(box, box + 4)), (std::vector<int32_t>{0, 0, 500, 700}));
    EXPECT_EQ(lineMetricsOf(font).ascender, 678);
    EXPECT_EQ(lineMetricsOf(font).descender, -322);
    EXPECT_EQ(lineMetricsOf(font).lineGap, 200);
    EXPECT_EQ(font->weightClass, 400);
    int32_t v[4];
    fontSubscriptMetrics(font, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ((std::vector<int32_t>(v, v + 4)), (std::vector<int32_t>{650, 600, 0, 75}));
    fontSuperscriptMetrics(font, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ((std::vector<int32_t>(v, v + 4)), (std::vector<int32_t>{650, 600, 0, 350}));
    fontStrikeoutMetrics(font, &v[0], &v[1]);
    EXPECT_EQ(v[0], 237);
    EXPECT_EQ(v[1], 50);
    fontUnderlineMetrics(font, &v[0], &v[1]);
    EXPECT_EQ(v[0], -75);
    EXPECT_EQ(v[1], 50);
    for (uint32_t code : {0x0u, 0x20u, 0x41u, 0xE9u, 0x4E00u, 0xFFFDu, 0xFFFFu, 0x1F600u})
        EXPECT_EQ(fontCharToGlyph(&err, font, code), 0u) << std::hex << code;
    EXPECT_EQ(fontAdvanceWidth(&err, font, 0), 500u);
    EXPECT_EQ(fontVerticalAdvance(&err, font, 0), 700u);
    EXPECT_EQ(fontVerticalOrigin(&err, font, 0), 700);
    EXPECT_EQ(err, 0u);
    fontClose(font);
    source->destroy(source);

    // FreeType reads the same bytes as one glyph whose outline fills the box.
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(library, builtinFontData(), FT_Long(builtinFontLength()), 0, &face), 0);
    EXPECT_EQ(face->num_glyphs, 1);
    ASSERT_EQ(FT_Load_Glyph(face, 0, FT_LOAD_NO_SCALE), 0);
    FT_BBox cbox;
    FT_Outline_Get_CBox(&face->glyph->outline, &cbox);
    EXPECT_EQ(cbox.xMin, 0);
    EXPECT_EQ(cbox.yMin, 0);
    EXPECT_EQ(cbox.xMax, 500);
    EXPECT_EQ(cbox.yMax, 700);
    EXPECT_EQ(face->glyph->outline.n_contours, 5) << "the box and its four triangles";
    EXPECT_EQ(face->glyph->metrics.horiAdvance, 500);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // With an error already in the cell nothing is made.
    ErrorCell pending = 0x99;
    EXPECT_EQ(createBuiltinFontSource(&allocator, &pending), nullptr);
}

} // namespace
} // namespace cts::test
