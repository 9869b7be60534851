// The message tests and the small message makers that the played history and the
// in-buffer seek share: key frames, AVC headers, the time and composition-time overrides
// a replayed run carries until it is played, and the command frames that bracket it.
#pragma once

#include "media/audio/AudioMessage.h"
#include "media/stream/netstream/PlaybackBuffer.h"

#include <cstdint>

namespace vello::seekframes {

constexpr int kAudio = 0;
constexpr int kVideo = 1;
constexpr int kData = 2;
constexpr int kMarkers = 3;

// Codes of the video command frames: the server's seek start and end, the start and end
// of a run replayed here, and the decoder's flush done.
constexpr uint8_t kServerSeekStart = 0;
constexpr uint8_t kServerSeekEnd = 1;
constexpr uint8_t kReplayStart = 2;
constexpr uint8_t kReplayEnd = 3;
constexpr uint8_t kFlushDone = 4;

inline uint32_t timeOf(const media::QKMessage& message)
{
    return message.timestamp();
}

inline bool isVideoMessage(const media::QKMessage& message)
{
    return message.mediaKind() == kVideo;
}

inline int frameTypeOf(const media::QKMessage& message)
{
    return message.dataBytes() > 0 ? message.payload()[0] >> 4 : -1;
}

inline uint8_t codecOf(const media::QKMessage* message)
{
    return message && message->dataBytes() > 0 ? uint8_t(message->payload()[0] & 0x0F) : 0;
}

// A video command frame of more than one byte; its code, else -1.
inline int32_t videoCommandCode(const media::QKMessage& message)
{
    if (!isVideoMessage(message) || message.dataBytes() < 2 || frameTypeOf(message) != 5)
        return -1;
    return message.payload()[1];
}

inline bool isServerSeekCommand(const media::QKMessage& message)
{
    const int32_t code = videoCommandCode(message);
    return code == kServerSeekStart || code == kServerSeekEnd;
}

// An AVC packet of the given type that is not a command frame.
inline bool isAvcPacket(const media::QKMessage& message, uint8_t packetType)
{
    return isVideoMessage(message) && isAvcVideo(message) && frameTypeOf(message) != 5 &&
           message.dataBytes() > 1 && message.payload()[1] == packetType;
}

inline bool isAvcHeader(const media::QKMessage& message)
{
    return isAvcPacket(message, 0);
}

inline bool isAvcEnd(const media::QKMessage& message)
{
    return isAvcPacket(message, 2);
}

// A frame that decodes alone: frame type 1, neither an AVC header nor an end of sequence.
inline bool isKeyFrame(const media::QKMessage& message)
{
    return isVideoMessage(message) && frameTypeOf(message) == 1 && !isAvcHeader(message) && !isAvcEnd(message);
}

inline bool isAvcMessage(const media::QKMessage* message)
{
    return message && isVideoMessage(*message) && isAvcVideo(*message);
}

inline bool isAacHeader(const media::QKMessage& message)
{
    return message.mediaKind() == kAudio && message.dataBytes() > 1 && (message.payload()[0] >> 4) == 10 &&
           message.payload()[1] == 0;
}

// The time a message's run moved it from, kept until the run is played; -1 for none.
inline int64_t overrideTime(const media::QKMessage& message)
{
    return message.option1() == -1 ? -1 : int64_t(uint32_t(message.option1()));
}

inline void setOverrideTime(media::QKMessage& message, int64_t time)
{
    message.setOption1(time == -1 ? -1 : int32_t(uint32_t(time)));
}

// The message's own time: the override while one is set.
inline uint32_t ownTime(const media::QKMessage& message)
{
    const int64_t time = overrideTime(message);
    return time == -1 ? timeOf(message) : uint32_t(time);
}

// The AVC composition time (payload bytes 2 to 4, signed, big-endian) kept while the run
// shifts it, as the raw 24 bits; -1 for none.
inline int32_t savedComposition(const media::QKMessage& message)
{
    return message.option2();
}

inline uint32_t compositionField(const media::QKMessage& message)
{
    const uint8_t* const bytes = message.payload();
    return uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 8 | bytes[4];
}

inline int32_t signed24(uint32_t raw)
{
    return (raw & 0x80'0000) ? int32_t(raw) - 0x100'0000 : int32_t(raw);
}

inline void writeCompositionField(media::QKMessage& message, uint32_t raw)
{
    uint8_t* const bytes = message.payload();
    bytes[2] = uint8_t(raw >> 16);
    bytes[3] = uint8_t(raw >> 8);
    bytes[4] = uint8_t(raw);
}

// Puts back a pending time and composition-time override: the run is being played.
inline void applyOverrides(media::QKMessage& message)
{
    if (message.option1() != -1) {
        message.setTimestamp(uint32_t(message.option1()));
        message.setOption1(-1);
    }
    if (message.option2() != -1) {
        if (message.dataBytes() >= 5)
            writeCompositionField(message, uint32_t(message.option2()) & 0xFF'FFFF);
        message.setOption2(-1);
    }
}

// Same time, size and payload bytes.
inline bool sameMessage(const media::QKMessage& a, const media::QKMessage& b)
{
    if (timeOf(a) != timeOf(b) || a.dataSize() != b.dataSize() || a.dataBytes() != b.dataBytes())
        return false;
    for (uint32_t i = 0; i < a.dataBytes(); ++i) {
        if (a.payload()[i] != b.payload()[i])
            return false;
    }
    return true;
}

// A 2-byte video command frame at `time` beside `neighbour`: its codec id and stream id.
inline media::QKMessage* newCommandFrame(uint8_t code, uint32_t time, const media::QKMessage* neighbour)
{
    media::QKMessage* const frame = media::newQKMessage(2);
    if (!frame || frame->payloadLength() != 2) {
        media::releaseQKMessage(frame);
        return nullptr;
    }
    const uint8_t bytes[2] = {uint8_t(0x50 | codecOf(neighbour)), code};
    frame->setType(9);
    frame->setTimestamp(time);
    frame->setStreamId(neighbour ? neighbour->streamId() : 0);
    frame->setDataSize(0);
    frame->append(bytes, 2);
    return frame;
}

// A clone with no links and no overrides; null when it cannot be had.
inline media::QKMessage* cloneMessage(const media::QKMessage& message)
{
    return message.clone().release();
}

} // namespace vello::seekframes
