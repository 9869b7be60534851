// The calling thread's stack bounds, on the main thread and on one the platform starts.
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <pthread.h>

using namespace platform;

namespace {

// Whether the caller's frame lies between the bounds the system reports, with more
// than a small stack's worth between them.
bool frameWithinStackBounds()
{
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const auto lowest = reinterpret_cast<uintptr_t>(currentThreadStackLowest());
    const auto top = reinterpret_cast<uintptr_t>(currentThreadStackTop());
    return lowest != 0 && lowest < here && here < top && top - lowest >= 64 * 1024;
}

TEST(ThreadTest, StackBoundsHoldTheCallersFrame)
{
    EXPECT_TRUE(frameWithinStackBounds()) << "main thread";
    EXPECT_TRUE(frameWithinStackBounds()) << "asked again";

    struct Result {
        bool within = false;
    } result;
    Thread thread;
    ASSERT_EQ(thread.start([](void* argument) { static_cast<Result*>(argument)->within = frameWithinStackBounds(); },
                           &result),
              0);
    thread.join();
    EXPECT_TRUE(result.within) << "a started thread";
}

// A thread let go runs its body although the object that started it is gone at once: the
// thread takes its body from the object before a detach lets the object go.
TEST(ThreadTest, AThreadLetGoRunsItsBodyWhenItsObjectIsGone)
{
    struct Case {
        const char* name;
        bool detachFirst;
    };
    const Case cases[] = {{"detached, then destroyed", true}, {"destroyed attached", false}};
    for (const Case& c : cases) {
        std::atomic<bool> ran{false};
        {
            Thread thread;
            ASSERT_EQ(thread.start([](void* argument) { static_cast<std::atomic<bool>*>(argument)->store(true); },
                                   &ran),
                      0)
                << c.name;
            if (c.detachFirst)
                thread.detach();
        }
        for (int waited = 0; waited < 10'000 && !ran; ++waited)
            sleepMilliseconds(1);
        EXPECT_TRUE(ran) << c.name;
    }
}

// The main thread's top, found without the system's query, is the one that query gives.
TEST(ThreadTest, MainThreadTopIsTheSystemsAnswer)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    void* lowest = nullptr;
    size_t size = 0;
    ASSERT_EQ(pthread_attr_getstack(&attributes, &lowest, &size), 0);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(currentThreadStackTop(), static_cast<void*>(static_cast<char*>(lowest) + size));
}

} // namespace
