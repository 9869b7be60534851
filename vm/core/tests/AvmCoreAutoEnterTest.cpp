#include "testsupport/CoreTestSupport.h"

#include "vm/core/AvmCore.h"
#include "vm/core/AvmCoreAutoEnter.h"

#include "memory/HeapEntryRecord.h"

namespace {

using Gelmo::HeapEntryRecord;
using ovrik::AvmCore;
using ovrik::AvmCoreAutoEnter;
using ovrik::CallStackEntry;

CallStackEntry* entry(uintptr_t address) { return reinterpret_cast<CallStackEntry*>(address); }

class AvmCoreAutoEnterTest : public coretest::HeapTest {};

TEST_F(AvmCoreAutoEnterTest, RemembersTheCallStackTopAndRegistersWithTheRecord)
{
    AvmCore core(gc());
    core.setCallStackTop(entry(0x100));
    bool ran = Gelmo::runEntered([&] {
        AvmCoreAutoEnter enter(&core);
        EXPECT_EQ(enter.entryRecord(), HeapEntryRecord::current());
        EXPECT_EQ(enter.savedCallStack(), entry(0x100));
        EXPECT_TRUE(enter.isLinked());
    });
    EXPECT_TRUE(ran);
}

TEST_F(AvmCoreAutoEnterTest, NullCoreLinksButSavesNothing)
{
    bool ran = Gelmo::runEntered([&] {
        AvmCoreAutoEnter enter(nullptr);
        EXPECT_TRUE(enter.isLinked());
        EXPECT_EQ(enter.savedCallStack(), nullptr);
        enter.releaseForAbort(); // does nothing without a core
    });
    EXPECT_TRUE(ran);
}

TEST_F(AvmCoreAutoEnterTest, OutsideAnyEntryRecordItRegistersNowhere)
{
    AvmCore core(gc());
    AvmCoreAutoEnter enter(&core);
    EXPECT_EQ(enter.entryRecord(), nullptr);
    EXPECT_FALSE(enter.isLinked());
}

TEST_F(AvmCoreAutoEnterTest, NestedScopesUnlinkInnerFirst)
{
    AvmCore core(gc());
    Gelmo::runEntered([&] {
        AvmCoreAutoEnter outer(&core);
        {
            AvmCoreAutoEnter inner(&core);
            EXPECT_TRUE(inner.isLinked());
            EXPECT_TRUE(outer.isLinked());
        }
        // The inner scope has left; the outer one still answers to the record.
        EXPECT_TRUE(outer.isLinked());
    });
}

TEST_F(AvmCoreAutoEnterTest, HeapAbortRestoresTheCallStackTopOfEveryScope)
{
    AvmCore core(gc());
    core.setCallStackTop(entry(0x100));
    bool completed = Gelmo::runEntered([&] {
        AvmCoreAutoEnter outer(&core);
        core.setCallStackTop(entry(0x200));
        AvmCoreAutoEnter inner(&core);
        core.setCallStackTop(entry(0x300));
        HeapEntryRecord::current()->abort();
    });
    EXPECT_FALSE(completed);
    // Released newest first: the inner scope put back 0x200, then the outer one 0x100.
    EXPECT_EQ(core.callStackTop(), entry(0x100));
}

} // namespace
