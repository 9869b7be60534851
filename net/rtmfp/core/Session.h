// One session with one peer, opened as initiator (IHello to candidate addresses, the
// RHello's cookie and certificate turned into an IIKeying, the RIKeying completing the
// key) or as responder (an accepted IIKeying answered with an RIKeying), then keyed:
// Pings answered, close requests and acknowledgements followed. Once open it carries its
// flows: it reads their user data, acknowledgement, buffer-probe and exception chunks,
// schedules acknowledgements, fills packets with acknowledgements and flow data under
// its congestion window and burst limit, and detects loss by later acknowledgements and
// by its retransmission timeout.
#pragma once

#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/List.h"
#include "net/rtmfp/util/Sockaddr.h"
#include "net/rtmfp/util/Timer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace RTMFP {

enum SessionState : int {
    kSessionNew = -1,
    kSessionOpening = 1,
    kSessionKeying = 2,
    kSessionOpen = 3,
    kSessionFailed = 4,
    kSessionClosing = 5,
    kSessionClosedByPeer = 6,
    kSessionClosed = 7,
};

enum SessionWorkKind : int {
    kWorkRHelloBuild = 1,
    kWorkRHelloEnterKeying = 2,
    kWorkResponderBuild = 5,
    kWorkResponderSend = 6,
    kWorkRIKeyingVerify = 7,
    kWorkRIKeyingOpen = 8,
};

class Session;
class SendData;

class RHelloWorkItem : public RTMFPUtil::Object {
public:
    ~RHelloWorkItem() override;
    Session* m_session = nullptr; // retained
    RTMFPUtil::Sockaddr m_source;
    int m_interfaceId = 0;
    std::vector<uint8_t> m_cookie;
    std::vector<uint8_t> m_component;
    std::vector<uint8_t> m_iikeying;
    ICryptoAdapter* m_crypto = nullptr;
    BasicCryptoCert* m_certificate = nullptr;
    bool m_ownsCertificate = true;
    BasicCryptoKey* m_key = nullptr;
};

class RIKeyingWorkItem : public RTMFPUtil::Object {
public:
    ~RIKeyingWorkItem() override;
    Session* m_session = nullptr; // retained
    std::vector<uint8_t> m_signed;
    std::vector<uint8_t> m_component;
    std::vector<uint8_t> m_signature;
};

class Session : public ISession {
public:
    explicit Session(Instance* instance);
    ~Session() override;

    int sendPacket(int interfaceId, int platformToken, int priority) override;
    BasicCryptoKey* packetKey(uint32_t sessionId, bool receiving) override;
    bool prepareHeader(bool updateSendTime) override;
    void onPacket(const RTMFPUtil::Sockaddr* source, uint32_t sessionId, int interfaceId) override;
    void queueEarlyPacket(const RTMFPUtil::Sockaddr* source, int interfaceId, const uint8_t* bytes,
                          uint32_t length) override;

    // Initiator start towards the peer a discriminator names (may be empty).
    bool open(const uint8_t* discriminator, uint32_t length);
    void addCandidateAddress(const RTMFPUtil::Sockaddr* address, uint32_t firstDelay);
    bool onRHello(const uint8_t* cookie, uint32_t cookieLength, const uint8_t* certificate,
                  uint32_t certificateLength, const RTMFPUtil::Sockaddr* source, int interfaceId);
    bool onRedirect(const RTMFPUtil::Sockaddr* source, const std::vector<RTMFPUtil::Sockaddr*>& addresses);
    bool acceptInitiator(IIKeyingWorkItem* item);
    bool isRetransmittedIIKeying(const BasicCryptoCert* certificate, uint32_t initiatorSessionId,
                                 const uint8_t* component, uint32_t componentLength);
    bool matchesAddress(const RTMFPUtil::Sockaddr* address) const;
    void close(int reason);
    void unregister(bool final);
    // The flows holding the session; the idle timer runs only while none does.
    void addUser();
    void removeUser();
    int users() const { return m_users; }
    void sendChunk(uint8_t type, const uint8_t* payload, uint32_t length);
    void runWork(int kind, RTMFPUtil::Object* item);

