// Feeds arbitrary bytes to the IDNA entry point as little-endian UTF-16 units. Every
// outcome must be ASCII within the room on success, or a code with the room left
// cleared: no crash, no write outside the room.
#include "api/system/globalization/backend/Idna.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char16_t> units(size / 2);
    for (size_t index = 0; index < units.size(); ++index)
        units[index] = char16_t(data[2 * index] | data[2 * index + 1] << 8);
    std::vector<char> output(1024);
    int32_t room = int32_t(output.size());
    int32_t error = 0;
    const int32_t result = globalization::idnaHostToAscii(units.data(), int32_t(units.size()), output.data(),
                                                          &room, &error);
    if (result == 0) {
        if (room < 0 || room > int32_t(output.size()))
            __builtin_trap();
        for (int32_t index = 0; index < room; ++index) {
            if (uint8_t(output[index]) >= 0x80)
                __builtin_trap();
        }
    } else if (result == 4) {
        for (char byte : output) {
            if (byte)
                __builtin_trap(); // a failure leaves the room cleared
        }
    } else if (result != 1 || !units.empty()) {
        __builtin_trap(); // 1 only for no units, with this room
    }
    return 0;
}
