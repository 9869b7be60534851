// The player's profiler: the virtual machine's profiler interface over the player's
// profile recorder. Each operation stamps its event with the runtime's monotonic
// millisecond clock and hands it on; entries, exits, catches and URLs are dropped while
// the core builds a toplevel (the player library's own code runs then), and all but the
// switch, URLs and free texts while the player wants no data or the core's sampler
// samples.
#pragma once

#include "vm/core/Profiler.h"

namespace vello {
class ProfileRecorder;
} // namespace vello

namespace ovrik {

class PlayerAvmCore;

class PlayerProfiler final : public Profiler {
public:
    // The flags come from `recorder` once, here; the gates read it again at every call.
    PlayerProfiler(PlayerAvmCore* core, vello::ProfileRecorder* recorder);

    void sendString(String* text) override;
    void sendLine(int32_t line) override;
    void setProfiling(bool on) override;
    void sendFunctionEnter(MethodInfo* method) override;
    void sendFunctionExit() override;
    void sendCatch(MethodInfo* method) override;
    void sendScriptUrl(const char* url) override;
    void sendTimedEvent77() override;
    void sendTimedEvent78() override;
    void sendTimedValue79(int32_t value) override;

private:
    // Gate B: no toplevel is being built.
    bool outsideToplevelBuild() const;
    // Gates W and S: the player wants data and the core's sampler, if any, is not
    // sampling.
    bool wantsTimedData() const;
    // Steps 2 to 5 of an entry or a catch.
    void sendMethodRecord(MethodInfo* method, bool entry);

    PlayerAvmCore* m_core;
    vello::ProfileRecorder* m_recorder;
};

} // namespace ovrik