    // A send opportunity on the session's interface at that priority; false when the
    // interface is unknown or refuses.
    bool requestSend(int priority);
    // From priority 7 down, for every priority whose send queue holds a flow, stopping at
    // the first refusal.
    void requestSendAll();
    // Time-critical data left now: the session counts as sending it for 800 ms after the
    // last such packet.
    void markTimeCritical(uint32_t now);
    bool sendsTimeCritical() const { return m_tcSendTimer != nullptr; }
    bool receivesTimeCritical() const { return m_tcReceiveTimer != nullptr; }
    // The peer said within the last 800 ms that it receives time-critical data elsewhere.
    bool timeCriticalReverseRecent(uint32_t now) const
    {
        return RTMFPUtil::timeIsBefore(now, m_tcrMark + kTimeCriticalWindow);
    }

    // A peer's echo of our timestamp, taken as a round-trip sample.
    void onTimestampEcho(uint32_t echo, uint32_t now);
    // A Ping repeated on every retransmission timeout until the peer answers.
    void sendKeepalive();
    void armRetransmitTimer();

    // The flows.
    Instance* instance() const { return m_instance; }
    // The new flow's ID (its index in the send-flow list), -1 when the list cannot grow.
    int32_t addSendFlow(SendFlow* flow);
    // Only while the ID is that flow's.
    void removeSendFlow(SendFlow* flow, uint32_t id);
    SendFlow* sendFlowAt(uint32_t id) const;
    RecvFlow* recvFlowAt(uint64_t id) const;
    // Only while the entry is that flow.
    void removeRecvFlow(uint64_t id, RecvFlow* flow);
    size_t recvFlowCount() const { return m_recvFlows.size(); }
    const std::map<uint64_t, RecvFlow*>& recvFlows() const { return m_recvFlows; }
    size_t sendFlowCount() const { return size_t(m_sendFlows.count()); }
    // A fragment enters and leaves the set in flight; false when it cannot enter.
    bool addOutstanding(SendData* data);
    void removeOutstanding(SendData* data);
    // The receive flow (or none) owes an acknowledgement; `now` asks for it at once.
    void scheduleAck(RecvFlow* flow, bool now);
    // A send flow with data at that priority.
    void queueFlow(SendFlow* flow, int priority);
    // The transmission number the next data packet carries.
    uint64_t dataPacketCount() const { return m_dataPacketCount; }
    uint32_t congestionWindow() const { return m_congestionWindow; }
    uint32_t slowStartThreshold() const { return m_slowStartThreshold; }
    uint32_t bytesInFlight() const { return uint32_t(m_outstanding.sum()); }
    uint32_t burstCount() const { return m_burstCount; }
    // True when the session leads to the peer this discriminator names.
    bool answersTo(const uint8_t* epd, uint32_t length) const;

    size_t candidateCount() const { return m_candidates.size(); }
    uint32_t addressChanges() const { return m_addressChanges; }
    uint32_t lastSendTime() const { return m_sessionLastSendTime; }
    bool retransmitClockRunning() const { return m_statusBits & kRetransmitClock; }
    uint32_t smoothedRtt() const { return m_smoothedRtt; }
    uint32_t rttVariance() const { return m_rttVariance; }
    uint32_t rto() const { return m_rto; }
    uint32_t effectiveRto() const { return m_effectiveRto; }
    int state() const { return m_state; }
    const BasicCryptoKey* key() const { return m_key; }
    // How long retransmitting may go on without any acknowledgement before the session
    // gives up.
    void setRetransmitLimit(uint32_t ms) { m_retransmitLimit = ms; }
    // The new period counts from now: a running keepalive timer fires at once.
    void setKeepalivePeriod(uint32_t ms);
    bool isInitiator() const { return m_statusBits & kInitiator; }
    const BasicCryptoCert* farCertificate() const { return m_farCertificate; }
    const RTMFPUtil::Sockaddr& farAddress() const { return m_farAddress; }
    uint32_t nearSessionId() const { return m_nearSessionId; }
    void setNearSessionId(uint32_t id) { m_nearSessionId = id; }
    uint32_t pingReplies() const { return m_pingReplies; }
    size_t earlyPackets() const { return m_earlyPackets.size(); }
    void setCloseMark() { m_closeMark = true; }
    bool closeMark() const { return m_closeMark; }

