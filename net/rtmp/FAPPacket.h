// The remoting packet of a connection that carries its calls over HTTP: the headers
// and calls it collects, written as one request body of the packet layout (version,
// header count, headers, call count, calls; big-endian, names as 16-bit counted
// strings), and the bytes of the answer as they arrive.
//
// The connection's list holds the packets: the first collects, the others have been
// posted and wait for their answers. Main thread only.
#pragma once

#include "net/rtmp/NetConnection.h"

#include "memory/GCRoot.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vello {

class ScriptObject;

class FAPPacket : public RemotingPacket {
public:
    // A header or a call: its name (none for calls) and the record bytes after it.
    struct Entry {
        std::string m_name;
        std::vector<uint8_t> m_data;
        size_t size() const { return m_data.size() + (m_name.empty() ? 0 : 2 + m_name.size()); }
    };

    // A packet of `connection` (null for a packet of none).
    FAPPacket(std::string url, uint16_t version, NetConnection* connection = nullptr);
    // The request holder, when there is one, no longer carries the packet; the
    // connection object's reference is dropped.
    ~FAPPacket() override;
    // The older-engine object of the connection, held by a counted reference in a
    // collector root of `gc` for the packet's life: its callbacks and statuses go there.
    void holdPeer(Gelmo::GC* gc, ScriptObject* object);
    ScriptObject* peer() const { return m_peer; }
    FAPPacket(const FAPPacket&) = delete;
    FAPPacket& operator=(const FAPPacket&) = delete;

    // A header with its flag byte and its value's bytes; another of the same name (in
    // any letter case) is replaced in its place, or removed when `data` is null or
    // `length` is 0. Nothing once closing.
    void addHeader(const char* name, uint8_t mustUnderstand, const uint8_t* data, uint32_t length);
    // A call: the remote method, "/" and the responder number (or "/" alone) and the
    // arguments as one value. Nothing for a null target or once closing.
    void appendCall(const char* target, const char* response, const uint8_t* data, uint32_t length);
    // The request body of the calls collected since the last one: the calls are then
    // gone, the headers stay. Empty when there are no calls.
    std::vector<uint8_t> takeRequest();
    // The headers to a newer packet of the connection, in order.
    void copyHeadersTo(FAPPacket& packet) const { packet.m_headers = m_headers; }
    // Bytes of the answer, appended as they are received.
    void appendAnswer(const uint8_t* bytes, int32_t length);
    void clearAnswer() { m_answer.clear(); }
    // Requests posted whose answer has not been parsed.
    int32_t outstanding() const { return m_outstanding; }
    void addOutstanding() { ++m_outstanding; }
    void dropOutstanding()
    {
        if (m_outstanding > 0)
            --m_outstanding;
    }
    // The responder numbers the messages of the answer being routed named.
    std::vector<uint32_t> m_answeredResponders;

    // The pending calls posted (the connection's flush), a status of level "status"
    // with the empty code to the connection object, then closing set.
    void close() override;
    bool isClosing() const { return m_closing; }

    const std::string& url() const { return m_url; }
    uint16_t version() const { return m_version; }
    uint16_t callCount() const { return m_callCount; }
    const std::vector<Entry>& headers() const { return m_headers; }
    const std::vector<uint8_t>& answer() const { return m_answer; }
    NetConnection* connection() const { return m_connection; }
    // The older-engine object (type 24) made for the last request posted: it carries
    // the packet as its native data, and its death retires the packet.
    ScriptObject* holder() const { return m_holder; }
    void setHolder(ScriptObject* holder) { m_holder = holder; }
    // The holder's native clean-up: a packet its connection still lists is removed from
    // the list and deleted.
    static void holderCleanup(ScriptObject* holder, uintptr_t data);

private:
    std::string m_url;
    uint16_t m_version = 0;
    uint16_t m_callCount = 0;
    std::vector<Entry> m_headers;
    std::vector<Entry> m_calls;
    size_t m_callBytes = 0;
    bool m_closing = false;
    std::vector<uint8_t> m_answer;
    int32_t m_outstanding = 0;
    NetConnection* m_connection = nullptr;
    ScriptObject* m_holder = nullptr;
    ScriptObject* m_peer = nullptr;
    std::unique_ptr<Gelmo::GCRoot> m_peerRoot;
};

// The records of an answer, read without their values: a 16-bit counted string, then
// the fields after it. Each returns the bytes taken, or -1 when the data runs out.
namespace remoting {

int32_t readShortString(const uint8_t* data, int32_t length, std::string& text);

} // namespace remoting

} // namespace vello
