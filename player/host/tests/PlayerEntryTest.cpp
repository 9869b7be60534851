// The entry protocol of every call from the platform into a player: results, aborts
// inside the work and in the collector's last leave, the teardown after an abort, and
// the spin lock held only while the entry is linked.
#include "player/host/PlayerEntry.h"

#include "testsupport/CollectorFixture.h"

#include "memory/CriticalSection.h"
#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/RCObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace vello;
using Gelmo::GCHeap;
using Gelmo::MemoryStatus;

namespace {

constexpr size_t kPage = GCHeap::kBlockSize;
constexpr int kNeutral = -1;
constexpr int kResult = 7;

// Takes the heap's last page under its limit away and asks for more.
void allocatePastTheLimit(Gelmo::GC* gc)
{
    GCHeap* heap = GCHeap::instance();
    heap->setHardLimit(heap->usedPages());
    gc->alloc(4 * kPage);
}

struct HungryCounted : Gelmo::RCObject {
    ~HungryCounted() override { allocatePastTheLimit(gc()); }
};

__attribute__((noinline)) void dropHungryObject(Gelmo::GC* gc)
{
    new (gc) HungryCounted;
}

// A player that counts its destructions and, while the first runs, tries a second
// teardown from a thread outside every heap entry.
class CountingPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    ~CountingPlayer() override
    {
        ++destroyed;
        std::thread other([this] {
            secondTeardownWanted = shouldDestroyAfterAbort();
            workRanDuringTeardown = runPlayerEntry(this, [] {});
        });
        other.join();
    }

    static inline int destroyed = 0;
    static inline bool secondTeardownWanted = true;
    static inline bool workRanDuringTeardown = true;
};

// A fresh heap (no exit status), a collector and a player over it.
struct PlayerWorld {
    PlayerWorld()
    {
        if (GCHeap::instance())
            GCHeap::destroy();
        EXPECT_TRUE(GCHeap::create({}));
        gc = std::make_unique<Gelmo::GC>(GCHeap::instance(), 3);
        player = new CountingPlayer(gc.get());
        CountingPlayer::destroyed = 0;
    }
    ~PlayerWorld()
    {
        if (!CountingPlayer::destroyed)
            CorePlayer::destroy(player);
        gc.reset();
        GCHeap::destroy();
    }
    PlayerWorld(const PlayerWorld&) = delete;
    PlayerWorld& operator=(const PlayerWorld&) = delete;

    std::unique_ptr<Gelmo::GC> gc;
    CorePlayer* player = nullptr;
};

struct AbortRow {
    const char* name;
    // The work; it returns kResult if it gets to its end.
    int (*work)(Gelmo::GC* gc, Gelmo::CriticalSection& held);
};

TEST(PlayerEntryTest, WorkThatRunsNormallyGivesItsResult)
{
    PlayerWorld world;
    Gelmo::GC* gc = world.gc.get();
    EXPECT_EQ(runPlayerEntry(world.player, kNeutral, [&] { return Gelmo::GC::current() == gc ? kResult : 0; }), kResult);
    EXPECT_EQ(Gelmo::HeapEntryRecord::current(), nullptr);
    EXPECT_EQ(Gelmo::GC::current(), nullptr);
    EXPECT_EQ(GCHeap::instance()->status(), MemoryStatus::Normal);
}

TEST(PlayerEntryTest, AnAbortGivesTheNeutralResultAndTheNextOutermostEntryDestroysThePlayerOnce)
{
    const AbortRow rows[] = {
        {"an allocation failure inside the work",
         [](Gelmo::GC* gc, Gelmo::CriticalSection& held) {
             Gelmo::CriticalSectionGuard guard(held);
             allocatePastTheLimit(gc);
             return kResult;
         }},
        {"an allocation failure in the reap of the collector's last leave",
         [](Gelmo::GC* gc, Gelmo::CriticalSection&) {
             dropHungryObject(gc);
             ovrik::test::scrubStackBelow();
             return kResult;
         }},
    };
    for (const AbortRow& row : rows) {
        PlayerWorld world;
        CorePlayer* player = world.player;
        Gelmo::GC* gc = world.gc.get();
        Gelmo::CriticalSection held;
        EXPECT_EQ(runPlayerEntry(player, kNeutral, [&] { return row.work(gc, held); }), kNeutral) << row.name;
        EXPECT_EQ(GCHeap::instance()->status(), MemoryStatus::Aborted) << row.name;
        EXPECT_EQ(Gelmo::GC::current(), nullptr) << row.name;
        EXPECT_EQ(Gelmo::HeapEntryRecord::current(), nullptr) << row.name;
        // What follows needs memory again.
        GCHeap::instance()->setHardLimit(0);
        bool taken = false;
        std::thread([&] {
            Gelmo::CriticalSectionGuard guard(held);
            taken = true;
        }).join();
        EXPECT_TRUE(taken) << row.name << ": the abort released the section the work held";

        // Nested inside another heap entry, an entry leaves the player alone.
        bool ran = false;
        Gelmo::runEntered([&] { runPlayerEntry(player, [&] { ran = true; }); });
        EXPECT_EQ(CountingPlayer::destroyed, 0) << row.name;

        ran = false;
        EXPECT_EQ(runPlayerEntry(player, kNeutral, [&] {
                      ran = true;
                      return kResult;
                  }),
                  kNeutral)
            << row.name;
        EXPECT_FALSE(ran) << row.name;
        EXPECT_EQ(CountingPlayer::destroyed, 1) << row.name;
        EXPECT_FALSE(CountingPlayer::secondTeardownWanted) << row.name;
        EXPECT_FALSE(CountingPlayer::workRanDuringTeardown) << row.name;

        // With the player gone, an entry while the abort is pending returns at once.
        EXPECT_EQ(runPlayerEntry(nullptr, kNeutral, [&] {
                      ran = true;
                      return kResult;
                  }),
                  kNeutral)
            << row.name;
        EXPECT_FALSE(ran) << row.name;
    }
}

TEST(PlayerEntryTest, AnotherThreadCanTakeTheSpinLockWhileTheWorkRuns)
{
    PlayerWorld world;
    const bool taken = runPlayerEntry(world.player, false, [] {
        std::atomic<bool> done{false};
        std::thread other([&] {
            platform::SpinLockGuard lock(GCHeap::globalLock());
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        const bool result = done;
        if (!done) {
            // Held by this thread after all: let the other one finish.
            platform::OSSpinLockUnlock(&GCHeap::globalLock());
        }
        other.join();
        return result;
    });
    EXPECT_TRUE(taken);
}

TEST(PlayerDestroyTest, DestroyingANullPlayerDoesNothing)
{
    CorePlayer::destroy(nullptr);
}

} // namespace
