// Streams with subscriber arrays for the command and publish tests: a stream whose
// script object is a tag, with its "peerStreams" and its connection's
// "unconnectedPeerStreams" as plain lists; command messages built in AMF0; and the
// messages a channel holds, read back as text.
#pragma once

#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/tests/StreamFixture.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vello::test {

// Deleted entries stay as undefined slots, as the script arrays keep their length.
class ListArray final : public PeerStreamArray {
public:
    struct Slot {
        void* object;
        bool defined;
    };
    uint32_t length() const override { return uint32_t(m_slots.size()); }
    void* objectAt(uint32_t index) const override { return index < m_slots.size() ? m_slots[index].object : nullptr; }
    bool isDefinedAt(uint32_t index) const override { return index < m_slots.size() && m_slots[index].defined; }
    void deleteAt(uint32_t index) override
    {
        if (index < m_slots.size())
            m_slots[index] = {nullptr, false};
    }
    void push(void* object) override { m_slots.push_back({object, true}); }
    // The objects listed, in order, without the deleted slots.
    std::vector<void*> objects() const
    {
        std::vector<void*> listed;
        for (const Slot& slot : m_slots) {
            if (slot.defined)
                listed.push_back(slot.object);
        }
        return listed;
    }
    std::vector<Slot> m_slots;
};

class PeerStream : public RecordingStream {
public:
    PeerStream(CorePlayer* player, ScriptNetConnection* connection, ListArray* unconnected, bool scripted)
        : RecordingStream(player, connection, 0)
        , m_unconnected(unconnected)
    {
        if (scripted)
            m_script = &m_tag;
        connection->attachStream(this);
    }
    // Out of the connection while this object is whole: a live transport's thread asks
    // the stream's virtual functions until then.
    ~PeerStream() override { detachConnection(); }
    PeerStreamArray* peerStreams() override { return m_script ? &m_peers : nullptr; }
    PeerStreamArray* unconnectedPeerStreams() override { return m_script ? m_unconnected : nullptr; }
    bool callScriptPeerConnect(NetStream*) override { return m_accepts; }
    bool dispatchStatus(const char* code, const char* level, const char* description, const char* details,
                        const ScriptAtom* info, const StatusName* names, const uintptr_t* values,
                        bool wantResult) override
    {
        if (code)
            m_texts.push_back(std::string(code) + " " + (level ? level : "") + (description ? " " : "")
                              + (description ? description : ""));
        return RecordingStream::dispatchStatus(code, level, description, details, info, names, values, wantResult);
    }
    uint32_t streamObjectEncoding() const override { return m_encoding; }

    int m_tag = 0;
    ListArray m_peers;
    ListArray* m_unconnected;
    bool m_accepts = true;
    uint32_t m_encoding = 0;
    // "code level description" of each status raised with a code.
    std::vector<std::string> m_texts;
};

// AMF0 values of a command.
struct Amf0 {
    std::vector<uint8_t> bytes;
    Amf0& text(const std::string& value)
    {
        bytes.push_back(0x02);
        key(value);
        return *this;
    }
    Amf0& key(const std::string& value)
    {
        bytes.push_back(uint8_t(value.size() >> 8));
        bytes.push_back(uint8_t(value.size()));
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    Amf0& number(double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        bytes.push_back(0x00);
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(bits >> shift));
        return *this;
    }
    Amf0& boolean(bool value)
    {
        bytes.push_back(0x01);
        bytes.push_back(value ? 1 : 0);
        return *this;
    }
    Amf0& null()
    {
        bytes.push_back(0x05);
        return *this;
    }
    Amf0& undefined()
    {
        bytes.push_back(0x06);
        return *this;
    }
    // An object of string members.
    Amf0& object(const std::vector<std::pair<std::string, std::string>>& members)
    {
        bytes.push_back(0x03);
        for (const auto& [name, value] : members) {
            key(name);
            text(value);
        }
        bytes.insert(bytes.end(), {0x00, 0x00, 0x09});
        return *this;
    }
    // The command's name, transaction id and null command object.
    static Amf0 command(const std::string& name, double id)
    {
        Amf0 values;
        values.text(name).number(id).null();
        return values;
    }
};

