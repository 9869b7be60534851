// The stream's frame-rate meter on a virtual timer: nothing before 16 frames, the
// window's rate, its decay while no frame comes and the restart after a silence.
#include "media/stream/netstream/NetStream.h"

#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include <gtest/gtest.h>

using namespace vello;

namespace {

class FrameRateTest : public test::StreamFixture {
protected:
    FrameRateTest()
        : stream(std::make_unique<test::RecordingStream>(player.get(), nullptr, 0))
    {
    }
    ~FrameRateTest() override { stream.reset(); }

    void frames(int count, uint32_t apartMs)
    {
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                clock.advance(apartMs);
            stream->tickFrameRate(true);
        }
    }

    test::VirtualClock clock;
    std::unique_ptr<test::RecordingStream> stream;
};

TEST_F(FrameRateTest, WindowDecayAndRestart)
{
    struct Case {
        const char* name;
        int frames;
        uint32_t apartMs;
        uint32_t idleMs;  // then one tick without a frame; 0 for none
        double fps;
        uint32_t countAfter;
    };
    const Case cases[] = {
        {"fewer than 16 frames read 0", 15, 66, 0, 0, 15},
        {"fewer than 16 frames do not decay", 15, 66, 2'000, 0, 15},
        {"16 frames 66 ms apart", 16, 66, 0, 15'000.0 / 990, 16},
        {"2,000 ms without a frame decays", 16, 66, 2'000, 16'000.0 / 2'990, 16},
        {"4,000 ms still decays", 16, 66, 4'000, 16'000.0 / 4'990, 16},
        {"past 4,000 ms it starts again", 16, 66, 4'001, 0, 0},
        {"the window slides over the last 16", 40, 40, 0, 15'000.0 / 600, 40},
    };
    for (const Case& c : cases) {
        stream->m_fpsCount = 0;
        stream->m_currentFps = 0;
        stream->m_fpsTimes.fill(0);
        frames(c.frames, c.apartMs);
        if (c.idleMs != 0) {
            clock.advance(c.idleMs);
            stream->tickFrameRate(false);
        }
        EXPECT_NEAR(stream->m_currentFps, c.fps, 1e-9) << c.name;
        EXPECT_EQ(stream->m_fpsCount, c.countAfter) << c.name;
    }
}

TEST_F(FrameRateTest, SixteenFramesSixtySixMillisecondsApartReadAboutFifteen)
{
    frames(16, 66);
    EXPECT_NEAR(stream->m_currentFps, 15.15, 0.01);
    clock.advance(10);
    stream->tickFrameRate(false);
    EXPECT_NEAR(stream->m_currentFps, 16'000.0 / 1'000, 1e-9) << "the idle step counts 16 over the time since the earliest";
}

} // namespace
