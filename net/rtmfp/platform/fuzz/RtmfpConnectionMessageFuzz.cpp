// Flow messages as a connection receives them: the flow message reader, then the two
// user-control events the bridge consumes. What is read lies inside the message, a
// keepalive's periods stay within their limits, and what is accepted writes back to the
// same bytes.
#include "net/rtmfp/platform/RTMFPMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vello::rtmfp;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto message = decodeFlowMessage(data, size);
    check(message.has_value() == (size >= kFlowMessageHeader));
    if (!message)
        return 0;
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
    return 0;
}
