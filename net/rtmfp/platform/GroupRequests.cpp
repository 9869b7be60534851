#include "net/rtmfp/platform/GroupRequests.h"

#include "net/rtmfp/groups/Group.h"
#include "net/rtmfp/groups/Replication.h"
#include "net/rtmfp/groups/VelloGroups.h"
#include "net/rtmfp/platform/GroupEvents.h"
#include "net/rtmfp/platform/RTMFPAPIAdapter.h"
#include "net/rtmfp/platform/RTMFPMessages.h"
#include "net/rtmp/NetConnection.h"
#include "net/rtmp/NetConnectionIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace vello::rtmfp {

namespace {

// A group stream's name is kept to its first 64 bytes.
constexpr size_t kMaxStreamName = 64;

std::optional<std::string> cutName(const char* name)
{
    if (!name)
        return std::nullopt;
    return std::string(name, strnlen(name, kMaxStreamName));
}

uint32_t clampedCount(double value)
{
    // Negative values and a value that is no number at all keep nothing.
    if (!(value > 0))
        return 0;
    if (value >= 4294967295.0)
        return 0xffffffffu;
    return uint32_t(value);
}

} // namespace

GroupRequests::GroupRequests(RTMFPConnection& connection)
    : m_connection(connection)
{
}

bool GroupRequests::run(const std::function<void()>& work)
{
    bool ran = false;
    m_connection.bridge().runRequest([&] {
        ran = true;
        work();
    });
    return ran;
}

RTMFP::VelloGroup* GroupRequests::loopGroup(ConnectionStream* stream)
{
    StreamRecord* record = m_connection.findRecord(stream);
    return record ? record->m_group : nullptr;
}

void GroupRequests::endpointEnding()
{
    for (RTMFP::VelloGroup* handle : m_handles)
        handle->release();
    m_handles.clear();
}

// ---- A NetGroup's requests.

namespace {

// The send operations' results: delivered here or sent on, nobody to take it, or
// anything else (routing disabled, a failed send, bad address texts).
std::string sendResultText(int result)
{
    if (result == 0 || result == 1)
        return "sent";
    if (result == -1)
        return "no route";
    return "error";
}

RTMFP::Group* groupOf(RTMFP::VelloGroup* handle)
{
    return handle && handle->manager() ? handle->manager()->group() : nullptr;
}

} // namespace

RTMFP::VelloGroup* GroupRequests::joinGroup(const char* specifier, NetGroupEventTarget& netGroup)
{
    RTMFP::VelloGroup* joined = nullptr;
    run([&] {
        RTMFP::VelloGroupsController* groups = m_connection.bridge().groupsController();
        void* const context = static_cast<NetGroupEventTarget*>(&netGroup);
        joined = groups && specifier ? groups->joinGroup(specifier, context, m_connection.netGroupAdapter()) : nullptr;
        if (joined)
            m_handles.push_back(joined);
        netGroup.setJoinedGroup(joined);
        const uintptr_t value = netGroup.statusValue();
        Gelmo::CriticalSectionGuard delivery(m_connection.transport().deliveryLock());
        if (NetConnection* connection = m_connection.transport().connection()) {
            if (joined)
                connection->queueStatusEvent("NetGroup.Connect.Success", "status", &value);
            else
                connection->queueStatusEvent("NetGroup.Connect.Failed", "error", &value);
        }
    });
    return joined;
}

void GroupRequests::leaveGroup(NetGroupEventTarget& netGroup)
{
    RTMFP::VelloGroup* const group = netGroup.joinedGroup();
    if (!group)
        return;
    const bool ran = run([&] {
        const auto found = std::find(m_handles.begin(), m_handles.end(), group);
        if (found != m_handles.end()) {
            m_handles.erase(found);
            group->close();
            group->release();
        }
        netGroup.setJoinedGroup(nullptr);
    });
    // Without a loop to serve the request the handle goes with the endpoint.
    if (!ran)
        netGroup.setJoinedGroup(nullptr);
    // The group reports nothing more to this NetGroup: what it already queued goes unread,
    // on the NetGroup's connection and on the loop's, where its stream notices went.
    const void* const named = static_cast<NetGroupEventTarget*>(&netGroup);
    NetConnection* const own = netGroup.eventConnection();
    if (own)
        own->detachGroupEvents(named);
    Gelmo::CriticalSectionGuard delivery(m_connection.transport().deliveryLock());
    if (NetConnection* loop = m_connection.transport().connection(); loop && loop != own)
        loop->detachGroupEvents(named);
}

