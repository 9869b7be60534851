// The script shapers on fonts written here: the features each requests and the
// predicates that limit them, joiners, joining forms, the Thai private-use forms, the
// Indic tags, special forms and reordering, the rewriting prepares, and script tags.
#include "text/layout/Shapers.h"

#include "text/layout/tests/FontWriter.h"
#include "text/layout/tests/LayoutWriter.h"
#include "text/layout/tests/OpenedFont.h"
#include "text/layout/tests/ShapedText.h"

#include "text/layout/CharacterProperties.h"
#include "text/layout/OpenTypeLayout.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace cts::test {
namespace {

constexpr uint32_t kTag(const char* t)
{
    return tableTag(t[0], t[1], t[2], t[3]);
}

std::string tagText(uint32_t t)
{
    return {char(t >> 24), char(t >> 16), char(t >> 8), char(t)};
}

// A font of units per em 1000 mapping the given characters, every glyph 500 wide, with
// the given layout tables.
Tables shaperFont(const std::map<uint32_t, uint32_t>& glyphs, const Tables& layout = {})
{
    Tables t = minimalTables(1000);
    std::vector<Segment> segments;
    uint32_t count = 1;
    for (const auto& [cp, glyph] : glyphs) {
        segments.push_back({cp, cp, int32_t(glyph) - int32_t(cp)});
        count = std::max(count, glyph + 1);
    }
    t["cmap"] = cmapTable({{3, 1, cmapFormat4(segments)}});
    Bytes hmtx;
    for (uint32_t g = 0; g < count + 8; ++g)
        hmtx.u16(500).s16(0);
    t["hhea"] = hheaTable(800, -200, 0, count + 8);
    t["hmtx"] = hmtx;
    for (const auto& [tag, bytes] : layout)
        t[tag] = bytes;
    return t;
}

Tables gsub(const std::string& script, const std::vector<FeatureSpec>& features, const std::vector<NodePtr>& lookups)
{
    std::vector<uint32_t> all;
    for (uint32_t k = 0; k < features.size(); ++k)
        all.push_back(k);
    Tables t;
    t["GSUB"] = layoutTable({{script, defaults(all), {}}}, features, lookups);
    return t;
}

class ShapersTest : public vello::test::ProcessHeapTest {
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
        EXPECT_NE(m_fonts.back()->font, nullptr);
        return m_fonts.back()->font;
    }

    AtomStore* store(const std::u32string& text, Font* font, uint32_t level = 0)
    {
        AtomStore* s = analysedStore(&m_allocator, &m_err, text, font, 1000, "en", level);
        m_stores.push_back(s);
        return s;
    }

    Allocator m_allocator = sizeClassAllocator();
    ErrorCell m_err = 0;
    std::vector<AtomStore*> m_stores;
    std::vector<std::unique_ptr<OpenedFont>> m_fonts;
};

TEST_F(ShapersTest, FontsGetTheFeaturesTheRunsFormattingAsksFor)
{
    const std::map<uint32_t, uint32_t> digits = {{'1', 1}, {'2', 2}, {'3', 3}, {'4', 4}, {' ', 5}};
    Font* numerals = open(shaperFont(
        digits, gsub("DFLT", {{"onum", {0}}, {"lnum", {1}}},
                     {lookup(1, 0, {singleDelta({1, 2, 3, 4}, 10)}), lookup(1, 0, {singleDelta({1, 2, 3, 4}, 20)})})));
    const std::map<uint32_t, uint32_t> letters = {{'f', 1}, {'i', 2}};
    Font* liga = open(shaperFont(letters, gsub("latn", {{"liga", {0}}}, {lookup(4, 0, {ligature(1, {2}, 3)})})));
    Font* hlig = open(shaperFont(letters, gsub("latn", {{"hlig", {0}}}, {lookup(4, 0, {ligature(1, {2}, 4)})})));
    const std::map<uint32_t, uint32_t> yi = {{0xA000, 1}};
    Font* yiFont = open(shaperFont(yi, gsub("yi  ", {{"ccmp", {0}}}, {lookup(1, 0, {singleDelta({1}, 1)})})));
    struct Case {
        const char* name;
        std::u32string text;
        Font* font;
        std::function<void(AtomStore*)> setUp;
        std::vector<uint32_t> glyphs;
    };
    const Case cases[] = {
        {"old-style figures only on the digits formatted so", U"12 34", numerals,
         [](AtomStore* s) {
             s->set_digitCase(3, 2);
             s->set_digitCase(4, 2);
         },
         {1, 2, 5, 13, 14}},
        {"lining figures by the same rule", U"12", numerals, [](AtomStore* s) { s->set_digitCase(1, 1); }, {1, 22}},
        {"default digits take no digit feature", U"12 34", numerals, {}, {1, 2, 5, 3, 4}},
        {"common ligatures at the default level", U"fi", liga, {}, {3}},
        {"a hidden ZWNJ turns ligatures off across it", U"f\u200Ci", liga,
         [](AtomStore* s) { s->set_breakClass(1, kBreakNever); }, {1, 2}},
        {"a ZWNJ that stays an atom is a space the font lacks", U"f\u200Ci", liga, {}, {1, 0, 2}},
        {"historical ligatures need a higher level", U"fi", hlig, {}, {1, 2}},
        {"a hidden ZWJ allows historical ligatures", U"f\u200Di", hlig,
         [](AtomStore* s) { s->set_breakClass(1, kBreakNever); }, {4}},
        {"Yi is shaped with its own script tag", U"\uA000", yiFont, {}, {2}},
    };
    for (const Case& c : cases) {
        AtomStore* s = store(c.text, c.font);
        if (c.setUp)
            c.setUp(s);
        mapAndShape(s, 0, s->count, nullptr, 0);
        EXPECT_EQ(s->error, 0u) << c.name;
        EXPECT_EQ(codes(s), c.glyphs) << c.name;
        if (c.text.find(U'\u200C') != std::u32string::npos && s->count == 3) {
            EXPECT_EQ(s->ignorable(1), 1u) << c.name;
            EXPECT_EQ(s->atoms[1].advance, 0) << c.name;
        }
    }
    EXPECT_EQ(tagText(scriptTag(scriptCode(0xA000))), "yi  ");
}

