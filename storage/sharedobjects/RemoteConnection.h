// What a remote shared object asks of the net connection it is connected to. The
// shared objects sit below the connections, so the connection library implements this
// and installs the lookup from a connection's script object to it; the connection in
// turn hands every incoming shared-object message to `SharedObject::deliverMessage` and
// its end to `SharedObject::detachConnection`.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vello {

class CorePlayer;
class ScriptObject;
class SecurityContext;

class RemoteConnection {
public:
    // The message types of shared-object messages: AMF3 (with a leading 0 byte), AMF0.
    static constexpr uint8_t kAmf3Message = 16;
    static constexpr uint8_t kAmf0Message = 19;
    // The AMF3 form of type 15 (data messages), which the objects also take.
    static constexpr uint8_t kAmf3DataMessage = 15;

    // Sends a shared-object message of `type` with `body`, time-stamped with the
    // connection's millisecond clock.
    virtual void sendSharedObjectMessage(uint8_t type, std::span<const uint8_t> body) = 0;
    // The connection's millisecond clock, in [0, 2^31): differences are taken modulo
    // 2^31.
    virtual uint32_t netTimeMs() = 0;
    // Keeps the object's script object alive while it is connected, and lets it go.
    virtual void keepAlive(ScriptObject* object) = 0;
    virtual void letGo(ScriptObject* object) = 0;
    // An error status no handler of the object took, reported as the connection's own.
    virtual void reportStatus(const char* code, const char* level) = 0;
    // A "send" event's data (a handler name, then its arguments, one value each) as a
    // call on `target`; with `reservedNames` the connection's reserved method names are
    // not called.
    virtual void dispatchMessage(ScriptObject* target, const uint8_t* data, int32_t length, bool reservedNames) = 0;
    // The connection's URI as its connect gave it.
    virtual std::string uri() const = 0;
    // The connection's object encoding (0 or 3) and whether it has a newer-engine side.
    virtual uint32_t objectEncoding() const = 0;
    virtual bool hasAS3Side() const = 0;
    // The security context of the connection's script object, or null.
    virtual SecurityContext* securityContext() const = 0;

protected:
    ~RemoteConnection() = default;
};

// The connection behind a connection's script object (an older-engine object of type 15
// with a native connection), or null. Installed by the connection library.
using RemoteConnectionLookup = RemoteConnection* (*)(ScriptObject* object);
void installRemoteConnectionLookup(RemoteConnectionLookup lookup);
RemoteConnection* remoteConnectionOf(ScriptObject* object);

// A shared object made while the player's connections are being serviced: its script
// object stays alive until the pass ends, so a handler letting go of it frees nothing
// the pass still walks. Nothing happens outside a pass. Installed by the connection
// library.
using SharedObjectPinner = void (*)(CorePlayer& player, ScriptObject* object);
void installSharedObjectPinner(SharedObjectPinner pinner);
void pinSharedObject(CorePlayer& player, ScriptObject* object);

} // namespace vello
