// Shared pieces of the collector's tests: a heap and a collector per test, and the
// helpers that keep a dead object's address off the stack, so that a conservative scan
// of the test's own frames cannot keep it alive.
#pragma once

#include "ScopedHeap.h"
#include "memory/GC.h"
#include "memory/GCObject.h"
#include "memory/GCWeakRef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace gctest {

class GCTest : public ::testing::Test {
protected:
    explicit GCTest(const Gelmo::GCHeap::Config& config = {})
        : m_heap(config)
        , m_gc(std::make_unique<Gelmo::GC>(&*m_heap, 3))
    {
    }

    Gelmo::GC* gc() const { return m_gc.get(); }
    Gelmo::GCHeap& heap() const { return *m_heap; }

    ScopedHeap m_heap;
    std::unique_ptr<Gelmo::GC> m_gc;
};

// Overwrites the stack below the caller's frame, where the frames of earlier calls
// left their locals and spilled registers. Without the address sanitizer's redzones,
// so that the array covers the whole frame.
__attribute__((noinline, no_sanitize_address)) inline void clearStackBelow()
{
    char area[32 * 1024];
    std::memset(area, 0, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}

// Allocates an object in a frame of its own and answers only a weak reference to it.
__attribute__((noinline)) inline Gelmo::GCWeakRef* garbageObject(Gelmo::GC* gc, size_t size = 32,
                                                                  Gelmo::GCAllocFlags flags = Gelmo::GCAllocFlags::None)
{
    return gc->weakRefFor(gc->alloc(size, flags));
}

// A collection that cannot see what earlier calls of the test left on the stack. Inlined
// into its caller, so the collection's own frames land on cleared memory.
__attribute__((always_inline)) inline void collectWithCleanStack(Gelmo::GC* gc)
{
    clearStackBelow();
    gc->collect();
}

} // namespace gctest
