// The sending end of a flow. Messages written to it are cut into fragments of at most one
// chunk, numbered, and kept until the receiver acknowledges them or their lifetime runs
// out; the session asks the flow to write fragments whenever it has room in a packet and
// decides when one was lost. The flow honours the receiver's advertised buffer and probes
// a closed one, abandons expired messages by moving the forward sequence number, and ends
// with a final fragment.
#pragma once

#include "net/rtmfp/flows/Flow.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/List.h"
#include "net/rtmfp/util/Sockaddr.h"
#include "net/rtmfp/util/Timer.h"

#include <cstdint>
#include <vector>

namespace RTMFP {

class RecvFlow;
class SendFlow;

// The limits of one message, shared by its fragments: how long it may wait unsent, and
// how long after its first transmission it may still be retransmitted.
class SendDataLifetime : public RTMFPUtil::Object {
public:
    // No limit in this phase.
    static constexpr uint32_t kNoLimit = 0xfffffffeu;
    // Null: no limits.
    explicit SendDataLifetime(const uint32_t* limits);
    void abandon() { m_abandoned = true; }
    bool isAbandoned() const { return m_abandoned; }

    uint32_t m_queuedLimit = kNoLimit;
    uint32_t m_sentLimit = kNoLimit;
    bool m_limited = false;
    bool m_abandoned = false;
};

// One fragment.
class SendData : public RTMFPUtil::Object {
public:
    enum FragFlag : uint8_t {
        kFinal = 0x01,
        kAbandon = 0x02,
        kWhole = 0x00,
        kBegin = 0x10,
        kEnd = 0x20,
        kMiddle = 0x30,
    };

    SendData(SendFlow* flow, const uint8_t* bytes, uint32_t length, uint64_t seq, uint8_t fragFlags,
             SendDataLifetime* lifetime, uint32_t now);
    ~SendData() override;

    bool isInFlight() const { return m_inFlightId > 0; }
    bool wasSent() const { return m_tsn != 0; }
    void noteSent(uint32_t now, uint64_t tsn);
    // Expiry is shared: the first fragment found expired abandons the whole message.
    bool isExpired(uint32_t now);
    // What the fragment weighs in the session's bytes in flight.
    uint32_t flightWeight() const { return m_chunkSize >= 32 ? m_chunkSize + 32 : 64; }

    RTMFPUtil::Data m_payload;
    uint64_t m_seq;
    SendFlow* m_flow;
    uint64_t m_tsn = 0;
    int m_nakCount = 0;
    int m_transmissions = 0;
    uint32_t m_chunkSize = 0;
    uint32_t m_sentLength = 0;
    int32_t m_inFlightId = -1;
    SendDataLifetime* m_lifetime;
    uint32_t m_queuedAt;
    uint32_t m_firstSentAt;
    uint8_t m_fragFlags;
};

class SendFlow : public Flow {
public:
    enum StateBit : uint8_t {
        kOpen = 0x01,
        kApiOwned = 0x02,
        kLingering = 0x04,
        kRefused = 0x08,
        kWantWritable = 0x10,
        kWritablePending = 0x20,
    };
    // What transmit answers the session.
    enum TransmitResult : int { kNothingToSend = 0, kNoRoom = 1, kWrote = 2 };

    static constexpr uint32_t kMaxFragment = 1164;
    // The receiver's advertised 1024-byte blocks as bytes; 0x400000 blocks and more mean
    // no limit.
    static uint32_t windowForBlocks(uint64_t blocks) { return blocks >= 0x400000 ? 0xffffffffu : uint32_t(blocks) * 1024; }
    static constexpr uint32_t kLinger = 130000;
    static constexpr uint32_t kMaxProbeInterval = 60000;

    // The discriminator and options are retained (empty options are dropped).
    SendFlow(Instance* instance, void* owner, RTMFPUtil::Data* epd, RTMFPUtil::Data* options,
             uint32_t bufferCapacity, int priority);
    ~SendFlow() override;

