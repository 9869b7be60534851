#include "net/rtmfp/platform/RTMFPMessages.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vello::rtmfp {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 24));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

uint32_t read32(const uint8_t* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

// The event of a user-control message fit for the bridge: type 4, a payload of at least
// 10 bytes starting with a zero byte.
std::optional<uint16_t> userControlEvent(const FlowMessage& message)
{
    if (message.type != kUserControlType || message.length < 10 || message.payload[0] != 0)
        return std::nullopt;
    return uint16_t((message.payload[0] << 8) | message.payload[1]);
}

uint32_t clampKeepalive(uint32_t ms)
{
    return std::clamp(ms, kMinKeepaliveMs, kMaxKeepaliveMs);
}

void putAmf0String(std::vector<uint8_t>& out, const std::string& text)
{
    // Addresses and the command name are short; a text past the short string's limit
    // would need the long form, which nothing here writes.
    const size_t length = std::min<size_t>(text.size(), 0xffff);
    out.push_back(0x02);
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(length));
    out.insert(out.end(), text.begin(), text.begin() + long(length));
}

} // namespace

MessageClass messageClassOf(uint8_t type)
{
    switch (type) {
    case 8:
    case 40:
        return kAudioClass;
    case 9:
    case 41:
        return kVideoClass;
    case 23:
        return kClass3;
    default:
        return kDataClass;
    }
}

int flowPriority(MessageClass messageClass, bool connectionFlow)
{
    switch (messageClass) {
    case kAudioClass:
        return 6;
    case kVideoClass:
        return 4;
    case kClass3:
        return 3;
    case kDataClass:
        break;
    }
    return connectionFlow ? 7 : 5;
}

std::vector<uint8_t> encodeFlowMessage(uint8_t type, uint32_t timestamp, const uint8_t* payload, size_t length)
{
    std::vector<uint8_t> out;
    out.reserve(kFlowMessageHeader + length);
    out.push_back(type);
    put32(out, timestamp);
    if (length)
        out.insert(out.end(), payload, payload + length);
    return out;
}

std::optional<FlowMessage> decodeFlowMessage(const uint8_t* bytes, size_t length)
{
    if (!bytes || length < kFlowMessageHeader)
        return std::nullopt;
    FlowMessage message;
    message.type = bytes[0];
    message.timestamp = read32(bytes + 1);
    message.payload = bytes + kFlowMessageHeader;
    message.length = length - kFlowMessageHeader;
    return message;
}

bool isPartiallyReliable(const ReliabilityInput& input)
{
    const uint8_t first = input.length ? input.payload[0] : 0;
    switch (input.messageClass) {
    case kAudioClass:
        // Speex frames stand alone: a late one is worth less than the next.
        return input.length && (first >> 4) == 11 && (!input.hasStream || !input.audioReliable);
    case kVideoClass: {
        const int codec = first & 0x0f;
        return input.length && input.hasStream && !input.videoReliable && (codec == 7 || codec == 2);
    }
    case kDataClass:
    case kClass3:
        return input.hasStream && !input.dataReliable;
    }
    return false;
}

WriteLimits writeLimits(bool partiallyReliable, std::optional<uint32_t> retransmitTimeoutMs)
{
    if (!partiallyReliable)
        return WriteLimits{};
    const uint32_t timeout = retransmitTimeoutMs ? std::max<uint32_t>(*retransmitTimeoutMs, 1000) : 1000;
    return WriteLimits{int32_t(std::min<uint32_t>(timeout, INT32_MAX)), -1};
}

std::vector<uint8_t> flowSyncMessage(uint32_t syncId, uint32_t flowCount)
{
    std::vector<uint8_t> out{kUserControlType, 0, 0, 0, 0, 0, uint8_t(kFlowSyncEvent)};
    put32(out, syncId);
    put32(out, flowCount);
    return out;
}

std::optional<FlowSyncEvent> readFlowSyncEvent(const FlowMessage& message)
{
    if (userControlEvent(message) != kFlowSyncEvent)
        return std::nullopt;
    return FlowSyncEvent{read32(message.payload + 2), read32(message.payload + 6)};
}

std::optional<KeepaliveEvent> readKeepaliveEvent(const FlowMessage& message)
{
    if (userControlEvent(message) != kKeepaliveEvent)
        return std::nullopt;
    return KeepaliveEvent{clampKeepalive(read32(message.payload + 2)), clampKeepalive(read32(message.payload + 6))};
}

CommandMessage peerInfoCommand(const std::vector<std::string>& addresses, bool amf3)
{
    CommandMessage command;
    command.type = amf3 ? 17 : 20;
    std::vector<uint8_t>& out = command.payload;
    if (amf3)
        out.push_back(0);
    putAmf0String(out, "setPeerInfo");
    // The transaction number 0: a number marker and eight zero bytes (the double 0).
    out.push_back(0x00);
    out.insert(out.end(), 8, 0);
    out.push_back(0x05);
    for (const std::string& address : addresses)
        putAmf0String(out, address);
    return command;
}

std::string hexText(const uint8_t* bytes, size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return text;
}

} // namespace vello::rtmfp
