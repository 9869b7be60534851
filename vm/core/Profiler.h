// The virtual machine's profiler interface, as far as the machine itself calls it.
//
// A core has a profiler only when its factory makes one (the player's does, for a core
// made with its debug flag). The machine checks the profiling-data-wanted flag before
// every call.
#pragma once

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class MethodInfo;

class Profiler : public Gelmo::GCFinalizedObject {
public:
    bool profilingDataWanted() const { return m_profilingDataWanted != 0; }

    // A catch resumed `method`, the method whose frame caught an exception.
    virtual void sendCatch(MethodInfo* method) = 0;

protected:
    uint8_t m_profilingDataWanted = 0;
};

} // namespace ovrik
