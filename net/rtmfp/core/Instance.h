// One peer-to-peer endpoint: its interfaces, the sessions indexed by session ID, the
// tables that find them by tag, peer ID and address, the session-less destination, the
// timers, the work queue and the one packet buffer. It holds no platform code: the four
// adapters handed to it at creation do everything outside the protocol, and it acts only
// when the platform calls one of its entry points, all on one thread.
#pragma once

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/core/Metadata.h"
#include "net/rtmfp/core/NoSession.h"
#include "net/rtmfp/core/Packet.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/List.h"
#include "net/rtmfp/util/Sockaddr.h"
#include "net/rtmfp/util/Timer.h"
#include "platform/Assert.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace RTMFP {

class Group;
class GroupsController;
class IGroupAPIAdapter;
class Instance;
class SendFlow;
class RecvFlow;
class Session;

// The application's callbacks; every one does nothing by default.
class IAPIAdapter {
public:
    virtual ~IAPIAdapter() = default;
    virtual void onRecvFlowOpened(RecvFlow*) {}
    virtual void onRecvFlowMessage(RecvFlow*, void*, const uint8_t*, uint32_t, uint64_t, uint32_t) {}
    virtual void onRecvFlowClosed(RecvFlow*, void*, int) {}
    virtual bool onSendFlowWritable(SendFlow*, void*) { return false; }
    virtual void onSendFlowClosed(SendFlow*, void*, uint32_t) {}
    virtual void onUnmatchedIHello(const uint8_t*, uint32_t, const uint8_t*, uint32_t, const RTMFPUtil::Sockaddr*,
                                   int)
    {
    }
    virtual void onRecvFlowAddressChanged(RecvFlow*, void*) {}
    virtual void onSendFlowAddressChanged(SendFlow*, void*) {}
};

class InstanceTimerList : public RTMFPUtil::SimpleTimerList {
public:
    explicit InstanceTimerList(Instance* instance)
        : m_instance(instance)
    {
    }
    uint32_t now() override;
    void timersChanged() override;

private:
    Instance* m_instance;
};

// Work kinds posted through the platform and run by runWork.
enum WorkKind : int {
    kWorkRelease = 0,
    kWorkVerifyIIKeying = 3,
    kWorkAcceptIIKeying = 4,
    kWorkSendFlowWritable = 11,
    kWorkRecvFlowDeliver = 12,
    kWorkShutdownComplete = 13,
    kWorkAddressChanged = 14,
};

// The received IIKeying carried from the chunk handler to verification and acceptance.
class IIKeyingWorkItem : public RTMFPUtil::Object {
public:
    ~IIKeyingWorkItem() override;

    uint32_t m_initiatorSessionId = 0;
    BasicCryptoCert* m_certificate = nullptr;
    RTMFPUtil::Data* m_skic = nullptr;
    RTMFPUtil::Data* m_body = nullptr;
    RTMFPUtil::Data* m_signature = nullptr;
    RTMFPUtil::Sockaddr m_source;
    int m_interfaceId = 0;
    ISession* m_session = nullptr;
    BasicCryptoKey* m_key = nullptr;
    RTMFPUtil::Data* m_skrc = nullptr;
    RTMFPUtil::Data* m_rikeyingBody = nullptr;
    ICryptoAdapter* m_crypto = nullptr;
    bool m_ownsCertificate = true;
    bool m_ownsKey = true;
};

class Instance : public RTMFPUtil::Object {
public:
    // Aborts the process for a null adapter or a failing random source.
    Instance(IPlatformAdapter* platform, IAPIAdapter* api, ICryptoAdapter* crypto, IMetadataAdapter* metadata);
    ~Instance() override;

    // The new interface ID (2 for the first), or -1.
    int addInterface(int platformToken);
    void setRetransmitLimit(uint32_t ms) { m_retransmitLimit = ms ? ms : kDefaultRetransmitLimit; }
    void setKeepalivePeriod(uint32_t ms) { m_keepalivePeriod = ms ? ms : kDefaultKeepalivePeriod; }
    uint32_t retransmitLimit() const { return m_retransmitLimit; }
    uint32_t keepalivePeriod() const { return m_keepalivePeriod; }
    uint32_t idleLimit() const { return m_idleLimit; }
    uint32_t closeLinger() const { return m_closeLinger; }

    IPlatformAdapter* platformAdapter() const { return m_platform; }
    IAPIAdapter* apiAdapter() const { return m_api; }
    ICryptoAdapter* cryptoAdapter() const { return m_crypto; }
    IMetadataAdapter* metadataAdapter() const { return m_metadata; }
    uint32_t currentTime() { return m_platform->getCurrentTime(); }

    // Platform entry points.
    void onDatagram(const uint8_t* bytes, uint32_t length, const void* sockaddr, uint32_t sockaddrLength,
                    int interfaceId);
    bool serviceInterface(int interfaceId);
    uint32_t howLongToSleep(bool wantWake);
    void doTimers();
    void runWork(int kind, RTMFPUtil::Object* object);

