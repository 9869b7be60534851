// The endpoint's one owner of peer-to-peer groups: files them by group key, is the API
// adapter of every group flow (a received flow's kind becomes its role tag, kept in the
// flow's context, by which its events are dispatched to the neighbour that owns it),
// opens group flows with their kind in the metadata, checks the membership hello that
// opens a neighbour relationship and hands accepted peers to their group, and supplies
// the random numbers and the local group address every group uses.
#pragma once

#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/flows/Flow.h"
#include "net/rtmfp/groups/GroupRing.h"
#include "net/rtmfp/util/Crypto.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/JunkyRandomSource.h"
#include "net/rtmfp/util/Object.h"

#include <cstdint>
#include <map>
#include <string>

namespace RTMFP {

class Group;
class IGroupAPIAdapter;
class Neighbor;

class GroupsController : public RTMFPUtil::Object, public IAPIAdapter, public IGroupRandom {
public:
    explicit GroupsController(Instance* instance);
    ~GroupsController() override;

    static constexpr uint32_t kFirstServingPassMs = 1000;
    static constexpr int32_t kServingPassPeriodMs = 10000;

    // Schedules the replication serving pass.
    bool start();
    // Which neighbours this endpoint serves objects to, decided again every 10 s.
    void servingPass();
    int servedCount() const { return m_servedCount; }
    // Null for a key already filed or timers that cannot start.
    Group* createGroup(const RTMFPUtil::Data* groupKey, const RTMFPUtil::Data* authKey, IGroupAPIAdapter* adapter,
                       void* context);
    Group* findGroup(const uint8_t* key, uint32_t length) const;
    // Only while the key files that group.
    void forgetGroup(Group* group, const RTMFPUtil::Data& key);
    void closeAllGroups();
    size_t groupCount() const { return m_groups.size(); }

    void rememberNeighborFlow(Neighbor* neighbor, SendFlow* flow) { m_flowOwners[flow] = neighbor; }
    void forgetNeighborFlow(SendFlow* flow) { m_flowOwners.erase(flow); }
    Neighbor* neighborOfFlow(SendFlow* flow) const;

    // A send flow carrying the kind in its metadata, on the return flow's session or to
    // the peer; null when no metadata can be made or the flow cannot open.
    SendFlow* openGroupFlow(uint32_t kind, RecvFlow* returnFlow, const uint8_t* peerId, uint32_t peerIdLength,
                            uint32_t capacity, int priority, void* owner);

    Instance* instance() const { return m_instance; }
    const RTMFPUtil::UINT256& localAddress() const { return m_localAddress; }
    uint32_t nextRandom() override { return m_random.next(); }
    uint32_t randomMaximum() const override { return RTMFPUtil::JunkyRandomSource::maximum(); }

    // IAPIAdapter.
    void onRecvFlowOpened(RecvFlow* flow) override;
    void onRecvFlowMessage(RecvFlow* flow, void* owner, const uint8_t* bytes, uint32_t length, uint64_t seq,
                           uint32_t count) override;
    void onRecvFlowClosed(RecvFlow* flow, void* owner, int reason) override;
    bool onSendFlowWritable(SendFlow* flow, void* owner) override;
    void onSendFlowClosed(SendFlow* flow, void* owner, uint32_t reason) override;

    // The membership hello on an unbound main flow; any failed test closes the flow.
    void onMembershipHello(RecvFlow* flow, const uint8_t* bytes, uint32_t length);

    static uint32_t tagOf(const Flow* flow) { return uint32_t(reinterpret_cast<uintptr_t>(flow->context())); }
    static void setTag(Flow* flow, uint32_t tag) { flow->setContext(reinterpret_cast<void*>(uintptr_t(tag))); }

private:
    static void onServingTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);

    Instance* m_instance;
    int m_rateSlots = 3;
    int m_optimisticSlots = 1;
    int m_servedCount = 0;
    RTMFPUtil::Timer* m_servingTimer = nullptr;
    RTMFPUtil::UINT256 m_localAddress;
    std::map<SendFlow*, Neighbor*> m_flowOwners;
    std::map<std::string, Group*> m_groups; // retained
    RTMFPUtil::JunkyRandomSource m_random;
};

} // namespace RTMFP
