// A host and a net stream for the connection tests: the host keeps the retirement
// list and records the status events; the stream records what reaches it.
#pragma once

#include "net/rtmp/ConnectionStream.h"
#include "net/rtmp/NetConnection.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/RtmpMessageQueue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vello::rtmptest {

class TestHost : public ConnectionHost {
public:
    ~TestHost() override { NetConnectionIO::reapRetiredTransports(m_retired, true); }

    TransportRetirementList& retiredTransports() override { return m_retired; }
    bool isShuttingDown() const override { return false; }
    void ensureNetworkDetector() override { ++m_detectorRequests; }
    bool isInterfaceUsable(const platform::SocketStorage&) override { return m_interfaceUsable; }
    void onStatus(NetConnection&, const char* code, const char* level) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_statuses.push_back(std::string(code) + " " + level);
    }
    std::vector<std::string> statuses()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_statuses;
    }

    TransportRetirementList m_retired;
    std::atomic<int> m_detectorRequests{0};
    bool m_interfaceUsable = true;

private:
    std::mutex m_lock;
    std::vector<std::string> m_statuses;
};

class TestStream : public ConnectionStream {
public:
    explicit TestStream(NetConnection& connection)
    {
        for (auto& queue : m_queues)
            queue = std::make_unique<RtmpMessageQueue>(&connection, this);
    }
    ~TestStream() override
    {
        for (media::QKMessage* message : m_delivered)
            media::releaseQKMessage(message);
    }

    uint32_t streamId() const override { return m_id; }
    void addSentBytes(uint8_t, uint32_t count) override { m_sent += count; }
    void addReceivedBytes(uint8_t, uint32_t count) override { m_received += count; }
    bool sendsUnbound() const override { return false; }
    bool sendsToPeersOnly() const override { return false; }
    bool discardsOutgoing() const override { return m_discard; }
    bool inPeerToPeerMode() const override { return false; }
    RtmpMessageQueue* incomingQueue(int index) override { return m_queues[size_t(index)].get(); }
    void deliverAudio(media::QKMessage* message) override { deliver("audio", message); }
    void deliverVideo(media::QKMessage* message) override { deliver("video", message); }
    void deliverData(media::QKMessage* message) override { deliver("data", message); }
    void deliverPeerToPeer(media::QKMessage* message) override { deliver("peer", message); }
    void setDeliveryMeasure(double) override {}
    void onStreamBegin() override { note("begin"); }
    void onStreamEnd(int event) override { note("end " + std::to_string(event)); }
    void onRecorded() override { note("recorded"); }
    void onBufferEmpty() override { note("empty"); }
    void onBufferReady() override { note("ready"); }
    void onValueNotification(uint32_t value, bool stored) override
    {
        note("value " + std::to_string(value) + (stored ? " stored" : ""));
    }
    void clearPending() override { note("clear"); }
    void onConnectionLost() override { note("lost"); }
    void onMulticastReset() override { note("multicast reset"); }
    void deleteAll() override { note("deleted"); }
    bool isDecodingVideo() const override { return m_decoding; }
    bool isPaused() const override { return m_paused; }
    bool hasPendingVideo() const override { return m_pendingVideo; }
    double nextDeadline() const override { return m_deadline; }
    bool serviceVideo() override
    {
        note("video");
        return false;
    }
    bool serviceDataMessage() override
    {
        if (m_dataMessages <= 0)
            return false;
        --m_dataMessages;
        note("data message");
        return true;
    }
    void serviceLocalFile() override { note("local file"); }
    void serviceDeferredClose() override { note("deferred close"); }
    void deliverStatusRecord(const std::string& code, const std::string& level, const char* key,
                             uintptr_t value) override
    {
        note("status " + code + " " + level + (key ? " " + std::string(key) + "=" + std::to_string(value) : ""));
    }

    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }

    uint32_t m_id = 0;
    bool m_discard = false;
    bool m_decoding = false;
    bool m_paused = false;
    bool m_pendingVideo = false;
    double m_deadline = 0;
    int m_dataMessages = 0;
    std::atomic<uint32_t> m_sent{0};
    std::atomic<uint32_t> m_received{0};
    std::unique_ptr<RtmpMessageQueue> m_queues[4];

private:
    void deliver(const char* input, media::QKMessage* message)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(std::string(input) + " " + std::to_string(message->type()));
        m_delivered.push_back(message);
    }
    void note(std::string event)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(std::move(event));
    }

    std::mutex m_lock;
    std::vector<std::string> m_events;
    std::vector<media::QKMessage*> m_delivered;
};

// A message of that type, stream and one payload byte naming it.
inline media::QKMessage* testMessage(uint8_t type, uint32_t streamId, uint8_t tag = 0)
{
    media::QKMessage* message = media::newQKMessage(1);
    message->setType(type);
    message->setStreamId(streamId);
    message->append(&tag, 1);
    return message;
}

struct Pulled {
    int type = -1;
    int tag = -1;
    int32_t streamId = -1;
};

// What the queue's supplier hands the writer next (released here).
inline Pulled pullNext(RtmpMessageQueue& queue)
{
    int32_t streamId = 0, timestamp = 0;
    media::QKMessage* message = queue.nextOutgoing(&streamId, &timestamp);
    if (!message)
        return {};
    Pulled pulled{message->type(), message->dataSize() ? message->payload()[0] : -1, streamId};
    media::releaseQKMessage(message);
    return pulled;
}

} // namespace vello::rtmptest