    void shutdown(int reason = 2);
    bool isShuttingDown() const { return m_shuttingDown; }
    void checkShutdownComplete();

    // Flows. Each answers the new send flow, marked as the application's, or null (shutting
    // down, addresses counted but missing, no peer ID, metadata that cannot be encoded or
    // exceeds 512 bytes). The far end is an identity's discriminator (empty: the
    // addresses alone) or a raw peer ID; a return flow rides the receive flow's session.
    SendFlow* openFlow(const RTMFPUtil::Sockaddr* const* addresses, uint32_t count, uint32_t step,
                       const BasicCryptoIdentity* identity, RTMFPUtil::Object* metadataSource, uint32_t capacity,
                       int priority, void* owner);
    SendFlow* openFlowToPeer(const RTMFPUtil::Sockaddr* const* addresses, uint32_t count, uint32_t step,
                             const uint8_t* peerId, uint32_t peerIdLength, RTMFPUtil::Object* metadataSource,
                             uint32_t capacity, int priority, void* owner);
    SendFlow* openReturnFlow(RecvFlow* recvFlow, RTMFPUtil::Object* metadataSource, uint32_t capacity, int priority,
                             void* owner);
    bool writeFlowMetadata(RTMFPUtil::Object* metadataSource, SendFlow* flow);
    // Joins the group named by the first text, the second (or none) its authorisation
    // key; the groups controller is made on first use. Null while shutting down, without
    // a group text or adapter, or for a group already joined.
    Group* joinGroup(const char* groupText, const char* secondText, IGroupAPIAdapter* groupAdapter, void* context);
    // Null until the first join.
    GroupsController* groupsController() const { return m_groups; }
    // The send flows still looking for their session hear of every session that opens or
    // fails.
    void offerSessionToPendingFlows(Session* session, Session* other, const RTMFPUtil::Data* epd,
                                    const RTMFPUtil::Sockaddr* address);
    void notifyPendingFlowsOfFailure(Session* session);
    void removePendingFlow(SendFlow* flow);
    size_t pendingFlowCount() const { return m_pendingFlows.size(); }
    static constexpr uint32_t kMaxFlowMetadata = 512;

    // Services for sessions and the handshake.
    // Null while shutting down or when the session list cannot grow.
    Session* newSession();
    // Gives the session the next free session ID (2 for the first), -1 when refused.
    int32_t addSession(ISession* session);
    void removeSession(uint32_t id);
    ISession* sessionById(uint32_t id);
    uint32_t sessionCount() const { return uint32_t(m_sessions.count()); }

    // A fresh 16-byte tag filed for the opening session; null when the random source fails.
    const RTMFPUtil::Data* newTag(Session* session);
    Session* openingSessionByTag(const uint8_t* tag, uint32_t length) const;
    void forgetTag(Session* session);
    Session* findOpeningSessionTo(const RTMFPUtil::Sockaddr* address) const;

    // The session being opened towards a peer ID, shared by every flow to that peer.
    Session* openingSessionByPeerId(const uint8_t* peerId, uint32_t length) const;
    void setOpeningByPeerId(Session* session, const uint8_t* peerId, uint32_t length);
    // Removed only while the entry maps to this session.
    void forgetOpeningByPeerId(Session* session, const uint8_t* peerId, uint32_t length);
    // The open sessions to a peer ID, in filing order.
    void registerPeerId(Session* session, const uint8_t* peerId, uint32_t length);
    Session* anySessionForPeerId(const uint8_t* peerId, uint32_t length) const;
    void forgetPeerId(Session* session, const uint8_t* peerId, uint32_t length);
    // With a peer ID, an open session to it; without, the session of the first listed
    // address that has one.
    ISession* findSession(const uint8_t* peerId, uint32_t length,
                          const std::vector<const RTMFPUtil::Sockaddr*>& addresses) const;

    void registerAddress(ISession* session, const RTMFPUtil::Sockaddr* address);
    ISession* sessionByAddress(const RTMFPUtil::Sockaddr* address) const;
    void forgetAddress(ISession* session, const RTMFPUtil::Sockaddr* address);

    bool requestInterfaceSend(ISession* session, int priority, int interfaceId);
    bool hasInterface(int interfaceId) const;
    int firstInterfaceId() const;
    int nextInterfaceId(int interfaceId) const;
    RTMFPUtil::Timer* scheduleTimer(uint32_t delay, uint32_t period, RTMFPUtil::CallbackTimer::Callback callback,
                                    RTMFPUtil::Object* context, bool retainContext);
    void postWork(int kind, RTMFPUtil::Object* object, bool retain, uintptr_t extra = 0);

