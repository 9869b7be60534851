// Shared pieces of the object-model tests: a process heap and an entered collector per
// test, and a fake type record, since the block reader that makes real ones sits
// above the core.
#pragma once

#include "vm/abc/Traits.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace coretest {

// The operations of a type that the block reader implements, answered from fields the
// tests fill in. Every Traits of these tests is a FakeTraits.
struct FakeTraits : ovrik::Traits {
    uint32_t fakeMethodCount = 0;
    int clearCalls = 0;

    static FakeTraits* create(Gelmo::GC* gc)
    {
        return new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) FakeTraits();
    }
};

class HeapTest : public ::testing::Test {
protected:
    HeapTest()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        EXPECT_TRUE(Gelmo::GCHeap::create({}));
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_enter = std::make_unique<Gelmo::GCAutoEnter>(m_gc.get());
    }
    ~HeapTest() override
    {
        m_enter.reset();
        m_gc.reset();
        Gelmo::GCHeap::destroy();
    }

    Gelmo::GC* gc() const { return m_gc.get(); }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<Gelmo::GCAutoEnter> m_enter;
};

// Overwrites the stack below the caller's frame, where earlier calls left pointers.
__attribute__((noinline)) inline void clearStackBelow()
{
    char area[32 * 1024];
    std::memset(area, 0, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}

// A collection that cannot see what earlier calls of the test left on the stack.
__attribute__((noinline)) inline void collectWithCleanStack(Gelmo::GC* gc)
{
    clearStackBelow();
    gc->collect();
}

} // namespace coretest
