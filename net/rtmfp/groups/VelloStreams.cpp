// The group's live multicast streams as the application-level group layer sees them.
#include "net/rtmfp/groups/VelloStreams.h"

#include "net/rtmfp/groups/Casts.h"
#include "net/rtmfp/groups/Group.h"

#include <algorithm>

namespace RTMFP {

GroupVelloStream::GroupVelloStream(MulticastStream* stream) : m_stream(stream)
{
    m_stream->retain();
    if (const RTMFPUtil::Data* description = m_stream->description())
        m_name.emplace(reinterpret_cast<const char*>(description->bytes()), description->length());
}

GroupVelloStream::~GroupVelloStream()
{
    m_stream->release();
}

VelloStreamSettings GroupVelloStream::settings() const
{
    const StreamSettings& own = m_stream->settings();
    VelloStreamSettings out;
    out.pushNeighborLimit = own.pushLimit;
    out.windowDuration = own.windowMs;
    out.relayMarginDuration = m_stream->relayMarginMs();
    out.availabilityUpdatePeriod = own.availabilityPeriodMs;
    out.fetchPeriod = own.fetchPeriodMs;
    out.availabilitySendToAll = own.availabilityToAll;
    return out;
}

void GroupVelloStream::setSettings(const VelloStreamSettings& settings)
{
    m_stream->setPushLimit(settings.pushNeighborLimit);
    m_stream->setWindowDuration(settings.windowDuration);
    m_stream->setRelayMargin(settings.relayMarginDuration);
    m_stream->setAvailabilityPeriod(settings.availabilityUpdatePeriod);
    m_stream->setFetchPeriod(settings.fetchPeriod);
    m_stream->setAvailabilityToAll(settings.availabilitySendToAll);
}

void GroupVelloStream::counters(VelloStreamCounters* out) const
{
    const MulticastStatistics& own = m_stream->statistics();
    out->sendDataRate = m_stream->dataSendRate();
    out->sendControlRate = m_stream->controlSendRate();
    out->receiveDataRate = m_stream->dataRecvRate();
    out->receiveControlRate = m_stream->controlRecvRate();
    out->bytesPushedToPeers = own.pushedBytes;
    out->fragmentsPushedToPeers = own.pushedFragments;
    out->bytesRequestedByPeers = own.requestedSentBytes;
    out->fragmentsRequestedByPeers = own.requestedSentFragments;
    out->bytesPushedFromPeers = own.unrequestedBytes;
    out->fragmentsPushedFromPeers = own.unrequestedFragments;
    out->bytesRequestedFromPeers = own.requestedBytes;
    out->fragmentsRequestedFromPeers = own.requestedFragments;
}

void GroupVelloStream::setIdleTimeout(uint32_t ms)
{
    m_stream->setIdleLimit(ms);
}

void GroupVelloStream::setIdleKeepalive(uint32_t ms, bool keepalive)
{
    // Keep-alive fragments only hold the stream open: the players are not told of them.
    if (SendCast* const send = m_stream->asSendCast())
        send->setKeepalive(ms, keepalive);
}

bool GroupVelloStream::start()
{
    if (m_closed || m_stream->isClosed())
        return false;
    if (m_stream->asSendCast()) {
        m_stream->openNeighbors();
        return true;
    }
    RecvCast* const receive = m_stream->asRecvCast();
    return receive && receive->startPlaying(nullptr, 0);
}

void GroupVelloStream::close()
{
    if (m_closed)
        return;
    m_closed = true;
    retain();
    if (SendCast* const send = m_stream->asSendCast())
        send->unpublish();
    else if (RecvCast* const receive = m_stream->asRecvCast())
        receive->close();
    release();
}

bool GroupVelloStream::write(const uint8_t* bytes, uint32_t length)
{
    SendCast* const send = m_stream->asSendCast();
    return send && !m_closed && send->publish(bytes, length);
}

int GroupVelloStream::fragmentIntake(const uint8_t* bytes, uint32_t length, uint64_t* next)
{
    RecvCast* const receive = m_stream->asRecvCast();
    if (!receive)
        return -1;
    uint64_t seq = 0;
    const int result = receive->injectFragment(bytes, length, &seq);
    if (result == 1 && next)
        *next = receive->nextDeliver();
    return result;
}

void GroupVelloStream::announceAvailable(uint64_t sequence)
{
    if (RecvCast* const receive = m_stream->asRecvCast())
        receive->onExternalAvailability(sequence);
}

void GroupVelloStream::setFillinDelay(uint32_t ms)
{
    m_stream->setFetchMargin(ms);
}

GroupStreamSource::~GroupStreamSource()
{
    clear();
}

VelloStream* GroupStreamSource::openReceiveStream(const std::string& name)
{
    return findReceiveStream(name);
}

VelloStream* GroupStreamSource::findReceiveStream(const std::string& name)
{
    // The latest stream of the name.
    for (auto at = m_receive.rbegin(); at != m_receive.rend(); ++at) {
        const std::string* const own = (*at)->name();
        if (own && *own == name && !(*at)->isClosed())
            return *at;
    }
    return nullptr;
}

VelloStream* GroupStreamSource::publishStream(const std::string& name)
{
    // The streams a handle stopped publishing go.
    auto done = std::stable_partition(m_published.begin(), m_published.end(),
                                      [](GroupVelloStream* stream) { return !stream->isClosed(); });
    for (auto at = done; at != m_published.end(); ++at)
        (*at)->release();
    m_published.erase(done, m_published.end());
    if (!m_group)
        return nullptr;
    SendCast* const send = m_group->publishStream(nullptr);
    if (!send)
        return nullptr;
    if (!send->setDescription(reinterpret_cast<const uint8_t*>(name.data()), uint32_t(name.size()))) {
        send->close();
        return nullptr;
    }
    auto* const stream = new GroupVelloStream(send);
    m_published.push_back(stream);
    return stream;
}

void GroupStreamSource::addReceiveStream(GroupVelloStream* stream)
{
    stream->retain();
    m_receive.push_back(stream);
}

GroupVelloStream* GroupStreamSource::receiveStream(MulticastStream* stream) const
{
    for (GroupVelloStream* own : m_receive)
        if (own->stream() == stream)
            return own;
    return nullptr;
}

void GroupStreamSource::forgetReceiveStream(GroupVelloStream* stream)
{
    auto found = std::find(m_receive.begin(), m_receive.end(), stream);
    if (found == m_receive.end())
        return;
    m_receive.erase(found);
    stream->release();
}

void GroupStreamSource::clear()
{
    std::vector<GroupVelloStream*> streams;
    streams.swap(m_receive);
    streams.insert(streams.end(), m_published.begin(), m_published.end());
    m_published.clear();
    for (GroupVelloStream* stream : streams)
        stream->release();
}

} // namespace RTMFP
