// Paragraph analysis: bidirectional levels, clusters, words, scripts and automatic
// kerning; the levels are also compared with ICU's implementation of the algorithm.
#include "text/layout/ParagraphAnalysis.h"

#include "text/layout/CharacterProperties.h"
#include "text/layout/TextBoundaries.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>
#include <unicode/ubidi.h>

#include <random>
#include <string>
#include <vector>

namespace cts {
namespace {

class ParagraphAnalysisTest : public vello::test::ProcessHeapTest {
protected:
    void SetUp() override
    {
        vello::test::ProcessHeapTest::SetUp();
        m_allocator = sizeClassAllocator();
    }

    AtomStore* analysed(const std::u16string& text, uint32_t level)
    {
        AtomStore* store = AtomStore::create(&m_allocator, &m_err);
        store->appendText(reinterpret_cast<const uint16_t*>(text.data()), 0, uint32_t(text.size()), nextCodePoint, 0);
        analyzeParagraph(store, 0, store->count, level);
        return store;
    }

    static std::vector<uint32_t> levels(const AtomStore* store)
    {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < store->count; ++i)
            out.push_back(store->bidiLevel(i));
        return out;
    }

    Allocator m_allocator{};
    ErrorCell m_err = 0;
};

TEST_F(ParagraphAnalysisTest, ResolvesTheLevelsOfTheEdgeCases)
{
    const struct {
        std::u16string text;
        uint32_t level;
        std::vector<uint32_t> levels;
    } cases[] = {
        {u"\u05D0\u05D1 12", 0, {1, 1, 1, 2, 2}},
        {u"abc 123", 1, {2, 2, 2, 2, 2, 2, 2}},
        // A lone mark at the start of a run takes the start-of-run type.
        {u"\u0301a", 1, {1, 2}},
        {u"\u0301a", 0, {0, 0}},
        // An override makes letters of the other direction.
        {u"\u202Eab\u202Cc", 0, {0, 1, 1, 1, 0}},
        {u"\u0627 1", 0, {1, 1, 2}},
        {u"1,2", 1, {2, 2, 2}},
        {u"$1 \u05D0", 0, {0, 0, 0, 1}},
        {u"\u05D0$1", 0, {1, 2, 2}},
    };
    for (const auto& c : cases) {
        AtomStore* store = analysed(c.text, c.level);
        EXPECT_EQ(levels(store), c.levels) << std::string(c.text.begin(), c.text.end());
        AtomStore::destroy(store);
    }
}

TEST_F(ParagraphAnalysisTest, EmbeddingsStopAtTheDeepestLevelAndCountTheOverflow)
{
    std::u16string text;
    for (int k = 0; k < 62; ++k) {
        text += k % 2 == 0 ? u'\u202B' : u'\u202A';
        text += u'x';
    }
    // The first PDF closes the refused embedding; the second pops one level.
    text += u"\u202Cy\u202Cz";
    AtomStore* store = analysed(text, 0);
    for (int k = 0; k < 61; ++k) {
        uint32_t level = uint32_t(k + 1);
        // An L letter at an odd level goes one up.
        EXPECT_EQ(store->bidiLevel(2 * k + 1), level % 2 ? level + 1 : level) << k;
    }
    // The 62nd embedding was refused: x stays at 61.
    EXPECT_EQ(store->bidiLevel(2 * 61 + 1), 62u);
    EXPECT_EQ(store->bidiLevel(2 * 62 + 1), 62u);
    EXPECT_EQ(store->bidiLevel(2 * 62 + 3), 60u);
    AtomStore::destroy(store);
}

TEST_F(ParagraphAnalysisTest, LevelsAgreeWithIcuOnGeneratedText)
{
    // Strong, weak and neutral characters without brackets, isolates or separators.
    const char16_t repertoire[] = {u'a', u'Z', u'\u05D0', u'\u05E9', u'\u0627', u'\u0645', u'1', u'7',
                                   u'\u0661', u'\u0663', u'+', u'-', u'$', u'%', u',', u'.',
                                   u':', u'\u0301', u'\u0308', u' ', u'!', u'&', u'*', u'@'};
    const char16_t controls[] = {u'\u202A', u'\u202B', u'\u202D', u'\u202E', u'\u202C'};
    std::mt19937 random(20261231);
    UBiDi* bidi = ubidi_open();
    for (int round = 0; round < 1000; ++round) {
        std::u16string text;
        int length = 1 + int(random() % 24);
        int embeddings = 0;
        for (int k = 0; k < length; ++k) {
            if (embeddings < 10 && random() % 6 == 0) {
                text += controls[random() % 5];
                ++embeddings;
            } else {
                text += repertoire[random() % std::size(repertoire)];
            }
        }
        // ICU puts trailing white space at the paragraph level, which is the line's
        // business here; a final letter keeps it out.
        text += u'b';
        uint32_t level = uint32_t(random() % 2);
        AtomStore* store = analysed(text, level);
        UErrorCode status = U_ZERO_ERROR;
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), UBiDiLevel(level),
                      nullptr, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        const UBiDiLevel* expected = ubidi_getLevels(bidi, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        // ICU reports a paragraph whose characters all resolve to one direction at the
        // paragraph level; only the direction of each level can be compared then.
        UBiDiDirection direction = ubidi_getDirection(bidi);
        for (size_t k = 0; k < text.size(); ++k) {
            char16_t c = text[k];
            if (c >= 0x202A && c <= 0x202E)
                continue;
            uint32_t got = store->bidiLevel(int32_t(k));
            bool same = direction == UBIDI_MIXED ? got == uint32_t(expected[k])
                                                 : (got & 1) == (direction == UBIDI_RTL ? 1u : 0u);
            if (!same) {
                std::string dump;
                for (char16_t u : text)
                    dump += " " + std::to_string(unsigned(u));
                for (size_t j = 0; j < text.size(); ++j)
                    dump += " [" + std::to_string(store->bidiLevel(int32_t(j))) + "/" + std::to_string(expected[j]) + "]";
                FAIL() << "round " << round << " at " << k << " level " << level << ":" << dump;
            }
        }
        AtomStore::destroy(store);
    }
    ubidi_close(bidi);
}

TEST_F(ParagraphAnalysisTest, MarksClustersWordsScriptsAndKerning)
{
    const struct {
        std::u16string text;
        std::vector<uint32_t> clusterStarts;
        std::vector<uint32_t> scripts;
        std::vector<uint32_t> kerning;
    } cases[] = {
        // A syllable with a trailing jamo, a letter with a combining mark.
        {u"\uAC00\u11A8e\u0301", {1, 0, 1, 0, 1}, {kScriptHangul, kScriptHangul, kScriptLatin, kScriptLatin}, {}},
        {u"a\u4E00b", {1, 1, 1, 1}, {kScriptLatin, kScriptHan, kScriptLatin}, {0, 0, 0, 0}},
        {u"ab", {1, 1, 1}, {kScriptLatin, kScriptLatin}, {0, 1, 0}},
        {u"123", {1, 1, 1, 1}, {kScriptLatin, kScriptLatin, kScriptLatin}, {}},
        // Common characters take the script before them, or the first one after.
        {u"1\u05D0 2", {1, 1, 1, 1, 1}, {kScriptHebrew, kScriptHebrew, kScriptHebrew, kScriptHebrew}, {}},
        {u"\r\n", {1, 0, 1}, {}, {}},
    };
    for (const auto& c : cases) {
        AtomStore* store = analysed(c.text, 0);
        std::string name(c.text.begin(), c.text.end());
        std::vector<uint32_t> starts, scripts, kerning;
        for (int32_t i = 0; i <= store->count; ++i) {
            starts.push_back(store->clusterStart(i));
            kerning.push_back(store->kerning(i));
        }
        for (int32_t i = 0; i < store->count; ++i)
            scripts.push_back(store->script(i));
        EXPECT_EQ(starts, c.clusterStarts) << name;
        if (!c.scripts.empty()) {
            EXPECT_EQ(scripts, c.scripts) << name;
        }
        if (!c.kerning.empty()) {
            EXPECT_EQ(kerning, c.kerning) << name;
        }
        int32_t expectedClusters = 0;
        for (uint32_t s : c.clusterStarts)
            expectedClusters += int32_t(s);
        EXPECT_EQ(store->clusterCount, expectedClusters) << name;
        AtomStore::destroy(store);
    }
}

TEST_F(ParagraphAnalysisTest, WordStartsAndTheClusterListCrossNestedGroups)
{
    AtomStore* store = AtomStore::create(&m_allocator, &m_err);
    const std::u16string text = u"ab cd\u05D0\u05D1 ef";
    store->appendText(reinterpret_cast<const uint16_t*>(text.data()), 0, uint32_t(text.size()), nextCodePoint, 0);
    store->makeGroup(5, 7);
    analyzeParagraph(store, 0, store->count, 0);
    ASSERT_EQ(store->error, 0u);
    std::vector<uint32_t> words;
    for (int32_t i = 0; i <= store->count; ++i)
        words.push_back(store->wordStart(i));
    // "ab", " ", "cd", the group, " ef" (the space is no word start), end.
    EXPECT_EQ(words, (std::vector<uint32_t>{1, 0, 1, 1, 0, 1, 0, 1, 0, 1}));
    AtomStore* nested = store->atoms[5].group;
    EXPECT_EQ(nested->bidiLevel(0), 1u);
    EXPECT_EQ(nested->script(0), uint32_t(kScriptHebrew));
    EXPECT_EQ(store->bidiLevel(5), 0u);
    // Every character is its own cluster: ten characters and the end.
    ASSERT_EQ(store->clusterCount, 11);
    for (int32_t k = 0; k < 11; ++k)
        EXPECT_EQ(BoundaryCharIndexField::get(store->clusters[k]), uint32_t(k));
    EXPECT_EQ(store->nextBoundary(2, true), 3);
    EXPECT_EQ(store->nextBoundary(5, true), 8);
    AtomStore::destroy(store);
}

} // namespace
} // namespace cts
