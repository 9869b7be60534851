// One direct neighbour relationship inside a group: the flows to that peer and the
// neighbour protocol spoken on them. On the main pair of flows (kind 28): the membership
// hello, the ready mark, the receive mode, member lists and keep-or-prune probes; on the
// routed pair (kind 29) opaque messages the group forwards towards an address.
//
// Main flow messages, each one flow message whose first byte is its type: 0x01 hello
// (read by the controller), 0x02 ready, 0x0a member list (MemberList.h), 0x0c probe,
// 0x0e exact receive mode, 0x0f nearest receive mode; others are ignored.
//
// Posting control flow (kind 24): 0x30 announce (8-byte ids back to back), 0x39 retry
// elsewhere, 0x3a fetch, 0x3e not here (each a posting id to the end). Posting data flow
// (kind 25): a posting's bytes, one message each. Replication flow (kind 21): 0x10 and
// 0x11 have added and removed (index ranges, Replication.h), 0x14 and 0x15 interested or
// not, 0x16 and 0x17 stop and start serving, 0x18 an object (VLU index, then its bytes),
// 0x19 denied and 0x1a request (VLU index). Unknown types are ignored on every flow.
#pragma once

#include "net/rtmfp/groups/GroupRing.h"
#include "net/rtmfp/util/Crypto.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/IndexSet.h"
#include "net/rtmfp/util/Object.h"
#include "net/rtmfp/util/Sockaddr.h"
#include "net/rtmfp/util/Timer.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace RTMFP {

class Group;
class GroupPosting;
class RecvFlow;
class SendFlow;
class SwarmRequest;

class Neighbor : public RTMFPUtil::Object, public IRingMember, public ISelectionNeighbor {
public:
    enum StateFlag : uint8_t {
        kEstablished = 0x01,
        kClosed = 0x02,
        kHelloSent = 0x04,
        kReadySent = 0x08,
        kPeerOverfull = 0x10,
        kPeerNearest = 0x20,
        kLocalInterest = 0x40,
        kPeerInterest = 0x80,
    };
    enum MessageType : uint8_t {
        kReady = 0x02,
        kProbe = 0x0c,
        kModeExact = 0x0e,
        kModeNearest = 0x0f,
    };
    static constexpr uint32_t kConnectTimeoutMs = 120000;
    static constexpr uint32_t kProbeIntervalSecs = 90;
    static constexpr uint32_t kPruneAgeSecs = 45;
    // An address the application layer added (the server's) is tried after this delay.
    static constexpr uint32_t kServerAddressDelayMs = 5000;
    enum ServeFlag : uint8_t { kServing = 0x01, kPeerServes = 0x02, kServeBusy = 0x04 };
    enum DataMessageType : uint8_t {
        kHaveAdd = 0x10,
        kHaveRemove = 0x11,
        kInterested = 0x14,
        kNotInterested = 0x15,
        kStopServing = 0x16,
        kStartServing = 0x17,
        kObject = 0x18,
        kDenied = 0x19,
        kRequest = 0x1a,
        kAnnounce = 0x30,
        kRetryElsewhere = 0x39,
        kFetch = 0x3a,
        kNotHere = 0x3e,
    };
    // At most this many objects are asked of one neighbour at a time.
    static constexpr uint64_t kMaxRequested = 4;
    static constexpr uint32_t kFetchLifetimeMs = 5000;
    static constexpr uint32_t kFetchTimeoutExtraMs = 10000;
    // A closed neighbour's replication flow stays open while requested objects still
    // arrive at this rate, checked over windows of this length.
    static constexpr uint32_t kReplicationRateWindowMs = 30000;
    static constexpr double kDrainRateBytes = 128;

    Neighbor(Group* group, const uint8_t* peerId, uint32_t length);
    ~Neighbor() override;

    // IRingMember and ISelectionNeighbor.
    const RTMFPUtil::UINT256& ringAddress() const override { return m_ringAddress; }
    bool inNearestMode() const override { return m_stateFlags & kPeerNearest; }
    bool isEstablished() const override { return m_stateFlags & kEstablished; }
    uint32_t smoothedRttMs() const override;
    bool reportedOverfull() const override { return m_stateFlags & kPeerOverfull; }

