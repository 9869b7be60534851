// The debugger's records of loaded code keep nothing; their bit sets grow out of line;
// the debugger keeps the records by pool, and its hooks change nothing.
#include "testsupport/TypesTestSupport.h"

#include "vm/abc/AbcFile.h"
#include "vm/abc/tests/bindops_ids.h"
#include "vm/core/Debugger.h"

#include "memory/RuntimeClocks.h"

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

class QuietDebugger final : public Debugger {
public:
    using Debugger::Debugger;
    int32_t reportException(ExceptionRecord*, bool) override { return 0; }
};

TEST_F(AbcFileTest, TheDebuggerKeepsItsRecordsByPoolAndItsHooksDoNothing)
{
    const int64_t before = Gelmo::currentTimeMillis();
    auto* debugger = new (gc()) QuietDebugger(&core());
    const int64_t after = Gelmo::currentTimeMillis();
    EXPECT_EQ(debugger->core(), &core());
    EXPECT_GE(debugger->creationTime(), before);
    EXPECT_LE(debugger->creationTime(), after);

    BlockDefs first = loadBuiltin();
    debugger->abcLoaded(first.pool, nullptr);
    debugger->traceMethod(nullptr);
    debugger->traceMethodExit();
    EXPECT_EQ(debugger->abcFileCount(), 0u) << "loading a block makes no record";
    EXPECT_EQ(debugger->abcFileOf(first.pool), nullptr);

    auto* firstFile = new (gc()) AbcFile(&core(), 0);
    auto* secondFile = new (gc()) AbcFile(&core(), 0);
    BlockDefs second = read(bindops_block::abcData, bindops_block::abcLength);
    debugger->addAbcFile(first.pool, firstFile);
    debugger->addAbcFile(second.pool, secondFile);
    ASSERT_EQ(debugger->abcFileCount(), 2u);
    EXPECT_EQ(debugger->abcFileAt(0), firstFile) << "in load order";
    EXPECT_EQ(debugger->abcFileOf(second.pool), secondFile);
    EXPECT_EQ(debugger->abcFileOf(first.pool), firstFile);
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
