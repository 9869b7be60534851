// The connection as the remote shared objects' connection: their messages go out on the
// command channel stamped with the connection's clock, their script objects are kept
// while connected, a "send" event calls its handler, and an error status no handler took
// is the connection's. The service pass hands every shared-object message to the
// player's shared objects, and a connection's end disconnects them.
#include "net/rtmp/NetConnectionNatives.h"

#include "net/rtmp/NetConnectionScript_p.h"
#include "net/rtmp/RtmpChunkStream.h"
#include "net/rtmp/RtmpMessageQueue.h"
#include "storage/sharedobjects/SharedObject.h"

#include "memory/RCObject.h"

#include <algorithm>

namespace vello {

namespace {

// The methods of a shared object that a server's "send" event never calls.
const std::vector<std::string> kReservedNames = {"connect", "send", "flush", "close", "getSize", "setFps",
                                                 "onSync", "onStatus", "data", "deleteAll", "getDiskUsage"};

SharedObjectRegistry* registryOf(CorePlayer& player)
{
    return player.services().m_sharedObjects.get();
}

void onMessage(CorePlayer& player, NetConnection& connection, const QKMessage& message)
{
    SharedObjectRegistry* const registry = registryOf(player);
    if (!registry)
        return;
    auto& script = static_cast<ScriptNetConnection&>(connection);
    SharedObject::deliverMessage(*registry, message.payload(), int32_t(message.dataBytes()), message.type(), script);
}

void onConnectionGone(CorePlayer& player, NetConnection& connection)
{
    if (SharedObjectRegistry* const registry = registryOf(player))
        SharedObject::detachConnection(*registry, static_cast<ScriptNetConnection&>(connection));
}

const SharedObjectTraffic kTraffic{&onMessage, &onConnectionGone};

} // namespace

void ScriptNetConnection::sendSharedObjectMessage(uint8_t type, std::span<const uint8_t> body)
{
    sendRtmpMessage(messageQueue(), type, body.data(), uint32_t(body.size()), netTimeMs());
}

uint32_t ScriptNetConnection::netTimeMs()
{
    return vello::netTimeMs();
}

void ScriptNetConnection::keepAlive(ScriptObject* object)
{
    if (!object)
        return;
    Gelmo::RCObject::incrementRefOf(object);
    m_keptSharedObjects.push_back(object);
}

void ScriptNetConnection::letGo(ScriptObject* object)
{
    const auto found = std::find(m_keptSharedObjects.begin(), m_keptSharedObjects.end(), object);
    if (found == m_keptSharedObjects.end())
        return;
    m_keptSharedObjects.erase(found);
    Gelmo::RCObject::decrementRefOf(object);
}

void ScriptNetConnection::reportStatus(const char* code, const char* level)
{
    dispatchStatus(code, level);
}

void ScriptNetConnection::dispatchMessage(ScriptObject* target, const uint8_t* data, int32_t length,
                                          bool reservedNames)
{
    static const std::vector<std::string> none;
    invokeMessage(target, data, length, reservedNames ? kReservedNames : none);
}

SecurityContext* ScriptNetConnection::securityContext() const
{
    return m_scriptObject ? m_scriptObject->securityContext() : nullptr;
}

void installSharedObjectConnections()
{
    installSharedObjectTraffic(&kTraffic);
}

} // namespace vello
