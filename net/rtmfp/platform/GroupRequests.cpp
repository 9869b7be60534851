#include "net/rtmfp/platform/GroupRequests.h"

#include "net/rtmfp/platform/GroupEvents.h"
#include "net/rtmfp/platform/RTMFPAPIAdapter.h"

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

// stand-in: the NetGroup requests below answer their defaults until they run the
// groups' work on the loop.

RTMFP::VelloGroup* GroupRequests::joinGroup(const char*, NetGroupEventTarget&)
{
    return nullptr;
}

void GroupRequests::leaveGroup(NetGroupEventTarget&) {}

std::string GroupRequests::sendToNeighbor(NetGroupEventTarget&, const uint8_t*, uint32_t, const char*)
{
    return {};
}

std::string GroupRequests::sendToNearest(NetGroupEventTarget&, const uint8_t*, uint32_t, const char*, const char*,
                                         const char*)
{
    return {};
}

uint64_t GroupRequests::estimatedMemberCount(NetGroupEventTarget&)
{
    return 0;
}

uint32_t GroupRequests::neighborCount(NetGroupEventTarget&)
{
    return 0;
}

void GroupRequests::setReceiveMode(NetGroupEventTarget&, const char*) {}

std::string GroupRequests::receiveMode(NetGroupEventTarget&)
{
    return {};
}

void GroupRequests::setReplicationStrategy(NetGroupEventTarget&, const char*) {}

std::string GroupRequests::replicationStrategy(NetGroupEventTarget&)
{
    return "error";
}

GroupInfoRates GroupRequests::info(NetGroupEventTarget&)
{
    return {};
}

void GroupRequests::denyRequestedObject(NetGroupEventTarget&, int32_t) {}

void GroupRequests::writeRequestedObject(NetGroupEventTarget&, int32_t, const uint8_t*, uint32_t) {}

void GroupRequests::updateWantObjects(NetGroupEventTarget&, uint64_t, uint64_t, bool) {}

void GroupRequests::updateHaveObjects(NetGroupEventTarget&, uint64_t, uint64_t, bool) {}

bool GroupRequests::post(NetGroupEventTarget&, const uint8_t*, uint32_t)
{
    return false;
}

bool GroupRequests::addNeighbor(NetGroupEventTarget&, const char*)
{
    return false;
}

bool GroupRequests::addMemberHint(NetGroupEventTarget&, const char*)
{
    return false;
}

std::string GroupRequests::localCoverageFrom(NetGroupEventTarget&)
{
    return {};
}

std::string GroupRequests::localCoverageTo(NetGroupEventTarget&)
{
    return {};
}

std::string GroupRequests::convertPeerIDToGroupAddress(RTMFP::VelloGroup*, const char*)
{
    return {};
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
