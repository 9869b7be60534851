// Feeds arbitrary bytes to the input-script reader. Every outcome must be a script or an
// error naming a line: no crash, no read outside the input, and a script that keeps
// the reader's promises (times or frame numbers in order, never both in one script,
// fingers lifted only when down, a capture tone within its bounds, sensor readings
// finite and within theirs).
#include "platform/InputScript.h"

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto result = platform::parseInputScript(std::string_view(reinterpret_cast<const char*>(data), size));
    if (result.error) {
        if (result.error->rfind("line ", 0) != 0 || !result.script.events.empty())
            __builtin_trap();
        return 0;
    }
    uint64_t last = 0;
    uint64_t lastFrame = 0;
    const bool byFrames = !result.script.events.empty() && result.script.events.front().afterFrame.has_value();
    std::set<int> down;
    for (const auto& event : result.script.events) {
        if (event.timeNanoseconds < last || event.afterFrame.has_value() != byFrames)
            __builtin_trap();
        if (byFrames && (*event.afterFrame < lastFrame || event.timeNanoseconds != 0))
            __builtin_trap();
        if (byFrames && result.script.endNanoseconds)
            __builtin_trap();
        last = event.timeNanoseconds;
        lastFrame = event.afterFrame.value_or(0);
        if (event.kind == platform::ScriptEvent::Kind::Sensor) {
            const auto& r = event.sensor;
            const double values[] = {r.acceleration.x, r.acceleration.y, r.acceleration.z, r.location.latitude,
                                     r.location.longitude, r.location.altitude, r.location.horizontalAccuracy,
                                     r.location.verticalAccuracy, r.location.speed, r.heading};
            for (const double value : values) {
                if (!std::isfinite(value) || std::fabs(value) > platform::InputScript::kMaxReading)
                    __builtin_trap();
            }
            if (r.errorCode < 0)
                __builtin_trap();
        }
        for (const auto& touch : event.touches) {
            if (event.phase == platform::TouchPhase::Began)
                down.insert(touch.finger);
            else if (!down.count(touch.finger))
                __builtin_trap();
            else if (event.phase != platform::TouchPhase::Moved)
                down.erase(touch.finger);
        }
    }
    // A capture tone the scripted source can play: a positive pitch within the bound.
    if (const auto& capture = result.script.capture) {
        if (!(capture->toneHz > 0 && capture->toneHz <= platform::InputScript::kMaxToneHz) || capture->toneAmplitude < 0)
            __builtin_trap();
    }
    return 0;
}
