// Glyph mapping on a font written here and on the system's fonts: space substitutes,
// variation pairs, composition, the East Asian squeeze, kerning from either table,
// case transforms, automatic rotation, graphics and groups, and the fallback fonts of a
// locale.
#include "text/layout/GlyphMapping.h"

#include "text/layout/tests/FontWriter.h"
#include "text/layout/tests/LayoutWriter.h"
#include "text/layout/tests/OpenedFont.h"
#include "text/layout/tests/ShapedText.h"

#include "text/layout/CharacterMap.h"
#include "text/layout/CharacterProperties.h"
#include "text/layout/CoreServices.h"
#include "text/layout/DeviceFontCache.h"
#include "text/layout/DeviceFontSource.h"
#include "text/layout/FallbackTable.h"
#include "text/layout/FixedPoint.h"
#include "text/layout/GlyphMetrics.h"

#include "platform/Font.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace cts::test {
namespace {

constexpr int32_t kSize = 12 * 2048;

// Glyphs of the mapping font (units per em 1000): 1 space, 2 digit zero, 3 full stop,
// 4 "A", 5 the "A" variant of U+FE0F, 6 the syllable U+D55C, 7 the ideographic comma,
// 8 "V", 9 "B".
struct Mapped {
    uint32_t cp;
    uint32_t glyph;
};
const Mapped kMap[] = {{0x20, 1}, {0x2E, 3}, {0x30, 2}, {0x41, 4}, {0x42, 9}, {0x56, 8}, {0x3001, 7}, {0xD55C, 6}};
const uint32_t kAdvances[] = {500, 250, 556, 278, 600, 610, 700, 1000, 620, 640};

Tables mappingTables()
{
    Tables t = minimalTables(1000);
    std::vector<Segment> segments;
    for (const Mapped& m : kMap)
        segments.push_back({m.cp, m.cp, int32_t(m.glyph) - int32_t(m.cp)});
    const Bytes variations = cmapFormat14({{0xFE0F, {}, {{0x41, 5}}}});
    t["cmap"] = cmapTable({{3, 1, cmapFormat4(segments)}, {0, 5, variations}});
    Bytes hmtx;
    for (uint32_t a : kAdvances)
        hmtx.u16(a).s16(0);
    t["hhea"] = hheaTable(800, -200, 0, uint32_t(std::size(kAdvances)));
    t["hmtx"] = hmtx;
    return t;
}

class GlyphMappingTest : public vello::test::ProcessHeapTest {
protected:
    void TearDown() override
    {
        for (AtomStore* s : m_stores)
            AtomStore::destroy(s);
        m_fonts.clear();
        vello::test::ProcessHeapTest::TearDown();
    }

    Font* open(const Tables& tables)
    {
        m_fonts.push_back(std::make_unique<OpenedFont>(sfnt(tables)));
        return m_fonts.back()->font;
    }

    AtomStore* store(const std::u32string& text, Font* font, int32_t size = kSize, const char* locale = "en")
    {
        AtomStore* s = analysedStore(&m_allocator, &m_err, text, font, size, locale);
        m_stores.push_back(s);
        return s;
    }

    Allocator m_allocator = sizeClassAllocator();
    ErrorCell m_err = 0;
    std::vector<AtomStore*> m_stores;
    std::vector<std::unique_ptr<OpenedFont>> m_fonts;
};

int32_t scaled(int32_t units)
{
    return mulDiv(units, kSize, 1000);
}

TEST_F(GlyphMappingTest, ClustersMapToGlyphsSpacesAndComposites)
{
    Font* font = open(mappingTables());
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->variationSubtable, nullptr);
    const uint32_t kFixed = kAtomFixedAdvance, kGlyph = kAtomGlyph;
    struct Case {
        const char* name;
        std::u32string text;
        std::function<void(AtomStore*)> setUp;
        std::vector<uint32_t> glyphs;
        std::vector<uint32_t> kinds;
        std::vector<int32_t> advances;
    };
    const Case cases[] = {
        {"an em space the font lacks is a space one em wide", U"\u2003", {}, {1}, {kFixed}, {kSize}},
        // Default-ignorable: hidden as a space glyph without advance before mapping.
        {"a zero-width space is a space without width", U"\u200B", {}, {1}, {kGlyph}, {0}},
        {"a figure space is as wide as the digit zero", U"\u2007", {}, {1}, {kFixed}, {scaled(556)}},
        {"a no-break space is as wide as the space", U"\u00A0", {}, {1}, {kFixed}, {scaled(250)}},
        {"a thin space is an eighth of an em", U"\u2009", {}, {1}, {kFixed}, {kSize / 8}},
        {"a letter with U+FE0F takes the font's variant", U"A\uFE0F", {}, {5}, {kGlyph}, {scaled(610)}},
        {"a letter without a variant keeps its own glyph", U"B\uFE0F", {}, {9}, {kGlyph}, {scaled(640)}},
        {"L V T jamo the font lacks compose into the syllable", U"\u1112\u1161\u11AB", {}, {6}, {kGlyph},
         {scaled(700)}},
        {"an ideographic comma of width class 2 loses its right half", U"\u3001",
         [](AtomStore* s) { s->set_eastAsianWidth(0, 2); }, {7}, {kGlyph}, {scaled(500)}},
        {"of width class 1 it loses a quarter on each side", U"\u3001",
         [](AtomStore* s) { s->set_eastAsianWidth(0, 1); }, {7}, {kGlyph}, {scaled(500)}},
        {"a character no font maps becomes glyph 0", U"A\u0416", {}, {4, 0}, {kGlyph, kGlyph},
         {scaled(600), scaled(500)}},
    };
    for (const Case& c : cases) {
        AtomStore* s = store(c.text, font);
        ASSERT_NE(s, nullptr);
        if (c.setUp)
            c.setUp(s);
        const int32_t end = mapAndShape(s, 0, s->count, nullptr, 0);
        EXPECT_EQ(s->error, 0u) << c.name;
        EXPECT_EQ(end, s->count) << c.name;
        std::vector<uint32_t> kinds;
        std::vector<int32_t> advances;
        for (int32_t i = 0; i < s->count; ++i) {
            kinds.push_back(s->kind(i));
            advances.push_back(s->atoms[i].advance);
        }
        EXPECT_EQ(codes(s), c.glyphs) << c.name;
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_EQ(advances, c.advances) << c.name;
    }
}

