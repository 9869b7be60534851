// The player's profile recorder as the virtual machine's side of the player knows it:
// the records the core's profiler hands on, stamped with its own clock. The player's
// recorder (player/host/Profiler.h) is one; a player without one answers null from
// `Script3Host::profileRecorder`.
#pragma once

#include <cstdint>

namespace vello {

class ScriptAtom;

class ProfileRecorder {
public:
    // Whether the globals asked for a profile: nothing is recorded otherwise.
    virtual bool profilingDataWanted() const = 0;
    // The heap-profiling switch of the globals.
    virtual bool heapProfilingOn() const = 0;
    // Whether section profiling is on now.
    virtual bool profileSwitch() const = 0;

    virtual void recordString(const char* text) = 0;
    virtual void recordLine(uint64_t time, uint32_t line) = 0;
    virtual void setProfileSwitch(bool on, uint64_t time) = 0;
    // An entry or a catch: the declaring class's qualified name and the method's name.
    virtual void recordFunctionEnter(uint64_t time, const ScriptAtom& name, const ScriptAtom& file) = 0;
    virtual void recordFunctionExit(uint64_t time) = 0;
    virtual void recordCatch(uint64_t time, const ScriptAtom& name, const ScriptAtom& file) = 0;
    virtual void recordUrl(const char* url) = 0;
    virtual void recordEvent77(uint64_t time) = 0;
    virtual void recordEvent78(uint64_t time) = 0;
    virtual void recordValue79(uint64_t time, uint32_t value) = 0;

protected:
    ~ProfileRecorder() = default;
};

} // namespace vello
