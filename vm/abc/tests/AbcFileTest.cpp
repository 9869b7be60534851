// The debugger's records of loaded code keep nothing; their bit sets grow out of line.
#include "TypesTestSupport.h"

#include "vm/abc/AbcFile.h"

namespace ovrik::test {
namespace {

class AbcFileTest : public TypesTest {};

TEST_F(AbcFileTest, ABlocksFileNeverFindsASourceEvenRightAfterAddingIt)
{
    auto* file = new (gc()) AbcFile(&core(), 0);
    EXPECT_EQ(file->size(), 0u);
    for (const char* name : {"Main.as", "", "lib/Util.as"}) {
        auto* source = new (gc()) SourceFile(gc(), interned(name));
        EXPECT_EQ(file->sourceNamed(interned(name)), nullptr) << name;
        file->sourceAdd(source);
        source->addLine(12, nullptr);
        EXPECT_EQ(file->sourceNamed(interned(name)), nullptr) << name << " after adding it";
        EXPECT_EQ(source->name(), interned(name));
        EXPECT_FALSE(source->sourceLines().get(12)) << "no line is recorded";
    }
}

TEST(BitSetTest, KeepsFourWordsInsideAndGrowsOutOfLine)
{
    BitSet bits;
    const uint32_t inlineBits = BitSet::kInlineWords * 8 * sizeof(uintptr_t);
    const uint32_t positions[] = {0, 63, inlineBits - 1, inlineBits, 5 * inlineBits + 3};
    for (uint32_t bit : positions) {
        bits.set(bit);
        for (uint32_t earlier : positions) {
            if (earlier > bit)
                break;
            EXPECT_TRUE(bits.get(earlier)) << "bit " << earlier << " after setting " << bit;
        }
    }
    EXPECT_FALSE(bits.get(1));
    EXPECT_FALSE(bits.get(100 * inlineBits)) << "past the capacity";
    EXPECT_GT(bits.capacityWords(), BitSet::kInlineWords);
    bits.reset();
    EXPECT_EQ(bits.capacityWords(), BitSet::kInlineWords);
    EXPECT_FALSE(bits.get(0));
}

} // namespace
} // namespace ovrik::test
