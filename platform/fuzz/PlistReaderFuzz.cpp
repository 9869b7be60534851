// Feeds arbitrary bytes to the property-list reader and walks what it read, with the
// loose readings settings use. Every outcome must be a value or an error: no crash, no
// read outside the input, no unbounded recursion, no leak.
#include "platform/PlistReader.h"

#include <cstddef>
#include <cstdint>

namespace {

size_t walk(const platform::PlistValue& value, unsigned depth)
{
    size_t count = 1 + size_t(value.boolValue()) + size_t(value.intValue() & 1);
    if (depth > platform::PlistReader::kMaxDepth + 1)
        __builtin_trap(); // the reader must have refused this nesting
    if (const auto* items = value.asArray()) {
        for (const auto& item : *items)
            count += walk(item, depth + 1);
    }
    if (const auto* entries = value.asDictionary()) {
        for (const auto& [key, entry] : *entries)
            count += key.size() + walk(entry, depth + 1);
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const platform::PlistReadResult result = platform::PlistReader::read(std::span<const uint8_t>(data, size));
    if (!result.error.empty() && !result.value.isNone())
        __builtin_trap(); // an error gives no value
    volatile size_t sink = walk(result.value, 1);
    (void)sink;
    return 0;
}
