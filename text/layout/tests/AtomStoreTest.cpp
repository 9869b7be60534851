// The atom store: appending text, copy-on-write attributes and the editing operations.
#include "text/layout/AtomStore.h"

#include "text/layout/TextBoundaries.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cts {
namespace {

// Counts the allocations it serves, so a test can see that nothing was allocated.
struct CountingAllocator : Allocator {
    Allocator heap = sizeClassAllocator();
    int allocations = 0;
    CountingAllocator()
    {
        allocate = [](Allocator* self, size_t size) {
            auto* me = static_cast<CountingAllocator*>(self);
            ++me->allocations;
            return me->heap.allocate(&me->heap, size);
        };
        reallocate = [](Allocator* self, void* block, size_t size) {
            auto* me = static_cast<CountingAllocator*>(self);
            ++me->allocations;
            return me->heap.reallocate(&me->heap, block, size);
        };
        release = [](Allocator* self, void* block) {
            auto* me = static_cast<CountingAllocator*>(self);
            me->heap.release(&me->heap, block);
        };
    }
};

class AtomStoreTest : public vello::test::ProcessHeapTest {
protected:
    void SetUp() override
    {
        vello::test::ProcessHeapTest::SetUp();
        m_store = AtomStore::create(&m_allocator, &m_err);
        ASSERT_NE(m_store, nullptr);
    }
    void TearDown() override
    {
        AtomStore::destroy(m_store);
        vello::test::ProcessHeapTest::TearDown();
    }

    void append(const std::u16string& text, uint32_t charIndex = 0)
    {
        m_store->appendText(reinterpret_cast<const uint16_t*>(text.data()), 0, uint32_t(text.size()), nextCodePoint,
                            charIndex);
    }
    std::u16string codes() const
    {
        std::u16string out;
        for (int32_t i = 0; i < m_store->count; ++i)
            out += char16_t(m_store->code(i));
        return out;
    }

    CountingAllocator m_allocator;
    ErrorCell m_err = 0;
    AtomStore* m_store = nullptr;
};

TEST_F(AtomStoreTest, AnEmptyStoreHasOneBoundaryAfterReserve)
{
    ASSERT_TRUE(m_store->reserve(0));
    EXPECT_EQ(m_store->count, 0);
    ASSERT_NE(m_store->boundaries, nullptr);
    EXPECT_EQ(m_store->boundaries[0].word, 0u);
    EXPECT_EQ(m_store->boundaries[0].flags, 0u);
}

TEST_F(AtomStoreTest, AppendedAtomsAndBoundariesTakeTheirDefaults)
{
    append(u"a\U0001F600b", 10);
    ASSERT_EQ(m_store->count, 3);
    EXPECT_EQ(m_store->code(1), 0x1F600u);
    const uint32_t charIndexes[] = {10, 11, 13, 14};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m_store->kind(i), kAtomCharacter);
        EXPECT_EQ(m_store->atoms[i].fontSize, 2048);
        EXPECT_EQ(m_store->eastAsianWidth(i), 3u);
        EXPECT_EQ(m_store->script(i), 127u);
        EXPECT_FALSE(m_store->hasPrivateAttributes(i));
        EXPECT_EQ(m_store->charIndex(i), charIndexes[i]);
        EXPECT_EQ(m_store->charStart(i), 1u);
        EXPECT_EQ(m_store->ligatureLevel(i), kLigatureCommon);
        EXPECT_EQ(m_store->kerning(i), kKerningAutomatic);
    }
    EXPECT_EQ(m_store->charIndex(3), charIndexes[3]);
    EXPECT_EQ(m_store->error, 0u);

    // A lone surrogate is reported and appends nothing.
    std::u16string bad = u"x";
    bad += char16_t(0xDC00);
    append(bad, 14);
    EXPECT_EQ(m_store->count, 4);
    EXPECT_EQ(errorKind(m_store->error), 3u);
}

