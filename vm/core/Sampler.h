// The optional sampling profiler of one core.
//
// While it samples, the sampler writes into one large plain buffer a stack sample for
// every millisecond of execution (taken at the safe points of the running code), an
// allocation record for the objects made, and a deletion record for each recorded
// object freed. The rest of the machine meets it only through hooks that first test
// whether the core has a sampler: the ticks at safe points (`tick`), the labels of
// native regions (`internFrameName`), the memory manager's allocation and free
// reports, the construction of script objects and the collector's pre-sweep. A core
// makes its sampler only through `AvmCore::createSampler`, which no start-up path
// calls, so in a normal run every hook is a pointer test.
//
// States: disabled (no buffer could be had: everything is a no-op for good), idle (no
// buffer), sampling (a buffer and the interval timer), paused (both kept, nothing
// recorded). Stopping discards the samples and moves to idle; clearing empties the
// buffer in place.
//
// Records follow each other in the buffer, 8-aligned, in this machine's word order:
//   header   time stamp (64-bit microseconds of the process clock), tag (32-bit), and
//            the frame count (32-bit; unused in a deletion)
//   stack    frame count elements, innermost entry first (all records but deletions)
//   tail     by tag: none for a stack sample; {allocation id, object, type word, size}
//            for an allocation record; {allocation id, size} for a deletion
// Addresses, type words and stack elements are pointer-sized.
#pragma once

#include "vm/core/PointerTable.h"

#include "memory/GCRoot.h"
#include "memory/List.h"
#include "memory/SamplerHooks.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ovrik {

class AvmCore;
class IntervalTimer;
class String;
class VTable;

class Sampler : public Gelmo::GCRoot, public Gelmo::SamplerHooks {
public:
    enum Tag : uint32_t {
        kStackSample = 0x55555555,
        kPendingAllocation = 0xEEEEEEEE,
        kAllocation = 0xAAAAAAAA,
        kDeletion = 0xDDDDDDDD,
    };

    // The type word of an allocation record that no construction has completed yet.
    static constexpr uintptr_t kPendingType = 3;
    // The buffer first asked for, halved on failure down to the smallest.
    static constexpr size_t kBufferBytes = size_t(1) << 28;
    static constexpr size_t kSmallestBufferBytes = size_t(1) << 20;
    // How often the interval timer asks for a sample.
    static constexpr uint32_t kIntervalMilliseconds = 1;

    // One element of a record's stack part, as stack traces show an entry: its method,
    // or 1 when the entry shows by its identifier; its line; then the identifier (and
    // 0), or the label and the source file.
    struct StackElement {
        uintptr_t method;
        uintptr_t line;
        uintptr_t labelOrIdentifier;
        uintptr_t fileName;
    };

    // A record as `readSample` decodes it; what its tag has not are zeros.
    struct Sample {
        uint64_t time = 0;
        uint32_t tag = 0;
        uint32_t frameCount = 0;
        const StackElement* stack = nullptr;
        uint64_t id = 0;
        uintptr_t type = 0;
        const void* object = nullptr;
        uint64_t size = 0;
    };

    // The sampler of `core`, made the sampler of the core's collector; the buffer
    // tried first is `bufferBytes` large.
    explicit Sampler(AvmCore* core, size_t bufferBytes = kBufferBytes);
    ~Sampler() override;

    // --- The virtual operations, in this order ---

    // Starts or resumes sampling: a new buffer unless one is kept, the timer unless it
    // runs. Nothing unless enabled and not sampling.
    virtual void startSampling();
    // Discards the samples, the buffer and the timer; a new buffer version.
    virtual void stopSampling();
    // Empties the buffer in place; a new buffer version. Allocation ids go on rising.
    virtual void clearSamples();
    // Stops recording, keeping the buffer and the timer.
    virtual void pauseSampling();

    // --- Switches and readings ---

    // Whether allocations are recorded as the memory manager reports them, or only
    // once a script object is constructed in them.
    void sampleInternalAllocs(bool on) { m_sampleInternalAllocs = on; }
    // A callback of the sampling interface; none is ever stored.
    void setCallback(const void* function);
    // Keeps the label `name` interned for the sampler's life; once per String.
    void addFakeFunctionName(const char* name);
    uint32_t fakeFunctionNameCount() const { return m_fakeFunctionNames.length(); }

