#include "net/rtmfp/flows/FlowSync.h"

#include "net/rtmfp/flows/RecvFlow.h"

namespace RTMFP {

FlowSyncController::FlowState::FlowState(RecvFlow* flow, int savedMode)
    : m_flow(flow)
    , m_savedMode(savedMode)
{
    m_flow->retain();
}

FlowSyncController::FlowState::~FlowState()
{
    RTMFPUtil::releaseNullable(m_flow);
}

FlowSyncController::SyncSet::~SyncSet()
{
    releaseAll();
}

void FlowSyncController::SyncSet::releaseAll()
{
    std::vector<FlowState*> states;
    states.swap(m_states);
    for (FlowState* state : states) {
        // A flow the application moved off hold meanwhile is left as it is.
        if (state->m_flow && state->m_flow->deliveryMode() == RecvFlow::kHeld)
            state->m_flow->setDeliveryMode(state->m_savedMode);
        RTMFPUtil::releaseNullable(state->m_flow);
        state->m_flow = nullptr;
        state->release();
    }
}

FlowSyncController::~FlowSyncController()
{
    std::map<uint64_t, SyncSet*> sets;
    sets.swap(m_syncSets);
    for (auto& [id, set] : sets) {
        set->releaseAll();
        set->release();
    }
}

bool FlowSyncController::sync(RecvFlow* flow, uint64_t id, int count)
{
    if (!flow)
        return false;
    auto found = m_syncSets.find(id);
    if (found == m_syncSets.end())
        found = m_syncSets.emplace(id, new SyncSet(count)).first;
    SyncSet* set = found->second;
    auto* state = new FlowState(flow, flow->deliveryMode());
    if (state->m_savedMode == RecvFlow::kOrdered)
        flow->setDeliveryMode(RecvFlow::kHeld);
    set->m_states.push_back(state);
    if (int64_t(set->m_states.size()) >= set->m_count) {
        m_syncSets.erase(found);
        set->releaseAll();
        set->release();
    }
    return true;
}

} // namespace RTMFP
