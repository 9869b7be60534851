// OpenType substitution and positioning on small tables written here: feature
// selection and its fallbacks, lookup collection, the substitution and positioning
// handlers, context rules and the limits on nesting and growth.
#include "text/layout/OpenTypeLayout.h"

#include "text/layout/tests/LayoutWriter.h"
#include "text/layout/tests/OpenedFont.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <set>

namespace cts::test {
namespace {

constexpr uint32_t kTag(const char* t)
{
    return tableTag(t[0], t[1], t[2], t[3]);
}

// Glyphs of the fonts here: 1 "f", 2 "i", 3 a mark, 4 the "fi" ligature, 5 a second mark.
const std::vector<std::array<uint32_t, 3>> kGlyphClasses = {{1, 2, 1}, {3, 3, 3}, {4, 4, 2}, {5, 5, 3}};

struct FilterLog : LayoutFilterRecord {
    std::vector<std::vector<uint32_t>> featureIndexes;
    std::vector<std::vector<int32_t>> positions;
    FilterLog()
    {
        filter = [](LayoutFilterRecord* self, AtomStore*, const int32_t* positions, int32_t n,
                    const uint32_t* indexes, uint32_t count) -> uint32_t {
            auto* log = static_cast<FilterLog*>(self);
            log->featureIndexes.emplace_back(indexes, indexes + count);
            log->positions.emplace_back(positions, positions + n);
            return 1;
        };
    }
};

class OpenTypeLayoutTest : public vello::test::ProcessHeapTest {
protected:
    void TearDown() override
    {
        AtomStore::destroy(m_store);
        m_fonts.clear();
        vello::test::ProcessHeapTest::TearDown();
    }

    Font* font(const std::string& table, Bytes bytes, bool withGdef = true, bool trueType = false)
    {
        Tables tables = minimalTables();
        tables[table] = std::move(bytes);
        if (withGdef)
            tables["GDEF"] = gdefTable(kGlyphClasses);
        if (trueType) {
            tables["loca"] = Bytes().u16(0).u16(0).u16(0).u16(0);
            tables["glyf"] = Bytes().zeros(4);
        }
        m_fonts.push_back(std::make_unique<OpenedFont>(sfnt(tables)));
        return m_fonts.back()->font;
    }

    AtomStore* glyphs(const std::vector<uint32_t>& codes)
    {
        AtomStore::destroy(m_store);
        m_store = AtomStore::create(&m_allocator, &m_err);
        std::u16string text(codes.size(), u'a');
        m_store->appendText(reinterpret_cast<const uint16_t*>(text.data()), 0, uint32_t(text.size()), nextCodePointOf,
                            0);
        for (int32_t i = 0; i < m_store->count; ++i) {
            m_store->set_code(i, codes[size_t(i)]);
            m_store->set_kind(i, kAtomGlyph);
            m_store->set_isMark(i, 1);
        }
        return m_store;
    }

    std::vector<uint32_t> codes() const
    {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < m_store->count; ++i)
            out.push_back(m_store->code(i));
        return out;
    }

    int32_t apply(Font* f, uint32_t table, const std::vector<uint32_t>& features, LayoutFilterRecord* filter = nullptr,
                  uint32_t script = kTag("latn"), uint32_t language = kTag("dflt"))
    {
        return layoutApplyFeatures(f, table, script, language, features.data(), uint32_t(features.size()), m_store, 0,
                                   m_store->count, 0, m_store->count, filter);
    }

    static int32_t nextCodePointOf(const uint16_t* text, uint32_t* index, uint32_t end)
    {
        return text[(*index)++];
    }