    enum StatusBit : uint8_t {
        kKeyed = 0x01,
        kInitiator = 0x04,
        kClosing = 0x08,
        kRemoved = 0x10,
        kByAddress = 0x20,
        kKeepaliveOut = 0x40,
        kRetransmitClock = 0x80,
    };
    static constexpr uint8_t kRttMeasured = 0x02;
    // How long one time-critical packet, sent or received, keeps its session marked.
    static constexpr uint32_t kTimeCriticalWindow = 800;

private:
    static void onOpenTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onHelloTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onIIKeyingTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onRetransmitTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onKeepaliveTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    void startSessionTimers();
    static void onCloseTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onIdleTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onTcReceiveTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onTcSendTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onAckTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static int32_t flightWeightOf(RTMFPUtil::Object* element);
    // The chunk handlers of the data half; false stops reading the packet.
    bool onUserData(uint8_t type, const uint8_t* body, uint32_t length);
    RecvFlow* makeRecvFlow(uint64_t flowId, uint8_t flags, const uint8_t** at, const uint8_t* end);
    bool onBufferProbe(const uint8_t* body, uint32_t length);
    bool onAckChunk(uint8_t type, const uint8_t* body, uint32_t length, uint64_t* highestTsn);
    bool onFlowException(const uint8_t* body, uint32_t length);
    void onAcknowledged(uint64_t highestTsn, uint32_t flightBefore);
    void updateCongestionWindow(uint32_t flightBefore, bool loss);
    void onTimeout(uint32_t now);
    bool writeAcks();
    void closeFlows();
    // A removed session lets go of its flows, which hold it in turn.
    void dropFlows();
    void notifyFlowsOfAddressChange();
    void afterChunks(bool acknowledged, uint64_t highestTsn, uint32_t flightBefore);
    void takeTimestamps(uint32_t flags, uint32_t now);
    void takeTimeCriticalNotices(uint32_t flags, uint32_t now);
    // Keeps a time-critical timer running until `last` + 800 ms, then stops it and lowers
    // the endpoint's count.
    void followTimeCriticalWindow(RTMFPUtil::Timer** timer, uint32_t last, bool sending, uint32_t now);
    void stopTimeCriticalTimer(RTMFPUtil::Timer** timer, bool sending);
    bool wantsTimeCriticalReverse() const;
    void armIdleTimer();
    void cancelTimers();
    void checkAddress(const RTMFPUtil::Sockaddr* source, int interfaceId);
    bool acceptAddressCheckReply(const uint8_t* body, uint32_t length, const RTMFPUtil::Sockaddr* source,
                                 int interfaceId);
    void sendStartup(uint8_t type, const uint8_t* body, uint32_t length, uint32_t destinationSessionId,
                     const RTMFPUtil::Sockaddr* to, int interfaceId);
    void handleStartupChunk(uint8_t type, const uint8_t* body, uint32_t length);
    bool buildIIKeying(RHelloWorkItem* item);
    void enterKeying(RHelloWorkItem* item);

