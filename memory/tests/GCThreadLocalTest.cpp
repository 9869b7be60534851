#include "memory/GCThreadLocal.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Gelmo;

namespace {

TEST(GCThreadLocalTest, EachThreadSeesItsOwnValueAndStartsFromZero)
{
    GCThreadLocal<long> number;
    GCThreadLocal<const int*> pointer;
    ASSERT_TRUE(number.isValid());
    const int target = 7;
    number.set(-42);
    pointer.set(&target);

    long otherNumberAtStart = 1;
    const int* otherPointerAtStart = &target;
    long otherNumberAfterSet = 0;
    std::thread other([&] {
        otherNumberAtStart = tlsGetValue(number);
        otherPointerAtStart = tlsGetValue(pointer);
        number.set(99);
        otherNumberAfterSet = number.get();
    });
    other.join();

    EXPECT_EQ(otherNumberAtStart, 0);
    EXPECT_EQ(otherPointerAtStart, nullptr);
    EXPECT_EQ(otherNumberAfterSet, 99);
    EXPECT_EQ(tlsGetValue(number), -42) << "another thread's write leaves this thread's value";
    EXPECT_EQ(tlsGetValue(pointer), &target);
}

} // namespace