    bool isOpen() const override { return m_stateBits & kOpen; }
    void close() override;
    double idleRatio() const override;
    void notifyAddressChanged() override;

    // The flow when still open, marked as the application's; null when closed.
    SendFlow* markApiOwned();
    void setFlowId(uint32_t id) { m_flowId = id; }
    uint32_t flowId() const { return m_flowId; }
    int priority() const { return m_priority; }

    // Options go only before the first message.
    bool addOption(uint64_t type, const void* bytes, uint32_t length);
    bool setReturnAssociation(RecvFlow* recvFlow);

    // Opening towards the far end by its discriminator or by addresses alone.
    bool openWithAddresses(const RTMFPUtil::Sockaddr* const* addresses, uint32_t count, uint32_t initialDelay,
                           uint32_t delayStep);
    void addCandidates(const std::vector<const RTMFPUtil::Sockaddr*>& addresses, uint32_t initialDelay,
                       uint32_t delayStep);
    void onSessionEvent(Session* session, Session* other, const RTMFPUtil::Data* epd,
                        const RTMFPUtil::Sockaddr* address);
    void onCandidateFailed(Session* session);
    void bindSession(Session* session);

    // Queues one message; limits are (queued, sent) in ms or null for none.
    bool write(const uint8_t* bytes, uint32_t length, const uint32_t* limits);
    uint32_t bufferedBytes() const { return uint32_t(m_queue.sum()); }
    uint32_t bufferCapacity() const { return m_bufferCapacity; }
    bool isWritable() const;
    void wantWritableNotification();
    void deliverWritable();

    // The session's side.
    int transmit(uint32_t now);
    bool onAck(uint8_t chunkType, uint32_t windowBytes, uint64_t cumulative, const uint8_t* cursor,
               const uint8_t* end, uint64_t* highestTsn);
    bool onException(uint32_t code);
    void onLost(SendData* data);
    void fail();
    void requestSend();

    uint64_t nextSeq() const { return m_nextSeq; }
    uint64_t forwardSeq() const { return m_forwardSeq; }
    uint32_t peerWindow() const { return m_peerWindow; }
    uint32_t outstandingBytes() const { return m_outstanding; }
    uint32_t probeInterval() const { return m_probeInterval; }
    bool probing() const { return m_probeTimer != nullptr; }
    const RTMFPUtil::Data* options() const { return m_options; }
    uint8_t stateBits() const { return m_stateBits; }
    const RTMFPUtil::SumList& queue() const { return m_queue; }

private:
    static int32_t payloadWeight(RTMFPUtil::Object* element);
    static void onProbeTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onLingerTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    bool probeWanted() const;
    void startProbe();
    void stopProbe();
    bool writeChunk(SendData* data, bool continuation, bool withOptions, uint32_t now);
    void acknowledgeRange(uint64_t low, uint64_t high, int32_t* cursor, uint64_t* highestTsn);
    void requestWritableCallback();
    void checkLinger();
    void dropCandidates();
    bool isCandidate(const Session* session) const;
    void leaveSession();
    bool triedAddress(const RTMFPUtil::Sockaddr* address) const;

    uint32_t m_flowId = 0;
    RTMFPUtil::Data* m_epd = nullptr;
    RTMFPUtil::Data* m_options = nullptr;
    // Addresses tried while opening by addresses alone, in their encoded form.
    std::vector<std::vector<uint8_t>> m_candidateAddresses;
    // Retained, each counting one use of its session.
    std::vector<Session*> m_candidateSessions;
    RTMFPUtil::Timer* m_probeTimer = nullptr;
    RTMFPUtil::Timer* m_lingerTimer = nullptr;
    uint32_t m_probeInterval = 0;
    uint32_t m_bufferCapacity;
    uint32_t m_peerWindow = 65536;
    uint32_t m_outstanding = 0;
    int m_priority;
    uint64_t m_nextSeq = 1;
    uint64_t m_forwardSeq = 0;
    RTMFPUtil::SumList m_queue;
    uint8_t m_stateBits = kOpen;
};

} // namespace RTMFP