TEST_F(AtomStoreTest, SettingAFieldToItsValueAllocatesNothing)
{
    append(u"ab");
    int before = m_allocator.allocations;
    m_store->set_componentCount(0, 1);
    m_store->set_alignmentBaseline(0, 3);
    m_store->set_xPlacement(1, 0);
    EXPECT_EQ(m_allocator.allocations, before);
    EXPECT_FALSE(m_store->hasPrivateAttributes(0));

    m_store->set_xPlacement(1, 7);
    EXPECT_EQ(m_allocator.allocations, before + 1);
    EXPECT_TRUE(m_store->hasPrivateAttributes(1));
    EXPECT_EQ(m_store->xPlacement(1), 7);
    EXPECT_EQ(m_store->componentCount(1), 1);
    EXPECT_EQ(m_store->dominantBaseline(1), 3);
    // The shared record is untouched.
    EXPECT_EQ(defaultAtomAttributes()->xPlacement, 0);
}

TEST_F(AtomStoreTest, ALigatureTakesWidthWhenAnyCollapsedAtomDoes)
{
    append(u"xfflx");
    m_store->set_zeroAdvance(1, 1);
    m_store->set_zeroAdvance(3, 1);
    m_store->set_clusterStart(2, 1);
    m_store->set_clusterStart(3, 1);
    m_store->replaceRange(1, 4, 0xFB04);
    ASSERT_EQ(m_store->count, 3);
    EXPECT_EQ(codes(), u"x\uFB04x");
    EXPECT_EQ(m_store->zeroAdvance(1), 0u);
    EXPECT_EQ(m_store->charIndex(1), 1u);
    EXPECT_EQ(m_store->charIndex(2), 4u);
    // Two inner cluster starts give two carets.
    const uint32_t* carets = m_store->carets(1);
    ASSERT_NE(carets, nullptr);
    ASSERT_EQ(carets[0], 2u);
    EXPECT_EQ(BoundaryCharIndexField::get(carets[2]), 2u);
    EXPECT_EQ(BoundaryCharIndexField::get(carets[4]), 3u);
    EXPECT_EQ(carets[1], 1u);

    // Collapsing atoms that all take no width keeps the ligature without width.
    m_store->set_zeroAdvance(0, 1);
    m_store->set_zeroAdvance(2, 1);
    const int32_t list[] = {0, 2};
    m_store->replaceList(list, 2, 'L');
    EXPECT_EQ(codes(), u"L\uFB04");
    EXPECT_EQ(m_store->zeroAdvance(0), 1u);
}

TEST_F(AtomStoreTest, ADecompositionKeepsTheCharacterIndexOnTheFirstAtom)
{
    append(u"a\u00E9b");
    m_store->set_yPlacement(1, 5);
    const uint32_t parts[] = {'e', 0x301, 0x302};
    m_store->expand(1, parts, 3);
    ASSERT_EQ(m_store->count, 5);
    EXPECT_EQ(codes(), u"ae\u0301\u0302b");
    EXPECT_EQ(m_store->charIndex(1), 1u);
    EXPECT_EQ(m_store->charStart(1), 1u);
    for (int32_t i : {2, 3}) {
        EXPECT_EQ(m_store->charIndex(i), 0u);
        EXPECT_EQ(m_store->charStart(i), 0u);
        EXPECT_EQ(m_store->breakClass(i), kBreakNever);
        EXPECT_EQ(m_store->ligatureLevel(i), kLigatureExotic);
        EXPECT_EQ(m_store->kerning(i), kKerningOn);
        EXPECT_EQ(m_store->yPlacement(i), 5);
        EXPECT_NE(m_store->atoms[i].attributes, m_store->atoms[1].attributes);
    }
    EXPECT_EQ(m_store->charIndex(4), 2u);
}

