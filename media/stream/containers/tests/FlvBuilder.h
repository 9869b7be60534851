// Hand-built FLV bytes for the tests, fuzz seeds and benchmarks, and an owner that
// records what a byte stream hands its stream.
#pragma once

#include "media/stream/containers/ByteStream.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace media::testing {

using Bytes = std::vector<uint8_t>;

// The 9-byte header and PreviousTagSize0; the bytes between the header and the first tag
// follow from DataOffset (4 for the ordinary 9).
inline Bytes flvHeader(uint8_t flags = 0x05, uint32_t dataOffset = 9)
{
    Bytes out = {'F', 'L', 'V', 1, flags, uint8_t(dataOffset >> 24), uint8_t(dataOffset >> 16),
                 uint8_t(dataOffset >> 8), uint8_t(dataOffset)};
    const uint32_t skip = dataOffset >= 5 ? dataOffset - 5 : 0;
    out.insert(out.end(), skip, 0);
    return out;
}

// One tag with its PreviousTagSize.
inline void appendTag(Bytes& out, uint8_t type, uint32_t time, const Bytes& payload, uint32_t streamId = 0)
{
    const uint32_t size = uint32_t(payload.size());
    const uint8_t header[11] = {type, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size),
                                uint8_t(time >> 16), uint8_t(time >> 8), uint8_t(time), uint8_t(time >> 24),
                                uint8_t(streamId >> 16), uint8_t(streamId >> 8), uint8_t(streamId)};
    out.insert(out.end(), header, header + 11);
    out.insert(out.end(), payload.begin(), payload.end());
    const uint32_t previous = size + 11;
    out.insert(out.end(), {uint8_t(previous >> 24), uint8_t(previous >> 16), uint8_t(previous >> 8), uint8_t(previous)});
}

struct Message {
    uint8_t type = 0;
    uint32_t time = 0;
    uint32_t streamId = 0;
    uint8_t flags = 0;
    Bytes payload;
    bool operator==(const Message&) const = default;
};

struct SeekPoint {
    double seconds = 0;
    double position = 0;
    bool operator==(const SeekPoint&) const = default;
};

class RecordingOwner : public ByteStreamOwner {
public:
    void enqueueNetworkMessage(QKMessage* message) override
    {
        const uint8_t* p = message->payload();
        messages.push_back({message->type(), message->timestamp(), message->streamId(), message->flags(),
                            Bytes(p, p + message->dataBytes())});
        releaseQKMessage(message);
    }
    void markDataEnded() override { ++dataEnded; }
    bool isAppendedBytesMode() const override { return appendedBytesMode; }
    uint32_t streamId() const override { return 7; }
    void onSeekPoint(double seconds, double position) override
    {
        seekPoints.push_back({seconds, position});
        if (onSeek)
            onSeek();
    }
    AvcHeaderStore& avcHeaderStore() override { return store; }

    bool appendedBytesMode = true;
    std::vector<Message> messages;
    std::vector<SeekPoint> seekPoints;
    int dataEnded = 0;
    AvcHeaderStore store;
    // Runs inside a seek point, as a script called from there would.
    std::function<void()> onSeek;
};

// The bytes in slices of `slice` bytes (the rest last).
inline void appendInSlices(ByteStream& stream, const Bytes& bytes, size_t slice)
{
    for (size_t at = 0; at < bytes.size(); at += slice) {
        const size_t n = std::min(slice, bytes.size() - at);
        stream.append(bytes.data() + at, uint32_t(n));
    }
}

} // namespace media::testing

namespace media::testing {

// A file built tag by tag, each tag's offset remembered.
struct FlvFile {
    explicit FlvFile(uint8_t flags = 0x05, uint32_t dataOffset = 9)
        : bytes(flvHeader(flags, dataOffset))
    {
    }
    // Tags only, as the bytes after a "resetSeek" are.
    static FlvFile tagsOnly()
    {
        FlvFile file;
        file.bytes.clear();
        return file;
    }
    FlvFile& tag(uint8_t type, uint32_t time, const Bytes& payload, uint32_t streamId = 0)
    {
        positions.push_back(bytes.size());
        appendTag(bytes, type, time, payload, streamId);
        return *this;
    }
    Bytes bytes;
    std::vector<size_t> positions;
};

} // namespace media::testing
