// The verifier's abstract frame at one code position: what it knows statically of every
// local register, scope-stack entry and operand-stack entry.
//
// One slot array holds the three areas in order: the locals from slot 0, the scope
// stack from `firstScopeSlot` (the local count), the operand stack from
// `firstStackSlot` (locals plus the maximum scope depth). States and their slot arrays
// live outside the collector, in the plain allocator, whose failure path releases heap
// memory once and retries before it aborts; the types they name are kept alive by their
// pools and by the core's built-in table.
#pragma once

#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace ovrik {

class Traits;

struct FrameSlot {
    // Null: any type.
    Traits* type = nullptr;
    // The value is known not to be null.
    bool nonNull = false;
    // A scope entry that `pushwith` pushed.
    bool withScope = false;
};

class FrameState {
public:
    // A state of `slotCount` zeroed slots, both depths 0 and no `with` scope.
    static FrameState* create(int32_t slotCount, int32_t localCount, int32_t maxScopeDepth)
    {
        TARMO_ASSERT(slotCount >= localCount + maxScopeDepth);
        void* memory = Gelmo::systemAlloc(sizeof(FrameState));
        auto* slots = static_cast<FrameSlot*>(
            Gelmo::systemAlloc(sizeof(FrameSlot) * size_t(slotCount > 0 ? slotCount : 1), Gelmo::AllocFlags::Zero));
        return ::new (memory) FrameState(slots, slotCount, localCount, localCount + maxScopeDepth);
    }
    // Frees the slot array first, then the state; null is accepted.
    static void destroy(FrameState* state)
    {
        if (!state)
            return;
        Gelmo::systemFree(state->m_slots);
        state->~FrameState();
        Gelmo::systemFree(state);
    }

    FrameState(const FrameState&) = delete;
    FrameState& operator=(const FrameState&) = delete;

    FrameSlot& slot(int32_t index)
    {
        TARMO_ASSERT(index >= 0 && index < slotCount);
        return m_slots[index];
    }
    const FrameSlot& slot(int32_t index) const
    {
        TARMO_ASSERT(index >= 0 && index < slotCount);
        return m_slots[index];
    }
    FrameSlot& local(int32_t index) { return slot(index); }
    FrameSlot& scope(int32_t index) { return slot(firstScopeSlot + index); }
    // Operand-stack entry `index`, 0 at the bottom.
    FrameSlot& stack(int32_t index) { return slot(firstStackSlot + index); }
    // The slot index of the stack top.
    int32_t stackTopSlot() const { return firstStackSlot + stackDepth - 1; }
    FrameSlot& top(int32_t below = 0) { return slot(stackTopSlot() - below); }

    // Copies depths, the `with` mark, the backward flag and every slot of `other`, a
    // state of the same method.
    void copyFrom(const FrameState& other)
    {
        TARMO_ASSERT(other.slotCount == slotCount);
        scopeDepth = other.scopeDepth;
        stackDepth = other.stackDepth;
        firstWithScope = other.firstWithScope;
        reachedBackward = other.reachedBackward;
        std::memcpy(static_cast<void*>(m_slots), other.m_slots, sizeof(FrameSlot) * size_t(slotCount));
    }

    FrameState* queueNext = nullptr;
    // A block state: the block's first instruction; the working state: the instruction
    // being checked.
    const uint8_t* position = nullptr;
    int32_t scopeDepth = 0;
    int32_t stackDepth = 0;
    // The lowest `with` scope in use (index within the scope stack), -1 for none.
    int32_t firstWithScope = -1;
    const int32_t slotCount;
    const int32_t firstScopeSlot;
    const int32_t firstStackSlot;
    // Some edge into the block comes from an equal or higher address.
    bool reachedBackward = false;
    bool queued = false;

private:
    FrameState(FrameSlot* slots, int32_t count, int32_t scopeStart, int32_t stackStart)
        : slotCount(count)
        , firstScopeSlot(scopeStart)
        , firstStackSlot(stackStart)
        , m_slots(slots)
    {
    }
    ~FrameState() = default;

    FrameSlot* m_slots;
};

struct FrameStateFree {
    void operator()(FrameState* state) const { FrameState::destroy(state); }
};
using FrameStatePtr = std::unique_ptr<FrameState, FrameStateFree>;

} // namespace ovrik