    Group* group() const { return m_group; }
    const RTMFPUtil::Data& peerId() const { return m_peerId; }
    uint8_t stateFlags() const { return m_stateFlags; }
    bool isClosed() const { return m_stateFlags & kClosed; }
    SendFlow* mainSendFlow() const { return m_mainSendFlow; }
    RecvFlow* mainRecvFlow() const { return m_mainRecvFlow; }
    const RTMFPUtil::Sockaddr* observedAddress() const { return m_hasObserved ? &m_observedAddress : nullptr; }
    uint32_t establishedSecs() const { return m_establishedSecs; }
    uint32_t lastProbeSecs() const { return m_lastProbeSecs; }
    uint32_t selectionRandom() const { return m_selectionRandom; }
    bool peerInterested() const { return m_stateFlags & kPeerInterest; }
    void drawSelectionRandom();

    // Opens the main send flow (in return association to `receiveFlow` when given), or
    // asks an existing one for a writable notification. False closes the neighbour.
    bool connect(RecvFlow* receiveFlow);
    bool attachMainRecvFlow(RecvFlow* flow);
    bool onMainFlowWritable();
    bool sendHello();
    bool sendReceiveMode();
    bool tryEstablish(bool attempt);

    // Receive-flow binders; each first tries to establish.
    bool addRouteRecvFlow(RecvFlow* flow);
    void removeRouteRecvFlow(RecvFlow* flow);
    size_t routeRecvFlowCount() const { return m_routeRecvFlows.size(); }

    bool attachPostingRecvFlow(RecvFlow* flow);
    bool attachPostingDataRecvFlow(RecvFlow* flow);
    bool attachReplicationRecvFlow(RecvFlow* flow);
    // Multicast subscription flows (kind 17) until their first message, the stream's
    // metadata, binds them to a stream neighbour.
    bool addPendingStreamFlow(RecvFlow* flow);
    void removePendingStreamFlow(RecvFlow* flow);
    size_t pendingStreamFlowCount() const { return m_pendingStreamFlows.size(); }
    void onStreamSubscription(RecvFlow* flow, const uint8_t* bytes, uint32_t length);

    // Postings.
    void queuePostingAnnouncement(GroupPosting* posting);
    size_t postingsToAnnounce() const { return m_postingsToAnnounce.size(); }
    // The number of postings announced or sent whole.
    int flushPostings();
    bool fetchPosting(GroupPosting* posting);
    void onPostingMessage(const uint8_t* bytes, uint32_t length);
    void onPostingData(const uint8_t* bytes, uint32_t length);

    // Object replication.
    bool openReplicationFlow();
    void sendHaveAll();
    void updateInterest();
    void setInterest(bool interesting);
    void onWantChanged(bool wanted);
    void announceHave(uint64_t first, uint64_t last, bool add);
    void startServing();
    void stopServing();
    void sendObject(uint64_t index, const uint8_t* bytes, uint32_t length);
    void deny(uint64_t index);
    // The oldest queued request to the group; its answered mark (0 for an empty queue).
    uint8_t serveNext();
    void fetch();
    void onReplicationMessage(const uint8_t* bytes, uint32_t length);
    // The peer stopped serving; every outstanding request failed.
    void failRequested();
    // The group goes: a replication receive flow kept open after close closes now, and
    // what the neighbour holds of the group's data is let go.
    void dropGroupData();
    const RTMFPUtil::IndexSet& haveSet() const { return m_haveSet; }
    const RTMFPUtil::IndexSet& requestedSet() const { return m_requestedSet; }
    uint8_t serveFlags() const { return m_serveFlags; }
    size_t serveQueueLength() const { return m_serveQueue.size(); }
    uint32_t denialCount() const { return m_denialCount; }
    SendFlow* replicationSendFlow() const { return m_replicationSendFlow; }
    SendFlow* postingSendFlow() const { return m_postingSendFlow; }
    SendFlow* postingDataSendFlow() const { return m_postingDataSendFlow; }
    double replicationSendRate() const;
    double replicationRecvRate() const;

