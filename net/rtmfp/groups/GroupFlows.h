// The flows of the groups layer: the kind number each carries in its opening metadata,
// the role tag its receiver keeps on it to route its events, and its sending priority.
#pragma once

#include <cstdint>

namespace RTMFP {

enum GroupFlowKind : uint32_t {
    kGroupFlowStreamControl = 17, // multicast subscription and stream control
    kGroupFlowStreamData = 18,    // multicast data
    kGroupFlowReplication = 21,   // object replication
    kGroupFlowPostingControl = 24,
    kGroupFlowPostingData = 25,
    kGroupFlowNeighbor = 28, // a neighbour's main flow
    kGroupFlowRouted = 29,   // routed messages
};

enum GroupFlowTag : uint32_t {
    kTagUnboundNeighbor = 256, // a main flow until its membership hello binds it
    kTagNeighbor = 272,
    kTagRouted = 288,
    kTagReplication = 304,
    kTagPendingStream = 320, // a subscription flow until a stream neighbour binds it
    kTagStreamControl = 336,
    kTagStreamData = 352,
    kTagPostingControl = 368,
    kTagPostingData = 384,
};

constexpr uint32_t kGroupSendBufferBytes = 65536;
constexpr uint32_t kNeighborRecvBufferBytes = 130048;
constexpr uint32_t kGroupDataRecvBufferBytes = 16776192;

// The tag a received flow of the kind gets, or 0 when the kind is not a flow of the
// groups layer (the flow is then neither tagged nor accepted).
constexpr uint32_t receivedGroupFlowTag(uint32_t kind)
{
    switch (kind) {
    case kGroupFlowNeighbor:
        return kTagUnboundNeighbor;
    case kGroupFlowRouted:
        return kTagRouted;
    case kGroupFlowReplication:
        return kTagReplication;
    case kGroupFlowStreamControl:
        return kTagPendingStream;
    case kGroupFlowStreamData:
        return kTagStreamData;
    case kGroupFlowPostingControl:
        return kTagPostingControl;
    case kGroupFlowPostingData:
        return kTagPostingData;
    default:
        return 0;
    }
}

// The priority a flow of the kind is sent at (0 to 7, 4 and above time critical), or -1
// for a kind that is no flow of the groups layer.
constexpr int groupFlowPriority(uint32_t kind)
{
    switch (kind) {
    case kGroupFlowNeighbor:
        return 3;
    case kGroupFlowRouted:
        return 2;
    case kGroupFlowReplication:
        return 0;
    case kGroupFlowStreamControl:
    case kGroupFlowStreamData:
    case kGroupFlowPostingControl:
    case kGroupFlowPostingData:
        return 1;
    default:
        return -1;
    }
}

} // namespace RTMFP
