// How a connection's RTMP messages travel on peer-to-peer flows, as the connection
// adapter uses it: the message class that picks a stream's flow, the flow priorities,
// the flow message format (type byte, 32-bit big-endian timestamp, payload; the stream
// id travels once, in the flow's metadata), which messages go partially reliable, the
// flow synchronisation message, the reading of the two user-control events the bridge
// consumes (flow synchronisation and the keepalive periods), the "setPeerInfo" command
// and the hexadecimal text of nonces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vello::rtmfp {

enum MessageClass : int { kAudioClass = 0, kVideoClass = 1, kDataClass = 2, kClass3 = 3 };
inline constexpr int kMessageClassCount = 4;

inline constexpr uint8_t kUserControlType = 4;
inline constexpr uint16_t kFlowSyncEvent = 34;
inline constexpr uint16_t kKeepaliveEvent = 41;
inline constexpr uint32_t kMinKeepaliveMs = 5000;
inline constexpr uint32_t kMaxKeepaliveMs = 300000;
inline constexpr size_t kFlowMessageHeader = 5;

// 8 and 40 audio, 9 and 41 video, 23 class 3, everything else data.
MessageClass messageClassOf(uint8_t type);
// The send priority of a flow of the class: audio 6, video 4, data 5 (7 for the
// connection's own flow), class 3 3.
int flowPriority(MessageClass messageClass, bool connectionFlow);

std::vector<uint8_t> encodeFlowMessage(uint8_t type, uint32_t timestamp, const uint8_t* payload, size_t length);

struct FlowMessage {
    uint8_t type = 0;
    uint32_t timestamp = 0;
    const uint8_t* payload = nullptr;
    size_t length = 0;
};
// Null for fewer than 5 bytes.
std::optional<FlowMessage> decodeFlowMessage(const uint8_t* bytes, size_t length);

// What decides a message's reliability.
struct ReliabilityInput {
    MessageClass messageClass = kDataClass;
    const uint8_t* payload = nullptr;
    size_t length = 0;
    // The message belongs to a stream, with the stream's reliability properties.
    bool hasStream = false;
    bool audioReliable = true;
    bool videoReliable = true;
    bool dataReliable = true;
};
// Speex audio unless the stream wants reliable audio; codecs 2 and 7 on a stream with
// unreliable video; data and class 3 on a stream with unreliable data.
bool isPartiallyReliable(const ReliabilityInput& input);

// The two lifetime limits of a send flow's write: how long a message may wait queued
// and how long after its first send it may be retransmitted (-1: never, -2: no limit).
struct WriteLimits {
    int32_t queued = -2;
    int32_t afterSend = -2;
};
// A partially reliable message waits at most the session's retransmission time-out (at
// least 1000 ms; 1000 ms without a flow) and is never retransmitted.
WriteLimits writeLimits(bool partiallyReliable, std::optional<uint32_t> retransmitTimeoutMs);

// The 15-byte user-control message of type 4 that marks a synchronisation point across
// `flowCount` flows of a stream.
std::vector<uint8_t> flowSyncMessage(uint32_t syncId, uint32_t flowCount);

// A user-control event the bridge consumes, read from a decoded flow message.
struct FlowSyncEvent {
    uint32_t syncId = 0;
    uint32_t count = 0;
};
struct KeepaliveEvent {
    // Both clamped to 5000 .. 300000 ms.
    uint32_t serverPeriodMs = 0;
    uint32_t peerPeriodMs = 0;
};
// A user-control message (type 4) whose payload starts with a zero byte and carries at
// least 10 bytes; a shorter one is an ordinary message.
std::optional<FlowSyncEvent> readFlowSyncEvent(const FlowMessage& message);
std::optional<KeepaliveEvent> readKeepaliveEvent(const FlowMessage& message);

// The "setPeerInfo" command with the endpoint's reachable addresses as "address:port"
// texts: type 20 with AMF0 values, or for an AMF3 connection type 17 behind one zero
// byte, whose values (strings, a number and null) read alike in both encodings.
struct CommandMessage {
    uint8_t type = 0;
    std::vector<uint8_t> payload;
};
CommandMessage peerInfoCommand(const std::vector<std::string>& addresses, bool amf3);

// Two lowercase digits a byte, high nibble first.
std::string hexText(const uint8_t* bytes, size_t count);

} // namespace vello::rtmfp
