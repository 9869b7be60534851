// Byte helpers of the chunk-stream tests: a buffered input the reader drains, a
// recorder of its events, and chunks built by hand.
#pragma once

#include "net/rtmp/RtmpChunkReader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vello::rtmptest {

using Bytes = std::vector<uint8_t>;

// Input the reader drains; `limit` holds back the bytes from there on.
struct Input {
    Bytes bytes;
    size_t position = 0;
    size_t limit = SIZE_MAX;

    static int32_t receive(void* argument, uint8_t* destination, int32_t length, bool* more)
    {
        auto& input = *static_cast<Input*>(argument);
        const size_t end = std::min(input.bytes.size(), input.limit);
        const size_t count = std::min(size_t(length), end - input.position);
        std::copy_n(input.bytes.begin() + ptrdiff_t(input.position), count, destination);
        input.position += count;
        *more = input.position < end;
        return int32_t(count);
    }
};

struct Event {
    int32_t event;
    uint64_t value; // the number, or the message's first four payload bytes
    uint64_t extra;
    uint8_t type; // a message's type
    Bytes payload; // a message's payload
};

struct EventLog {
    std::vector<Event> events;

    static void sink(void* argument, int32_t event, uintptr_t value, uintptr_t extra)
    {
        auto& log = *static_cast<EventLog*>(argument);
        Event entry{event, value, extra, 0, {}};
        if (event == 1 || event == 2 || event == 5 || event == 9) {
            auto* message = reinterpret_cast<QKMessage*>(value);
            entry.type = message->type();
            entry.payload.assign(message->payload(), message->payload() + message->dataSize());
            entry.value = entry.payload.size() >= 4
                ? uint64_t(entry.payload[0]) << 24 | uint64_t(entry.payload[1]) << 16 | uint64_t(entry.payload[2]) << 8
                    | entry.payload[3]
                : 0;
            if (event == 1)
                media::releaseQKMessage(message);
        } else if (event == 7 || event == 8) {
            entry.value = 0;
        }
        log.events.push_back(std::move(entry));
    }

    std::vector<int32_t> kinds() const
    {
        std::vector<int32_t> kinds;
        for (const Event& event : events)
            kinds.push_back(event.event);
        return kinds;
    }
};

inline void append(Bytes& to, const Bytes& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

inline void append24(Bytes& to, uint32_t value)
{
    to.push_back(uint8_t(value >> 16));
    to.push_back(uint8_t(value >> 8));
    to.push_back(uint8_t(value));
}

inline void append32(Bytes& to, uint32_t value)
{
    to.push_back(uint8_t(value >> 24));
    append24(to, value & 0xFF'FFFF);
}

// The server's side of the handshake: version 3, S1 and S2 (arbitrary bytes).
inline Bytes serverHandshake()
{
    Bytes bytes{3};
    for (int i = 0; i < 2 * 1536; ++i)
        bytes.push_back(uint8_t(i * 7 + 1));
    return bytes;
}

// A format-0 message header after `basic` (the basic header bytes).
inline Bytes format0(const Bytes& basic, uint32_t timestamp, uint32_t length, uint8_t type, uint32_t streamId)
{
    Bytes bytes = basic;
    append24(bytes, timestamp);
    append24(bytes, length);
    bytes.push_back(type);
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(streamId >> (8 * i)));
    return bytes;
}

inline Bytes pattern(size_t length, uint8_t seed)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(seed + i * 13);
    return bytes;
}

// A whole control message on chunk stream 2 with a 32-bit value.
inline Bytes controlChunk(uint8_t type, uint32_t value)
{
    Bytes bytes = format0({0x02}, 0, 4, type, 0);
    append32(bytes, value);
    return bytes;
}

} // namespace vello::rtmptest
