#include "memory/HeapEntryRecord.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Gelmo::HeapEntryRecord;
using Gelmo::runEntered;

namespace {

// Records the order of releases and what the thread looked like at each.
class RecordingObject : public Gelmo::AbortUnwindObject {
public:
    RecordingObject(std::string name, std::vector<std::string>& log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }

    void releaseForAbort() override
    {
        HeapEntryRecord* record = HeapEntryRecord::current();
        const bool aborting = record && record->isAborting();
        const bool unwinding = std::uncaught_exceptions() > 0;
        m_log.push_back(m_name + (aborting ? "" : " (record not aborting)") + (unwinding ? " (already unwinding)" : ""));
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

TEST(HeapEntryRecordTest, OutsideEveryEntryTheThreadHasNoRecord)
{
    EXPECT_EQ(HeapEntryRecord::current(), nullptr);
    EXPECT_EQ(tlsGetValue(HeapEntryRecord::key()), nullptr);
}

TEST(HeapEntryRecordTest, NestedRecordRestoresThePreviousOneOnExitAndOnAbort)
{
    struct Case {
        const char* name;
        bool innerAborts;
    };
    const Case cases[] = {{"inner entry completes", false}, {"inner entry aborts", true}};
    for (const Case& c : cases) {
        HeapEntryRecord* outer = nullptr;
        HeapEntryRecord* inner = nullptr;
        bool innerCompleted = false;
        bool restoredAfterInner = false;
        const bool outerCompleted = runEntered([&] {
            outer = HeapEntryRecord::current();
            innerCompleted = runEntered([&] {
                inner = HeapEntryRecord::current();
                if (c.innerAborts)
                    inner->abort();
            });
            restoredAfterInner = HeapEntryRecord::current() == outer && !outer->isAborting();
        });
        ASSERT_NE(outer, nullptr) << c.name;
        EXPECT_NE(inner, outer) << c.name;
        EXPECT_EQ(innerCompleted, !c.innerAborts) << c.name;
        EXPECT_TRUE(restoredAfterInner) << c.name;
        EXPECT_TRUE(outerCompleted) << c.name;
        EXPECT_EQ(HeapEntryRecord::current(), nullptr) << c.name;
    }
}

TEST(HeapEntryRecordTest, InnerRecordLinksTheOuterAndNamesItsCollector)
{
    int collectorStandIn = 0;
    auto* collector = reinterpret_cast<Gelmo::GC*>(&collectorStandIn);
    runEntered([&] {
        HeapEntryRecord* outer = HeapEntryRecord::current();
        EXPECT_EQ(outer->previous(), nullptr);
        EXPECT_EQ(outer->gc(), nullptr);
        runEntered(
            [&] {
                EXPECT_EQ(HeapEntryRecord::current()->previous(), outer);
                EXPECT_EQ(HeapEntryRecord::current()->gc(), collector);
            },
            collector);
    });
}

TEST(HeapEntryRecordTest, AbortReleasesRegisteredObjectsNewestFirstBeforeThrowing)
{
    std::vector<std::string> log;
    RecordingObject first("first", log);
    RecordingObject second("second", log);
    RecordingObject third("third", log);
    RecordingObject removed("removed", log);
    bool reachedAfterAbort = false;
    const bool completed = runEntered([&] {
        HeapEntryRecord* record = HeapEntryRecord::current();
        record->addUnwindObject(&first);
        record->addUnwindObject(&removed);
        record->addUnwindObject(&second);
        record->addUnwindObject(&third);
        record->removeUnwindObject(&removed);
        record->abort();
        reachedAfterAbort = true;
    });
    EXPECT_FALSE(completed);
    EXPECT_FALSE(reachedAfterAbort);
    EXPECT_EQ(log, (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_FALSE(first.isLinked());
    EXPECT_FALSE(third.isLinked());
}

TEST(HeapEntryRecordTest, InnerAbortLeavesTheOuterRecordsObjectsAlone)
{
    std::vector<std::string> log;
    RecordingObject outerObject("outer", log);
    RecordingObject innerObject("inner", log);
    runEntered([&] {
        HeapEntryRecord* outer = HeapEntryRecord::current();
        outer->addUnwindObject(&outerObject);
        runEntered([&] {
            HeapEntryRecord::current()->addUnwindObject(&innerObject);
            HeapEntryRecord::current()->abort();
        });
        EXPECT_TRUE(outerObject.isLinked());
        EXPECT_FALSE(outer->isAborting());
        outer->removeUnwindObject(&outerObject);
    });
    EXPECT_EQ(log, std::vector<std::string>{"inner"});
}

TEST(HeapEntryRecordTest, ObjectThatDiesWhileRegisteredLeavesTheChain)
{
    std::vector<std::string> log;
    RecordingObject survivor("survivor", log);
    runEntered([&] {
        HeapEntryRecord* record = HeapEntryRecord::current();
        record->addUnwindObject(&survivor);
        {
            RecordingObject shortLived("short-lived", log);
            record->addUnwindObject(&shortLived);
        }
        record->abort();
    });
    EXPECT_EQ(log, std::vector<std::string>{"survivor"});
}

TEST(HeapEntryRecordTest, RecordsBelongToTheirThread)
{
    runEntered([] {
        HeapEntryRecord* mainRecord = HeapEntryRecord::current();
        HeapEntryRecord* seenByOther = mainRecord;
        HeapEntryRecord* previousOfOthersOwn = mainRecord;
        std::thread other([&] {
            seenByOther = HeapEntryRecord::current();
            runEntered([&] { previousOfOthersOwn = HeapEntryRecord::current()->previous(); });
        });
        other.join();
        EXPECT_EQ(seenByOther, nullptr);
        EXPECT_EQ(previousOfOthersOwn, nullptr);
        EXPECT_EQ(HeapEntryRecord::current(), mainRecord);
    });
}

TEST(HeapEntryRecordTest, OtherExceptionsPassThroughAndStillRestoreThePreviousRecord)
{
    runEntered([] {
        HeapEntryRecord* outer = HeapEntryRecord::current();
        EXPECT_THROW(runEntered([] { throw std::runtime_error("not an abort"); }), std::runtime_error);
        EXPECT_EQ(HeapEntryRecord::current(), outer);
    });
}

} // namespace

namespace {

TEST(HeapEntryRecordTest, RecordMarkedByAnotherThreadUnwindsAtItsEntryCheckAndReleasesItsObjects)
{
    std::vector<std::string> log;
    RecordingObject held("held", log);
    HeapEntryRecord::unwindIfAborting();
    bool stillRunningAfterTheMark = false;
    bool reachedAfterTheCheck = false;
    const bool completed = runEntered([&] {
        HeapEntryRecord* record = HeapEntryRecord::current();
        record->addUnwindObject(&held);
        HeapEntryRecord::unwindIfAborting();
        // Another thread's out-of-memory abort marks every live record.
        std::thread([] { HeapEntryRecord::markAllAborting(); }).join();
        stillRunningAfterTheMark = record->isAborting() && !record->isUnwinding() && held.isLinked();
        HeapEntryRecord::unwindIfAborting();
        reachedAfterTheCheck = true;
    });
    EXPECT_TRUE(stillRunningAfterTheMark) << "marking releases nothing";
    EXPECT_FALSE(reachedAfterTheCheck);
    EXPECT_FALSE(completed);
    EXPECT_EQ(log, std::vector<std::string>{"held"});
    EXPECT_TRUE(runEntered([] { EXPECT_FALSE(HeapEntryRecord::current()->isAborting()) << "a new record starts clear"; }));
}

} // namespace