std::string GroupRequests::sendToNeighbor(NetGroupEventTarget& netGroup, const uint8_t* bytes, uint32_t length,
                                          const char* mode)
{
    RTMFP::VelloGroup* const group = netGroup.joinedGroup();
    if (!group)
        return {};
    int selector = -1;
    if (mode && std::strcmp(mode, "nextIncreasing") == 0)
        selector = 0;
    else if (mode && std::strcmp(mode, "nextDecreasing") == 0)
        selector = 1;
    else if (mode && std::strcmp(mode, "allNeighbors") == 0)
        selector = 2;
    if (selector < 0)
        return "error";
    // A request the loop could not run sent nothing.
    int result = -2;
    run([&] { result = group->sendToNeighbor(bytes, length, selector); });
    return sendResultText(result);
}

std::string GroupRequests::sendToNearest(NetGroupEventTarget& netGroup, const uint8_t* bytes, uint32_t length,
                                         const char* address, const char* rangeStart, const char* rangeEnd)
{
    RTMFP::VelloGroup* const group = netGroup.joinedGroup();
    if (!group)
        return {};
    int result = -2;
    run([&] { result = group->sendToNearest(bytes, length, address, rangeStart, rangeEnd); });
    return sendResultText(result);
}

uint64_t GroupRequests::estimatedMemberCount(NetGroupEventTarget& netGroup)
{
    RTMFP::VelloGroup* const group = netGroup.joinedGroup();
    if (!group)
        return 0;
    uint64_t count = 0;
    run([&] {
        const RTMFP::Group* ring = groupOf(group);
        const double estimate = ring ? ring->estimatedMemberCount() : 0;
        count = estimate > 0 ? uint64_t(estimate) : 0;
    });
    return count;
}

uint32_t GroupRequests::neighborCount(NetGroupEventTarget& netGroup)
{
    RTMFP::VelloGroup* const group = netGroup.joinedGroup();
    if (!group)
        return 0;
    uint32_t count = 0;
    run([&] {
        if (const RTMFP::Group* ring = groupOf(group))
            count = uint32_t(ring->neighborCount());
    });
    return count;
}

void GroupRequests::setReceiveMode(NetGroupEventTarget& netGroup, const char* mode)
{
    RTMFP::VelloGroup* const group = netGroup.joinedGroup();
    if (!group || !mode)
        return;
    int value = -1;
    if (std::strcmp(mode, "exact") == 0)
        value = RTMFP::Group::kExact;
    else if (std::strcmp(mode, "nearest") == 0)
        value = RTMFP::Group::kNearest;
    if (value < 0)
        return;
    run([&] {
        if (RTMFP::Group* ring = groupOf(group))
            ring->setReceiveMode(value);
    });
}

std::string GroupRequests::receiveMode(NetGroupEventTarget& netGroup)
{
    RTMFP::VelloGroup* const group = netGroup.joinedGroup();
    if (!group)
        return {};
    int mode = RTMFP::Group::kExact;
    run([&] {
        if (const RTMFP::Group* ring = groupOf(group))
            mode = ring->receiveMode();
    });
    return mode == RTMFP::Group::kNearest ? "nearest" : "exact";
}

void GroupRequests::setReplicationStrategy(NetGroupEventTarget& netGroup, const char* strategy)
{
    // The text decides first, before the group is even looked at.
    int value = -1;
    if (strategy && std::strcmp(strategy, "rarestFirst") == 0)
        value = RTMFP::ReplicationSets::kRarestFirst;
    else if (strategy && std::strcmp(strategy, "lowestFirst") == 0)
        value = RTMFP::ReplicationSets::kLowestFirst;
    if (value < 0)
        return;
    RTMFP::VelloGroup* const group = netGroup.joinedGroup();
    if (!group)
        return;
    run([&] {
        if (RTMFP::Group* ring = groupOf(group))
            ring->setReplicationStrategy(value);
    });
}