inline media::QKMessage* commandMessage(const Amf0& values, uint8_t type = 20, uint32_t streamId = 1)
{
    std::vector<uint8_t> body = values.bytes;
    if (type == 17)
        body.insert(body.begin(), 0x00);
    media::QKMessage* message = media::newQKMessage(uint32_t(body.size()));
    message->setType(type);
    message->setStreamId(streamId);
    if (!body.empty())
        message->append(body.data(), uint32_t(body.size()));
    message->setDataSize(uint32_t(body.size()));
    return message;
}

// The AMF0 values of a payload as text: strings as they are, numbers in decimal,
// "null", "undefined", "true", "false", objects as {name=value,...}; "?" for anything
// else, which ends the reading.
inline std::string amfText(const uint8_t* data, size_t length)
{
    std::string out;
    size_t at = 0;
    const auto readKey = [&](std::string& key) {
        if (at + 2 > length)
            return false;
        const size_t n = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        if (at + n > length)
            return false;
        key.assign(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return true;
    };
    std::function<bool(std::string&)> value = [&](std::string& text) {
        if (at >= length)
            return false;
        const uint8_t marker = data[at++];
        switch (marker) {
        case 0x00: {
            if (at + 8 > length)
                return false;
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = bits << 8 | data[at + size_t(i)];
            at += 8;
            double number;
            std::memcpy(&number, &bits, 8);
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%g", number);
            text = buffer;
            return true;
        }
        case 0x01:
            if (at >= length)
                return false;
            text = data[at++] ? "true" : "false";
            return true;
        case 0x02:
            return readKey(text);
        case 0x03: {
            text = "{";
            for (bool first = true;; first = false) {
                std::string key;
                if (!readKey(key))
                    return false;
                if (key.empty()) {
                    if (at >= length || data[at] != 0x09)
                        return false;
                    ++at;
                    text += "}";
                    return true;
                }
                std::string member;
                if (!value(member))
                    return false;
                text += (first ? "" : ",") + key + "=" + member;
            }
        }
        case 0x05:
            text = "null";
            return true;
        case 0x06:
            text = "undefined";
            return true;
        default:
            return false;
        }
    };
    while (at < length) {
        std::string text;
        if (!value(text)) {
            out += out.empty() ? "?" : " ?";
            break;
        }
        out += (out.empty() ? "" : " ") + text;
    }
    return out;
}

inline std::vector<uint8_t> joined(std::vector<uint8_t> first, const std::vector<uint8_t>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The messages waiting on a channel, taken: "type:text" with the AMF text of commands
// and data, the bytes in hex for the others.
inline std::vector<std::string> takeSentText(RtmpMessageQueue& channel)
{
    std::vector<std::string> sent;
    int32_t streamId = 0;
    int32_t time = 0;
    while (media::QKMessage* const message = channel.nextOutgoing(&streamId, &time)) {
        const uint8_t* payload = message->payload();
        size_t size = message->dataSize();
        std::string text = std::to_string(message->type()) + ":";
        if (message->type() == 17 || message->type() == 15) {
            text += size > 0 && payload[0] == 0 ? "" : "!";
            if (size > 0) {
                ++payload;
                --size;
            }
        }
        if (message->type() == 20 || message->type() == 18 || message->type() == 17 || message->type() == 15) {
            text += amfText(payload, size);
        } else {
            static const char* const digits = "0123456789abcdef";
            for (size_t i = 0; i < size; ++i) {
                text += digits[payload[i] >> 4];
                text += digits[payload[i] & 15];
            }
        }
        sent.push_back(text);
        media::releaseQKMessage(message);
    }
    return sent;
}

} // namespace vello::test
