// The streams peers open to this side on their own: the connection's service pass makes
// a stream of the newer engine for each while fewer than "maxPeerConnections" run, and
// the stack binds the peer's flow to it.
#include "net/rtmp/NetConnectionNatives.h"

#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionScript_p.h"
#include "net/rtmp/PeerTransport.h"

namespace vello {

using namespace netscript;

namespace {

class ServiceMaker final : public PeerStreamMaker {
public:
    ServiceMaker(CorePlayer& player, void* object, const NewerEngineConnections* hooks)
        : m_player(player)
        , m_object(object)
        , m_hooks(hooks)
    {
    }
    ConnectionStream* makeStream(uint32_t) override
    {
        // The older engine makes no stream from here: its peers are refused.
        if (!m_object || !m_hooks || !m_hooks->constructPeerStream)
            return nullptr;
        return m_hooks->constructPeerStream(m_player, m_object);
    }
    void onBound(ConnectionStream& stream) override
    {
        if (m_object && m_hooks && m_hooks->peerStreamConnected)
            m_hooks->peerStreamConnected(m_player, m_object, stream);
    }

private:
    CorePlayer& m_player;
    void* m_object;
    const NewerEngineConnections* m_hooks;
};

} // namespace

void ScriptNetConnection::servePendingPeers()
{
    NetConnectionIO* const io = transport();
    PeerTransport* const peer = io ? io->peerTransport() : nullptr;
    ScriptObject* const object = scriptObject();
    if (!peer || !object)
        return;
    int limit = kDefaultMaxPeerConnections;
    ScriptAtom value;
    if (getMember(m_player, object, "maxPeerConnections", value)) {
        const ScriptAtom plain = value.unboxed();
        if (plain.tag() == ScriptAtom::kInteger)
            limit = plain.intValue();
    }
    value.release();
    ServiceMaker maker(m_player, as3Object(), newerEngineConnections());
    peer->servicePendingPeers(limit, maker);
}

} // namespace vello
