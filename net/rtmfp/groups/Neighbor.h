// One direct neighbour relationship inside a group: the flows to that peer and the
// neighbour protocol spoken on them. On the main pair of flows (kind 28): the membership
// hello, the ready mark, the receive mode, member lists and keep-or-prune probes; on the
// routed pair (kind 29) opaque messages the group forwards towards an address.
//
// Main flow messages, each one flow message whose first byte is its type: 0x01 hello
// (read by the controller), 0x02 ready, 0x0a member list (MemberList.h), 0x0c probe,
// 0x0e exact receive mode, 0x0f nearest receive mode; others are ignored.
#pragma once

#include "net/rtmfp/groups/GroupRing.h"
#include "net/rtmfp/util/Crypto.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/Object.h"
#include "net/rtmfp/util/Sockaddr.h"
#include "net/rtmfp/util/Timer.h"

#include <cstdint>
#include <vector>

namespace RTMFP {

class Group;
class RecvFlow;
class SendFlow;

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

private:
    static void onConnectTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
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
    // stand-in: the posting, object replication and multicast subscription flows come
    // with the group's data services.
};

} // namespace RTMFP
