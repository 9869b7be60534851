#include "net/rtmfp/groups/VelloGroup.h"

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/groups/Group.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/groups/VelloGroups.h"
#include "net/rtmfp/util/Memory.h"
#include "net/rtmfp/util/Data.h"

#include <cstring>

namespace RTMFP {

namespace {

constexpr uint32_t kPublishIdleMs = 300000;
constexpr uint32_t kPublishKeepaliveMs = 60000;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool parseAddressText(const char* text, RTMFPUtil::UINT256* out)
{
    if (!text || !out)
        return false;
    uint8_t bytes[32] = {};
    for (size_t digit = 0; digit < 64 && text[digit]; ++digit) {
        const int value = hexValue(text[digit]);
        if (value < 0)
            return false;
        bytes[digit / 2] |= uint8_t(digit % 2 ? value : value << 4);
    }
    out->fromBytes(bytes);
    return true;
}

VelloGroup::VelloGroup(VelloGroupManager* manager, void* context, IVelloGroupAdapter* adapter, bool canPublish,
                       bool canPost, bool routing, bool objectReplication)
    : m_manager(manager), m_context(context), m_adapter(adapter), m_canPublish(canPublish), m_canPost(canPost),
      m_routing(routing), m_objectReplication(objectReplication)
{
    m_manager->retain();
}

VelloGroup::~VelloGroup()
{
    cancelSyncTimer();
    cancelStallTimer();
    RTMFPUtil::releaseNullable(m_publishStream);
    RTMFPUtil::releaseNullable(m_playStream);
    m_manager->release();
}

int VelloGroup::post(const uint8_t* bytes, uint32_t length, bool noForward)
{
    if (!m_canPost)
        return 0;
    return m_manager->group()->post(bytes, length, noForward) ? 1 : 0;
}

int VelloGroup::sendToNeighbor(const uint8_t* bytes, uint32_t length, int selector)
{
    if (!m_routing || m_closed)
        return -2;
    // The group's own modes: 0 the successor, 2 every neighbour, others the predecessor.
    const int mode = selector == 0 ? 0 : selector == 2 ? 2 : 1;
    return m_manager->group()->sendToNeighbor(mode, bytes, length, nullptr);
}

int VelloGroup::sendToNearest(const uint8_t* bytes, uint32_t length, const char* target, const char* rangeStart,
                              const char* rangeEnd)
{
    RTMFPUtil::UINT256 lo = RTMFPUtil::UINT256::zero();
    RTMFPUtil::UINT256 hi = RTMFPUtil::UINT256::maximum();
    if (bool(rangeStart) != bool(rangeEnd))
        return -2;
    if (rangeStart && (!parseAddressText(rangeStart, &lo) || !parseAddressText(rangeEnd, &hi)))
        return -2;
    RTMFPUtil::UINT256 address;
    if (!parseAddressText(target, &address))
        return -2;
    if (!m_routing || m_closed)
        return -2;
    return m_manager->group()->sendToNearest(address, lo, hi, bytes, length, nullptr);
}

bool VelloGroup::denyRequestedObject(uint32_t requestId)
{
    if (m_closed || !m_objectReplication)
        return false;
    m_manager->group()->denyRequestedObject(requestId);
    return true;
}

bool VelloGroup::writeRequestedObject(uint32_t requestId, const uint8_t* bytes, uint32_t length)
{
    if (m_closed || !m_objectReplication)
        return false;
    m_manager->group()->writeRequestedObject(requestId, bytes, length);
    return true;
}

bool VelloGroup::updateHaveObjects(uint64_t first, uint64_t last, bool add)
{
    if (m_closed || !m_objectReplication)
        return false;
    m_manager->group()->setHave(first, last, add);
    return true;
}

bool VelloGroup::updateWantObjects(uint64_t first, uint64_t last, bool add)
{
    if (m_closed || !m_objectReplication)
        return false;
    m_manager->group()->setWant(first, last, add);
    return true;
}

bool VelloGroup::addPeer(const char* peerIdText, int kind)
{
    if (!peerIdText)
        return false;
    RTMFPUtil::Data peerId;
    if (!peerId.appendFromHex(peerIdText) || !peerId.length())
        return false;
    return m_manager->introducePeer(peerId.bytes(), peerId.length(), kind);
}

bool VelloGroup::groupAddressOfPeer(const char* peerIdText, uint8_t out[32])
{
    if (!peerIdText || !out)
        return false;
    BasicCryptoIdentity identity;
    RTMFPUtil::Data discriminator;
    RTMFPUtil::UINT256 address;
    ICryptoAdapter* const crypto = m_manager->controller()->instance()->cryptoAdapter();
    if (!identity.setPeerIdFromHex(peerIdText) || !identity.appendDiscriminator(&discriminator) ||
        !crypto->hashToAddress(discriminator.bytes(), discriminator.length(), &address))
        return false;
    address.toBytes(out);
    return true;
}

const std::string& VelloGroup::coverageFromText() const
{
    return m_manager->coverageFromText();
}

const std::string& VelloGroup::coverageToText() const
{
    return m_manager->coverageToText();
}

bool VelloGroup::publish(const char* name)
{
    stopPublish();
    play(nullptr);
    IVelloStreamSource* const source = m_manager->streamSource();
    if (!m_canPublish || m_closed || !name || !source)
        return false;
    VelloStream* const stream = source->publishStream(name);
    if (!stream)
        return false;
    stream->retain();
    m_publishStream = stream;
    // A published stream outlives five idle minutes, kept alive each minute.
    stream->setIdleTimeout(kPublishIdleMs);
    stream->setIdleKeepalive(kPublishKeepaliveMs, true);
    applySettings();
    stream->start();
    return true;
}

bool VelloGroup::play(const char* name)
{
    stopPublish();
    cancelStallTimer();
    if (VelloStream* const attached = m_playStream) {
        m_playStream = nullptr;
        auto entry = m_manager->m_streamHandles.find(attached);
        if (entry != m_manager->m_streamHandles.end())
            entry->second.erase(this);
        m_resetPending = true;
        attached->release();
    }
    m_manager->removeWaiting(this);
    m_playName.reset();
    if (!m_manager->multicast() || m_closed)
        return false;
    if (!name)
        return true;
    m_playName = std::string(name);
    m_manager->addWaiting(this);
    return true;
}

bool VelloGroup::attach(VelloStream* stream, const std::string& name)
{
    if (m_closed || !stream || !m_playName || *m_playName != name)
        return false;
    if (m_playStream == stream)
        return true;
    stream->retain();
    RTMFPUtil::releaseNullable(m_playStream);
    m_playStream = stream;
    m_resetPending = true;
    // The getters show the stream's own values.
    const VelloStreamSettings settings = stream->settings();
    m_pushNeighborLimit = settings.pushNeighborLimit;
    m_windowDuration = settings.windowDuration;
    m_relayMarginDuration = settings.relayMarginDuration;
    m_availabilityUpdatePeriod = settings.availabilityUpdatePeriod;
    m_fetchPeriod = settings.fetchPeriod;
    m_availabilitySendToAll = settings.availabilitySendToAll;
    return true;
}

void VelloGroup::stopPublish()
{
    if (VelloStream* const stream = m_publishStream) {
        m_publishStream = nullptr;
        stream->close();
        stream->release();
    }
}

void VelloGroup::writeStreamMessage(const uint8_t* bytes, uint32_t length)
{
    if (m_publishStream)
        m_publishStream->write(bytes, length);
}

VelloStream* VelloGroup::currentStream() const
{
    return m_publishStream ? m_publishStream : m_playStream;
}

bool VelloGroup::multicastInfo(VelloMulticastInfo* out)
{
    VelloStream* const stream = currentStream();
    if (!stream)
        return false;
    if (!out)
        return true;
    *out = VelloMulticastInfo();
    VelloStreamCounters counters;
    stream->counters(&counters);
    out->sendDataBytesPerSecond = counters.sendDataRate;
    out->bytesPushedToPeers = counters.bytesPushedToPeers;
    out->fragmentsPushedToPeers = counters.fragmentsPushedToPeers;
    out->bytesRequestedByPeers = counters.bytesRequestedByPeers;
    out->fragmentsRequestedByPeers = counters.fragmentsRequestedByPeers;
    out->bytesPushedFromPeers = counters.bytesPushedFromPeers;
    out->fragmentsPushedFromPeers = counters.fragmentsPushedFromPeers;
    out->bytesRequestedFromPeers = counters.bytesRequestedFromPeers;
    out->fragmentsRequestedFromPeers = counters.fragmentsRequestedFromPeers;
    if (FillinState* const fillin = m_manager->fillinState(stream)) {
        if (fillin->sendFlow())
            out->sendControlBytesPerSecondToServer = fillin->sendFlow()->byteRate();
        if (fillin->recvFlow())
            out->receiveDataBytesPerSecondFromServer = fillin->recvFlow()->byteRate();
        out->bytesReceivedFromServer = fillin->fillinBytes();
        out->fragmentsReceivedFromServer = fillin->fillinFragments();
    }
    if (NativeStats* const native = m_manager->nativeStats(stream)) {
        out->receiveDataBytesPerSecondFromIPMulticast =
            native->rate(m_manager->controller()->instance()->currentTime());
        out->bytesReceivedFromIPMulticast = native->bytes();
        out->fragmentsReceivedFromIPMulticast = native->fragments();
    }
    out->sendControlBytesPerSecond = counters.sendControlRate + out->sendControlBytesPerSecondToServer;
    out->receiveDataBytesPerSecond = counters.receiveDataRate + out->receiveDataBytesPerSecondFromServer +
                                     out->receiveDataBytesPerSecondFromIPMulticast;
    out->receiveControlBytesPerSecond = counters.receiveControlRate;
    return true;
}

void VelloGroup::applySettings()
{
    VelloStream* const stream = currentStream();
    if (!stream)
        return;
    VelloStreamSettings settings;
    settings.pushNeighborLimit = m_pushNeighborLimit;
    settings.windowDuration = m_windowDuration;
    settings.relayMarginDuration = m_relayMarginDuration;
    settings.availabilityUpdatePeriod = m_availabilityUpdatePeriod;
    settings.fetchPeriod = m_fetchPeriod;
    settings.availabilitySendToAll = m_availabilitySendToAll;
    stream->setSettings(settings);
}

void VelloGroup::setPushNeighborLimit(uint32_t value)
{
    m_pushNeighborLimit = value;
    applySettings();
}

void VelloGroup::setWindowDuration(uint32_t ms)
{
    m_windowDuration = ms;
    applySettings();
}

void VelloGroup::setRelayMarginDuration(uint32_t ms)
{
    m_relayMarginDuration = ms;
    applySettings();
}

void VelloGroup::setAvailabilityUpdatePeriod(uint32_t ms)
{
    m_availabilityUpdatePeriod = ms;
    applySettings();
}

void VelloGroup::setFetchPeriod(uint32_t ms)
{
    m_fetchPeriod = ms;
    applySettings();
}

void VelloGroup::setAvailabilitySendToAll(bool value)
{
    m_availabilitySendToAll = value;
    applySettings();
}

void VelloGroup::restartStallTimer(uint32_t delay)
{
    cancelStallTimer();
    m_stallTimer = m_manager->controller()->instance()->scheduleTimer(delay, 0, onStallTimer, this, true);
}

void VelloGroup::onStallTimer(RTMFPUtil::Timer*, uint32_t, RTMFPUtil::Object* user)
{
    auto* self = static_cast<VelloGroup*>(user);
    self->retain();
    self->cancelStallTimer();
    // Out of its stream's set and back to waiting; the stream stays, so its next message
    // attaches again without a reset.
    if (!self->m_closed) {
        auto& streams = self->m_manager->m_streamHandles;
        auto entry = self->m_playStream ? streams.find(self->m_playStream) : streams.end();
        if (entry != streams.end())
            entry->second.erase(self);
        if (!self->m_manager->isClosed())
            self->m_manager->addWaiting(self);
    }
    self->release();
}

void VelloGroup::close()
{
    if (m_closed)
        return;
    retain();
    m_closed = true;
    stopPublish();
    play(nullptr);
    cancelSyncTimer();
    m_manager->removeVelloGroup(this);
    release();
}

void VelloGroup::closeFromManager()
{
    m_closed = true;
    stopPublish();
    cancelSyncTimer();
    cancelStallTimer();
    if (VelloStream* const attached = m_playStream) {
        m_playStream = nullptr;
        attached->release();
    }
    m_playName.reset();
}

bool VelloGroup::synchronise()
{
    if (m_synchronised)
        return false;
    m_synchronised = true;
    cancelSyncTimer();
    retain();
    // Copies: a callback may change what the manager holds.
    const std::map<std::string, std::string> neighbors = m_manager->neighborIdentities();
    for (const auto& [address, peerId] : neighbors) {
        if (m_closed)
            break;
        m_adapter->onNeighborConnect(this, m_context, address.c_str(), peerId.c_str());
    }
    std::vector<std::string> names;
    for (const auto& entry : m_manager->streamsByName())
        names.push_back(entry.first);
    for (const std::string& name : names) {
        if (m_closed)
            break;
        m_adapter->onStreamPublishNotify(this, m_context, name.c_str());
    }
    release();
    return true;
}

bool VelloGroup::startSynchronisation()
{
    if (m_syncTimer || m_synchronised || m_closed)
        return false;
    m_syncTimer = m_manager->controller()->instance()->scheduleTimer(0, 0, onSyncTimer, this, true);
    return m_syncTimer != nullptr;
}

void VelloGroup::onSyncTimer(RTMFPUtil::Timer*, uint32_t, RTMFPUtil::Object* user)
{
    auto* self = static_cast<VelloGroup*>(user);
    self->retain();
    self->cancelSyncTimer();
    if (!self->m_closed)
        self->synchronise();
    self->release();
}

void VelloGroup::cancelSyncTimer()
{
    if (!m_syncTimer)
        return;
    RTMFPUtil::Timer* const timer = m_syncTimer;
    m_syncTimer = nullptr;
    timer->cancel();
    timer->release();
}

void VelloGroup::cancelStallTimer()
{
    if (!m_stallTimer)
        return;
    RTMFPUtil::Timer* const timer = m_stallTimer;
    m_stallTimer = nullptr;
    timer->cancel();
    timer->release();
}

} // namespace RTMFP
