// The machine's microphone driver: the chunking of its callback, its read and its close.
#include "player/sound/LinuxMicrophone.h"
#include "player/sound/MicrophoneDevice.h"
#include "player/sound/tests/MicrophoneTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>

namespace vello {
namespace {

using mictest::HandInputs;

std::vector<uint8_t> bytesFrom(uint8_t first, size_t count)
{
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(LinuxMicrophoneTest, CallbacksCutTheirBytesIntoChunks)
{
    HandInputs inputs;
    MicrophoneDevice device(0, 50, false, nullptr);
    LinuxMicrophone driver(&device, &inputs);
    ASSERT_TRUE(driver.open(8));
    EXPECT_EQ(inputs.rates.back(), 8000u) << "the device's capture rate";
    EXPECT_EQ(inputs.chunkSamples, 4u);

    struct Case {
        size_t bytes;
        uint32_t filled;
        int32_t current;
    };
    // Cumulative: an exact multiple leaves no current chunk, a remainder waits in it
    // until later bytes complete it, an empty callback adds nothing.
    static constexpr Case kCases[] = {{16, 2, -1}, {5, 2, 5}, {0, 2, 5}, {3, 3, -1}, {9, 4, 1}};
    uint8_t next = 0;
    for (const Case& c : kCases) {
        driver.inputCallback(bytesFrom(next, c.bytes));
        next = uint8_t(next + c.bytes);
        EXPECT_EQ(driver.filledChunks(), c.filled) << c.bytes;
        EXPECT_EQ(driver.currentFill(), c.current) << c.bytes;
    }
    // The chunks come out in order, whole, and go to the free list.
    int16_t frame[4];
    for (uint8_t chunk = 0; chunk < 4; ++chunk) {
        bool hasData = false;
        bool spare = true;
        ASSERT_TRUE(driver.read(frame, hasData, spare));
        ASSERT_TRUE(hasData);
        EXPECT_FALSE(spare);
        EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(frame), reinterpret_cast<uint8_t*>(frame) + 8),
                  bytesFrom(uint8_t(chunk * 8), 8))
            << int(chunk);
    }
    EXPECT_EQ(driver.freeChunks(), 4u);
    driver.inputCallback(bytesFrom(0, 8));
    EXPECT_EQ(driver.freeChunks(), 3u) << "a free chunk is used again";

    driver.close();
    EXPECT_EQ(driver.filledChunks(), 0u);
    EXPECT_EQ(driver.freeChunks(), 0u);
    EXPECT_EQ(driver.currentFill(), -1);
    EXPECT_FALSE(inputs.running());
    bool hasData = true;
    bool spare = true;
    EXPECT_TRUE(driver.read(frame, hasData, spare));
    EXPECT_FALSE(hasData);
}

TEST(LinuxMicrophoneTest, AReadWithNothingSleepsAboutAMillisecond)
{
    HandInputs inputs;
    MicrophoneDevice device(0, 50, false, nullptr);
    LinuxMicrophone driver(&device, &inputs);
    ASSERT_TRUE(driver.open(512));
    int16_t frame[256];
    bool hasData = true;
    bool spare = true;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(driver.read(frame, hasData, spare)) << "the capture thread was not asked to quit";
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_FALSE(hasData);
    EXPECT_FALSE(spare);
    EXPECT_GE(took, std::chrono::microseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(500));
}

TEST(LinuxMicrophoneTest, OpenFailsWithoutASource)
{
    HandInputs refusing;
    refusing.allowed = false;
    MicrophoneDevice device(0, 50, false, nullptr);
    LinuxMicrophone withoutConsent(&device, &refusing);
    EXPECT_FALSE(withoutConsent.open(512));
    LinuxMicrophone none(&device, nullptr);
    EXPECT_FALSE(none.open(512));
    HandInputs inputs;
    inputs.refusedRates = {8000};
    LinuxMicrophone refused(&device, &inputs);
    EXPECT_FALSE(refused.open(512));
}

} // namespace
} // namespace vello
