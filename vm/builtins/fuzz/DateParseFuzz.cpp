// Feeds arbitrary text to the date parser, and writes every finite result in the seven
// text forms. The first byte chooses the mode: bit 0 16-bit units (the rest read in
// pairs), bit 1 the zone (Los Angeles, else UTC), so daylight saving and a negative offset
// are crossed too. Every text must fit its buffer and end with its NUL, and the UTC form
// of a clipped result whose year the parser reads back as written (100 or later) must
// parse back to the same whole second; the sanitizers watch every read and every
// computation.
#include "vm/builtins/fuzz/FuzzText.h"
#include "vm/builtins/fuzz/FuzzWorld.h"
#include "vm/builtins/Date.h"
#include "vm/builtins/DateClass.h"

#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/UnitText.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

using namespace ovrik;

// Texts longer than this add time, not paths.
constexpr size_t kMaxUnits = 256;

struct FuzzWorld : fuzz::CoreWorld<AvmCore> {
    // The present moment is fixed, so a run repeats whatever the day it runs.
    FuzzWorld() { platform::setProcessClock(&clock); }
    // The clock goes before the core: the process clock is the real one again.
    ~FuzzWorld() { platform::setProcessClock(nullptr); }
    platform::VirtualClock clock{1'768'478'400'000'000}; // 2026-01-15T12:00:00Z
};

void require(bool holds)
{
    if (!holds)
        std::abort();
}

void useZone(const char* zone)
{
    setenv("TZ", zone, 1);
    platform::refreshTimeZone();
}

void writeForms(double t)
{
    const Date date(t);
    for (int32_t index = 0; index < 7; ++index) {
        char16_t buffer[Date::kTextCapacity];
        int32_t length = -1;
        require(date.toString(buffer, index, length));
        require(length >= 0 && size_t(length) < Date::kTextCapacity && buffer[length] == 0);
    }
    if (std::isnan(date.getTime()) || date.getTimeField(0) < 100)
        return;
    char16_t buffer[Date::kTextCapacity];
    int32_t length = 0;
    date.toString(buffer, 6, length);
    const double again = DateClass::parseDateText(UnitText(buffer, length));
    require(again == std::floor(date.getTime() / 1000) * 1000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzWorld world;
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const bool wide = (mode & 1) != 0;
    const size_t count = std::min(size - 1, kMaxUnits * (wide ? 2 : 1));
    useZone((mode & 2) ? "America/Los_Angeles" : "UTC");

    String* text = fuzzInputText(*world.core, data + 1, count, wide);
    const double t = DateClass::parseDateString(text);
    if (std::isfinite(t))
        writeForms(t);
    world.gc->collect();
    return 0;
}
