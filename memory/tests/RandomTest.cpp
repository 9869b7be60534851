#include "memory/Random.h"
#include "memory/RuntimeClocks.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <limits>

namespace {

TEST(Random, HashNoiseUsesWrappingArithmeticAndSignedShifts)
{
    struct Case {
        int32_t x;
        int32_t expected;
    };
    // Negative inputs pin the arithmetic right shift; large ones the wrap-around.
    const Case cases[] = {
        {0, 1235843709},
        {1, -288242957},
        {-1, -524010894},
        {12345, -104729739},
        {std::numeric_limits<int32_t>::max(), -1550080524},
        {std::numeric_limits<int32_t>::min(), 1284888316},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Gelmo::hashNoise(c.x), c.expected) << "x = " << c.x;
    }
    static_assert(Gelmo::hashNoise(0) == 1235843709);
}

std::atomic<uint64_t> g_fakeMicroseconds{0};

uint64_t fakeMicroseconds()
{
    return g_fakeMicroseconds.load();
}

TEST(Random, ClockNoiseHashesTheMillisecondTimer)
{
    g_fakeMicroseconds = 0;
    Gelmo::setTimerSource(&fakeMicroseconds);
    for (uint32_t milliseconds : {0u, 1u, 1234u, 2147483647u}) {
        g_fakeMicroseconds = uint64_t(milliseconds) * 1000;
        EXPECT_EQ(Gelmo::clockNoise(), double(Gelmo::hashNoise(int32_t(milliseconds)))) << milliseconds << " ms";
    }
    Gelmo::setTimerSource(nullptr);
}

TEST(Random, SeedBytesWriteExactlyTheSpan)
{
    for (size_t count : {0u, 1u, 8u, 32u, 300u}) {
        std::vector<uint8_t> buffer(count + 2, 0xA5);
        EXPECT_TRUE(Gelmo::gatherRandomSeedBytes(std::span(buffer).subspan(1, count))) << count;
        EXPECT_EQ(buffer.front(), 0xA5) << "byte before, count " << count;
        EXPECT_EQ(buffer.back(), 0xA5) << "byte after, count " << count;
    }
}

TEST(Random, SeedBytesDifferBetweenCalls)
{
    std::array<uint8_t, 16> first {};
    std::array<uint8_t, 16> second {};
    Gelmo::gatherRandomSeedBytes(first);
    Gelmo::gatherRandomSeedBytes(second);
    EXPECT_NE(first, second);
}

TEST(Random, FallbackMixFollowsEveryReading)
{
    const platform::SeedSources base {.wallSeconds = 1700000000, .wallMicroseconds = 123456,
                                      .monotonicNanoseconds = 987654321, .processId = 4242,
                                      .freeBlocks = 1000, .availableBlocks = 900, .freeFileNodes = 5000};
    std::array<uint8_t, 16> reference {};
    Gelmo::mixSeedBytes(base, reference);

    std::array<uint8_t, 16> again {};
    Gelmo::mixSeedBytes(base, again);
    EXPECT_EQ(again, reference) << "same readings, same bytes";

    struct Change {
        const char* name;
        void (*apply)(platform::SeedSources&);
    };
    const Change changes[] = {
        {"wall seconds", [](platform::SeedSources& s) { s.wallSeconds += 1; }},
        {"wall microseconds", [](platform::SeedSources& s) { s.wallMicroseconds += 1; }},
        {"monotonic clock high word", [](platform::SeedSources& s) { s.monotonicNanoseconds += 1ull << 32; }},
        {"process id", [](platform::SeedSources& s) { s.processId += 1; }},
        {"free blocks", [](platform::SeedSources& s) { s.freeBlocks += 1; }},
        {"available blocks", [](platform::SeedSources& s) { s.availableBlocks += 1; }},
        {"free file nodes", [](platform::SeedSources& s) { s.freeFileNodes += 1; }},
    };
    for (const Change& change : changes) {
        platform::SeedSources changed = base;
        change.apply(changed);
        std::array<uint8_t, 16> bytes {};
        Gelmo::mixSeedBytes(changed, bytes);
        EXPECT_NE(bytes, reference) << change.name;
    }
}

}
