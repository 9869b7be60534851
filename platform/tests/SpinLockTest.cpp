#include "platform/SpinLock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace platform;

namespace {

TEST(SpinLockTest, ExcludesOtherThreads)
{
    vmpi_spin_lock_t lock;
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    // A plain counter: lost updates show up only if two threads get in at once.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) {
                OSSpinLockLock(&lock);
                ++counter;
                OSSpinLockUnlock(&lock);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, long(kThreads) * kIncrements);
}

TEST(SpinLockTest, IsNotRecursiveAndResetFreesIt)
{
    vmpi_spin_lock_t lock;
    OSSpinLockLock(&lock);
    EXPECT_FALSE(lock.tryLock()) << "a held lock refuses even its holder";
    lock.reset();
    EXPECT_TRUE(lock.tryLock());
    OSSpinLockUnlock(&lock);
}

} // namespace