    // The handshake's chunk handlers: true lets the packet's next chunk be read.
    bool onIHello(const uint8_t* epd, uint32_t epdLength, const uint8_t* tag, uint32_t tagLength,
                  const RTMFPUtil::Sockaddr* source, int interfaceId, bool forwarded);
    bool onIIKeying(const uint8_t* body, uint32_t bodyLength, uint32_t initiatorSessionId, const uint8_t* cookie,
                    uint32_t cookieLength, const uint8_t* certificate, uint32_t certificateLength,
                    const uint8_t* skic, uint32_t skicLength, const uint8_t* signature, uint32_t signatureLength,
                    const RTMFPUtil::Sockaddr* source, int interfaceId);
    bool onRHello(const uint8_t* tag, uint32_t tagLength, const uint8_t* cookie, uint32_t cookieLength,
                  const uint8_t* certificate, uint32_t certificateLength, const RTMFPUtil::Sockaddr* source,
                  int interfaceId);
    bool onRedirect(const uint8_t* tag, uint32_t tagLength, const RTMFPUtil::Sockaddr* source,
                    const std::vector<RTMFPUtil::Sockaddr*>& addresses);
    // The cookie of the period `periodsBack` before the current one.
    std::vector<uint8_t> makeCookie(const RTMFPUtil::Sockaddr* source, uint32_t periodsBack);
    bool isOwnCookie(const uint8_t* cookie, uint32_t length) const;
    void verifyIIKeying(IIKeyingWorkItem* item);
    void acceptIIKeying(IIKeyingWorkItem* item);

    PacketBuffer& packet() { return m_packet; }
    InstanceTimerList& timerList() { return m_timers; }
    // Every open session sends a keepalive at once.
    void keepaliveOpenSessions();
    BasicCryptoKey* startupKey() const { return m_startupKey; }
    NoSession& noSession() { return m_noSession; }
    uint32_t seconds() const { return m_seconds; }
    // The hash of an address check: its first six bytes, the address as Sockaddr holds
    // it and the endpoint's secret.
    bool addressCheckHash(const uint8_t* head, const RTMFPUtil::Sockaddr* address, uint8_t* out);
    void setSeconds(uint32_t seconds) { m_seconds = seconds; }
    // The sessions inside their time-critical send or receive windows, kept by them.
    uint32_t timeCriticalSenders() const { return m_timeCriticalSenders; }
    uint32_t timeCriticalReceivers() const { return m_timeCriticalReceivers; }
    void enterTimeCritical(bool sending) { ++(sending ? m_timeCriticalSenders : m_timeCriticalReceivers); }
    void leaveTimeCritical(bool sending)
    {
        uint32_t& count = sending ? m_timeCriticalSenders : m_timeCriticalReceivers;
        TARMO_ASSERT(count > 0);
        --count;
    }
    uint32_t lastSendTime() const { return m_lastSendTime; }

    static constexpr uint32_t kDefaultRetransmitLimit = 120000;
    static constexpr uint32_t kDefaultKeepalivePeriod = 3600000;
    static constexpr uint32_t kMaxSleep = 5000;
    static constexpr uint32_t kCookiePeriodSeconds = 75;

private:
    friend class InstanceTimerList;
    void onTimersChanged();
    static void onSecond(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onQuiet(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static std::string addressKey(const RTMFPUtil::Sockaddr* address);

    IPlatformAdapter* m_platform;
    IAPIAdapter* m_api;
    ICryptoAdapter* m_crypto;
    IMetadataAdapter* m_metadata;
    BasicCryptoKey* m_startupKey = nullptr;
    RTMFPUtil::List m_interfaces;
    RTMFPUtil::List m_sessions;
    std::map<std::string, ISession*> m_sessionsByAddress;
    std::map<std::string, Session*> m_openingByTag;
    // Entries leave in the session's unregister, before the session can go away.
    std::map<std::string, Session*> m_openingByPeerId;
    std::map<std::string, std::vector<Session*>> m_sessionsByPeerId;
    RTMFPUtil::Data m_lastTag;
    InstanceTimerList m_timers;
    RTMFPUtil::List m_pendingWork;
    NoSession m_noSession;
    uint8_t m_cookieSecret[64] = {};
    uint8_t m_cookieTag[32] = {};
    uint32_t m_seconds = 0;
    PacketBuffer m_packet;
    std::vector<uint8_t> m_plain;
    uint32_t m_lastSendTime = 0;
    RTMFPUtil::Timer* m_secondTimer = nullptr;
    RTMFPUtil::Timer* m_quietTimer = nullptr;
    uint32_t m_quietLimit = 3600000;
    uint32_t m_retransmitLimit = kDefaultRetransmitLimit;
    uint32_t m_idleLimit = 300000;
    uint32_t m_closeLinger = 90000;
    uint32_t m_keepalivePeriod = kDefaultKeepalivePeriod;
    bool m_wakeRequested = false;
    uint32_t m_wakeTime = 0;
    bool m_shuttingDown = false;
    bool m_shutdownReported = false;
    SendFlow* openFlowWith(const RTMFPUtil::Sockaddr* const* addresses, uint32_t count, uint32_t step,
                           RTMFPUtil::Data* epd, RTMFPUtil::Object* metadataSource, uint32_t capacity, int priority,
                           void* owner);

    std::vector<SendFlow*> m_pendingFlows; // retained
    GroupsController* m_groups = nullptr;  // retained
    uint32_t m_timeCriticalSenders = 0;
    uint32_t m_timeCriticalReceivers = 0;
};

} // namespace RTMFP
