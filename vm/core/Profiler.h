// The virtual machine's profiler interface.
//
// A core has a profiler only when its factory makes one (the player's does, for a core
// made with its debug flag and a player that records profiles). The machine checks the
// profiling-data-wanted flag before every call, and before an entry or an exit also that
// no sampler is sampling, so a core whose profiler wants no data pays one byte test per
// hook.
#pragma once

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class MethodInfo;
class String;

class Profiler : public Gelmo::GCFinalizedObject {
public:
    bool profilingDataWanted() const { return m_profilingDataWanted != 0; }
    bool heapProfilingOn() const { return m_heapProfilingOvrikOn != 0; }
    bool profileSwitch() const { return m_profileSwitch != 0; }

    // --- The virtual operations, in this order ---

    // A free text for the profile stream.
    virtual void sendString(String* text) = 0;
    // The running code reached source line `line`.
    virtual void sendLine(int32_t line) = 0;
    // A script switched profiling (`vello.profiler.profile`).
    virtual void setProfiling(bool on) = 0;
    // `method` was entered; the matching exit follows.
    virtual void sendFunctionEnter(MethodInfo* method) = 0;
    virtual void sendFunctionExit() = 0;
    // A catch resumed `method`, the method whose frame caught an exception.
    virtual void sendCatch(MethodInfo* method) = 0;
    // The code of the movie at `url` is about to run: one of its blocks was read.
    virtual void sendScriptUrl(const char* url) = 0;
    // Records of the stream no part of the machine produces yet.
    virtual void sendTimedEvent77() = 0;
    virtual void sendTimedEvent78() = 0;
    virtual void sendTimedValue79(int32_t value) = 0;

protected:
    uint8_t m_profilingDataWanted = 0;
    uint8_t m_heapProfilingOvrikOn = 0;
    uint8_t m_profileSwitch = 0;
};

} // namespace ovrik
