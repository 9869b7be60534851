// XML sockets: text messages over TCP, each ended by one zero byte, both ways.
//
// The older engine's XMLSocket is native whole: its methods `connect`, `send` and `close`
// (`xmlSocketNatives`), the connection (`XMLScriptSocket`, a platform socket), the
// connect time-out records of the player (SocketRecord, player/host/PlayerServices.h) with
// their per-frame pass, the security decision before each connection, and the callbacks
// "onConnect", "onData" and "onClose" on the script object. A failure is held back until
// the connect's deadline and reported there; a success is reported at once.
//
// The object links to its connection through its native data: kind 1 while it has a
// connection (the data is the XMLScriptSocket), kind 40 while its security request is
// pending (the data is the request), 0 otherwise. Its death closes the connection.
//
// The ActionScript 3 class vello.net.XMLSocket is compiled whole over an internal
// vello.net.Socket (api/display-compiled/SocketBodies.cpp); its native object here only
// holds its three variables.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "net/sockets/PlatformSocket.h"
#include "net/sockets/XMLSocketFraming.h"

#include "vm/core/ClassClosure.h"

#include "memory/GCRoot.h"

#include "api/display-compiled/playerglobal_slots.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vello {

class CorePlayer;
struct NativeCallInfo;
class ScriptObject;
class ScriptObjectNativeRecord;
class ScriptObjectHandle;
class SecurityCallbackData;
struct SocketRecord;

// The native-data kinds of an XML socket object.
constexpr uint8_t kXmlSocketNativeConnection = 1;
constexpr uint8_t kXmlSocketNativeRequest = 40;

// The connection of one older-engine XML socket object.
class XMLScriptSocket final : public PlatformSocket {
public:
    // A connection for `object` that starts at once: to `address` when it is valid, else
    // by `host` name; detached when starting fails.
    static XMLScriptSocket* create(CorePlayer* player, ScriptObject* object, const char* host, int32_t attempt,
                                   const PlatformSocketAddress& address, int32_t port);

    XMLScriptSocket(CorePlayer* player, ScriptObject* object, int32_t attempt, const PlatformSocketAddress& address);
    ~XMLScriptSocket() override;

    // The object lets go (its native data is cleared) and the socket is marked closed;
    // the message queue reclaims it.
    void detach();
    // The object's native destructor: closes and detaches.
    static void objectDestroyed(uintptr_t socket);

    // The notifications, each under the entry protocol, while the object is there.
    void onConnect(int failed, bool quiet) override;
    void onData(int error, const uint8_t* data, size_t length) override;
    void onClose(int zero, bool quiet) override;
    // "onData" with the text, unless the player is going away.
    void deliverMessage(const std::string& text);

    // The live object, or null.
    ScriptObject* object() const;
    CorePlayer* player() const { return m_player; }

private:
    CorePlayer* m_player;
    // Weak: the object's death clears the link through its native destructor.
    ScriptObjectHandle* m_object = nullptr;
    // The object's native record this socket is linked from, until the record ends.
    ScriptObjectNativeRecord* m_native = nullptr;
    Gelmo::GCRoot m_objectRoot;
    std::string m_message;
    int32_t m_attempt;
    PlatformSocketAddress m_address;
};

// The older engine's native 400, the XMLSocket family: 0 connect, 1 send, 2 close, on
// "this"; `installXmlSocketNatives` puts it into the native table.
void xmlSocketNatives(NativeCallInfo* call);
void installXmlSocketNatives();
// A new security request for `object`'s connection to `host`:`port` (a pending one is
// abandoned first).
void xmlSocketRequestConnect(CorePlayer& player, ScriptObject* object, const char* host, int32_t port,
                             int32_t attempt);
void xmlSocketSecurityCallback(SecurityCallbackData& request, int32_t allowed);
// The connect's outcome: a success is reported now, a first failure waits for the
// deadline; "onConnect" is called once and the record goes.
void xmlSocketNotifyConnect(CorePlayer& player, ScriptObject* object, bool success);
// The record of `object` (dead objects' records are dropped on the way), or null.
SocketRecord* findSocketRecord(CorePlayer& player, ScriptObject* object);
void removeSocketRecord(CorePlayer& player, SocketRecord* record);
// The per-frame time-out pass over the player's records.
void serviceSocketRecords(CorePlayer& player);

} // namespace vello

namespace ovrik {

class XMLSocketClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class XMLSocketObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    // Lets go of the receive buffer and the internal socket.
    ~XMLSocketObject() override;

    playerglobal::slots::XMLSocket_instance m_slots;
};

} // namespace ovrik
