// A playing stream whose connection allows seeking within the buffer, with messages of
// both video kinds and a readable picture of its queues and history.
#pragma once

#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/SeekFrames.h"

#include "media/stream/netstream/tests/StreamFixture.h"
#include "media/stream/netstream/tests/StreamMessages.h"
#include "media/stream/netstream/tests/VirtualClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello::test {

// A Sorenson key frame (k) or inter frame (i).
inline media::QKMessage* sparkFrame(uint32_t time, bool key)
{
    return videoFrame(time, key ? 1 : 2);
}

// An AVC coded unit with a composition offset, a key frame or an inter frame.
inline media::QKMessage* avcFrame(uint32_t time, bool key, int32_t composition = 0)
{
    const uint32_t raw = uint32_t(composition) & 0xFF'FFFF;
    return streamMessage(9, time,
                         {uint8_t(key ? 0x17 : 0x27), 0x01, uint8_t(raw >> 16), uint8_t(raw >> 8), uint8_t(raw), 0xAB});
}

inline media::QKMessage* avcHeader(uint32_t time)
{
    return streamMessage(9, time, {0x17, 0x00, 0, 0, 0, 0x01, 0x42});
}

inline media::QKMessage* mp3Audio(uint32_t time)
{
    return streamMessage(8, time, {0x2F, 0xFF, 0xFB});
}

inline media::QKMessage* aacHeader(uint32_t time)
{
    return streamMessage(8, time, {0xAF, 0x00, 0x12, 0x10});
}

inline media::QKMessage* aacFrame(uint32_t time)
{
    return streamMessage(8, time, {0xAF, 0x01, 0x21});
}

inline media::QKMessage* marker(uint32_t time)
{
    return streamMessage(23, time, {0x01});
}

// One message in a line: its time, "k"/"i"/"h"/"e" for video frames, headers and
// ends of sequence, "c<code>" for command frames, "a" audio, "d" data, "m" a marker;
// an override as "<time>(was <own>)".
inline std::string describe(const media::QKMessage& message)
{
    using namespace seekframes;
    std::string kind;
    const int32_t code = videoCommandCode(message);
    if (code != -1)
        kind = "c" + std::to_string(code);
    else if (message.mediaKind() == kVideo)
        kind = isAvcHeader(message) ? "h" : isAvcEnd(message) ? "e" : isKeyFrame(message) ? "k" : "i";
    else if (message.mediaKind() == kAudio)
        kind = "a";
    else if (message.mediaKind() == kMarkers)
        kind = "m";
    else
        kind = "d";
    std::string text = kind + std::to_string(message.timestamp());
    if (message.option1() != -1)
        text += "(was " + std::to_string(message.option1()) + ")";
    return text;
}

// The cases of the tables reach the fixture from their lambdas.
class SeekFixture : public StreamFixture {
public:
    SeekFixture()
        : connection(makeConnection())
        , stream(std::make_unique<RecordingStream>(player.get(), connection, 0))
        , buffer(stream->m_playback)
    {
        connection->setFlags(connection->flags() | NetConnection::kFlagInBufferSeek);
        stream->m_streamId = 1;
        stream->m_mode = NetStream::kPlaying;
        stream->m_bufferTime = 1'000;
        stream->applyBufferTime(1'000, true);
        buffer.m_pauseSent = 0;
        buffer.m_waitKeyFrame = 0;
        stream->setInBufferSeek(true);
    }
    ~SeekFixture() override
    {
        stream.reset();
        delete connection;
    }

    // Played messages: each copied into the history and let go.
    void played(std::initializer_list<media::QKMessage*> messages)
    {
        for (media::QKMessage* message : messages) {
            buffer.keepHistory(message, false);
            media::releaseQKMessage(message);
        }
    }
    void queued(std::initializer_list<media::QKMessage*> messages)
    {
        for (media::QKMessage* message : messages)
            buffer.enqueue(message);
    }

    std::vector<std::string> queue(int index)
    {
        std::vector<std::string> out;
        for (const media::QKMessage* message = buffer.head(index); message; message = message->link1())
            out.push_back(describe(*message));
        return out;
    }
    std::vector<std::string> history(int index)
    {
        std::vector<std::string> out;
        for (const media::QKMessage* message = buffer.m_historyHeads[index]; message; message = message->link1())
            out.push_back(describe(*message));
        return out;
    }
    // The history's links agree both ways and end at its tail.
    void expectHistoryLinked()
    {
        for (int index = 0; index < PlaybackBuffer::kQueues; ++index) {
            const media::QKMessage* previous = nullptr;
            for (const media::QKMessage* message = buffer.m_historyHeads[index]; message;
                 message = message->link1()) {
                EXPECT_EQ(message->link2(), previous) << "history " << index;
                previous = message;
            }
            EXPECT_EQ(buffer.m_historyTails[index], previous) << "history " << index;
        }
    }

    VirtualClock clock;
    ScriptNetConnection* connection;
    std::unique_ptr<RecordingStream> stream;
    PlaybackBuffer& buffer;
};

using Lines = std::vector<std::string>;

} // namespace vello::test
