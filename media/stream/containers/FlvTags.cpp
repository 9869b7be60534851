#include "media/stream/containers/FlvTags.h"

namespace media {

namespace {

constexpr int kVideoKind = 1;

uint8_t frameType(const QKMessage* message)
{
    return message->payload()[0] & 0xF0;
}

} // namespace

uint32_t readBigEndian(const uint8_t* bytes, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

void writeBigEndian(uint8_t* bytes, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i) {
        const int shift = 8 * (count - 1 - i);
        bytes[i] = shift < 32 ? uint8_t(value >> shift) : 0;
    }
}

bool isKeyFrame(const QKMessage* message)
{
    return message && message->mediaKind() == kVideoKind && message->dataSize() != 0 && frameType(message) == 0x10;
}

bool isAvcMessage(const QKMessage* message)
{
    return message && message->dataSize() != 0 && (message->payload()[0] & 0x0F) == flv::kAvcCodec;
}

bool isAvcPacketType(const QKMessage* message, int packetType)
{
    if (!message || message->dataSize() <= 1 || (message->payload()[0] & 0x0F) != flv::kAvcCodec)
        return false;
    const uint8_t type = message->payload()[1];
    if (packetType == flv::kAvcHeaderOrEnd)
        return type == flv::kAvcSequenceHeader || type == flv::kAvcEndOfSequence;
    return type == packetType;
}

bool isVideoCommandFrame(const QKMessage* message)
{
    return message && message->type() == flv::kVideoTag && message->dataSize() > 1 && frameType(message) == 0x50;
}

bool isSeekStartCommand(const QKMessage* message)
{
    return message && (message->payload()[1] == 0 || message->payload()[1] == 2);
}

bool isSeekEndCommand(const QKMessage* message)
{
    return message && (message->payload()[1] == 1 || message->payload()[1] == 3);
}

bool isCommand4(const QKMessage* message)
{
    return message && message->payload()[1] == 4;
}

bool isOneMillisecondCommandFrame(const QKMessage* message)
{
    return message && message->mediaKind() == kVideoKind && message->dataSize() != 0 && frameType(message) == 0x50
        && message->timestamp() == 1;
}

} // namespace media