TEST_F(GlyphMappingTest, TheSqueezeMovesPlacementAndExtents)
{
    Font* font = open(mappingTables());
    const struct {
        uint32_t widthClass;
        int32_t advance, placement, left, right;
    } cases[] = {
        {0, 500, -500, -500, 1000}, {1, 500, -250, -250, 750}, {2, 500, 0, 0, 500}, {3, 1000, 0, 0, 1000},
    };
    for (const auto& c : cases) {
        AtomStore* s = store(U"\u3001", font, 1000);
        s->set_eastAsianWidth(0, c.widthClass);
        mapAndShape(s, 0, s->count, nullptr, 0);
        EXPECT_EQ(s->atoms[0].advance, c.advance) << c.widthClass;
        EXPECT_EQ(s->xPlacement(0), c.placement) << c.widthClass;
        EXPECT_EQ(s->leftExtent(0), c.left) << c.widthClass;
        EXPECT_EQ(s->atoms[0].rightExtent, c.right) << c.widthClass;
    }
}

TEST_F(GlyphMappingTest, KerningComesFromOneTableAndNeitherWhenItIsOff)
{
    Tables kernOnly = mappingTables();
    kernOnly["kern"] = kernTable({{1, {{4, 8, -80}}}});
    Tables both = kernOnly;
    both["GPOS"] = oneScript({{"kern", {0}}}, {lookup(2, 0, {pairAdjust(4, 8, 4, -50, 0, 0)})});
    Font* kernFont = open(kernOnly);
    Font* gposFont = open(both);
    ASSERT_NE(kernFont, nullptr);
    ASSERT_NE(gposFont, nullptr);
    const struct {
        const char* name;
        Font* font;
        uint32_t kerning;
        int32_t advance;
    } cases[] = {
        {"the 'kern' table of a font whose 'GPOS' does not kern", kernFont, kKerningOn, 600 - 80},
        {"'GPOS' kerning, the 'kern' table left alone", gposFont, kKerningOn, 600 - 50},
        {"kerning off: no table", kernFont, kKerningOff, 600},
        {"kerning off: no 'GPOS' either", gposFont, kKerningOff, 600},
    };
    for (const auto& c : cases) {
        AtomStore* s = store(U"AV", c.font, 1000);
        for (int32_t b = 0; b <= s->count; ++b)
            s->set_kerning(b, c.kerning);
        mapAndShape(s, 0, s->count, nullptr, 0);
        EXPECT_EQ(s->error, 0u) << c.name;
        EXPECT_EQ(s->atoms[0].advance, c.advance) << c.name;
        EXPECT_EQ(s->atoms[1].advance, 620) << c.name;
    }
}

