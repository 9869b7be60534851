// The byte store between a process's output pipe and the script's pipe object: a
// fixed ring that the reader thread fills and the main thread reads through the typed
// reads of DataInput, guarded by its own recursive lock. A listener hears how much room
// is left after each read, so that a reader that stopped waiting on a full buffer can
// wait on it again. While a finished process is drained the ring may grow past its
// capacity.
//
// Lock order: the buffer's lock may be held while the listener takes its own (the
// platform process's), never the reverse.
#pragma once

#include "memory/Monitor.h"
#include "memory/SystemAlloc.h"
#include "vm/builtins/DataIO.h"

#include <atomic>
#include <cstdint>

namespace ovrik {

class IBytesAvailableListener {
public:
    // `bytes` are free in the buffer now; called with the buffer's lock held.
    virtual void spaceAvailable(uint32_t bytes) = 0;

protected:
    ~IBytesAvailableListener() = default;
};

class DataInputBuffer : public DataInput {
public:
    // The capacity of a pipe's buffer.
    static constexpr uint32_t kPipeCapacity = 0x8000;

    // `capacity` bytes, not zeroed; big-endian, object encoding 3.
    DataInputBuffer(Toplevel* toplevel, uint32_t capacity);
    // A lock another thread still holds is left alone (the critical section's rule).
    ~DataInputBuffer() override;

    DataInputBuffer(const DataInputBuffer&) = delete;
    DataInputBuffer& operator=(const DataInputBuffer&) = delete;

    // The buffered count, read without the lock.
    uint32_t bytesAvailable() const { return m_available.load(std::memory_order_acquire); }
    uint32_t available() const override { return bytesAvailable(); }
    // Exactly `count` bytes in ring order, or EOFError 2030 with nothing taken.
    void read(void* destination, uint32_t count) override;
    Toplevel* toplevel() const override { return m_toplevel; }

    // Empties the buffer and tells the listener the whole capacity is free. Bytes the
    // reader is writing meanwhile are kept: its commit finds them.
    void clear();
    // The reader thread's side: where the next bytes may go and how many fit there (the
    // whole capacity for an empty buffer whose positions met, nothing for a full one),
    // then how many it wrote.
    void getWriteRegion(uint8_t*& region, uint32_t& size);
    void commitWrite(uint32_t count);
    // Appends past the capacity: the ring becomes one block of exactly the buffered
    // bytes, full until read. The listener hears nothing.
    void appendGrow(const uint8_t* bytes, uint32_t count);

    // Not locked; null for none.
    void setListener(IBytesAvailableListener* listener) { m_listener.store(listener, std::memory_order_release); }
    uint32_t capacity() const;

private:
    struct State {
        uint32_t writePosition = 0;
        uint32_t readPosition = 0;
        // Where the reader's outstanding region began, and whether a clear moved the
        // write position since: its bytes then move to where the position went.
        uint32_t regionStart = 0;
        bool regionMoved = false;
    };

    void tellListener(uint32_t freeBytes) const;

    Gelmo::SystemBlock<uint8_t> m_data;
    uint32_t m_capacity;
    std::atomic<uint32_t> m_available{0};
    std::atomic<IBytesAvailableListener*> m_listener{nullptr};
    Toplevel* m_toplevel;
    Gelmo::Monitor<State> m_monitor;
};

} // namespace ovrik
