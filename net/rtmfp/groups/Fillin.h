// Server fill-in of a receive stream and the counts of what came by IP multicast.
//
// A server may open a kind-4 flow towards a member's group whose first message names a
// receive stream; then it sends fragments the member lacks (0x20 and a fragment), says
// which it holds (0x22 and a sequence number) and asks for statistics (0x25). The member
// answers on a kind-3 flow it opens back: fragment requests (0x2b), "not useful" with
// the stream's next sequence number (0x2d) and statistics reports (0x25 and options,
// each a VLU value).
#pragma once

#include "net/rtmfp/flows/Flow.h"
#include "net/rtmfp/util/Object.h"

#include <cstdint>

namespace RTMFP {

class RecvFlow;
class SendFlow;
class VelloGroupManager;
class VelloStream;

enum FillinMessage : uint64_t {
    kFillinFragment = 0x20,
    kFillinHeld = 0x22,
    kFillinReport = 0x25,
    kFillinRequest = 0x2b,
    kFillinNotUseful = 0x2d,
};

// What a receive stream got by IP multicast, with its byte rate.
class NativeStats : public Flow::RateCalculator {
public:
    explicit NativeStats(uint32_t now) : RateCalculator(now) {}
    void addFragment(uint32_t length, uint32_t now)
    {
        ++m_fragments;
        m_bytes += length;
        addBytes(length, now);
    }
    uint64_t fragments() const { return m_fragments; }
    uint64_t bytes() const { return m_bytes; }

private:
    uint64_t m_fragments = 0;
    uint64_t m_bytes = 0;
};

// The member's side of one server's fill-in of one receive stream.
class FillinState : public RTMFPUtil::Object {
public:
    // The state of a kind-4 flow's first message: the flow taken from the manager's
    // pending ones and the named receive stream opened. Null (the flow closed) when there
    // is no such stream, the manager is closed or the stream already has a state.
    static FillinState* open(VelloGroupManager* manager, RecvFlow* flow, const uint8_t* name, uint32_t length);
    ~FillinState() override;

    void onMessage(const uint8_t* bytes, uint32_t length);
    bool ensureSendFlow();
    bool requestFragment(uint64_t sequence);
    bool sendReport();
    // Closes the fill-in flow and, when a report flow exists, reports once more and closes it.
    void close();
    // A message of the stream delivered: `count` fragments from `first`, `length` bytes.
    void noteDelivered(uint64_t first, uint32_t count, uint32_t length);

    VelloStream* stream() const { return m_stream; }
    RecvFlow* recvFlow() const { return m_recvFlow; }
    SendFlow* sendFlow() const { return m_sendFlow; }
    uint64_t highestDelivered() const { return m_highestDelivered; }
    uint64_t deliveredFragments() const { return m_deliveredFragments; }
    uint64_t deliveredBytes() const { return m_deliveredBytes; }
    uint64_t fillinFragments() const { return m_fillinFragments; }
    uint64_t fillinBytes() const { return m_fillinBytes; }

private:
    FillinState(VelloGroupManager* manager, VelloStream* stream, RecvFlow* flow);

    VelloGroupManager* m_manager = nullptr; // not retained: the manager holds its states
    VelloStream* m_stream = nullptr; // retained
    RecvFlow* m_recvFlow = nullptr; // retained
    SendFlow* m_sendFlow = nullptr; // retained
    uint64_t m_highestDelivered = 0;
    uint64_t m_deliveredFragments = 0;
    uint64_t m_deliveredBytes = 0;
    uint64_t m_fillinFragments = 0;
    uint64_t m_fillinBytes = 0;
    bool m_closed = false;
};

} // namespace RTMFP