TEST_F(GlyphMappingTest, CaseTransformsMarkTheCaseTheyMade)
{
    const struct {
        const char* name;
        std::u32string text;
        const char* locale;
        uint32_t mode;
        std::u32string expected;
        std::vector<uint32_t> typographic;
    } cases[] = {
        {"upper case", U"ab1", "en", kCaseUpper, U"AB1", {2, 2, 2}},
        {"lower case", U"AB", "en", kCaseLower, U"ab", {0, 0}},
        {"small capitals only where the case changed", U"aB", "en", kCaseSmallCaps, U"AB", {3, 0}},
        {"sharp s grows into two letters", U"\u00DFa", "de", kCaseUpper, U"SSA", {2, 2, 2}},
        {"Turkish dotted i", U"i", "tr", kCaseUpper, U"\u0130", {2}},
        {"no change", U"aB", "en", kCaseNone, U"aB", {0, 0}},
    };
    for (const auto& c : cases) {
        AtomStore* s = store(c.text, nullptr, kSize, c.locale);
        const int32_t end = applyCaseTransform(s, 0, s->count, c.mode);
        EXPECT_EQ(end, s->count) << c.name;
        std::u32string got;
        std::vector<uint32_t> typographic;
        for (int32_t i = 0; i < s->count; ++i) {
            got.push_back(char32_t(s->code(i)));
            typographic.push_back(s->typographicCase(i));
        }
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(typographic, c.typographic) << c.name;
    }
}

TEST_F(GlyphMappingTest, AutomaticRotationFollowsTheClustersFirstCharacter)
{
    AtomStore* s = store(U"\u6F22a\u0301\u3042", nullptr);
    for (int32_t i = 0; i < s->count; ++i)
        s->set_rotation(i, kRotationAutomatic);
    s->set_rotation(3, kRotationHalf);
    resolveRotation(s, 0, s->count, kRotationThreeQuarter, kRotationNone);
    std::vector<uint32_t> rotations;
    for (int32_t i = 0; i < s->count; ++i)
        rotations.push_back(s->rotation(i));
    EXPECT_EQ(rotations, (std::vector<uint32_t>{3, 0, 0, 2})) << "ideographs stand upright, a Latin cluster lies";
}

TEST_F(GlyphMappingTest, GraphicsAndGroupsTakeTheirBoxesAsMetrics)
{
    const struct {
        uint32_t rotation;
        int32_t placement, advance, right;
    } cases[] = {{0, 10, 50, 40}, {1, 30, 50, 20}, {2, 40, 50, 10}, {3, 20, 50, 30}};
    for (const auto& c : cases) {
        AtomStore* s = store(U"x", nullptr);
        s->set_kind(0, kAtomGraphic);
        s->set_rotation(0, c.rotation);
        // {left, top, right, bottom}.
        int32_t box[4] = {-10, -30, 40, 20};
        s->atoms[0].graphicBox = box;
        mapAndShape(s, 0, 1, nullptr, 0);
        EXPECT_EQ(s->xPlacement(0), c.placement) << c.rotation;
        EXPECT_EQ(s->leftExtent(0), c.placement) << c.rotation;
        EXPECT_EQ(s->atoms[0].advance, c.advance) << c.rotation;
        EXPECT_EQ(s->atoms[0].rightExtent, c.right) << c.rotation;
        s->atoms[0].graphicBox = nullptr;
        s->set_kind(0, kAtomCharacter);
    }
    Font* font = open(mappingTables());
    AtomStore* s = store(U"AB", font, 1000);
    s->makeGroup(0, 2);
    ASSERT_EQ(s->count, 1);
    mapAndShape(s, 0, 1, nullptr, 0);
    EXPECT_EQ(s->atoms[0].advance, 600 + 640) << "an upright group is as wide as its line";
    EXPECT_EQ(s->atoms[0].group->kind(0), kAtomGlyph);
}

TEST_F(GlyphMappingTest, CursiveChainsCarryTheirRiseAlongTheChain)
{
    // "A" "B" "V" each leave by an exit 100 units above their entry.
    NodePtr exit = anchor(600, 100);
    NodePtr entry = anchor(0, 0);
    NodePtr cursive = node();
    cursive->u16(1).link(coverage({4, 8, 9})).u16(3);
    cursive->link(nullptr).link(exit);
    cursive->link(entry).link(anchor(620, 100));
    cursive->link(entry).link(anchor(640, 100));
    Tables tables = mappingTables();
    tables["GPOS"] = oneScript({{"mark", {0}}}, {lookup(3, 0, {cursive})});
    Font* font = open(tables);
    ASSERT_NE(font, nullptr);
    AtomStore* s = store(U"ABV", font, 1000);
    mapAndShape(s, 0, s->count, nullptr, 0);
    EXPECT_EQ(s->error, 0u);
    std::vector<int32_t> rise, vertical;
    for (int32_t i = 0; i < s->count; ++i) {
        rise.push_back(s->yPlacement(i));
        vertical.push_back(s->yAdvance(i));
    }
    EXPECT_EQ(rise, (std::vector<int32_t>{0, 100, 200}));
    EXPECT_EQ(vertical, (std::vector<int32_t>{0, 0, 0})) << "the chain's vertical advances became placements";
}

