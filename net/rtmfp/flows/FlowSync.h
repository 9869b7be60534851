// Keeps a stream's receive flows in step at synchronisation points. Each flow that
// reports a sync id is held (nothing delivered past the point) until as many flows as the
// set's count have reported that id; then every one goes back to the delivery mode it
// had.
#pragma once

#include "net/rtmfp/util/Object.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace RTMFP {

class RecvFlow;

class FlowSyncController : public RTMFPUtil::Object {
public:
    FlowSyncController() = default;
    // Releases every pending set: no flow stays held.
    ~FlowSyncController() override;

    // The flow reached sync point `id` of a set of `count` flows; false when it could not
    // be recorded.
    bool sync(RecvFlow* flow, uint64_t id, int count);
    size_t pendingSets() const { return m_syncSets.size(); }

private:
    // One flow at a sync point and the delivery mode it had there.
    class FlowState : public RTMFPUtil::Object {
    public:
        FlowState(RecvFlow* flow, int savedMode);
        ~FlowState() override;
        RecvFlow* m_flow; // retained; null once released
        int m_savedMode;
    };
    // The flows of one sync id.
    class SyncSet : public RTMFPUtil::Object {
    public:
        explicit SyncSet(int count)
            : m_count(count)
        {
        }
        ~SyncSet() override;
        // Each flow still held goes back to its saved mode.
        void releaseAll();
        int m_count;
        std::vector<FlowState*> m_states; // retained
    };

    std::map<uint64_t, SyncSet*> m_syncSets; // retained
};

} // namespace RTMFP
