// The CFF reader on small tables written by the tests: what it refuses with which code,
// what it keeps of the DICTs, its numbers and the font dictionaries of CID-keyed fonts.
#include "text/layout/tests/CFFWriter.h"
#include "text/layout/tests/OpenedCFF.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <functional>

namespace cts::test {
namespace {

using CFFFontTest = vello::test::ProcessHeapTest;

Bytes blueValues(uint32_t count)
{
    Bytes out;
    for (uint32_t i = 0; i < count; ++i)
        out += dictInt(int32_t(i + 1));
    return out + op(6);
}

CFFTableSpec cidSpec(uint32_t fdCount, Bytes fdSelect)
{
    CFFTableSpec spec;
    spec.cid = true;
    spec.fdCount = fdCount;
    spec.charstrings = {Bytes{14}, Bytes{14}, Bytes{14}, Bytes{14}};
    spec.fdSelect = std::move(fdSelect);
    return spec;
}

TEST_F(CFFFontTest, OpensOrRefusesTablesWithTheirCodes)
{
    struct Case {
        const char* name;
        std::function<void(CFFTableSpec&)> edit;
        uint32_t code;
    };
    const Case cases[] = {
        {"a plain name-keyed font", [](CFFTableSpec&) {}, 0},
        {"a name-keyed font without Subrs", [](CFFTableSpec& s) { s.localSubrs.clear(); }, 0},
        {"a font with local subroutines", [](CFFTableSpec& s) { s.localSubrs = {Bytes{11}}; }, 0},
        {"major version 2", [](CFFTableSpec& s) { s.major = 2; }, 0xCC2D07},
        {"two fonts in the Name INDEX", [](CFFTableSpec& s) { s.names = {"One", "Two"}; }, 0xD52D07},
        {"no CharStrings", [](CFFTableSpec& s) { s.withCharStrings = false; }, 0xE02D07},
        {"a name-keyed font without Private", [](CFFTableSpec& s) { s.withPrivate = false; }, 0x1DA2D07},
        {"lenIV 0", [](CFFTableSpec& s) { s.privateDict = dictInt(0) + esc(16); }, 0x3AD2D07},
        {"lenIV -1", [](CFFTableSpec& s) { s.privateDict = dictInt(-1) + esc(16); }, 0},
        {"CharstringType 1", [](CFFTableSpec& s) { s.topDict = dictInt(1) + esc(6); }, 0x33A2D07},
        {"a reserved operator", [](CFFTableSpec& s) { s.topDict = dictInt(1) + op(22); }, 0x41E2D07},
        {"an unknown escaped operator", [](CFFTableSpec& s) { s.topDict = dictInt(1) + esc(50); }, 0x3D02D07},
        {"CIDFontType 1", [](CFFTableSpec& s) { s.topDict = dictInt(1) + esc(33); }, 0x38B2D07},
        {"an escape at the DICT's end", [](CFFTableSpec& s) { s.privateDict = Bytes{12}; s.localSubrs.clear(); }, 0x4282D07},
        {"a real without its end", [](CFFTableSpec& s) { s.privateDict = Bytes{30, 0x12}; s.localSubrs.clear(); }, 0x4282D07},
        {"a real with two points", [](CFFTableSpec& s) { s.privateDict = dictReal("1.2.3") + op(10); }, 0x2CF2D07},
        {"a string id given as a real", [](CFFTableSpec& s) { s.topDict = dictReal("1.5") + op(0); }, 0x623302},
        {"an operator without operand", [](CFFTableSpec& s) { s.topDict = op(13); }, 0x623302},
        {"49 operands", [](CFFTableSpec& s) { s.privateDict = Bytes(49, 139) + op(11); }, 0x3D3302},
        {"300 font dictionaries", [](CFFTableSpec& s) { s = cidSpec(300, {0, 0, 0, 0, 0}); }, 0xF92D07},
        {"256 font dictionaries", [](CFFTableSpec& s) { s = cidSpec(256, {0, 0, 0, 0, 0}); }, 0},
    };
    for (const Case& c : cases) {
        CFFTableSpec spec;
        spec.localSubrs = {Bytes{11}};
        c.edit(spec);
        OpenedCFF cff(cffTable(spec));
        EXPECT_EQ(cff.renderer.err, c.code) << c.name << ": error " << std::hex << cff.renderer.err;
        EXPECT_EQ(cff.font() != nullptr, c.code == 0) << c.name;
    }
}

TEST_F(CFFFontTest, IndexElementsAreBoundedByTheirIndexAndTheTable)
{
    CFFTableSpec spec;
    spec.charstrings = {Bytes{14}, Bytes(3, 139)};
    Bytes table = cffTable(spec);
    OpenedCFF cff(table);
    ASSERT_NE(cff.font(), nullptr);
    EXPECT_EQ(cffGlyphCount(cff.font()), 2u);
    const CFFElement second = cffIndexElement(cff.font(), &cff.font()->charStrings, 1);
    EXPECT_EQ(second.length, 3u);
    EXPECT_EQ(cff.renderer.err, 0u);
    cffIndexElement(cff.font(), &cff.font()->charStrings, 2);
    EXPECT_EQ(cff.renderer.err, 0x2062D07u);

    // A table that ends inside the CharStrings INDEX's header.
    Bytes cut(table.begin(), table.begin() + int64_t(cff.font()->charStringsOffset) + 2);
    OpenedCFF truncated(cut);
    EXPECT_EQ(errorKind(truncated.renderer.err), kErrorDataEnded) << std::hex << truncated.renderer.err;
}

TEST_F(CFFFontTest, KeepsTheDictValuesItHonours)
{
    CFFTableSpec spec;
    spec.topDict = dictReal("0.002") + dictInt(0) + dictInt(0) + dictReal("0.002") + dictInt(0) + dictInt(0) + esc(7)
                   + dictInt(-50) + dictInt(-200) + dictInt(1000) + dictInt(900) + op(5);
    spec.privateDict = blueValues(16) + dictInt(10) + dictInt(20) + op(7) + dictInt(40) + op(10) + dictInt(90) + op(11)
                       + dictInt(300) + op(20) + dictInt(500) + op(21) + dictInt(1) + esc(17);
    OpenedCFF cff(cffTable(spec));
    ASSERT_NE(cff.font(), nullptr) << std::hex << cff.renderer.err;
    const CFFFont* font = cff.font();
    const CFFPrivate& priv = font->priv;
    // Sixteen deltas 1..16 keep the first fourteen, summed.
    ASSERT_EQ(priv.blueValues.count, 14u);
    int32_t sum = 0;
    for (uint32_t i = 0; i < 14; ++i) {
        sum += int32_t(i + 1);
        EXPECT_EQ(priv.blueValues.values[i], sum << 16) << i;
    }
    ASSERT_EQ(priv.otherBlues.count, 2u);
    EXPECT_EQ(priv.otherBlues.values[1], 30 << 16);
    EXPECT_EQ(cffStdVW(font), 90 << 16);
    EXPECT_EQ(cffHasThinHorizontalStems(font), 1u);
    EXPECT_EQ(priv.defaultWidthX, 300 << 16);
    EXPECT_EQ(priv.nominalWidthX, 500 << 16);
    EXPECT_EQ(font->languageGroup, 1);
    EXPECT_EQ(cffFontMatrix(font)[0], 2147484) << "0.002 as 2.30";
    EXPECT_EQ(cffFontMatrix(font)[3], 2147484);
    EXPECT_EQ(font->topFontMatrix[0], 2147484);
    EXPECT_EQ(font->fontBBox[0], -50 << 16);
    EXPECT_EQ(font->fontBBox[3], 900 << 16);
    // Defaults of what the Private DICT left out.
    EXPECT_EQ(priv.blueScale, 2597);
    EXPECT_EQ(priv.blueShift, 7 << 16);
    EXPECT_EQ(priv.blueFuzz, 1 << 16);

    OpenedCFF plain(cffTable(CFFTableSpec{}));
    ASSERT_NE(plain.font(), nullptr);
    EXPECT_EQ(cffFontMatrix(plain.font())[0], 1073742) << "the default FontMatrix";
    EXPECT_EQ(cffStdVW(plain.font()), -1);
    EXPECT_EQ(cffHasThinHorizontalStems(plain.font()), 0u);
}

TEST_F(CFFFontTest, RealsBecomeTheKindThatKeepsThemBest)
{
    struct Case {
        const char* text;
        int32_t value;
        CFFNumberKind kind;
    };
    const Case cases[] = {
        {"0.001", 1073742, kCFFFraction},
        {"1000.5", 65568768, kCFFFixed},
        {"70000", 70000, kCFFInteger},
        {"-70000", -70000, kCFFInteger},
        {"0.5", 0x8000, kCFFFixed},
        {"-0.039625", -42547020, kCFFFraction},
        {"1.5E3", 1500 << 16, kCFFFixed},
        {"25E-2", 0x4000, kCFFFixed},
        {"1E-19", 0, kCFFInteger},
        {"9E12", INT32_MAX, kCFFInteger},
        {"-9E12", INT32_MIN, kCFFInteger},
        {"3.14159265358979", 205887, kCFFFixed},
        {"0.33333333333333333", 357913941, kCFFFraction},
    };
    for (const Case& c : cases) {
        const Bytes bytes = dictReal(c.text);
        OpenedCFF cff(cffTable(CFFTableSpec{}));
        ASSERT_NE(cff.font(), nullptr);
        TableReader* reader = tableReaderOverMemory(&cff.allocator, &cff.renderer.err, bytes.data(), int64_t(bytes.size()));
        CFFFont* font = cff.font();
        TableReader* saved = font->cursor.reader;
        font->cursor.reader = reader;
        font->cursor.offset = 1;
        const CFFReal real = cffParseReal(font, bytes.size());
        int32_t value = 0;
        CFFNumberKind kind = kCFFFixed;
        cffRealToNumber(real, &value, &kind);
        EXPECT_EQ(cff.renderer.err, 0u) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(kind, c.kind) << c.text;
        font->cursor.reader = saved;
        releaseReader(reader);
    }
}

TEST_F(CFFFontTest, SelectsTheFontDictionaryOfEachGlyph)
{
    // Format 3: glyphs 0-1 in dictionary 1, 2 in dictionary 0, the sentinel at 3.
    const Bytes format3{3, 0, 2, 0, 0, 1, 0, 2, 0, 0, 3};
    CFFTableSpec spec = cidSpec(2, format3);
    spec.fdPrivates = {dictInt(100) + op(20), dictInt(200) + op(20)};
    spec.fdDict = dictReal("0.0005") + dictInt(0) + dictInt(0) + dictReal("0.0005") + dictInt(0) + dictInt(0) + esc(7);
    OpenedCFF cff(cffTable(spec));
    ASSERT_NE(cff.font(), nullptr) << std::hex << cff.renderer.err;
    CFFFont* font = cff.font();
    EXPECT_EQ(font->cidKeyed, 1u);
    EXPECT_EQ(font->fontDict, -1);
    EXPECT_EQ(cffSelectFontDict(font, 0), 1u);
    EXPECT_EQ(font->fontDict, 1);
    EXPECT_EQ(font->priv.defaultWidthX, 200 << 16);
    EXPECT_EQ(cffFontMatrix(font)[0], 536871) << "the font dictionary's FontMatrix replaces the Top one";
    EXPECT_EQ(cffSelectFontDict(font, 1), 0u) << "the same dictionary";
    EXPECT_EQ(cffSelectFontDict(font, 2), 1u);
    EXPECT_EQ(font->priv.defaultWidthX, 100 << 16);
    EXPECT_EQ(cff.renderer.err, 0u);
    EXPECT_EQ(cffSelectFontDict(font, 3), 0u);
    EXPECT_EQ(cff.renderer.err, 0x1602D07u) << "a glyph in no range";
    EXPECT_EQ(font->fontDict, -1);

    struct Case {
        const char* name;
        Bytes fdSelect;
        uint32_t glyph;
        int32_t fd;
        uint32_t code;
    };
    const Case cases[] = {
        {"format 0", {0, 0, 1, 1, 0}, 2, 1, 0},
        {"format 0 naming a dictionary past the FDArray", {0, 0, 5, 1, 0}, 1, -1, 0x2062D07},
        {"format 3 below its first range", {3, 0, 1, 0, 1, 0, 0, 4}, 0, -1, 0x1602D07},
        {"format 1", {1, 0, 0, 0, 0}, 0, -1, 0x1672D07},
    };
    for (const Case& c : cases) {
        OpenedCFF other(cffTable(cidSpec(2, c.fdSelect)));
        ASSERT_NE(other.font(), nullptr) << c.name;
        cffSelectFontDict(other.font(), c.glyph);
        EXPECT_EQ(other.font()->fontDict, c.fd) << c.name;
        EXPECT_EQ(other.renderer.err, c.code) << c.name << ": " << std::hex << other.renderer.err;
    }
}

} // namespace
} // namespace cts::test
