// A stream's peer-to-peer side: a peer or group stream made by the constructor takes its
// number from the connection and its place with the connection's peer-to-peer stack; a
// stream the stack made for an incoming peer takes the peer's number; the peer session's
// nonces, the message times a peer's stream counts from, and the gauges through which
// each output channel knows its peer flow.
#include "media/stream/netstream/NetStream.h"

#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "net/rtmp/PeerTransport.h"

#include <cmath>

namespace vello {

void NetStream::registerPeerTarget()
{
    ScriptNetConnection* const connection = m_connection;
    if (!connection || m_peerId.empty())
        return;
    m_streamId = int32_t(connection->takePeerStreamNumber());
    for (auto& channel : m_channels)
        channel->bindStream();
    m_publishQueue.setStreamId(m_streamId);
    NetConnectionIO* const transport = connection->transport();
    PeerTransport* const peer = transport ? transport->peerTransport() : nullptr;
    const bool grouped = peer && peer->registerPeerStream(*this, m_peerId);
    if (!playsGroupStream() || grouped)
        return;
    // The newer engine's status names the stream's object, the older engine's null.
    const uintptr_t value = getScriptObject() && m_clientObject ? uintptr_t(m_clientObject) | ScriptAtom::kObject
                                                                : ScriptAtom::kNull;
    connection->queueStatusEvent("NetStream.Connect.Failed", "error", &value);
}

void NetStream::setPeerStreamId(uint32_t streamId)
{
    m_streamId = int32_t(streamId);
    for (auto& channel : m_channels)
        channel->bindStream();
    m_publishQueue.setStreamId(m_streamId);
    m_peerIdIsPeer = true;
    m_servesPeer.store(true);
}

uint32_t NetStream::peerStartTime() const
{
    if (!m_servesPeer.load())
        return 0;
    double origin = 0;
    {
        Gelmo::CriticalSectionGuard guard(const_cast<Gelmo::CriticalSection&>(m_timeLock));
        origin = m_timeOrigin;
    }
    const double ms = std::floor(origin * 1'000.0);
    // Message times are taken modulo 2^32, as the wire carries them.
    if (!std::isfinite(ms) || std::fabs(ms) >= 9.0e15)
        return 0;
    return uint32_t(int64_t(ms));
}

void NetStream::setPeerFarId(const std::string& peerId)
{
    if (m_peerId.empty())
        m_peerId = peerId;
}

void NetStream::setPeerNonces(const std::string& nearText, const std::string& farText)
{
    Gelmo::CriticalSectionGuard guard(m_peerLock);
    m_nearNonce = nearText;
    m_farNonce = farText;
}

std::string NetStream::peerNonce(bool nearSide)
{
    Gelmo::CriticalSectionGuard guard(m_peerLock);
    return nearSide ? m_nearNonce : m_farNonce;
}

bool NetStream::takePeerStreamEnd(uintptr_t* value)
{
    if (!m_peerEnded.load() || m_peerEndReported || (!m_peerIdIsPeer && !playsGroupStream()))
        return false;
    m_peerEndReported = true;
    *value = m_clientObject ? uintptr_t(m_clientObject) | ScriptAtom::kObject : ScriptAtom::kNull;
    return true;
}

PeerFlowGauge* NetStream::peerFlowGauge(int messageClass)
{
    return messageClass >= 0 && messageClass < int(m_peerFlows.size()) ? &m_peerFlows[size_t(messageClass)] : nullptr;
}

} // namespace vello
