#include "memory/TThreadWait.h"

#include "memory/RuntimeClocks.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Gelmo;

namespace {

TEST(TThreadWaitTest, WaitAnswersTrueOnlyWhenTheLimitRanOut)
{
    constexpr int kNoSignaller = -1;
    struct Case {
        const char* name;
        bool signalledBefore;
        int signalAfterMilliseconds; // from another thread, while the wait runs
        int32_t limit;
        bool timedOut;
    };
    const Case cases[] = {
        {"flag already set", true, kNoSignaller, 1000, false},
        {"signalled during the wait", false, 20, 5000, false},
        {"no signal within the limit", false, kNoSignaller, 20, true},
        {"zero limit and no signal", false, kNoSignaller, 0, true},
        {"infinite wait, then a signal", false, 20, -1, false},
    };
    for (const Case& c : cases) {
        TThreadWait event;
        if (c.signalledBefore)
            event.signal();
        std::thread signaller;
        if (c.signalAfterMilliseconds != kNoSignaller) {
            signaller = std::thread([&event, delay = c.signalAfterMilliseconds] {
                threadSleep(uint32_t(delay));
                event.signal();
            });
        }
        EXPECT_EQ(event.wait(c.limit), c.timedOut) << c.name;
        if (signaller.joinable())
            signaller.join();
        EXPECT_TRUE(event.wait(0)) << c.name << ": the wait cleared the signal";
    }
}

TEST(TThreadWaitTest, ResetDropsAPendingSignal)
{
    TThreadWait event;
    event.signal();
    event.reset();
    EXPECT_TRUE(event.wait(10));
}

} // namespace
