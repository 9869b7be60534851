// Messages for the stream tests: a type, a time and payload bytes.
#pragma once

#include "media/audio/AudioMessage.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vello::test {

inline media::QKMessage* streamMessage(uint8_t type, uint32_t time, std::initializer_list<uint8_t> bytes = {})
{
    media::QKMessage* message = media::newQKMessage(uint32_t(bytes.size()));
    message->setType(type);
    message->setTimestamp(time);
    const std::vector<uint8_t> payload(bytes);
    if (!payload.empty())
        message->append(payload.data(), uint32_t(payload.size()));
    message->setDataSize(uint32_t(payload.size()));
    return message;
}

// A Sorenson inter frame (frame type 2), a disposable one (3), a key frame (1).
inline media::QKMessage* videoFrame(uint32_t time, uint8_t frameType = 2)
{
    return streamMessage(9, time, {uint8_t(frameType << 4 | 2), 0, 0, 0});
}

// An AVC coded unit (packet type 1) of a key frame.
inline media::QKMessage* avcUnit(uint32_t time)
{
    return streamMessage(9, time, {0x17, 0x01, 0, 0, 0});
}

} // namespace vello::test