    void onMainMessage(const uint8_t* bytes, uint32_t length);
    void onRoutedMessage(const uint8_t* bytes, uint32_t length);
    bool sendMemberList(bool askReply);
    void onMemberList(const uint8_t* bytes, uint32_t length);
    void sendProbe();
    void onProbe();
    void closeIfStale();
    bool sendRouted(const uint8_t* bytes, uint32_t length, const uint32_t* lifetime);

    void close();
    // The controller's flow-ended entry points, by the flow's role tag.
    void onRecvFlowEnded(RecvFlow* flow, uint32_t tag);
    void onSendFlowEnded(SendFlow* flow, uint32_t tag);

    // Rate sums: each adds the flow's bytes per second when the flow exists.
    void addRouteSendRate(double* total) const;
    void addRouteRecvRates(double* total) const;
    void addPostingSendRate(double* total) const;
    void addPostingRecvRate(double* total) const;
    void addPostingDataSendRate(double* total) const;
    void addPostingDataRecvRate(double* total) const;

private:
    static void onConnectTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onPostingFetchTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onDrainTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    // The pending fetch of the posting gave up: the group tries another holder.
    static void retryFetch(GroupPosting* posting, uint32_t now);
    // A send flow of the kind in return to the main receive flow, tagged for the
    // controller's dispatch; null when it cannot open.
    SendFlow* openDataFlow(uint32_t kind, uint32_t tag);
    bool openPostingFlow();
    bool openPostingDataFlow();
    bool bindDataRecvFlow(RecvFlow** slot, RecvFlow* flow, int deliveryMode);
    bool writeReplication(uint8_t type, const RTMFPUtil::Data* body);
    void onObject(const uint8_t* bytes, uint32_t length);
    void onDenied(const uint8_t* bytes, uint32_t length);
    void onRequest(const uint8_t* bytes, uint32_t length);
    void drainReplicationRecvFlow();
    void onEstablished();
    uint32_t nowSecs() const;
    // Stops every flow event reaching this neighbour, then closes the flow.
    static void detach(RTMFPUtil::Object* flow);

    Group* m_group;
    RTMFPUtil::Data m_peerId;
    RTMFPUtil::UINT256 m_ringAddress;
    SendFlow* m_mainSendFlow = nullptr;   // retained
    RecvFlow* m_mainRecvFlow = nullptr;   // retained
    uint32_t m_lastProbeSecs;
    uint32_t m_establishedSecs;
    SendFlow* m_routeSendFlow = nullptr;  // retained
    std::vector<RecvFlow*> m_routeRecvFlows; // retained
    RTMFPUtil::Sockaddr m_observedAddress;
    bool m_hasObserved = false;
    uint32_t m_selectionRandom = 0xffffffffu;
    uint8_t m_stateFlags = 0;
    RTMFPUtil::Timer* m_connectTimer = nullptr;
    SendFlow* m_replicationSendFlow = nullptr; // retained, as every flow below
    RecvFlow* m_replicationRecvFlow = nullptr;
    uint32_t m_denialCount = 0;
    RTMFPUtil::IndexSet m_haveSet;
    RTMFPUtil::IndexSet m_requestedSet;
    std::deque<SwarmRequest*> m_serveQueue; // retained
    SendFlow* m_postingSendFlow = nullptr;
    RecvFlow* m_postingRecvFlow = nullptr;
    SendFlow* m_postingDataSendFlow = nullptr;
    RecvFlow* m_postingDataRecvFlow = nullptr;
    std::vector<GroupPosting*> m_postingsToAnnounce; // retained
    uint8_t m_serveFlags = 0;
    RTMFPUtil::Timer* m_drainTimer = nullptr;
    std::vector<RecvFlow*> m_pendingStreamFlows; // retained
};

} // namespace RTMFP
