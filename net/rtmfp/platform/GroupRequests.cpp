#include "net/rtmfp/platform/GroupRequests.h"

#include "net/rtmfp/platform/GroupEvents.h"
#include "net/rtmfp/platform/RTMFPAPIAdapter.h"

namespace vello::rtmfp {

GroupRequests::GroupRequests(RTMFPConnection& connection)
    : m_connection(connection)
{
}

// stand-in: every request below answers its default until the request block runs the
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

bool GroupRequests::multicastInfo(ConnectionStream&, RTMFP::VelloMulticastInfo&)
{
    return false;
}

double GroupRequests::multicastProperty(ConnectionStream&, int)
{
    return 0;
}

void GroupRequests::setMulticastProperty(ConnectionStream&, int, double) {}

int GroupRequests::playGroupStream(ConnectionStream&, const char*)
{
    return 1;
}

int GroupRequests::publishGroupStream(ConnectionStream&, const char*)
{
    return 1;
}

void GroupRequests::unpublishGroupStream(ConnectionStream&) {}

} // namespace vello::rtmfp
