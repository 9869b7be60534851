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
    ServiceMaker(CorePlayer& player, ScriptObject* connection, void* object, const NewerEngineConnections* hooks)
        : m_player(player)
        , m_connection(connection)
        , m_object(object)
        , m_hooks(hooks)
    {
    }
    uint32_t limit() override
    {
        // The member holds the script's unsigned count as an integer.
        uint32_t count = ScriptNetConnection::kDefaultMaxPeerConnections;
        ScriptAtom value;
        if (getMember(m_player, m_connection, "maxPeerConnections", value)) {
            const ScriptAtom plain = value.unboxed();
            if (plain.tag() == ScriptAtom::kInteger)
                count = uint32_t(plain.intValue());
        }
        value.release();
        return count;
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
    ScriptObject* m_connection;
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
    ServiceMaker maker(m_player, object, as3Object(), newerEngineConnections());
    peer->servicePendingPeers(maker);
}

} // namespace vello
