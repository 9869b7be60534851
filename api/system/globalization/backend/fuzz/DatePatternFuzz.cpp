// Feeds arbitrary bytes to the date engine as a little-endian UTF-16 custom pattern, then
// reads the stored pattern back and formats one time with it. Every outcome must be a
// pattern within its 255 units or a status: no crash, no write outside a buffer.
#include "api/system/globalization/backend/DateFormatEngine.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace globalization;
    static const bool heap = Gelmo::GCHeap::create({});
    (void)heap;
    std::vector<char16_t> units(size / 2 + 1);
    for (size_t index = 0; index + 1 < units.size(); ++index)
        units[index] = char16_t(data[2 * index] | data[2 * index + 1] << 8);
    BackendStatus status = 0;
    // An engine per input, closed before the next: what it holds lives in the back-end's
    // heap, which the leak checker does not scan, so none may outlive its input.
    DateFormatEngine* const engine = dateFormatOpen(kDateStyleLong, kDateStyleLong, nullptr, &status);
    if (!engine)
        __builtin_trap();
    dateFormatSetPattern(engine, units.data(), int32_t(units.size() - 1), &status);
    char16_t pattern[kDatePatternCapacity];
    const int32_t length = dateFormatGetPattern(engine, pattern, kDatePatternCapacity, &status);
    if (length < 0 || length > kDatePatternCapacity)
        __builtin_trap();
    std::vector<char16_t> text(512);
    const CalendarTime time{2001, 2, 3, 4, 5, 6, int32_t(size & 1)};
    const int32_t formatted = dateFormatFormat(engine, &time, text.data(), int32_t(text.size()), &status);
    if (formatted < 0 || formatted > int32_t(text.size()))
        __builtin_trap();
    dateFormatClose(engine);
    return 0;
}
