// A process heap and a collector for the length of one test, and the helpers that keep
// a dead object's address off the stack, so that a conservative scan of the test's own
// frames cannot keep it alive.
#pragma once

#include "vm/core/Atom.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/GCWeakRef.h"
#include "memory/RCObject.h"
#include "memory/ZeroCountTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace ovrik::test {

// A counted object that stands for a script object in atoms (kind 1).
struct CountedThing : Gelmo::RCObject {
    uint64_t payload = 0;
};

inline CountedThing* objectOf(Atom atom)
{
    return atomPtr<CountedThing>(atom);
}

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

    // A new counted object as an object atom. It holds no counted reference: a reap
    // reclaims it once nothing on the stack or in a counted field holds it.
    Atom newObjectAtom() const { return reinterpret_cast<Atom>(new (gc()) CountedThing) | kObjectType; }

    std::unique_ptr<Gelmo::GC> m_gc;
};

// Overwrites the stack below the caller's frame, where the frames of earlier calls
// left their locals and spilled registers. Without the address sanitizer, which would
// move the array off the stack.
__attribute__((noinline, no_sanitize_address)) inline void scrubStackBelow()
{
    char area[32 * 1024];
    std::memset(area, 0, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}

// Collects with every callee-saved register stored in this frame, which the scan
// covers: the registers of the test's frame may hold its only copy of a pointer. The
// barrier after the call keeps the call from becoming a tail call, which would pop the
// registers again before the scan.
__attribute__((noinline)) inline void collectSavingRegisters(Gelmo::GC* gc)
{
    __builtin_unwind_init();
    gc->collect();
    asm volatile("" : : : "memory");
}

// A collection that cannot see what earlier calls of the test left on the stack: the
// frames below this one, where the collection runs, are scrubbed first.
__attribute__((noinline)) inline void collectWithScrubbedStack(Gelmo::GC* gc)
{
    scrubStackBelow();
    collectSavingRegisters(gc);
    asm volatile("" : : : "memory");
}

// A reap of the zero-count table that cannot see what earlier calls left on the stack.
__attribute__((noinline)) inline void reapSavingRegisters(Gelmo::GC* gc)
{
    __builtin_unwind_init();
    gc->zeroCountTable().reap();
    asm volatile("" : : : "memory");
}

__attribute__((noinline)) inline void reapWithScrubbedStack(Gelmo::GC* gc)
{
    scrubStackBelow();
    reapSavingRegisters(gc);
    asm volatile("" : : : "memory");
}

// Whether a weak reference's target lives, asked in a frame of its own: an expectation
// on the pointer itself would leave it in the test's frame, where the next collection
// finds it.
__attribute__((noinline)) inline bool isAlive(const Gelmo::GCWeakRef* ref)
{
    return ref->get() != nullptr;
}

} // namespace ovrik::test
