// Feeds arbitrary bytes to the input-script reader. Every outcome must be a script or an
// error naming a line: no crash, no read outside the input, and a script that keeps
// the reader's promises (times in order, fingers lifted only when down).
#include "platform/InputScript.h"

#include <cstddef>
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
    std::set<int> down;
    for (const auto& event : result.script.events) {
        if (event.timeNanoseconds < last)
            __builtin_trap();
        last = event.timeNanoseconds;
        for (const auto& touch : event.touches) {
            if (event.phase == platform::TouchPhase::Began)
                down.insert(touch.finger);
            else if (!down.count(touch.finger))
                __builtin_trap();
            else if (event.phase != platform::TouchPhase::Moved)
                down.erase(touch.finger);
        }
    }
    return 0;
}
