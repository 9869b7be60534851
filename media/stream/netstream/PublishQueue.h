// The outbound queue of a publishing stream with a buffer time: audio and video wait
// here until the connection's chunk writer pulls them through the queue's two writer
// sources (0 audio, 1 video). When the link falls behind, frames are dropped so that
// the queue stays near the buffer time, and the buffer's full and empty events reach
// the stream's script at most once a second. Messages are linked through their first
// link; no copy is made.
#pragma once

#include "media/audio/AudioMessage.h"
#include "memory/CriticalSection.h"
#include "net/rtmp/RtmpChunkStream.h"

#include <cstdint>
#include <memory>

namespace vello {

class ConnectionStream;
class NetConnection;
class NetStream;

class PublishQueue {
public:
    static constexpr uint32_t kNoEvent = 0xFFFF'FFFF;
    static constexpr uint32_t kMinimumBufferTime = 500;
    static constexpr uint32_t kReportInterval = 1'000;

    explicit PublishQueue(NetConnection* connection);
    ~PublishQueue();
    PublishQueue(const PublishQueue&) = delete;
    PublishQueue& operator=(const PublishQueue&) = delete;

    // Fresh writer sources for a new play; the ones the writer did not take go.
    void recreateSources();
    // Both events forgotten, every message gone, and dropping until a key frame.
    void reset();
    // 0 stays 0; any other time is at least 500 ms.
    void setBufferTime(uint32_t time);
    bool hasBufferTime();
    uint32_t bufferTime();
    // The id the queue serves and the connection's first stream of that id.
    void setStreamId(int32_t id);
    ConnectionStream* stream() const { return m_stream; }

    // Takes the message: queued, or deleted by the dropping rules.
    void enqueue(media::QKMessage* message);
    // The head of list 0 (audio) or 1 (video); the caller owns it.
    media::QKMessage* dequeue(int index);

    // Largest tail time minus smallest head time over the lists that hold messages; 1
    // for a difference of 0, 0 when both are empty. `span` takes no lock.
    uint32_t span() const;
    uint32_t lockedSpan();
    double listSpan(int index);
    double listBytes(int index);

    // The source the writer pulls list 0 or 1 through (null for another index); the
    // queue owns it until `takeWriterSource` hands it to the writer.
    RtmpChunkStream* writerSource(int index) const;
    std::unique_ptr<RtmpChunkStream> takeWriterSource(int index);

    // At most once a second: the pending events, the earlier first, to the stream.
    void reportBufferEvents(NetStream& stream);

    void setConnection(NetConnection* connection) { m_connection = connection; }
    bool dropping() const { return m_dropping != 0; }
    uint32_t pendingEmptyTime() const { return m_pendingEmpty; }
    uint32_t pendingFullTime() const { return m_pendingFull; }

private:
    static media::QKMessage* pull(void* queue, void* index, int32_t* streamId, int32_t* timestamp);
    void dropList(int index);
    void append(media::QKMessage* message);
    void wakeTransport();
    uint32_t now() const;

    uint8_t m_dropping = 1;
    uint32_t m_pendingEmpty = kNoEvent;
    uint32_t m_pendingFull = kNoEvent;
    uint32_t m_bufferTime = 0;
    uint32_t m_lastReport = 0;
    NetConnection* m_connection;
    Gelmo::CriticalSection m_lock;
    media::QKMessage* m_heads[2] = {};
    media::QKMessage* m_tails[2] = {};
    RtmpChunkStream* m_sources[2] = {};
    std::unique_ptr<RtmpChunkStream> m_ownedSources[2];
    int32_t m_streamId = 0;
    ConnectionStream* m_stream = nullptr;
};

// The clock that stamps published messages. Set to a value, it runs from there with
// the net timer; set to -1, it detaches and from then on advances with the times its
// readers pass in, from where it stood. Never set, it answers the time it is given.
class PublishClock {
public:
    explicit PublishClock(const void* context = nullptr)
        : m_context(context)
    {
    }
    PublishClock(const PublishClock&) = delete;
    PublishClock& operator=(const PublishClock&) = delete;

    int32_t timeAt(uint32_t time);
    void set(int32_t value);

private:
    uint32_t now() const;

    Gelmo::CriticalSection m_lock;
    int32_t m_base = -1;
    uint32_t m_start = 0xFFFF'FFFF;
    int32_t m_detachedValue = -1;
    uint32_t m_detachedReference = 0xFFFF'FFFF;
    const void* m_context;
};

} // namespace vello