TEST_F(ShapersTest, TheGenericListsRequestFormattingFeaturesOnlyWhenSomeAtomNeedsThem)
{
    const auto tags = [](const FeatureList& list) {
        std::vector<std::string> out;
        for (uint32_t k = 0; k < list.count; ++k)
            out.push_back(tagText(list.tags[k]));
        return out;
    };
    AtomStore* s = store(U"ab12", nullptr);
    FeatureList sub, pos;
    genericFeatures(featureFlags(s, 0, s->count), &sub, &pos);
    EXPECT_EQ(tags(sub), (std::vector<std::string>{"ccmp", "locl", "vert", "rlig", "liga", "clig", "dlig", "hlig"}));
    EXPECT_EQ(tags(pos), (std::vector<std::string>{"mark", "mkmk", "kern"}));

    s->set_digitCase(2, 2);
    s->set_typographicCase(0, 3);
    for (int32_t b = 0; b <= s->count; ++b)
        s->set_kerning(b, kKerningOff);
    FeatureList sub2, pos2;
    const uint32_t flags = featureFlags(s, 0, s->count);
    EXPECT_EQ(flags, uint32_t(kFlagDigitWidthDefault | kFlagNoSlashedZero | kFlagKerningOff));
    genericFeatures(flags, &sub2, &pos2);
    EXPECT_EQ(tags(sub2), (std::vector<std::string>{"ccmp", "locl", "vert", "lnum", "onum", "titl", "case", "c2sc",
                                                    "rlig", "liga", "clig", "dlig", "hlig"}));
    EXPECT_EQ(tags(pos2), (std::vector<std::string>{"cpsp", "mark", "mkmk"}));
    // 'onum' is limited to the digits formatted old-style.
    const int32_t digit = 2, letter = 1;
    EXPECT_TRUE(sub2.predicates[4](s, &digit, 1));
    EXPECT_FALSE(sub2.predicates[4](s, &letter, 1));
}

