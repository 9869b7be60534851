#include "net/rtmfp/util/VLU.h"

#include "net/rtmfp/util/Data.h"

namespace RTMFPUtil {

size_t readVLU(const uint8_t* bytes, uint64_t* value, const uint8_t* end)
{
    if (!bytes)
        return 0;
    uint64_t accumulated = 0;
    bool saturated = false;
    const uint8_t* cursor = bytes;
    while (!end || cursor < end) {
        const uint8_t byte = *cursor++;
        // Seven more bits would push out some of the top seven.
        if (accumulated >> 57)
            saturated = true;
        accumulated = (accumulated << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) {
            if (value)
                *value = saturated ? UINT64_MAX : accumulated;
            return size_t(cursor - bytes);
        }
    }
    return 0;
}

size_t readVLU32(const uint8_t* bytes, uint32_t* value, const uint8_t* end)
{
    uint64_t wide = 0;
    const size_t consumed = readVLU(bytes, &wide, end);
    if (consumed && value)
        *value = wide > UINT32_MAX ? UINT32_MAX : uint32_t(wide);
    return consumed;
}

size_t readLength(const uint8_t* bytes, uint32_t* length, const uint8_t* end)
{
    if (!bytes || !end || end < bytes)
        return 0;
    uint32_t announced = 0;
    const size_t consumed = readVLU32(bytes, &announced, end);
    if (!consumed || announced > size_t(end - bytes) - consumed)
        return 0;
    if (length)
        *length = announced;
    return consumed;
}

size_t writeVLU(uint64_t value, uint8_t* out)
{
    // Built from the last byte backwards, then moved to the front.
    uint8_t encoded[kMaxVLUSize];
    size_t count = 1;
    encoded[kMaxVLUSize - 1] = uint8_t(value & 0x7F);
    for (uint64_t rest = value >> 7; rest && count < kMaxVLUSize; rest >>= 7, ++count)
        encoded[kMaxVLUSize - 1 - count] = uint8_t(0x80 | (rest & 0x7F));
    if (out) {
        for (size_t i = 0; i < count; ++i)
            out[i] = encoded[kMaxVLUSize - count + i];
    }
    return count;
}

bool appendVLU(uint64_t value, Data* data)
{
    if (!data)
        return false;
    uint8_t encoded[kMaxVLUSize];
    const size_t count = writeVLU(value, encoded);
    return data->append(encoded, uint32_t(count));
}

bool appendOption(uint64_t type, const void* value, uint32_t valueLength, Data* data)
{
    if (!data)
        return false;
    const uint32_t originalLength = data->length();
    uint8_t typeBytes[kMaxVLUSize];
    const size_t typeSize = writeVLU(type, typeBytes);
    if (appendVLU(uint64_t(valueLength) + typeSize, data) && data->append(typeBytes, uint32_t(typeSize))
        && (valueLength == 0 || data->append(value, valueLength)))
        return true;
    data->setLength(originalLength);
    return false;
}

} // namespace RTMFPUtil
