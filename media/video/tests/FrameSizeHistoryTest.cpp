// The frame-size history on a virtual clock: its rates, the pacing test that admits
// pictures arriving faster than the rate about once an interval, and the trim to about
// one second.
#include "media/video/FrameSizeHistory.h"

#include "memory/RuntimeClocks.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace media {
namespace {

uint64_t g_microseconds = 0;
uint64_t virtualMicroseconds()
{
    return g_microseconds;
}

class FrameSizeHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_microseconds = 0;
        Gelmo::setTimerSource(&virtualMicroseconds);
        advance(5);
    }
    void TearDown() override { Gelmo::setTimerSource(nullptr); }
    static void advance(uint32_t milliseconds) { g_microseconds += uint64_t(milliseconds) * 1000; }
};

TEST_F(FrameSizeHistoryTest, NinePicturesOverOneSecondAreNineAFrameAndTheirBytes)
{
    FrameSizeHistory history;
    history.record(100, 30);
    for (int32_t i = 0; i < 9; ++i) {
        advance(i == 8 ? 1000 - 8 * 111 : 111);
        history.record(100, 30);
    }
    EXPECT_DOUBLE_EQ(history.currentFps(), 9.0);
    double fps = 0, bytes = 0;
    history.rates(&fps, &bytes);
    EXPECT_DOUBLE_EQ(bytes, 900.0);

    // An event that delivered nothing counts its time, not as a picture.
    advance(500);
    history.record(0, 30);
    history.rates(&fps, nullptr);
    EXPECT_DOUBLE_EQ(fps, 9.0 * 1000.0 / 1500.0);

    history.clear();
    EXPECT_EQ(history.head(), nullptr);
    EXPECT_EQ(history.lastTime(), 0u);
    EXPECT_DOUBLE_EQ(history.currentFps(), 0.0);
}

TEST_F(FrameSizeHistoryTest, ArrivalsEvery33MillisecondsAreAdmittedAboutEvery100At10Fps)
{
    FrameSizeHistory history;
    int32_t admitted = 0;
    uint32_t lastAdmitted = 0;
    int32_t shortest = 1 << 30;
    for (int32_t arrival = 0; arrival < 90; ++arrival) {
        advance(33);
        uint32_t when = 0;
        if (history.admit(10.0, &when)) {
            EXPECT_EQ(when, Gelmo::timerMilliseconds());
            if (admitted > 0)
                shortest = std::min<int32_t>(shortest, int32_t(when - lastAdmitted));
            lastAdmitted = when;
            ++admitted;
        }
    }
    // 90 arrivals over 2,970 ms.
    EXPECT_GE(admitted, 28);
    EXPECT_LE(admitted, 31);
    EXPECT_GE(shortest, 66) << "the average lets a picture in early, never at every arrival";
    EXPECT_NEAR(history.currentFps(), 10.0, 0.6);
}

TEST_F(FrameSizeHistoryTest, TheHistoryKeepsAboutOneSecondOfEvents)
{
    FrameSizeHistory history;
    history.record(1, 5);
    for (int32_t i = 0; i < 20; ++i) {
        advance(200);
        history.record(1, 5);
    }
    int32_t nodes = 0;
    for (const FrameSizeHistoryNode* node = history.head(); node; node = node->next)
        ++nodes;
    EXPECT_EQ(nodes, 5);
    EXPECT_DOUBLE_EQ(history.currentFps(), 5.0);
}

} // namespace
} // namespace media