TEST_F(ShapersTest, ArabicLettersTakeTheirJoiningForms)
{
    const struct {
        std::u32string text;
        std::vector<uint32_t> forms;
    } cases[] = {
        {U"\u0633\u0644\u0627\u0645", {1, 2, 3, 0}},
        {U"\u0628\u064E\u0628", {1, 4, 3}},
        {U"\u0627 \u0628", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        AtomStore* s = store(c.text, nullptr, 1);
        ASSERT_EQ(shaperIndex(s->script(0)), kShaperJoining);
        shaperFor(s->script(0)).prepare(s, 0, s->count);
        std::vector<uint32_t> forms;
        for (int32_t i = 0; i < s->count; ++i)
            forms.push_back(s->shapeClass(i));
        EXPECT_EQ(forms, c.forms);
    }
}

TEST_F(ShapersTest, ThaiWithoutSubstitutionsUsesThePrivateUseForms)
{
    Font* font = open(shaperFont({{0x0E01, 1}, {0x0E34, 2}, {0x0E48, 3}, {0x0E1B, 4}, {0xF701, 5}, {0xF713, 6},
                                  {0xF705, 7}, {0xF70A, 8}, {0x0E0D, 9}, {0x0E38, 10}, {0xF70F, 11}}));
    const struct {
        const char* name;
        std::u32string text;
        std::vector<uint32_t> glyphs;
    } cases[] = {
        {"an ordinary consonant keeps the tone mark above its vowel", U"\u0E01\u0E34\u0E48", {1, 2, 3}},
        {"an ascender shifts the vowel and the high tone mark left", U"\u0E1B\u0E34\u0E48", {4, 5, 6}},
        {"an ascender without a vowel takes the low left tone mark", U"\u0E1B\u0E48", {4, 7}},
        {"a tone mark alone over an ordinary consonant is lowered", U"\u0E01\u0E48", {1, 8}},
        {"a below vowel removes a removable descender", U"\u0E0D\u0E38", {11, 10}},
    };
    for (const auto& c : cases) {
        AtomStore* s = store(c.text, font);
        mapAndShape(s, 0, s->count, nullptr, 0);
        EXPECT_EQ(codes(s), c.glyphs) << c.name;
    }
}

TEST_F(ShapersTest, IndicSyllablesFormAndReorderByTheirClasses)
{
    const std::map<uint32_t, uint32_t> glyphs = {{0x0915, 1}, {0x094D, 2}, {0x0930, 3}, {0x093F, 6}, {0x0937, 7}};
    // 8 the half form of KA.
    Font* halfForms = open(shaperFont(glyphs, gsub("dev2", {{"half", {0}}}, {lookup(4, 0, {ligature(1, {2}, 8)})})));
    // 4 the below-base RA, 5 the reph.
    Font* oldStyle = open(shaperFont(glyphs, gsub("deva", {{"rphf", {0}}, {"blwf", {1}}},
                                                  {lookup(4, 0, {ligature(3, {2}, 5)}),
                                                   lookup(4, 0, {ligature(3, {2}, 4)})})));
    Font* newStyle = open(shaperFont(glyphs, gsub("dev2", {{"rphf", {0}}, {"blwf", {1}}},
                                                  {lookup(4, 0, {ligature(3, {2}, 5)}),
                                                   lookup(4, 0, {ligature(2, {3}, 4)})})));
    // Malayalam: 1 KA, 2 virama, 3 RA, 4 the pre-base RA, 5 the vowel sign E.
    Font* malayalam = open(shaperFont({{0x0D15, 1}, {0x0D4D, 2}, {0x0D30, 3}, {0x0D46, 5}},
                                      gsub("mlm2", {{"pref", {0}}}, {lookup(4, 0, {ligature(2, {3}, 4)})})));
    // Khmer without layout tables: 1 KA, 2 the inserted E, 3 OE.
    Font* khmer = open(shaperFont({{0x1780, 1}, {0x17C1, 2}, {0x17BE, 3}}));
    const struct {
        const char* name;
        std::u32string text;
        Font* font;
        std::vector<uint32_t> glyphs;
    } cases[] = {
        {"a pre-base form moves in front of the base", U"\u0D15\u0D4D\u0D30", malayalam, {4, 1}},
        {"a pre-base vowel sign in front of the pre-base form", U"\u0D15\u0D4D\u0D30\u0D46", malayalam, {5, 4, 1}},
        {"a Khmer split vowel's inserted part goes in front", U"\u1780\u17BE", khmer, {2, 1, 3}},
        {"new-style fonts match the below-base RA as virama and RA", U"\u0915\u094D\u0930", newStyle, {1, 4}},
        {"a font with only 'deva' gets the old tag and RA before the virama", U"\u0915\u094D\u0930", oldStyle, {1, 4}},
        {"the reph keeps its order and moves past the base", U"\u0930\u094D\u0915", oldStyle, {1, 5}},
        {"the reph of a new-style font likewise", U"\u0930\u094D\u0915", newStyle, {1, 5}},
        {"a pre-base vowel sign moves in front of the base", U"\u0915\u093F", newStyle, {6, 1}},
        {"a half form before another consonant", U"\u0915\u094D\u0937", halfForms, {8, 7}},
        {"a ZWJ after the virama keeps the half form", U"\u0915\u094D\u200D\u0937", halfForms, {8, 7}},
        {"a ZWNJ after it leaves the virama visible", U"\u0915\u094D\u200C\u0937", halfForms, {1, 2, 7}},
        {"a syllable-final virama forms no half", U"\u0915\u094D", halfForms, {1, 2}},
        {"or just after a virama that stays visible", U"\u0915\u094D\u0937\u093F", newStyle, {1, 2, 6, 7}},
    };
    for (const auto& c : cases) {
        AtomStore* s = store(c.text, c.font);
        ASSERT_NE(shaperIndex(s->script(0)), kShaperGeneric);
        mapAndShape(s, 0, s->count, nullptr, 0);
        EXPECT_EQ(s->error, 0u) << c.name;
        EXPECT_EQ(codes(s), c.glyphs) << c.name;
    }
}

TEST_F(ShapersTest, ReorderingPlacesEachGroupAfterTheBase)
{
    // Atoms by their classes: the two atoms of a reph, the base, a below-base form, a
    // post-base form, a post-base vowel sign, an above-base vowel sign, a below-base vowel
    // sign, an above-base sign, a pre-base vowel sign; each atom's code is its index.
    const struct {
        const char* name;
        uint32_t reph;
        std::vector<uint32_t> order;
    } cases[] = {
        {"a reph of class bit 5 goes past the post-base groups", 0x71, {9, 2, 3, 7, 6, 4, 5, 0, 1, 8}},
        {"another reph stops after the above-base vowel signs", 0x51, {9, 2, 3, 7, 6, 0, 1, 4, 5, 8}},
    };
    for (const auto& c : cases) {
        const std::vector<uint32_t> classes = {c.reph, c.reph, 0x01, 0x41, 0x81, 0x14, 0x24, 0x34, 0x26, 0x04};
        AtomStore* s = store(std::u32string(classes.size(), U'x'), nullptr);
        for (int32_t i = 0; i < s->count; ++i) {
            s->set_code(i, uint32_t(i));
            s->set_shapeClass(i, classes[size_t(i)]);
        }
        reorderIndicSyllable(s, 0, s->count);
        EXPECT_EQ(codes(s), c.order) << c.name;
    }
}

TEST_F(ShapersTest, PreparesRewriteTheCharacters)
{
    const struct {
        const char* name;
        std::u32string text;
        std::u32string expected;
    } cases[] = {
        {"Khmer split vowels get their U+17C1", U"\u1780\u17C4", U"\u1780\u17C1\u17C4"},
        {"Thai SARA AM splits, its NIKHAHIT before the tone mark", U"\u0E01\u0E48\u0E33", U"\u0E01\u0E4D\u0E48\u0E32"},
        {"Tibetan vowels decompose and sort by ordering class", U"\u0F40\u0F74\u0F71", U"\u0F40\u0F71\u0F74"},
        {"Tibetan U+0F73 is U+0F71 U+0F72", U"\u0F40\u0F73", U"\u0F40\u0F71\u0F72"},
        {"Bengali two-part vowels decompose", U"\u0995\u09CB", U"\u0995\u09C7\u09BE"},
        {"Tibetan drops joiners", U"\u0F40\u200D\u0F74", U"\u0F40\u0F74"},
        {"and a zero-width space that stands alone", U"\u0F40\u200B\u0F41", U"\u0F40\u0F41"},
        {"a line break becomes a space", U"a\u2028", U"a "},
        {"mirrored characters at odd levels", U"\u05D0(", U"\u05D0)"},
    };
    for (const auto& c : cases) {
        AtomStore* s = store(c.text, nullptr, c.text[0] == 0x05D0 ? 1 : 0);
        const int32_t end = shaperFor(s->script(0)).prepare(s, 0, s->count);
        EXPECT_EQ(end, s->count) << c.name;
        std::u32string got;
        for (int32_t i = 0; i < s->count; ++i)
            got.push_back(char32_t(s->code(i)));
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(ShapersTest, ScriptsChooseTheirShapersAndTags)
{
    const struct {
        uint32_t cp;
        uint32_t shaper;
        const char* tag;
    } cases[] = {
        {'a', kShaperGeneric, "latn"},       {0x0627, kShaperJoining, "arab"}, {0x05D0, kShaperHebrew, "hebr"},
        {0x0915, kShaperIndic, "dev2"},      {0x0B95, kShaperIndic, "tml2"},   {0x1780, kShaperKhmer, "khmr"},
        {0x0E01, kShaperThaiLao, "thai"},    {0x0E81, kShaperThaiLao, "lao "}, {0x0F40, kShaperTibetan, "tibt"},
        {0x3042, kShaperGeneric, "kana"},    {0x4E00, kShaperGeneric, "hani"}, {0x1000, kShaperGeneric, "mymr"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shaperIndex(scriptCode(c.cp)), c.shaper) << std::hex << c.cp;
        EXPECT_EQ(tagText(scriptTag(scriptCode(c.cp))), c.tag) << std::hex << c.cp;
    }
    EXPECT_EQ(tagText(scriptTag(200)), "DFLT");
    EXPECT_EQ(tagText(indicFallbackTag(kTag("tml2"))), "taml");
    EXPECT_EQ(indicFallbackTag(kTag("khmr")), 0u);
}

} // namespace
} // namespace cts::test
