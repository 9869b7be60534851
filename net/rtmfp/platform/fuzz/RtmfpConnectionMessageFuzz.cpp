// Flow messages as a connection receives them: the flow message reader, then the two
// user-control events the bridge consumes. What is read lies inside the message, a
// keepalive's periods stay within their limits, and what is accepted writes back to the
// same bytes. Then the same bytes into a connection's intake, on its own flow or on a
// stream's: events 34 and 41 are consumed (the keepalive clamped), a message shorter
// than its header reaches nobody, and any other message above the protocol-control
// types reaches the connection or the stream exactly once.
#include "net/rtmfp/platform/RTMFPMessages.h"

#include "memory/GCHeap.h"
#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/platform/RTMFPAPIAdapter.h"
#include "net/rtmp/tests/ConnectionTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using namespace vello::rtmfp;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A stream that counts and lets go of what reaches its inputs.
class CountingStream : public vello::rtmptest::TestStream {
public:
    using TestStream::TestStream;
    void deliverAudio(::media::QKMessage* message) override { take(message); }
    void deliverVideo(::media::QKMessage* message) override { take(message); }
    void deliverData(::media::QKMessage* message) override { take(message); }
    void deliverPeerToPeer(::media::QKMessage* message) override { take(message); }
    int drain()
    {
        int count = std::exchange(m_taken, 0);
        for (auto& queue : m_queues)
            while (::media::QKMessage* message = queue->takeIncoming(-1)) {
                ::media::releaseQKMessage(message);
                ++count;
            }
        return count;
    }

private:
    void take(::media::QKMessage* message)
    {
        ::media::releaseQKMessage(message);
        ++m_taken;
    }
    int m_taken = 0;
};

// A serverless connection whose endpoint stands (no loop runs: this thread is its loop),
// a stream with id 3, and one receive flow for each in a session of the endpoint.
struct Intake {
    Intake()
    {
        Gelmo::GCHeap::create({});
        connection = new vello::NetConnection(host);
        stream = new CountingStream(*connection);
        stream->m_id = 3;
        connection->attachStream(stream);
        peer = new RTMFPConnection(*connection, *connection->transport(), RTMFPSettings{});
        check(peer->connect("rtmfp:", 1935, "rtmfp:"));
        peer->setStreamTarget(*stream, "");
        record = peer->findRecord(stream);
        record->m_slots[kDataClass].m_record = record;
        session = peer->bridge().instance()->newSession();
        connectionFlow = new RTMFP::RecvFlow(session, 1, nullptr, new RTMFP::RTMPMetadata(0, 0), true);
        streamFlow = new RTMFP::RecvFlow(session, 2, nullptr, new RTMFP::RTMPMetadata(0, 3), true);
        drainConnection();
    }
    int drainConnection()
    {
        int count = 0;
        while (::media::QKMessage* message = connection->messageQueue().takeIncoming(-1)) {
            ::media::releaseQKMessage(message);
            ++count;
        }
        return count;
    }

    vello::rtmptest::TestHost host;
    vello::NetConnection* connection = nullptr;
    CountingStream* stream = nullptr;
    RTMFPConnection* peer = nullptr;
    StreamRecord* record = nullptr;
    RTMFP::Session* session = nullptr;
    RTMFP::RecvFlow* connectionFlow = nullptr;
    RTMFP::RecvFlow* streamFlow = nullptr;
};

void intake(const uint8_t* data, size_t size, bool onStream)
{
    static Intake* const harness = new Intake();
    RTMFP::RecvFlow* flow = onStream ? harness->streamFlow : harness->connectionFlow;
    void* owner = onStream ? static_cast<void*>(&harness->record->m_slots[kDataClass])
                           : static_cast<void*>(harness->peer->connectionSlot());
    harness->peer->apiAdapter()->onRecvFlowMessage(flow, owner, data, uint32_t(size), 0, 0);
    const int reached = harness->drainConnection() + harness->stream->drain();
    const auto message = decodeFlowMessage(data, size);
    if (!message) {
        check(reached == 0);
        return;
    }
    const bool sync = readFlowSyncEvent(*message).has_value();
    const bool keepalive = !onStream && readKeepaliveEvent(*message).has_value();
    if (sync || keepalive)
        check(reached == 0);
    else if (message->type > 6)
        check(reached == 1);
    const uint32_t period = harness->peer->serverKeepalive();
    check(period >= kMinKeepaliveMs && period <= kMaxKeepaliveMs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto message = decodeFlowMessage(data, size);
    check(message.has_value() == (size >= kFlowMessageHeader));
    if (!message) {
        intake(data, size, false);
        intake(data, size, true);
        return 0;
    }
    check(message->payload == data + kFlowMessageHeader && message->length == size - kFlowMessageHeader);
    const std::vector<uint8_t> again = encodeFlowMessage(message->type, message->timestamp, message->payload,
                                                         message->length);
    check(again.size() == size && std::memcmp(again.data(), data, size) == 0);

    const auto sync = readFlowSyncEvent(*message);
    const auto keepalive = readKeepaliveEvent(*message);
    check(!(sync && keepalive));
    if (sync && size == 15) {
        const std::vector<uint8_t> written = flowSyncMessage(sync->syncId, sync->count);
        // The timestamp is the only part a flow sync message leaves free.
        check(std::memcmp(written.data() + 5, data + 5, 10) == 0 && written[0] == data[0]);
    }
    if (keepalive) {
        check(keepalive->serverPeriodMs >= kMinKeepaliveMs && keepalive->serverPeriodMs <= kMaxKeepaliveMs);
        check(keepalive->peerPeriodMs >= kMinKeepaliveMs && keepalive->peerPeriodMs <= kMaxKeepaliveMs);
    }
    ReliabilityInput input;
    input.messageClass = messageClassOf(message->type);
    input.payload = message->payload;
    input.length = message->length;
    input.hasStream = size & 1;
    input.audioReliable = size & 2;
    input.videoReliable = size & 4;
    input.dataReliable = size & 8;
    const WriteLimits limits = writeLimits(isPartiallyReliable(input), message->timestamp);
    check((limits.queued == -2 && limits.afterSend == -2) || (limits.queued >= 1000 && limits.afterSend == -1));
    intake(data, size, false);
    intake(data, size, true);
    return 0;
}
