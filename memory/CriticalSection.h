// The recursive lock of the runtime. While a thread that is inside a heap entry holds
// it, the section is registered with that thread's entry record, so an out-of-memory
// abort releases it before the thread unwinds.
//
// Enters are counted only on a thread that has a heap entry record; the first counted
// enter registers the section with the current record, the last counted leave removes
// it. A hold taken outside every record is the thread's own business and survives an
// abort of a record entered later.
#pragma once

#include "memory/HeapEntryRecord.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>

namespace Gelmo {

class Condition;

class CriticalSection : public AbortUnwindObject {
public:
    CriticalSection() = default;
    // A section whose mutex another thread still holds leaves that mutex alone.
    ~CriticalSection() override = default;

    // Leaves once for every counted enter, so another thread can take the section.
    void releaseForAbort() override;

    // The system lock and unlock; nothing when the mutex could not be made.
    virtual void lock();
    virtual void unlock();

    void enter();
    // A leave that arrives after an abort already released this thread's hold (a guard
    // unwinding) does nothing.
    void leave();

    // False when the system could not make the mutex; enter and leave then do nothing.
    bool isValid() const { return fMutex.valid(); }
    int32_t enterCount() const { return m_enterCount; }

private:
    friend class Condition;

    bool isHeldByCurrentThread() const
    {
        return m_holder.load(std::memory_order_relaxed) == platform::currentThreadId();
    }
    void noteHeld();
    void noteReleased();

    int32_t m_enterCount = 0;
    platform::Mutex fMutex{platform::Mutex::Kind::Recursive};
    // Which thread holds the mutex and how often. The enter count belongs to the holder
    // of the moment, so once an abort has released this thread's hold and another
    // thread has entered, only the holder tells a late leave that it has nothing left
    // to give back.
    std::atomic<platform::ThreadId> m_holder{0};
    uint32_t m_holdDepth = 0;
};

using PlatformCriticalSection = CriticalSection;
using TMutex = CriticalSection;

// Holds a section for a scope. After an abort released the section, the guard's leave
// does nothing.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection& section)
        : m_section(section)
    {
        m_section.enter();
    }
    ~CriticalSectionGuard() { m_section.leave(); }

    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection& m_section;
};

} // namespace Gelmo