std::string GroupRequests::replicationStrategy(NetGroupEventTarget& netGroup)
{
    RTMFP::VelloGroup* const group = netGroup.joinedGroup();
    if (!group)
        return "error";
    // The reset value: a request that cannot run reads as lowest first.
    int strategy = RTMFP::ReplicationSets::kLowestFirst;
    run([&] {
        if (const RTMFP::Group* ring = groupOf(group))
            strategy = ring->replicationStrategy();
    });
    if (strategy == RTMFP::ReplicationSets::kLowestFirst)
        return "lowestFirst";
    if (strategy == RTMFP::ReplicationSets::kRarestFirst)
        return "rarestFirst";
    return "error";
}

GroupInfoRates GroupRequests::info(NetGroupEventTarget& netGroup)
{
    GroupInfoRates rates;
    RTMFP::VelloGroup* const group = netGroup.joinedGroup();
    if (!group)
        return rates;
    run([&] {
        const RTMFP::Group* ring = groupOf(group);
        if (!ring)
            return;
        rates.postingSendData = ring->postingSendDataRate();
        rates.postingSendControl = ring->postingSendControlRate();
        rates.postingReceiveData = ring->postingReceiveDataRate();
        rates.postingReceiveControl = ring->postingReceiveControlRate();
        rates.routingSend = ring->routingSendRate();
        rates.routingReceive = ring->routingReceiveRate();
        rates.replicationSend = ring->replicationSendRate();
        rates.replicationReceive = ring->replicationReceiveRate();
    });
    return rates;
}

void GroupRequests::denyRequestedObject(NetGroupEventTarget& netGroup, int32_t requestId)
{
    if (RTMFP::VelloGroup* const group = netGroup.joinedGroup())
        run([&] { group->denyRequestedObject(uint32_t(requestId)); });
}

void GroupRequests::writeRequestedObject(NetGroupEventTarget& netGroup, int32_t requestId, const uint8_t* bytes,
                                         uint32_t length)
{
    if (RTMFP::VelloGroup* const group = netGroup.joinedGroup())
        run([&] { group->writeRequestedObject(uint32_t(requestId), bytes, length); });
}

void GroupRequests::updateWantObjects(NetGroupEventTarget& netGroup, uint64_t first, uint64_t last, bool add)
{
    if (RTMFP::VelloGroup* const group = netGroup.joinedGroup())
        run([&] { group->updateWantObjects(first, last, add); });
}

void GroupRequests::updateHaveObjects(NetGroupEventTarget& netGroup, uint64_t first, uint64_t last, bool add)
{
    if (RTMFP::VelloGroup* const group = netGroup.joinedGroup())
        run([&] { group->updateHaveObjects(first, last, add); });
}

bool GroupRequests::post(NetGroupEventTarget& netGroup, const uint8_t* bytes, uint32_t length)
{
    RTMFP::VelloGroup* const group = netGroup.joinedGroup();
    if (!group)
        return false;
    bool posted = false;
    run([&] { posted = group->post(bytes, length, false) != 0; });
    return posted;
}

bool GroupRequests::addNeighbor(NetGroupEventTarget& netGroup, const char* peerId)
{
    RTMFP::VelloGroup* const group = netGroup.joinedGroup();
    if (!group)
        return false;
    bool added = false;
    run([&] { added = group->addPeer(peerId, RTMFP::Group::kAddMember); });
    return added;
}

bool GroupRequests::addMemberHint(NetGroupEventTarget& netGroup, const char* peerId)
{
    // A hint is only remembered: the group connects to it by its own choice of
    // neighbours, never at once.
    RTMFP::VelloGroup* const group = netGroup.joinedGroup();
    if (!group)
        return false;
    bool added = false;
    run([&] { added = group->addPeer(peerId, RTMFP::Group::kAddHint); });
    return added;
}

std::string GroupRequests::localCoverageFrom(NetGroupEventTarget& netGroup)
{
    RTMFP::VelloGroup* const group = netGroup.joinedGroup();
    std::string text;
    if (group)
        run([&] { text = group->coverageFromText(); });
    return text;
}

std::string GroupRequests::localCoverageTo(NetGroupEventTarget& netGroup)
{
    RTMFP::VelloGroup* const group = netGroup.joinedGroup();
    std::string text;
    if (group)
        run([&] { text = group->coverageToText(); });
    return text;
}

std::string GroupRequests::convertPeerIDToGroupAddress(RTMFP::VelloGroup* group, const char* peerId)
{
    if (!group)
        return {};
    std::string text;
    run([&] {
        uint8_t address[32];
        if (group->groupAddressOfPeer(peerId, address))
            text = hexText(address, sizeof address);
    });
    return text;
}

