#include "net/rtmp/FAPPacket.h"

#include "net/rtmp/NetConnectionNatives.h"
#include "player/objects/ScriptObject.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace vello {

namespace {

void put16(std::vector<uint8_t>& to, size_t value)
{
    to.push_back(uint8_t(value >> 8));
    to.push_back(uint8_t(value));
}

void put32(std::vector<uint8_t>& to, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        to.push_back(uint8_t(value >> shift));
}

// A 16-bit counted string; longer text is cut at what the count holds.
void putShortString(std::vector<uint8_t>& to, const char* text)
{
    const size_t length = text ? std::min<size_t>(std::strlen(text), 0xFFFF) : 0;
    put16(to, length);
    to.insert(to.end(), text, text + length);
}

} // namespace

FAPPacket::FAPPacket(std::string url, uint16_t version, NetConnection* connection)
    : m_url(std::move(url))
    , m_version(version)
    , m_connection(connection)
{
}

FAPPacket::~FAPPacket()
{
    if (m_holder)
        m_holder->setNativeData(0);
    m_peerRoot.reset();
    if (m_peer)
        Gelmo::RCObject::decrementRefOf(m_peer);
}

void FAPPacket::holdPeer(Gelmo::GC* gc, ScriptObject* object)
{
    if (m_peer || !object)
        return;
    Gelmo::RCObject::incrementRefOf(object);
    m_peer = object;
    if (gc)
        m_peerRoot = std::make_unique<Gelmo::GCRoot>(gc, &m_peer, sizeof m_peer);
}

// The holder runs this as it is destroyed, after its clean-up was taken; its native
// record may already be finalized in the same sweep, and is read here as the object's
// own clean-up reads it.
TARMO_NO_SANITIZE_VPTR void FAPPacket::holderCleanup(ScriptObject* holder, uintptr_t data)
{
    auto* const packet = reinterpret_cast<FAPPacket*>(data);
    if (!packet || !packet->m_connection || !packet->m_connection->hasRemotingPacket(packet))
        return;
    packet->m_connection->removeRemotingPacket(packet);
    // The packet forgets its holder, so that its destruction leaves a holder that is
    // going alone. A holder that lives on (its clean-up still set) no longer carries the
    // packet, so that nothing finds the packet through it again.
    packet->m_holder = nullptr;
    const ScriptObjectNativeRecord* const native = holder ? holder->nativeRecord() : nullptr;
    if (native && native->m_cleanup && native->m_nativeData == data)
        holder->setNativeData(0);
    delete packet;
}

void FAPPacket::addHeader(const char* name, uint8_t mustUnderstand, const uint8_t* data, uint32_t length)
{
    if (!name || m_closing)
        return;
    const bool hasEntry = data && length != 0;
    Entry entry;
    if (hasEntry) {
        entry.m_name.assign(name, std::min<size_t>(std::strlen(name), 0xFFFF));
        entry.m_data.push_back(mustUnderstand);
        put32(entry.m_data, length);
        entry.m_data.insert(entry.m_data.end(), data, data + length);
    }
    for (auto it = m_headers.begin(); it != m_headers.end(); ++it) {
        if (strcasecmp(it->m_name.c_str(), name) == 0) {
            if (hasEntry)
                *it = std::move(entry);
            else
                m_headers.erase(it);
            return;
        }
    }
    if (hasEntry)
        m_headers.push_back(std::move(entry));
}

void FAPPacket::appendCall(const char* target, const char* response, const uint8_t* data, uint32_t length)
{
    if (!target || m_closing)
        return;
    Entry entry;
    putShortString(entry.m_data, target);
    putShortString(entry.m_data, response ? response : "");
    put32(entry.m_data, length);
    if (data)
        entry.m_data.insert(entry.m_data.end(), data, data + length);
    m_callBytes += entry.size();
    m_calls.push_back(std::move(entry));
    ++m_callCount;
}

std::vector<uint8_t> FAPPacket::takeRequest()
{
    std::vector<uint8_t> bytes;
    if (m_callCount == 0)
        return bytes;
    size_t size = m_callBytes + 6;
    for (const Entry& header : m_headers)
        size += header.size();
    bytes.reserve(size);
    put16(bytes, m_version);
    put16(bytes, m_headers.size());
    for (const Entry& header : m_headers) {
        putShortString(bytes, header.m_name.c_str());
        bytes.insert(bytes.end(), header.m_data.begin(), header.m_data.end());
    }
    put16(bytes, m_callCount);
    for (const Entry& call : m_calls)
        bytes.insert(bytes.end(), call.m_data.begin(), call.m_data.end());
    m_calls.clear();
    m_callCount = 0;
    m_callBytes = 0;
    return bytes;
}

void FAPPacket::appendAnswer(const uint8_t* bytes, int32_t length)
{
    if (bytes && length > 0)
        m_answer.insert(m_answer.end(), bytes, bytes + length);
}

void FAPPacket::close()
{
    if (m_connection) {
        auto* const connection = static_cast<ScriptNetConnection*>(m_connection);
        connection->flushRemotingPacket(*this);
        connection->reportPacketStatus(*this, "status", "", "", "");
    }
    m_closing = true;
}

namespace remoting {

int32_t readShortString(const uint8_t* data, int32_t length, std::string& text)
{
    if (length < 2)
        return -1;
    const int32_t count = data[0] << 8 | data[1];
    if (count > length - 2)
        return -1;
    text.assign(reinterpret_cast<const char*>(data + 2), size_t(count));
    return count + 2;
}

} // namespace remoting

} // namespace vello