    Allocator m_allocator = sizeClassAllocator();
    ErrorCell m_err = 0;
    AtomStore* m_store = nullptr;
    std::vector<std::unique_ptr<OpenedFont>> m_fonts;
};

TEST_F(OpenTypeLayoutTest, SelectsTheScriptAndLanguageWithTheirFallbacks)
{
    // Each feature turns "f" into a glyph of its own: 10 from DFLT, 11 from latn's
    // default, 12 from latn's Turkish.
    Bytes gsub = layoutTable({{"DFLT", defaults({0}), {}}, {"latn", defaults({1}), {{"TRK ", {2}}}}},
                             {{"test", {0}}, {"test", {1}}, {"test", {2}}},
                             {lookup(1, 0, {singleDelta({1}, 9)}), lookup(1, 0, {singleDelta({1}, 10)}),
                              lookup(1, 0, {singleDelta({1}, 11)})});
    Font* f = font("GSUB", gsub);
    const struct {
        const char* script;
        const char* language;
        uint32_t glyph;
    } cases[] = {
        {"cyrl", "dflt", 10}, {"cyrl", "TRK ", 10}, {"latn", "TRK ", 12},
        {"latn", "DEU ", 11}, {"latn", "dflt", 11},
    };
    for (const auto& c : cases) {
        glyphs({1});
        apply(f, kTagGSUB, {kTag("test")}, nullptr, kTag(c.script), kTag(c.language));
        EXPECT_EQ(codes(), std::vector<uint32_t>{c.glyph}) << c.script << " " << c.language;
        EXPECT_EQ(m_store->error, 0u);
    }
    ErrorCell err = 0;
    EXPECT_EQ(fontHasScript(&err, f, 1, kTag("latn")), 1u);
    EXPECT_EQ(fontHasScript(&err, f, 1, kTag("cyrl")), 0u);
    const uint32_t test[] = {kTag("test")};
    EXPECT_EQ(layoutHasLookups(f, &err, kTagGSUB, kTag("cyrl"), kTag("dflt"), test, 1), 1u);
    EXPECT_EQ(err, 0u);
    EXPECT_EQ(layoutHasLookups(f, &err, kTag("kern"), kTag("cyrl"), kTag("dflt"), test, 1), 0u);
    EXPECT_EQ(err, uint32_t(kLayoutBadQuery));
}

TEST_F(OpenTypeLayoutTest, ALookupSharedByTwoFeaturesRunsOnceWithBothIndexes)
{
    Font* f = font("GSUB", oneScript({{"clig", {0}}, {"liga", {0}}}, {lookup(1, 0, {singleDelta({1, 2}, 1)})}));
    glyphs({1});
    FilterLog log;
    apply(f, kTagGSUB, {kTag("liga"), 0, kTag("clig")}, &log);
    EXPECT_EQ(codes(), std::vector<uint32_t>{2});
    ASSERT_EQ(log.featureIndexes.size(), 1u);
    EXPECT_EQ(log.featureIndexes[0], (std::vector<uint32_t>{0, 2}));
}

TEST_F(OpenTypeLayoutTest, LigaturesKeepSkippedMarksAndTheirComponents)
{
    Font* f = font("GSUB", oneScript({{"liga", {0}}}, {lookup(4, 8, {ligature(1, {2}, 4)})}));
    const struct {
        std::vector<uint32_t> input;
        std::vector<uint32_t> output;
        std::vector<uint16_t> markComponents;
    } cases[] = {
        {{1, 3, 2}, {4, 3}, {0}},
        {{1, 3, 2, 5}, {4, 3, 5}, {0, 1}},
        {{1, 2, 3}, {4, 3}, {1}},
        {{1, 1}, {1, 1}, {}},
    };
    for (const auto& c : cases) {
        glyphs(c.input);
        int32_t end = apply(f, kTagGSUB, {kTag("liga")});
        EXPECT_EQ(codes(), c.output);
        EXPECT_EQ(end, int32_t(c.output.size()));
        for (size_t k = 0; k < c.markComponents.size(); ++k)
            EXPECT_EQ(m_store->glyphClass(int32_t(k + 1)), c.markComponents[k]) << k;
        if (c.output[0] == 4) {
            EXPECT_EQ(m_store->componentCount(0), 2);
        }
        EXPECT_EQ(m_store->error, 0u);
    }
}

TEST_F(OpenTypeLayoutTest, HandlersRecordTheirErrorsAndChangeNothing)
{
    NodePtr reverse = node();
    reverse->u16(1).link(coverage({1})).u16(0).u16(0).u16(1).u16(2);
    const struct {
        const char* what;
        NodePtr lookup;
        uint32_t error;
    } cases[] = {
        {"empty sequence", lookup(2, 0, {multiple(1, {})}), kLayoutEmptySequence},
        {"reverse chaining", lookup(8, 0, {reverse}), kLayoutUnsupportedLookup},
    };
    for (const auto& c : cases) {
        Font* f = font("GSUB", oneScript({{"test", {0}}}, {c.lookup}));
        glyphs({1, 2});
        apply(f, kTagGSUB, {kTag("test")});
        EXPECT_EQ(codes(), (std::vector<uint32_t>{1, 2})) << c.what;
        EXPECT_EQ(m_store->error, c.error) << c.what;
    }
}

TEST_F(OpenTypeLayoutTest, TrueTypeFontsGetTheFirstVertFeatureTheirLanguageLacks)
{
    Bytes gsub = layoutTable({{"kana", nullptr, {{"JAN ", {0}}}}}, {{"liga", {0}}, {"vert", {1}}, {"vert", {2}}},
                             {lookup(1, 0, {singleDelta({2}, 1)}), lookup(1, 0, {singleDelta({1}, 4)}),
                              lookup(1, 0, {singleDelta({1}, 5)})});
    const struct {
        bool trueType;
        uint32_t glyph;
    } cases[] = {{true, 5}, {false, 1}};
    for (const auto& c : cases) {
        Font* f = font("GSUB", gsub, true, c.trueType);
        glyphs({1});
        apply(f, kTagGSUB, {kTag("vert")}, nullptr, kTag("kana"), kTag("JAN "));
        EXPECT_EQ(codes(), std::vector<uint32_t>{c.glyph}) << c.trueType;
    }
}

TEST_F(OpenTypeLayoutTest, NestingAndGrowthStopAtTheirLimits)
{
    // A context lookup that names itself before the lookup that changes the glyph: the
    // innermost permitted level applies the change.
    Font* nested = font("GSUB", oneScript({{"test", {0}}}, {lookup(5, 0, {context3({{1}}, {{0, 0}, {0, 1}})}),
                                                            lookup(1, 0, {singleDelta({1}, 1)})}));
    glyphs({1, 7});
    apply(nested, kTagGSUB, {kTag("test")});
    EXPECT_EQ(codes(), (std::vector<uint32_t>{2, 7}));
    EXPECT_EQ(m_store->error, 0u);

    // A rule naming itself twice would branch 2^64 ways within the depth: the nested
    // applications of one top-level application are bounded too.
    Font* branching = font("GSUB", oneScript({{"test", {0}}}, {lookup(5, 0, {context3({{1}}, {{0, 0}, {0, 0}})})}));
    glyphs({1, 7});
    apply(branching, kTagGSUB, {kTag("test")});
    EXPECT_EQ(codes(), (std::vector<uint32_t>{1, 7}));
    EXPECT_EQ(m_store->error, 0u);

    // Ten doubling lookups stop at 32 times the range's length.
    std::vector<NodePtr> lookups;
    std::vector<uint32_t> indexes;
    for (uint32_t k = 0; k < 10; ++k) {
        lookups.push_back(lookup(2, 0, {multiple(1, {1, 1})}));
        indexes.push_back(k);
    }
    Font* doubling = font("GSUB", oneScript({{"test", indexes}}, lookups));
    glyphs({1});
    int32_t end = apply(doubling, kTagGSUB, {kTag("test")});
    EXPECT_EQ(end, 32);
    EXPECT_EQ(m_store->count, 32);

    // A record whose position the rule's own change moved past the context is skipped.
    Font* moved = font("GSUB", oneScript({{"test", {0}}}, {lookup(5, 0, {context3({{1}, {2}}, {{0, 1}, {1, 2}})}),
                                                           lookup(4, 0, {ligature(1, {2}, 9)}),
                                                           lookup(1, 0, {singleDelta({2}, 5)})}));
    glyphs({1, 2, 2});
    end = apply(moved, kTagGSUB, {kTag("test")});
    EXPECT_EQ(codes(), (std::vector<uint32_t>{9, 2}));
    EXPECT_EQ(end, 2);
}

TEST_F(OpenTypeLayoutTest, PositioningAdjustsPairsAndAttachesMarksInsideClusters)
{
    const struct {
        const char* what;
        uint32_t format2;
        std::vector<int32_t> advances;
    } pairs[] = {
        {"second record empty", 0, {-50, -50, 0}},
        {"second record set", 4, {-50, 7, 0}},
    };
    for (const auto& c : pairs) {
        Font* f = font("GPOS", oneScript({{"kern", {0}}}, {lookup(2, 0, {pairAdjust(1, 1, 4, -50, c.format2, 7)})}));
        glyphs({1, 1, 1});
        apply(f, kTagGPOS, {kTag("kern")});
        std::vector<int32_t> advances;
        for (int32_t i = 0; i < 3; ++i)
            advances.push_back(m_store->atoms[i].advance);
        EXPECT_EQ(advances, c.advances) << c.what;
    }

    Font* f = font("GPOS", oneScript({{"mark", {0}}}, {lookup(4, 0, {markToBase(3, 1, anchor(50, 0), anchor(300, 600))})}));
    for (bool clusterStart : {true, false}) {
        glyphs({1, 3});
        m_store->atoms[0].advance = 500;
        m_store->set_clusterStart(1, clusterStart);
        apply(f, kTagGPOS, {kTag("mark")});
        EXPECT_EQ(m_store->xPlacement(1), clusterStart ? 0 : 300 - 50 - 500) << clusterStart;
        EXPECT_EQ(m_store->yPlacement(1), clusterStart ? 0 : 600) << clusterStart;
        EXPECT_EQ(m_store->isMark(1), clusterStart ? 1u : 0u);
        EXPECT_EQ(m_store->markChain(1), clusterStart ? 0u : 1u);
    }
}

TEST_F(OpenTypeLayoutTest, LigatureCaretsComeFromTheDefinitionTable)
{
    Tables tables = minimalTables();
    tables["GDEF"] = gdefTable(kGlyphClasses, {{4, {250, 400}}});
    OpenedFont opened(sfnt(tables));
    ErrorCell err = 0;
    int32_t carets[2] = {};
    EXPECT_EQ(fontLigatureCarets(&err, opened.font, 4, carets, 2), 2);
    EXPECT_EQ(carets[0], 250);
    EXPECT_EQ(carets[1], 400);
    EXPECT_EQ(fontLigatureCarets(&err, opened.font, 4, carets, 1), 2);
    EXPECT_EQ(fontLigatureCarets(&err, opened.font, 1, carets, 2), 0);
    EXPECT_EQ(err, 0u);
}

} // namespace
} // namespace cts::test
