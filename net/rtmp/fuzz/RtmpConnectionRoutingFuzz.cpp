// The transport's routing of received messages and its user control events over
// arbitrary messages: each record of the input is a type byte, a stream id byte (so
// that ids hit the attached stream 3, unknown streams and the connection's stream 0), a
// length byte and that many payload bytes (fewer at the end). User control messages
// (type 4) go through the reader's event entry, everything else is routed as the
// peer-to-peer stack's single deliveries are; at the end a stream binds id 5 and takes
// what was parked for it.
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/tests/ConnectionTestSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vello;
    rtmptest::TestHost host;
    {
        NetConnection connection(host);
        rtmptest::TestStream attached(connection);
        attached.m_id = 3;
        connection.attachStream(&attached);
        rtmptest::TestStream late(connection);
        NetConnectionIO& transport = *connection.transport();
        size_t at = 0;
        while (at + 3 <= size) {
            const uint8_t type = data[at];
            const uint8_t streamId = data[at + 1] & 7;
            const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
            media::QKMessage* message = media::newQKMessage(uint32_t(length));
            message->setType(type);
            message->setStreamId(streamId);
            message->append(data + at + 3, uint32_t(length));
            at += 3 + length;
            if (type == 4) {
                transport.onChunkEvent(RtmpChunkReader::UserControl, reinterpret_cast<uintptr_t>(message), 0);
                media::releaseQKMessage(message);
            } else if (type > 6) {
                transport.dispatchInput(true, message, nullptr, nullptr);
            } else {
                media::releaseQKMessage(message);
            }
        }
        late.m_id = 5;
        late.m_queues[2]->bindStream();
        for (auto& queue : attached.m_queues)
            while (media::QKMessage* message = queue->takeIncoming(-1))
                media::releaseQKMessage(message);
        connection.detachStream(&attached);
    }
    return 0;
}
