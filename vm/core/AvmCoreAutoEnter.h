// The scope a thread holds while it runs in a virtual machine core.
//
// It registers with the thread's heap entry record as an abort-unwind object and
// remembers the core's call-stack top. When the heap aborts on out-of-memory, the
// record runs its release action, which puts the call-stack top back; frames above it
// belong to code the abort is unwinding. A null core is allowed: the scope then only
// takes its place in the record's chain. Outside any heap entry it registers nowhere.
#pragma once

#include "memory/HeapEntryRecord.h"

namespace ovrik {

class AvmCore;
class CallStackEntry;

class AvmCoreAutoEnter : public Gelmo::AbortUnwindObject {
public:
    explicit AvmCoreAutoEnter(AvmCore* core);
    ~AvmCoreAutoEnter() override;

    void releaseForAbort() override;

    AvmCore* core() const { return m_core; }
    Gelmo::HeapEntryRecord* entryRecord() const { return m_entryRecord; }
    CallStackEntry* savedCallStack() const { return m_savedCallStack; }

private:
    Gelmo::HeapEntryRecord* m_entryRecord;
    AvmCore* m_core;
    CallStackEntry* m_savedCallStack = nullptr;
};

} // namespace ovrik
