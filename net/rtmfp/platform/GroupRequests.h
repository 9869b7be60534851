// The requests that carry a NetGroup's operations and a group stream's settings from
// the player's main thread to the groups on the connection's loop thread. Each
// synchronous request looks at the group first and answers its default at once without
// one, then runs its work on the loop while the caller waits (so the bytes it passes
// by pointer stay valid); it answers its default as well when the bridge is not open
// and the work never runs. The posted ones copy what they need and return at once;
// their work finds the stream's group when it runs, and does nothing without one.
//
// A NetGroup is reached through its NetGroupEventTarget (GroupEvents.h), which holds
// the group its join gave it; a stream through the connection's record of it. Callers
// hold no transport delivery lock: the join queues its status under it on the loop.
#pragma once

#include "net/rtmfp/groups/VelloGroup.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vello {
class ConnectionStream;
}

namespace vello::rtmfp {

class NetGroupEventTarget;
class RTMFPConnection;

// The multicast settings of a group stream, by selector; the script side sees seconds
// where the group keeps milliseconds.
enum MulticastSelector : int {
    kPushNeighborLimit = 0,
    kWindowDuration = 1,
    kRelayMarginDuration = 2,
    kAvailabilityUpdatePeriod = 3,
    kFetchPeriod = 4,
    kAvailabilitySendToAll = 5,
};

// The eight byte rates of a group's info, in the order of the script class's record.
struct GroupInfoRates {
    double postingSendData = 0;
    double postingSendControl = 0;
    double postingReceiveData = 0;
    double postingReceiveControl = 0;
    double routingSend = 0;
    double routingReceive = 0;
    double replicationSend = 0;
    double replicationReceive = 0;
};

class GroupRequests {
public:
    explicit GroupRequests(RTMFPConnection& connection);

    // ---- A NetGroup's operations (main thread).
    // The join through the endpoint's groups controller, with the NetGroup as the
    // group's context: its status ("NetGroup.Connect.Success" or "...Failed") queued on
    // the connection with the NetGroup's status value. The group or null.
    RTMFP::VelloGroup* joinGroup(const char* specifier, NetGroupEventTarget& netGroup);
    // The group closes and the NetGroup forgets it; the records still queued for the
    // NetGroup no longer name it.
    void leaveGroup(NetGroupEventTarget& netGroup);
    // "sent", "no route" or "error"; empty without a group; "error" without a request
    // for a mode other than "nextIncreasing", "nextDecreasing" and "allNeighbors".
    std::string sendToNeighbor(NetGroupEventTarget& netGroup, const uint8_t* bytes, uint32_t length,
                               const char* mode);
    // The range texts are both given or both null.
    std::string sendToNearest(NetGroupEventTarget& netGroup, const uint8_t* bytes, uint32_t length,
                              const char* address, const char* rangeStart, const char* rangeEnd);
    uint64_t estimatedMemberCount(NetGroupEventTarget& netGroup);
    uint32_t neighborCount(NetGroupEventTarget& netGroup);
    void setReceiveMode(NetGroupEventTarget& netGroup, const char* mode);
    std::string receiveMode(NetGroupEventTarget& netGroup);
    void setReplicationStrategy(NetGroupEventTarget& netGroup, const char* strategy);
    std::string replicationStrategy(NetGroupEventTarget& netGroup);
    // All zeros when the request cannot run.
    GroupInfoRates info(NetGroupEventTarget& netGroup);
    void denyRequestedObject(NetGroupEventTarget& netGroup, int32_t requestId);
    void writeRequestedObject(NetGroupEventTarget& netGroup, int32_t requestId, const uint8_t* bytes,
                              uint32_t length);
    void updateWantObjects(NetGroupEventTarget& netGroup, uint64_t first, uint64_t last, bool add);
    void updateHaveObjects(NetGroupEventTarget& netGroup, uint64_t first, uint64_t last, bool add);
    bool post(NetGroupEventTarget& netGroup, const uint8_t* bytes, uint32_t length);
    // The peer introduced at the server session's address: as a neighbour to connect
    // to now, or remembered as a member hint only.
    bool addNeighbor(NetGroupEventTarget& netGroup, const char* peerId);
    bool addMemberHint(NetGroupEventTarget& netGroup, const char* peerId);
    std::string localCoverageFrom(NetGroupEventTarget& netGroup);
    std::string localCoverageTo(NetGroupEventTarget& netGroup);
    // 64 lowercase hexadecimal digits; empty without a group or for a bad peer ID.
    std::string convertPeerIDToGroupAddress(RTMFP::VelloGroup* group, const char* peerId);

    // ---- A group stream's requests (main thread).
    // False when the stream plays or publishes no group stream.
    bool multicastInfo(ConnectionStream& stream, RTMFP::VelloMulticastInfo& out);
    double multicastProperty(ConnectionStream& stream, int selector);
    // Posted.
    void setMulticastProperty(ConnectionStream& stream, int selector, double value);
    // 0 when the group plays the name (its first 64 bytes), else 1.
    int playGroupStream(ConnectionStream& stream, const char* name);
    // Posted: 0 when posted, 1 without a group.
    int publishGroupStream(ConnectionStream& stream, const char* name);
    // Posted.
    void unpublishGroupStream(ConnectionStream& stream);

    // The stored multicast setting of a selector from the value the script gives: counts
    // clamped to 0..4294967295 and truncated, durations in seconds stored as milliseconds
    // the same way, the send-to-all flag true for anything but 0.
    static uint32_t storedMulticastValue(int selector, double value);

    // Loop thread: the endpoint is about to go; the NetGroups' handles it still holds
    // are released (the controller closed them already).
    void endpointEnding();

private:
    // Runs the work on the loop while the caller waits; false when it could not run.
    bool run(const std::function<void()>& work);
    // Loop thread: the group of the stream's record, null without one.
    RTMFP::VelloGroup* loopGroup(ConnectionStream* stream);

    RTMFPConnection& m_connection;
    // Loop thread: the handles the joins gave the NetGroups, one reference each.
    std::vector<RTMFP::VelloGroup*> m_handles;
};

} // namespace vello::rtmfp