TEST_F(AtomStoreTest, MovingTwoAtomsForwardsAndBackRestoresTheStore)
{
    append(u"abcdef");
    std::vector<uint32_t> words;
    for (int32_t i = 0; i <= m_store->count; ++i)
        words.push_back(m_store->boundaries[i].word);
    m_store->move(1, 3, 5);
    EXPECT_EQ(codes(), u"adebcf");
    // The boundary between the moved atoms went with them.
    EXPECT_EQ(m_store->charIndex(4), 2u);
    m_store->move(3, 5, 1);
    EXPECT_EQ(codes(), u"abcdef");
    for (int32_t i = 0; i <= m_store->count; ++i)
        EXPECT_EQ(m_store->boundaries[i].word, words[size_t(i)]) << i;
    // A destination inside the block does nothing.
    m_store->move(2, 4, 4);
    EXPECT_EQ(codes(), u"abcdef");
}

TEST_F(AtomStoreTest, GroupsAndSplicesMoveAtomsBetweenStores)
{
    append(u"abcde");
    m_store->set_baselineShift(1, 9);
    m_store->makeGroup(1, 4);
    ASSERT_EQ(m_store->count, 3);
    EXPECT_EQ(m_store->kind(1), kAtomGroup);
    EXPECT_EQ(m_store->baselineShift(1), 9);
    AtomStore* nested = m_store->atoms[1].group;
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->count, 3);
    EXPECT_EQ(nested->code(0), uint32_t('b'));
    EXPECT_EQ(nested->baselineShift(0), 0);
    EXPECT_EQ(m_store->charIndex(2), 4u);

    AtomStore* source = AtomStore::create(&m_allocator, &m_err);
    ASSERT_NE(source, nullptr);
    source->appendText(reinterpret_cast<const uint16_t*>(u"XYZ"), 0, 3, nextCodePoint, 20);
    AtomStore* kept = m_store->splice(2, 3, source, 0, 2, true);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->count, 1);
    EXPECT_EQ(kept->code(0), uint32_t('e'));
    EXPECT_EQ(m_store->count, 4);
    EXPECT_EQ(m_store->code(2), uint32_t('X'));
    EXPECT_EQ(m_store->code(3), uint32_t('Y'));
    EXPECT_EQ(m_store->charIndex(3), 21u);
    EXPECT_EQ(source->count, 1);
    EXPECT_EQ(source->code(0), uint32_t('Z'));
    EXPECT_EQ(m_store->splice(3, 4, source, 0, 1, false), nullptr);
    EXPECT_EQ(m_store->code(3), uint32_t('Z'));
    AtomStore::destroy(kept);
    AtomStore::destroy(source);
    EXPECT_EQ(m_store->error, 0u);
}

TEST_F(AtomStoreTest, ClusterWalksAndBoundaryNavigation)
{
    append(u"abcdef");
    for (int32_t i : {0, 2, 3, 6})
        m_store->set_clusterStart(i, 1);
    m_store->set_wordStart(0, 1);
    m_store->set_wordStart(3, 1);
    EXPECT_EQ(m_store->clusterEnd(0, 6), 2);
    EXPECT_EQ(m_store->clusterEnd(3, 5), 5);
    EXPECT_EQ(m_store->clusterBegin(5), 3);
    uint32_t clusters[] = {m_store->boundaries[0].word, m_store->boundaries[2].word, m_store->boundaries[3].word,
                           m_store->boundaries[6].word};
    m_store->clusters = clusters;
    m_store->clusterCount = 4;
    EXPECT_EQ(m_store->nextBoundary(0, false), 2);
    EXPECT_EQ(m_store->nextBoundary(1, true), 3);
    EXPECT_EQ(m_store->nextBoundary(3, true), -1);
    EXPECT_EQ(m_store->previousBoundary(3, false), 2);
    EXPECT_EQ(m_store->previousBoundary(5, true), 3);
    EXPECT_EQ(m_store->previousBoundary(0, false), -1);
    m_store->clusters = nullptr;
    m_store->clusterCount = 0;
}

} // namespace
} // namespace cts