class FallbackMappingTest : public vello::test::ProcessHeapTest {
protected:
    Gelmo::PlatformCriticalSection m_section;
    Gelmo::PlatformCondition m_condition;
    bool m_busy = false;
    EngineLock lock() { return EngineLock{&m_section, &m_condition, &m_busy}; }
};

TEST_F(FallbackMappingTest, AJapaneseClusterTakesTheLocalesFallbackFont)
{
    ErrorCell err = 0;
    CoreServices* services = CoreServices::make(&err, lock(), nullptr);
    ASSERT_NE(services, nullptr);
    installFallbacks(services->fallbackTable, &err);
    const std::u16string name = u"DejaVu Sans";
    Font* dejaVu = services->fontRequest(services->fontRequestContext, &err,
                                         reinterpret_cast<const uint16_t*>(name.data()), uint32_t(name.size()), false,
                                         false);
    ASSERT_NE(dejaVu, nullptr);
    Allocator allocator = sizeClassAllocator();
    AtomStore* s = analysedStore(&allocator, &err, U"a\u6F22\u5B57", dejaVu, kSize, "ja");
    const int32_t end = mapAndShape(s, 0, s->count, services->fallbackTable, 0);
    EXPECT_EQ(s->error, 0u);
    ASSERT_EQ(end, 3);
    EXPECT_EQ(s->fromFallback(0), 0u);
    EXPECT_EQ(s->atoms[0].font, dejaVu);
    for (int32_t i = 1; i < 3; ++i) {
        EXPECT_EQ(s->fromFallback(i), 1u);
        EXPECT_NE(s->code(i), 0u);
        const DeviceFontEntry* entry = services->deviceFontCache->fonts;
        while (entry && entry->font != s->atoms[i].font)
            entry = entry->next;
        ASSERT_NE(entry, nullptr);
        ErrorCell openErr = 0;
        platform::Ref<platform::SfntFont> system =
            DeviceFontSource::platformFont(&openErr, static_cast<const DeviceFontSource*>(entry->source));
        ASSERT_TRUE(system);
        EXPECT_EQ(system->familyName(), "Noto Sans CJK JP");
    }
    AtomStore::destroy(s);

    // No installed font has Thai: every name on the lists is skipped, none is an error,
    // and the cluster keeps its own font with glyph 0.
    s = analysedStore(&allocator, &err, U"\u0E01", dejaVu, kSize, "th");
    mapAndShape(s, 0, s->count, services->fallbackTable, 0);
    EXPECT_EQ(s->error, 0u);
    EXPECT_EQ(s->code(0), 0u);
    EXPECT_EQ(s->fromFallback(0), 0u);
    EXPECT_EQ(s->atoms[0].font, dejaVu);
    AtomStore::destroy(s);
    CoreServices::destroy(services);
}

TEST_F(FallbackMappingTest, SystemFontsAdvanceByTheirPixelWidthsAtTheHintingSize)
{
    ErrorCell err = 0;
    CoreServices* services = CoreServices::make(&err, lock(), nullptr);
    ASSERT_NE(services, nullptr);
    const std::u16string name = u"DejaVu Sans";
    Font* dejaVu = services->fontRequest(services->fontRequestContext, &err,
                                         reinterpret_cast<const uint16_t*>(name.data()), uint32_t(name.size()), false,
                                         false);
    ASSERT_NE(dejaVu, nullptr);
    const uint32_t glyph = fontCharToGlyph(&err, dejaVu, 'a');
    const int32_t unitsPerEm = int32_t(fontUnitsPerEm(dejaVu));
    const int32_t plain = mulDiv(int32_t(fontAdvanceWidth(&err, dejaVu, glyph)), kSize, unitsPerEm);
    Allocator allocator = sizeClassAllocator();
    const struct {
        int32_t resolution;
        int32_t pixels;
        int32_t expected;
    } cases[] = {
        {kUnitHintingResolution, 12, fontAdvanceAtSize(&err, dejaVu, glyph, 12) * 2048},
        {2 * kUnitHintingResolution, 24, fontAdvanceAtSize(&err, dejaVu, glyph, 24) * 1024},
        {0, 0, plain},
    };
    for (const auto& c : cases) {
        AtomStore* s = analysedStore(&allocator, &err, U"a", dejaVu, kSize, "en");
        mapAndShape(s, 0, s->count, nullptr, c.resolution);
        EXPECT_EQ(s->error, 0u);
        // Within the rounding of the advance to whole font units.
        EXPECT_NEAR(s->atoms[0].advance, c.expected, kSize / unitsPerEm + 1) << c.resolution;
        if (c.resolution != 0) {
            EXPECT_GT(std::abs(s->atoms[0].advance - plain), 100) << "the fitted width is not the plain one";
        }
        AtomStore::destroy(s);
    }
    EXPECT_EQ(err, 0u);
    CoreServices::destroy(services);
}

} // namespace
} // namespace cts::test
