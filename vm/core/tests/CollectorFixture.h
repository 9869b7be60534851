// A process heap and a collector for the length of one test, and the helpers that keep
// a dead object's address off the stack, so that a conservative scan of the test's own
// frames cannot keep it alive.
#pragma once

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/GCWeakRef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace ovrik::test {

class CollectorTest : public ::testing::Test {
protected:
    CollectorTest()
    {
        // A test that failed half-way may have left its heap behind.
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        EXPECT_TRUE(Gelmo::GCHeap::create({}));
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
    }
    ~CollectorTest() override
    {
        m_gc.reset();
        Gelmo::GCHeap::destroy();
    }

    Gelmo::GC* gc() const { return m_gc.get(); }

    std::unique_ptr<Gelmo::GC> m_gc;
};

// Overwrites the stack below the caller's frame, where the frames of earlier calls
// left their locals and spilled registers.
__attribute__((noinline)) inline void scrubStackBelow()
{
    char area[32 * 1024];
    std::memset(area, 0, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}

__attribute__((noinline)) inline void collectWithScrubbedStack(Gelmo::GC* gc)
{
    scrubStackBelow();
    gc->collect();
}

} // namespace ovrik::test
