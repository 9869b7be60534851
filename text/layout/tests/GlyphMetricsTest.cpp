// Glyph metrics and kerning on hand-built fonts: short metric arrays, device widths,
// vertical advances and origins, glyph boxes, and the 'kern' subtables that count.
#include "text/layout/tests/FontWriter.h"
#include "text/layout/tests/OpenedFont.h"

#include "text/layout/GlyphMetrics.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

namespace cts::test {
namespace {

class GlyphMetricsTest : public vello::test::ProcessHeapTest {};

TEST_F(GlyphMetricsTest, GlyphsPastTheLongMetricsTakeTheLastAdvanceAndTheTrailingBearings)
{
    Tables tables = minimalTables();
    tables["hhea"] = hheaTable(800, -200, 100, 1);
    tables["hmtx"] = metricsTable({{600, 10}}, {20, 30});
    OpenedFont opened(sfnt(tables));
    ASSERT_NE(opened.font, nullptr) << std::hex << opened.err;
    const int32_t bearings[] = {10, 20, 30};
    for (uint32_t glyph = 0; glyph < 3; ++glyph) {
        EXPECT_EQ(fontAdvanceWidth(&opened.err, opened.font, glyph), 600u) << "glyph " << glyph;
        EXPECT_EQ(metricsSideBearing(&opened.err, opened.font->horizontalMetrics, glyph), bearings[glyph])
            << "glyph " << glyph;
    }
    EXPECT_EQ(opened.err, 0u);
    // Past the trailing array the read fails and gives 0.
    EXPECT_EQ(metricsSideBearing(&opened.err, opened.font->horizontalMetrics, 3), 0);
    EXPECT_EQ(opened.err, 0x900206u);
}

TEST_F(GlyphMetricsTest, DeviceWidthsComeFromHdmxAtItsSizesAndFromTheScaledAdvanceElsewhere)
{
    Tables tables = minimalTables();
    // Records of 3 glyphs padded to 8 bytes, at 12 and 16 pixels.
    tables["hdmx"] = Bytes().u16(0).s16(2).u32(8).u8(12).u8(7).u8(6).u8(7).u8(9).zeros(3)
                         .u8(16).u8(9).u8(8).u8(10).u8(12).zeros(3);
    OpenedFont opened(sfnt(tables));
    ASSERT_NE(opened.font, nullptr) << std::hex << opened.err;
    struct Case {
        uint32_t glyph, size;
        int32_t width;
    };
    const Case cases[] = {
        {0, 12, 6},  {2, 12, 9}, {1, 16, 10},
        // 500 units at 3 pixels of a 1000-unit em is 1.5: rounded up.
        {0, 3, 2},   {1, 10, 6}, {2, 13, 9},
        // Past the record's glyphs the scaled advance serves too.
        {6, 12, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fontAdvanceAtSize(&opened.err, opened.font, c.glyph, c.size), c.width)
            << "glyph " << c.glyph << " at " << c.size;
    }
}

// A TrueType font of three glyphs: glyph 0 empty, 1 and 2 with boxes; 'vhea' and 'vmtx'.
Tables trueTypeTables()
{
    Tables tables = minimalTables();
    tables["loca"] = Bytes().u16(0).u16(0).u16(5).u16(10);
    tables["glyf"] = Bytes().s16(1).s16(10).s16(-20).s16(300).s16(650).s16(1).s16(0).s16(0).s16(200).s16(400);
    tables["vhea"] = hheaTable(500, -500, 0, 3, 0x00011000);
    tables["vmtx"] = metricsTable({{1000, 0}, {1100, 50}, {1200, 70}});
    return tables;
}

TEST_F(GlyphMetricsTest, VerticalOriginsComeFromVorgTheGlyphBoxOrTheIdeographicTop)
{
    struct Case {
        const char* what;
        Tables tables;
        int32_t origins[3];
        uint32_t advances[3];
    };
    Tables withVorg = trueTypeTables();
    withVorg["VORG"] = Bytes().u16(1).u16(0).s16(880).u16(1).u16(2).s16(905);
    Tables noVertical = minimalTables();
    const Case cases[] = {
        {"VORG: its records, else its default", withVorg, {880, 880, 905}, {1000, 1100, 1200}},
        {"TrueType outlines with vmtx: top bearing plus yMax", trueTypeTables(), {0, 700, 470}, {1000, 1100, 1200}},
        {"neither: the ideographic top, the ascent without BASE", noVertical, {800, 800, 800}, {1000, 1000, 1000}},
    };
    for (const Case& c : cases) {
        OpenedFont opened(sfnt(c.tables));
        ASSERT_NE(opened.font, nullptr) << c.what << ": error " << std::hex << opened.err;
        for (uint32_t glyph = 0; glyph < 3; ++glyph) {
            EXPECT_EQ(fontVerticalOrigin(&opened.err, opened.font, glyph), c.origins[glyph]) << c.what << ", " << glyph;
            EXPECT_EQ(fontVerticalAdvance(&opened.err, opened.font, glyph), c.advances[glyph]) << c.what << ", " << glyph;
        }
        EXPECT_EQ(opened.err, 0u) << c.what;
    }
}

TEST_F(GlyphMetricsTest, AnEmptyGlyphHasAZeroBoxAndOthersTheirOwn)
{
    OpenedFont opened(sfnt(trueTypeTables()));
    ASSERT_NE(opened.font, nullptr) << std::hex << opened.err;
    ASSERT_NE(opened.font->glyphBoxes, nullptr);
    EXPECT_EQ(opened.font->cffTable, nullptr);
    struct Case {
        uint32_t glyph;
        int32_t box[4];
    };
    const Case cases[] = {{0, {0, 0, 0, 0}}, {1, {10, -20, 300, 650}}, {2, {0, 0, 200, 400}}};
    for (const Case& c : cases) {
        int32_t box[4] = {9, 9, 9, 9};
        glyphBoundingBox(&opened.err, opened.font->glyphBoxes, 0, c.glyph, &box[0], &box[1], &box[2], &box[3]);
        EXPECT_EQ((std::vector<int32_t>(box, box + 4)), (std::vector<int32_t>(c.box, c.box + 4))) << "glyph " << c.glyph;
    }
    EXPECT_EQ(opened.err, 0u);
    int32_t box[4];
    glyphBoundingBox(&opened.err, nullptr, 0, 1, &box[0], &box[1], &box[2], &box[3]);
    EXPECT_EQ(opened.err, 0x630F03u);
}

TEST_F(GlyphMetricsTest, KerningAddsTheHorizontalSubtablesOfEitherLayout)
{
    // Microsoft layout: two horizontal subtables listing (1, 2) add; a cross-stream and
    // a minimum-values one are ignored.
    const Bytes microsoft = kernTable({
        {0x0001, {{1, 2, -50}, {1, 3, 5}}},
        {0x0001, {{1, 2, -20}}},
        {0x0005, {{1, 2, 1000}}},
        {0x0003, {{1, 2, 2000}}},
    });
    // Apple layout: one format-0 subtable, one vertical (bit 15) that is ignored, and one
    // of format 2 with class tables.
    Bytes apple;
    apple.u32(0x00010000).u32(3);
    apple.u32(8 + 8 + 6).u16(0x0000).u16(0).u16(1).u16(6).u16(0).u16(0).u16(1).u16(2).s16(-30);
    apple.u32(8 + 8 + 6).u16(0x8000).u16(0).u16(1).u16(6).u16(0).u16(0).u16(1).u16(2).s16(-999);
    // Format 2 at S: header to S+8, then rowWidth and the offsets (from S) of the left
    // classes (S+16), the right classes (S+22) and the array (S+28). Glyph 1's left
    // class value 28 and glyph 2's right class value 2 add up to the array's second word.
    apple.u32(32).u16(0x0002).u16(0);
    apple.u16(4).u16(16).u16(22).u16(28);
    apple.u16(1).u16(1).u16(28);
    apple.u16(2).u16(1).u16(2);
    apple.s16(0).s16(-7);
    struct Case {
        const char* what;
        Bytes kern;
        int32_t left, right, value;
        uint32_t error;
    };
    const Case cases[] = {
        {"two subtables add", microsoft, 1, 2, -70, 0},
        {"one subtable lists the pair", microsoft, 1, 3, 5, 0},
        {"no subtable lists the pair", microsoft, 2, 1, 0, 0},
        {"Apple layout, formats 0 and 2", apple, 1, 2, -30 - 7, 0},
        {"Apple layout, a glyph outside the classes", apple, 1, 3, 0, 0},
        {"a negative glyph", microsoft, -1, 2, 0, 0x2B1303},
        {"an unknown version word", Bytes().u32(0x00020000).u32(0), 1, 2, 0, 0x421307},
    };
    for (const Case& c : cases) {
        Tables tables = minimalTables();
        tables["kern"] = c.kern;
        OpenedFont opened(sfnt(tables));
        ASSERT_NE(opened.font, nullptr) << c.what << ": error " << std::hex << opened.err;
        int32_t value = 99, second = 99;
        fontKerning(&opened.err, opened.font, c.left, c.right, &value, &second);
        EXPECT_EQ(value, c.value) << c.what;
        EXPECT_EQ(second, 0) << c.what;
        EXPECT_EQ(opened.err, c.error) << c.what << ": got " << std::hex << opened.err;
    }
    OpenedFont without(sfnt(minimalTables()));
    int32_t value = 99, second = 99;
    fontKerning(&without.err, without.font, 1, 2, &value, &second);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(second, 0);
}

} // namespace
} // namespace cts::test
