// The millisecond timer on a clock moved by hand, for the length of a scope. It starts
// at `startMs`, since a statistics time of 0 marks an empty sample.
#pragma once

#include "memory/RuntimeClocks.h"

#include <atomic>
#include <cstdint>

namespace vello::test {

class VirtualClock {
public:
    explicit VirtualClock(uint32_t startMs = 10'000)
    {
        micros() = 0;
        Gelmo::setTimerSource([] { return micros().load(); });
        set(startMs);
    }
    ~VirtualClock() { Gelmo::setTimerSource(nullptr); }
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    void set(uint32_t ms) { micros() = uint64_t(ms) * 1'000; }
    void advance(uint32_t ms) { micros() += uint64_t(ms) * 1'000; }
    static uint32_t now() { return Gelmo::timerMilliseconds(); }

private:
    static std::atomic<uint64_t>& micros()
    {
        static std::atomic<uint64_t> value{0};
        return value;
    }
};

} // namespace vello::test
