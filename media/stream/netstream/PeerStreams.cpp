// Subscribing peers of a direct publisher: the publisher's question to its script
// whether a peer may subscribe, a subscriber leaving every publisher, the subscribers
// let go when the publisher closes, and the number of subscribers.
#include "media/stream/netstream/NetStream.h"

#include "net/http/security/SecurityScopes.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"

namespace vello {

bool NetStream::onPeerConnect(NetStream* subscriber)
{
    if (!subscriber)
        return false;
    if (scriptObjectOrNull())
        return callScriptPeerConnect(subscriber);
    if (!m_clientObject || !m_player)
        return true;
    CorePlayer& player = *m_player;
    const StrictModeManager scope(player, m_clientObject->securityContext());
    ScriptAtom argument;
    if (ScriptObject* const object = subscriber->m_clientObject)
        argument = ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
    player.stack().push(argument);
    ScriptAtom method;
    player.scriptNames().makeName(method, "onPeerConnect");
    if (player.callMethod(m_clientObject, nullptr, method, 1))
        player.abortPendingActions(1);
    method.release();
    ScriptAtom answer = player.stack().pop();
    const ScriptAtom plain = answer.unboxed();
    // Only a boolean decides; any other answer, none included, lets the peer in.
    const bool accepted = plain.word() != ScriptAtom::kFalse;
    answer.release();
    return accepted;
}

void NetStream::leavePeerStreams()
{
    void* const object = scriptObjectOrNull();
    ScriptNetConnection* const connection = m_connection;
    if (!object || !connection)
        return;
    for (ConnectionStream* const entry : connection->attachedStreams()) {
        auto* const publisher = dynamic_cast<NetStream*>(entry);
        if (!publisher || !publisher->m_directPublisher)
            continue;
        Gelmo::CriticalSectionGuard guard(publisher->m_peerLock);
        PeerStreamArray* const subscribers = publisher->peerStreams();
        if (!subscribers)
            continue;
        for (uint32_t index = 0; index < subscribers->length(); ++index) {
            if (subscribers->objectAt(index) != object)
                continue;
            m_peerPlayName.clear();
            m_peerSwitchTime = double(publisher->m_publishClock.timeAt(netTimeMs())) / 1'000.0;
            if (PeerStreamArray* const unconnected = unconnectedPeerStreams())
                unconnected->push(object);
            subscribers->deleteAt(index);
            return;
        }
    }
}

void NetStream::releasePeerSubscribers()
{
    if (!m_directPublisher || playsGroupStream() || !scriptObjectOrNull())
        return;
    PeerStreamArray* const unconnected = unconnectedPeerStreams();
    if (!unconnected)
        return;
    Gelmo::CriticalSectionGuard guard(m_peerLock);
    PeerStreamArray* const subscribers = peerStreams();
    if (!subscribers)
        return;
    // Each subscriber keeps where this publisher's time stood, for the publisher it
    // finds next; its slot becomes a hole, as the script's array keeps its length.
    const double switchTime = double(m_publishClock.timeAt(netTimeMs())) / 1'000.0;
    for (uint32_t index = 0; index < subscribers->length(); ++index) {
        void* const object = subscribers->objectAt(index);
        if (!object)
            continue;
        if (NetStream* const subscriber = peerStreamOf(object))
            subscriber->m_peerSwitchTime = switchTime;
        unconnected->push(object);
        subscribers->deleteAt(index);
    }
}

int32_t NetStream::peerSubscriberCount()
{
    if (!m_directPublisher || !scriptObjectOrNull())
        return 0;
    Gelmo::CriticalSectionGuard guard(m_peerLock);
    PeerStreamArray* const subscribers = peerStreams();
    if (!subscribers)
        return 0;
    int32_t count = 0;
    for (uint32_t index = 0; index < subscribers->length(); ++index)
        count += subscribers->isDefinedAt(index) ? 1 : 0;
    return count;
}

} // namespace vello