    bool isEnabled() const { return m_enabled; }
    bool isSampling() const { return m_sampling; }
    uint64_t bufferVersion() const { return m_bufferVersion; }
    uint64_t lastSampleTime() const { return m_lastSampleTime; }
    size_t bufferSize() const { return m_bufferSize; }
    bool hasTimer() const { return m_timer != nullptr; }

    // The dispatch tables of the sample and slot iterators the script interface makes,
    // built on first use (api/system/SamplerNatives.h); the sampler's root keeps them.
    VTable* sampleIteratorVTable() const { return m_sampleIteratorVTable; }
    void setSampleIteratorVTable(VTable* vtable) { m_sampleIteratorVTable = vtable; }
    VTable* slotIteratorVTable() const { return m_slotIteratorVTable; }
    void setSlotIteratorVTable(VTable* vtable) { m_slotIteratorVTable = vtable; }

    // The first record, with the number of records in `count`.
    const uint8_t* getSamples(uint32_t& count) const
    {
        count = m_sampleCount;
        return m_buffer.get();
    }
    // Decodes the record at `position` into `sample` and moves `position` past it. An
    // allocation record's object reads as null once its object is dead.
    static void readSample(const uint8_t*& position, Sample& sample);

    // --- Hooks ---

    // The word the interval timer sets when a sample is due.
    bool sampleRequested() const { return m_takeSample.load(std::memory_order_relaxed) != 0; }
    void requestSample() { m_takeSample.store(1, std::memory_order_relaxed); }

    // The safe point's tick: while sampling, one stack sample per millisecond since the
    // last one when a sample is due.
    void checkSample();
    // The tick of a safe point of `core`: a pointer test unless the core samples.
    static void tick(AvmCore* core);

    // The interned label of a native region; ticks when a sample is due.
    String* internFrameName(const char* name);

    // An allocation record of `item`, unless not sampling or, without `force`, not
    // sampling internal allocations. Answers its id, or 0 for none.
    uint64_t recordAllocation(const void* item, size_t size, bool allowCallback, bool force);
    // A deletion record for a recorded object; its allocation record forgets it.
    void recordDeallocation(const void* item, size_t size) override;
    // Completes the latest allocation record with the object's type: a script object's
    // construction. Answers the record's id, or 0.
    uint64_t completeObjectSample(const void* object, uintptr_t typeValue);
    // Before the collector sweeps: the types of the recorded objects stay alive.
    void presweep();

    // The memory manager's report of a block handed out.
    void recordAllocation(const void* item, size_t size) override { recordAllocation(item, size, true, false); }

private:
    struct BufferFree {
        void operator()(uint8_t* buffer) const;
    };

    // Room for one more record with the current stack; without it sampling stops.
    bool ensureSpace();
    // Writes a record's header and its stack part at the write position; `time` 0 is
    // now.
    void takeSample(uint32_t tag, uint64_t time);
    void writeStack();
    template <class T>
    void write(const T& value);
    uint32_t currentDepth() const;
    // The type word of a construction: a tagged type value takes the toplevel of the
    // running code.
    uintptr_t typeWord(uintptr_t typeValue) const;

    AvmCore* m_core;
    Gelmo::List<String*> m_fakeFunctionNames;
    uint64_t m_nextAllocationId = 1;
    uint64_t m_bufferVersion = 0;
    std::unique_ptr<uint8_t[], BufferFree> m_buffer;
    uint8_t* m_write = nullptr;
    uint8_t* m_lastAllocation = nullptr;
    uint64_t m_lastSampleTime = 0;
    std::unique_ptr<IntervalTimer> m_timer;
    VTable* m_sampleIteratorVTable = nullptr;
    VTable* m_slotIteratorVTable = nullptr;
    // Object to the low 32 bits of its allocation id.
    PointerTable m_objectIds{1024};
    // Object to the address of the object word of its completed allocation record.
    PointerTable m_objectRecords{1024};
    std::atomic<int32_t> m_takeSample{0};
    uint32_t m_sampleCount = 0;
    size_t m_bufferSize = 0;
    const size_t m_firstBufferBytes;
    bool m_sampling = false;
    bool m_sampleInternalAllocs = false;
    bool m_enabled = true;
};

} // namespace ovrik
