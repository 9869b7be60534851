// The game restarted game after game on the virtual clock, as someone who taps the
// result panel every two seconds plays it: once the first few games have warmed the
// caches, every restart finds the collector's live bytes, the plain allocator's bytes in
// use and the timeline slots the frame loop walks (the frame's work) where they were.
#include "shell/ios/tests/GameDriver.h"
#include "shell/ios/tests/GameScenarios.h"

#include "player/host/LinuxPlayer.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/SizeClassMalloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using gametest::GameDriver;

constexpr int kRestarts = 60;
// The games that warm the caches (text layouts, interned names, tables at their size).
constexpr int kWarmRestarts = 5;
// What a later restart may find above the warm one's, in bytes and slots.
constexpr size_t kLiveMargin = 4096;
constexpr size_t kPlainMargin = 16384;
constexpr size_t kSlotMargin = 16;

struct Reading {
    size_t live = 0;
    size_t plain = 0;
    size_t slots = 0;
};

// After a full collection: what the collector holds, what the plain allocator and the
// size classes hand out, and the timeline slots a frame walks.
Reading readingOf(vello::LinuxPlayer& player)
{
    Gelmo::GC* gc = player.gc();
    {
        Gelmo::GCAutoEnter enter(gc);
        gc->collect();
    }
    return {gc->bytesInUse(), Gelmo::GCHeap::systemBytes() + Gelmo::SizeClassMalloc::global()->smallBytesInUse(),
            player.timelines().m_newThreads.length()};
}

TEST(GameSoakTest, RestartAfterRestartKeepsTheMemoryAndTheFramesWorkFlat)
{
    std::vector<Reading> readings;
    GameDriver driver(gametest::restartingScenario(
        kRestarts, [&](GameDriver& d, int) { readings.push_back(readingOf(*d.run().player())); }));
    driver.keepLooks(false);
    ASSERT_TRUE(driver.play(TARMO_GAME_MOVIE)) << driver.story() << driver.trace();
    ASSERT_EQ(readings.size(), size_t(kRestarts));
    const Reading& warm = readings[kWarmRestarts - 1];
    for (size_t k = kWarmRestarts; k < readings.size(); ++k) {
        const std::string restart = "restart " + std::to_string(k + 1);
        EXPECT_LE(readings[k].live, warm.live + kLiveMargin) << restart << ": the collector's live bytes grew";
        EXPECT_LE(readings[k].plain, warm.plain + kPlainMargin) << restart << ": the plain bytes in use grew";
        EXPECT_LE(readings[k].slots, warm.slots + kSlotMargin) << restart << ": the frame walks more timeline slots";
    }
    EXPECT_EQ(driver.trace().find("Error #"), std::string::npos) << driver.trace();
}

} // namespace
