// The character map on hand-built fonts: the preference list and its refusals, the
// lookups of each format, the search windows of formats 4 and 12, and variation
// sequences.
#include "text/layout/tests/FontWriter.h"
#include "text/layout/tests/OpenedFont.h"

#include "text/layout/CharacterMap.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

namespace cts::test {
namespace {

class CharacterMapTest : public vello::test::ProcessHeapTest {};

std::vector<uint8_t> fontWithCmap(const std::vector<CmapEntry>& entries)
{
    Tables tables = minimalTables();
    tables["cmap"] = cmapTable(entries);
    return sfnt(tables);
}

TEST_F(CharacterMapTest, ThePreferenceListChoosesTheSubtable)
{
    struct Case {
        const char* what;
        std::vector<CmapEntry> entries;
        uint32_t glyphOfA;
        uint32_t symbol;
    };
    const Case cases[] = {
        {"(3, 10) over (3, 1)",
         {{3, 1, cmapFormat4({{0x41, 0x41, 1 - 0x41}})}, {3, 10, cmapFormat12({{0x41, 0x41, 2}})}}, 2, 0},
        {"the later of two (3, 1)",
         {{3, 1, cmapFormat4({{0x41, 0x41, 1 - 0x41}})}, {3, 1, cmapFormat4({{0x41, 0x41, 3 - 0x41}})}}, 3, 0},
        {"(0, 3) over (3, 0)",
         {{3, 0, cmapFormat4({{0x41, 0x41, 4 - 0x41}})}, {0, 3, cmapFormat4({{0x41, 0x41, 5 - 0x41}})}}, 5, 0},
        {"(3, 0) alone is a symbol font", {{3, 0, cmapFormat4({{0x41, 0x41, 6 - 0x41}})}}, 6, 1},
        {"format 0", {{3, 1, cmapFormat0({{0x41, 7}})}}, 7, 0},
    };
    for (const Case& c : cases) {
        OpenedFont opened(fontWithCmap(c.entries));
        ASSERT_NE(opened.font, nullptr) << c.what << ": error " << std::hex << opened.err;
        EXPECT_EQ(fontCharToGlyph(&opened.err, opened.font, 0x41), c.glyphOfA) << c.what;
        EXPECT_EQ(opened.font->symbolFont, c.symbol) << c.what;
        EXPECT_EQ(opened.err, 0u) << c.what;
    }
}

TEST_F(CharacterMapTest, AChosenSubtableThatCannotOpenFailsTheFontWithoutFallingBack)
{
    struct Case {
        const char* what;
        std::vector<CmapEntry> entries;
        uint32_t error;
    };
    Bytes shortSubtable = cmapFormat4({{0x41, 0x41, 0}});
    shortSubtable.put16(2, 400);
    const Case cases[] = {
        {"format 13", {{3, 1, cmapFormat4({{0x41, 0x41, 0}})}, {3, 10, cmapUnsupported(13)}}, 0x2360504},
        {"a subtable running past the table", {{3, 1, shortSubtable}}, 0x2400506},
        {"a zero length", {{3, 1, Bytes().u16(4).u16(0).zeros(12)}}, 0xC50607},
        {"cmap version 1", {}, 0x470507},
    };
    for (const Case& c : cases) {
        Tables tables = minimalTables();
        tables["cmap"] = cmapTable(c.entries);
        if (c.entries.empty())
            tables["cmap"].put16(0, 1);
        OpenedFont opened(sfnt(tables));
        EXPECT_EQ(opened.font, nullptr) << c.what;
        EXPECT_EQ(opened.err, c.error) << c.what << ": got " << std::hex << opened.err;
    }
}

TEST_F(CharacterMapTest, EachFormatMapsItsCodesAndGivesZeroElsewhere)
{
    // Format 2: one-byte codes through subheader 0, 0x81xx through subheader 1.
    Bytes format2;
    format2.u16(2).u16(0).u16(0);
    for (uint32_t high = 0; high < 256; ++high)
        format2.u16(high == 0x81 ? 8 : 0);
    // Subheader 0: codes 0x41-0x42 from the array after both subheaders; subheader 1:
    // low bytes 0x40-0x41 from the array after that, plus 10.
    format2.u16(0x41).u16(2).s16(0).u16(10);
    format2.u16(0x40).u16(2).s16(10).u16(6);
    format2.u16(21).u16(0).u16(31).u16(0);
    format2.put16(2, format2.size());

    Bytes format6;
    format6.u16(6).u16(14).u16(0).u16(0x61).u16(2).u16(40).u16(41);
    Bytes format10;
    format10.u16(10).u16(0).u32(24).u32(0).u32(0x10000).u32(2).u16(50).u16(51);
    Bytes format8;
    format8.u16(8).u16(0).u32(0).u32(0).zeros(8192).u32(1).u32(0x20000).u32(0x20010).u32(60);
    format8.data[4] = uint8_t(format8.size() >> 24);
    format8.data[5] = uint8_t(format8.size() >> 16);
    format8.data[6] = uint8_t(format8.size() >> 8);
    format8.data[7] = uint8_t(format8.size());

    struct Lookup {
        uint32_t code;
        uint32_t glyph;
    };
    struct Case {
        const char* what;
        Bytes subtable;
        uint32_t encoding;
        std::vector<Lookup> lookups;
    };
    const Case cases[] = {
        {"format 0", cmapFormat0({{0x41, 9}, {0xFF, 8}}), 1, {{0x41, 9}, {0xFF, 8}, {0x42, 0}, {0x100, 0}}},
        {"format 2", format2, 1, {{0x41, 21}, {0x42, 0}, {0x43, 0}, {0x8140, 41}, {0x8141, 0}, {0x8142, 0}}},
        {"format 4 windows",
         cmapFormat4({{0x20, 0x3F, 100 - 0x20}, {0x41, 0x5A, 200 - 0x41}, {0x61, 0x17F, 300 - 0x61},
                      {0x400, 0x4FF, 400 - 0x400}}),
         1,
         {{0x20, 100}, {0x40, 0}, {0x5A, 225}, {0x61, 300}, {0xE9, 300 + 0xE9 - 0x61}, {0x17F, 300 + 0x17F - 0x61},
          {0x180, 0}, {0x401, 401}, {0x10000, 0}}},
        {"format 6", format6, 1, {{0x60, 0}, {0x61, 40}, {0x62, 41}, {0x63, 0}}},
        {"format 8", format8, 10, {{0x1FFFF, 0}, {0x20000, 60}, {0x20010, 76}, {0x20011, 0}}},
        {"format 10", format10, 10, {{0xFFFF, 0}, {0x10000, 50}, {0x10001, 51}, {0x10002, 0}}},
        {"format 12 windows",
         cmapFormat12({{0x20, 0x7F, 1}, {0x80, 0xFF, 200}, {0x300, 0x10FFFF, 500}}), 10,
         {{0x20, 1}, {0x7F, 96}, {0x80, 200}, {0xFF, 327}, {0x100, 0}, {0x300, 500}, {0x1000, 500 + 0x1000 - 0x300}}},
    };
    for (const Case& c : cases) {
        OpenedFont opened(fontWithCmap({{3, c.encoding, c.subtable}}));
        ASSERT_NE(opened.font, nullptr) << c.what << ": error " << std::hex << opened.err;
        for (const Lookup& l : c.lookups)
            EXPECT_EQ(fontCharToGlyph(&opened.err, opened.font, l.code), l.glyph) << c.what << ", U+" << std::hex << l.code;
        EXPECT_EQ(opened.err, 0u) << c.what;
    }
}

TEST_F(CharacterMapTest, VariationSequencesGiveTheBaseGlyphForDefaultsAndTheirOwnOtherwise)
{
    const Bytes sequences = cmapFormat14({
        {0xFE00, {{0x41, 1}}, {{0x43, 9}}},
        {0xE0100, {}, {{0x41, 7}}},
    });
    OpenedFont opened(fontWithCmap({{3, 1, cmapFormat4({{0x41, 0x43, 1 - 0x41}})}, {0, 5, sequences}}));
    ASSERT_NE(opened.font, nullptr) << std::hex << opened.err;
    ASSERT_NE(opened.font->variationSubtable, nullptr);
    struct Case {
        uint32_t code, selector, glyph;
    };
    const Case cases[] = {
        {0x41, 0xFE00, 1},  {0x42, 0xFE00, 2}, {0x43, 0xFE00, 9}, {0x41, 0xE0100, 7},
        {0x42, 0xE0100, 0}, {0x41, 0xFE01, 0}, {0x44, 0xFE00, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fontVariantGlyph(&opened.err, opened.font, c.code, c.selector), c.glyph)
            << "U+" << std::hex << c.code << " with " << c.selector;
    }
    EXPECT_EQ(fontVariantGlyph(&opened.err, opened.font, 0x41, 0xFE00), fontCharToGlyph(&opened.err, opened.font, 0x41));
    EXPECT_EQ(opened.err, 0u);

    // Every report for U+0041, in table order, until the callback stops the walk.
    std::vector<std::array<uint32_t, 3>> reports;
    auto record = [](uint32_t selector, uint16_t glyph, uint32_t isDefault, void* user) -> uint32_t {
        static_cast<std::vector<std::array<uint32_t, 3>>*>(user)->push_back({selector, glyph, isDefault});
        return 1;
    };
    cmapEnumerateVariations(opened.font->variationSubtable, &opened.err, opened.font->cmapSubtable, 0x41, record,
                            &reports);
    EXPECT_EQ(reports, (std::vector<std::array<uint32_t, 3>>{{0xFE00, 1, 1}, {0xE0100, 7, 0}}));

    // A (0, 5) record of another format gives no variation subtable; the font opens.
    OpenedFont other(fontWithCmap({{3, 1, cmapFormat4({{0x41, 0x43, 1 - 0x41}})}, {0, 5, cmapFormat0({})}}));
    ASSERT_NE(other.font, nullptr);
    EXPECT_EQ(other.font->variationSubtable, nullptr);
    EXPECT_EQ(fontVariantGlyph(&other.err, other.font, 0x41, 0xFE00), 0u);
    ErrorCell err = 0;
    cmapEnumerateVariations(nullptr, &err, nullptr, 0x41, record, &reports);
    EXPECT_EQ(err, 0x2B50503u);
}

} // namespace
} // namespace cts::test