// ---- A group stream's requests.

uint32_t GroupRequests::storedMulticastValue(int selector, double value)
{
    switch (selector) {
    case kPushNeighborLimit:
        return clampedCount(value);
    case kWindowDuration:
    case kRelayMarginDuration:
    case kAvailabilityUpdatePeriod:
    case kFetchPeriod:
        return clampedCount(value * 1000.0);
    case kAvailabilitySendToAll:
        return value != 0 ? 1 : 0;
    default:
        return 0;
    }
}

bool GroupRequests::multicastInfo(ConnectionStream& stream, RTMFP::VelloMulticastInfo& out)
{
    if (!m_connection.streamHasGroup(stream))
        return false;
    bool filled = false;
    run([&] {
        if (RTMFP::VelloGroup* group = loopGroup(&stream))
            filled = group->multicastInfo(&out);
    });
    return filled;
}

double GroupRequests::multicastProperty(ConnectionStream& stream, int selector)
{
    if (!m_connection.streamHasGroup(stream))
        return 0;
    double value = 0;
    run([&] {
        RTMFP::VelloGroup* group = loopGroup(&stream);
        if (!group)
            return;
        switch (selector) {
        case kPushNeighborLimit:
            value = double(group->pushNeighborLimit());
            break;
        case kWindowDuration:
            value = group->windowDuration() / 1000.0;
            break;
        case kRelayMarginDuration:
            value = group->relayMarginDuration() / 1000.0;
            break;
        case kAvailabilityUpdatePeriod:
            value = group->availabilityUpdatePeriod() / 1000.0;
            break;
        case kFetchPeriod:
            value = group->fetchPeriod() / 1000.0;
            break;
        case kAvailabilitySendToAll:
            value = group->availabilitySendToAll() ? 1.0 : 0.0;
            break;
        default:
            break;
        }
    });
    return value;
}

void GroupRequests::setMulticastProperty(ConnectionStream& stream, int selector, double value)
{
    if (selector < kPushNeighborLimit || selector > kAvailabilitySendToAll)
        return;
    const uint32_t stored = storedMulticastValue(selector, value);
    // The stream is only looked up by its address when the work runs, never touched.
    ConnectionStream* const key = &stream;
    m_connection.bridge().postCall([this, key, selector, stored] {
        RTMFP::VelloGroup* group = loopGroup(key);
        if (!group)
            return;
        switch (selector) {
        case kPushNeighborLimit:
            group->setPushNeighborLimit(stored);
            break;
        case kWindowDuration:
            group->setWindowDuration(stored);
            break;
        case kRelayMarginDuration:
            group->setRelayMarginDuration(stored);
            break;
        case kAvailabilityUpdatePeriod:
            group->setAvailabilityUpdatePeriod(stored);
            break;
        case kFetchPeriod:
            group->setFetchPeriod(stored);
            break;
        default:
            group->setAvailabilitySendToAll(stored != 0);
            break;
        }
    });
}

int GroupRequests::playGroupStream(ConnectionStream& stream, const char* name)
{
    if (!m_connection.streamHasGroup(stream))
        return 1;
    const std::optional<std::string> cut = cutName(name);
    bool played = false;
    run([&] {
        if (RTMFP::VelloGroup* group = loopGroup(&stream))
            played = group->play(cut ? cut->c_str() : nullptr);
    });
    return played ? 0 : 1;
}

int GroupRequests::publishGroupStream(ConnectionStream& stream, const char* name)
{
    if (!m_connection.streamHasGroup(stream))
        return 1;
    ConnectionStream* const key = &stream;
    m_connection.bridge().postCall([this, key, cut = cutName(name)] {
        if (RTMFP::VelloGroup* group = loopGroup(key))
            group->publish(cut ? cut->c_str() : nullptr);
    });
    return 0;
}

void GroupRequests::unpublishGroupStream(ConnectionStream& stream)
{
    if (!m_connection.streamHasGroup(stream))
        return;
    ConnectionStream* const key = &stream;
    m_connection.bridge().postCall([this, key] {
        if (RTMFP::VelloGroup* group = loopGroup(key))
            group->stopPublish();
    });
}

} // namespace vello::rtmfp