    Instance* m_instance;
    int m_state = kSessionNew;
    uint32_t m_nearSessionId = 0;
    uint32_t m_farSessionId = 0;
    RTMFPUtil::Sockaddr m_farAddress;
    int m_interfaceId = -1;
    uint32_t m_retransmitLimit;
    uint32_t m_idleLimit;
    uint32_t m_closeLinger;
    uint32_t m_keepalivePeriod;
    std::vector<RTMFPUtil::Sockaddr*> m_candidates; // retained
    std::vector<RTMFPUtil::Timer*> m_helloTimers;   // retained
    std::vector<uint8_t> m_discriminator;
    std::vector<uint8_t> m_tag;
    std::vector<uint8_t> m_nearComponent;
    std::vector<uint8_t> m_farComponent;
    std::vector<uint8_t> m_handshakeChunk;
    std::vector<uint8_t> m_cookie;
    BasicCryptoCert* m_farCertificate = nullptr;
    BasicCryptoKey* m_key = nullptr;
    std::vector<std::vector<uint8_t>> m_earlyPackets;
    bool m_keyingComplete = false;
    bool m_cookieChangeAllowed = true;
    bool m_replaceDiscriminator = false;
    uint8_t m_statusBits = 0;
    uint32_t m_iikeyingSends = 0;
    // 16-bit values; -1 until the first arrives, is sent or is taken.
    uint32_t m_lastTimestamp = 0xffffffffu;
    uint32_t m_lastTimestampArrival = 0;
    uint32_t m_lastSentEcho = 0xffffffffu;
    uint32_t m_pingReplies = 0;
    bool m_closeMark = false;
    RTMFPUtil::Timer* m_openTimer = nullptr;
    RTMFPUtil::Timer* m_iikeyingTimer = nullptr;
    RTMFPUtil::Timer* m_closeTimer = nullptr;
    RTMFPUtil::Timer* m_retransmitTimer = nullptr;
    RTMFPUtil::Timer* m_keepaliveTimer = nullptr;
    RTMFPUtil::Timer* m_idleTimer = nullptr;
    int m_users = 0;
    uint32_t m_rto = 3000;
    uint32_t m_effectiveRto = 3000;
    uint32_t m_rttVariance = 0;
    uint32_t m_smoothedRtt = 200;
    uint32_t m_lastEcho = 0xffffffffu;
    uint32_t m_sessionLastSendTime = 0;
    uint32_t m_retransmitDeadline = 0;
    uint32_t m_retransmitClockStart = 0;
    bool m_retransmitArmed = false;
    uint8_t m_mobilityCounter = 0;
    uint8_t m_lastMobilityReply = 0;
    uint32_t m_lastMobilityCheck = 0;
    uint32_t m_addressChanges = 0;
    uint32_t m_closeStarted = 0;
    RTMFPUtil::Timer* m_tcReceiveTimer = nullptr;
    uint32_t m_lastTcReceived = 0;
    uint32_t m_tcrMark;
    RTMFPUtil::Timer* m_tcSendTimer = nullptr;
    uint32_t m_lastTcSent = 0;
    enum TransmitBit : uint8_t { kAckNow = 0x01, kAckPending = 0x02, kMayExceedWindow = 0x04 };
    uint32_t m_congestionWindow = 3072;
    uint32_t m_slowStartThreshold = 0x3fffffff;
    uint32_t m_ackedAccumulator = 0;
    uint32_t m_burstCount = 0;
    uint32_t m_packetLimit = 1195;
    uint32_t m_lastAckTime = 0;
    RTMFPUtil::Timer* m_ackTimer = nullptr;
    uint64_t m_dataPacketCount = 1;
    uint8_t m_transmitBits = 0;
    // The packet being read: whether user data was taken, and the chunk a 0x11 continues.
    bool m_userDataAccepted = false;
    RecvFlow* m_previousUserData = nullptr;
    uint64_t m_previousSeq = 0;
    uint64_t m_previousFsn = 0;
    // A send flow's ID is its index here; the list holds the flows.
    RTMFPUtil::List m_sendFlows;
    std::map<uint64_t, RecvFlow*> m_recvFlows; // retained
    std::vector<RecvFlow*> m_ackFlows;          // retained
    // The fragments in flight, in sending order, weighed by their flight weight.
    RTMFPUtil::SumList m_outstanding;
    // The send flows with data to send, one queue per priority; retained.
    std::deque<SendFlow*> m_sendQueues[8];
};

} // namespace RTMFP
