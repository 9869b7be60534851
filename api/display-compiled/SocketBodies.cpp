// The compiled members of the script sockets (declared in playerglobal/sockets.as3d):
// Socket's connect time-out, a Timer that every `connect` starts and that, when it fires
// before the connection is up, turns a silent failure into "securityError" (an "ioError"
// for application content); XMLSocket, which frames its messages with a zero byte over an
// internal Socket, cuts the bytes it receives at zero bytes into "data" events and passes
// the socket's other events on; and the network classes this platform does not support.
//
// The natives they call are net/sockets/SocketObject.h's.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/system/TimerObject.h"
#include "net/sockets/SocketObject.h"
#include "net/sockets/XMLSocketTransport.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ByteArray.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>

namespace ovrik::playerglobal::compiled {

using namespace detail;

namespace {

constexpr uint32_t kDefaultTimeoutMs = 20'000;
constexpr uint32_t kMinTimeoutMs = 250;

PlayerToplevel* playerToplevel(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

SocketObject* socketOf(ScriptObject* self)
{
    return static_cast<SocketObject*>(self);
}

XMLSocketObject* xmlSocketOf(ScriptObject* self)
{
    return static_cast<XMLSocketObject*>(self);
}

// The method of dispatch id `dispId` of `self`, bound to it.
ScriptObject* boundMethod(MethodEnv* env, ScriptObject* self, uint32_t dispId)
{
    return MethodClosureClass::create(env->toplevel()->methodClosureClass(), self->vtable()->methodEnv(dispId - 1),
                                      self->atom());
}

// The socket's time-out timer; the null-object error without one.
ScriptObject* timeoutTimer(MethodEnv* env, ScriptObject* self)
{
    ScriptObject* const timer = socketOf(self)->m_slots._timeoutTimer;
    if (!timer)
        aotThrowNullObjectError(env->toplevel());
    return timer;
}

// The XML socket's internal socket; the null-object error without one.
SocketObject* internalSocket(MethodEnv* env, ScriptObject* self)
{
    ScriptObject* const socket = xmlSocketOf(self)->m_slots._internalSocket;
    if (!socket)
        aotThrowNullObjectError(env->toplevel());
    return socketOf(socket);
}

void dispatchOwn(ScriptObject* self, ScriptObject* event)
{
    const Atom argument = event ? event->atom() : nullObjectAtom;
    callVirtual(self, disp::EventDispatcher_dispatchEvent, &argument, 1);
}

} // namespace

// --- Socket ---

Atom Socket_iinit(ScriptObject* self, String* host, std::int32_t port, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    callVirtual(self, disp::Socket__init);
    if (host) {
        const Atom arguments[] = {stringAtom(host), intToAtom(env->core()->gc(), port)};
        callVirtual(self, disp::Socket_connect, arguments, 2);
    }
    return undefinedAtom;
}

Atom Socket__init(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    SocketObject* const socket = socketOf(self);
    if (socket->m_slots._timeoutTimer)
        return undefinedAtom;
    socket->m_slots._timeout = kDefaultTimeoutMs;
    PlayerToplevel* const toplevel = playerToplevel(env);
    ScriptObject* const timer =
        toplevel->constructObject(toplevel->getPlayerClass(cid::Timer), "ni", double(kDefaultTimeoutMs), 0);
    storeReference(self, &socket->m_slots._timeoutTimer, timer);
    static_cast<EventDispatcherObject*>(timeoutTimer(env, self))
        ->addListener(constant(env, "timer"), boundMethod(env, self, disp::Socket_onTimeout), false, 0, false);
    return undefinedAtom;
}

Atom Socket_connect(ScriptObject* self, String* host, std::int32_t port, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    callVirtual(self, disp::Socket__init);
    SocketObject* const socket = socketOf(self);
    String* const message = socket->internalGetSecurityErrorMessage(host, port);
    PlayerToplevel* const toplevel = playerToplevel(env);
    ScriptObject* const event = toplevel->constructObject(toplevel->getPlayerClass(cid::SecurityErrorEvent), "SbbS",
                                                          constant(env, "securityError"), 0, 0, message);
    storeReference(self, &socket->m_slots._timeoutEvent, event);
    ScriptObject* const timer = timeoutTimer(env, self);
    callVirtual(timer, disp::Timer_reset);
    const Atom delay = uintToAtom(env->core()->gc(), socket->m_slots._timeout);
    callVirtual(timer, disp::Timer_set_delay, &delay, 1);
    callVirtual(timer, disp::Timer_start);
    socket->internalConnect(host, port);
    return undefinedAtom;
}

std::uint32_t Socket_get_timeout(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return socketOf(self)->m_slots._timeout;
}

Atom Socket_set_timeout(ScriptObject* self, std::uint32_t value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    socketOf(self)->m_slots._timeout = value < kMinTimeoutMs ? kMinTimeoutMs : value;
    return undefinedAtom;
}

Atom Socket_onTimeout(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    callVirtual(timeoutTimer(env, self), disp::Timer_stop);
    SocketObject* const socket = socketOf(self);
    if (socket->wasCalledByAppContent(constant(env, "tarmo2.0"))) {
        socket->OnError();
        return undefinedAtom;
    }
    // Asking marks the attempt: a connection that comes up later is dropped unheard.
    if (socket->didFailureOccur() || !socket->get_connected())
        dispatchOwn(self, socket->m_slots._timeoutEvent);
    return undefinedAtom;
}

Atom Socket_close(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    callVirtual(self, disp::Socket__init);
    ScriptObject* const timer = timeoutTimer(env, self);
    callVirtual(timer, disp::Timer_stop);
    callVirtual(timer, disp::Timer_reset);
    socketOf(self)->internalClose();
    return undefinedAtom;
}

// --- XMLSocket ---

Atom XMLSocket_iinit(ScriptObject* self, String* host, std::int32_t port, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    XMLSocketObject* const xmlSocket = xmlSocketOf(self);
    auto* const byteArrays = static_cast<ByteArrayClass*>(env->toplevel()->byteArrayClass());
    storeReference(self, &xmlSocket->m_slots._rcvBuffer, static_cast<ScriptObject*>(byteArrays->constructByteArray()));
    xmlSocket->m_slots._bytesInPacket = 0;
    PlayerToplevel* const toplevel = playerToplevel(env);
    ScriptObject* const socket =
        toplevel->constructObject(toplevel->getPlayerClass(cid::Socket), "Si", host, port);
    storeReference(self, &xmlSocket->m_slots._internalSocket, socket);
    SocketObject* const internal = internalSocket(env, self);
    const struct {
        const char* type;
        uint32_t method;
    } listeners[] = {
        {"connect", disp::XMLSocket_reflectEvent},       {"close", disp::XMLSocket_reflectEvent},
        {"ioError", disp::XMLSocket_reflectEvent},       {"securityError", disp::XMLSocket_reflectEvent},
        {"socketData", disp::XMLSocket_scanAndSendEvent},
    };
    for (const auto& listener : listeners)
        internal->addListener(constant(env, listener.type), boundMethod(env, self, listener.method), false, 0, false);
    return undefinedAtom;
}

Atom XMLSocket_connect(ScriptObject* self, String* host, std::int32_t port, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom arguments[] = {stringAtomOrNull(host), intToAtom(env->core()->gc(), port)};
    callVirtual(internalSocket(env, self), disp::Socket_connect, arguments, 2);
    return undefinedAtom;
}

Atom XMLSocket_send(ScriptObject* self, Atom object, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    // A method called on null or undefined fails as script's call would.
    toplevel->toTraits(object);
    // toXMLString for an XML value, toString for anything else.
    String* const text = toplevel->xmlAwareToString(object);
    SocketObject* const socket = internalSocket(env, self);
    socket->writeUTFBytes(text);
    socket->writeByte(0);
    socket->flush();
    return undefinedAtom;
}

std::int32_t XMLSocket_get_timeout(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return std::int32_t(AvmCore::toUint32(callVirtual(internalSocket(env, self), disp::Socket_get_timeout)));
}

Atom XMLSocket_set_timeout(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom argument = uintToAtom(env->core()->gc(), uint32_t(value));
    callVirtual(internalSocket(env, self), disp::Socket_set_timeout, &argument, 1);
    return undefinedAtom;
}

Atom XMLSocket_close(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    callVirtual(internalSocket(env, self), disp::Socket_close);
    return undefinedAtom;
}

bool XMLSocket_get_connected(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return internalSocket(env, self)->get_connected();
}

Atom XMLSocket_reflectEvent(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    dispatchOwn(self, event);
    return undefinedAtom;
}

// Appends what the socket received to the held start of a message, sends one "data" per
// zero byte found (the text up to it, a UTF-8 byte-order mark dropped) and keeps the rest
// at the front of the buffer.
Atom XMLSocket_scanAndSendEvent(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    XMLSocketObject* const xmlSocket = xmlSocketOf(self);
    SocketObject* const socket = internalSocket(env, self);
    auto* const bufferObject = static_cast<ByteArrayObject*>(xmlSocket->m_slots._rcvBuffer);
    aotCheckReceiver(env, bufferObject);
    ByteArray& buffer = bufferObject->byteArray();
    const uint32_t saved = buffer.position();
    if (socket->get_bytesAvailable() != 0)
        socket->readBytes(bufferObject, buffer.position(), 0);
    buffer.setPosition(saved);
    uint32_t& inPacket = xmlSocket->m_slots._bytesInPacket;
    const uint32_t end = inPacket + buffer.available();
    uint32_t start = 0;
    PlayerToplevel* const toplevel = playerToplevel(env);
    for (uint32_t i = inPacket; i < end; ++i) {
        inPacket += 1;
        if (buffer.buffer()[i] != 0)
            continue;
        buffer.setPosition(start);
        String* const text = buffer.readUTFBytes(inPacket);
        dispatchOwn(self, toplevel->constructObject(toplevel->getPlayerClass(cid::DataEvent), "SbbS",
                                                    constant(env, "data"), 0, 0, text));
        start += inPacket;
        inPacket = 0;
    }
    if (inPacket == 0) {
        buffer.setLength(0);
        buffer.setPosition(0);
        return undefinedAtom;
    }
    uint8_t* const bytes = buffer.getWritableBuffer();
    for (uint32_t k = 0; k < inPacket; ++k)
        bytes[k] = bytes[start + k];
    buffer.setLength(inPacket);
    buffer.setPosition(inPacket);
    return undefinedAtom;
}

// --- The classes this platform does not support ---

namespace {

[[noreturn]] void throwInvalidSocket(MethodEnv* env)
{
    env->toplevel()->throwIOError(errors::kInvalidSocket);
}

} // namespace

Atom NetworkInfo_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    env->toplevel()->throwArgumentError(errors::kCantInstantiate, constant(env, "NetworkInfo"));
}

bool NetworkInfo_static_get_isSupported(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

ScriptObject* NetworkInfo_static_get_networkInfo(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return nullptr;
}

ScriptObject* NetworkInfo_findInterfaces(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

bool DatagramSocket_static_get_isSupported(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

Atom DatagramSocket_bind(ScriptObject* self, std::int32_t, String*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwInvalidSocket(env);
}

Atom DatagramSocket_connect(ScriptObject* self, String*, std::int32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwInvalidSocket(env);
}

Atom DatagramSocket_receive(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwInvalidSocket(env);
}

Atom DatagramSocket_close(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwInvalidSocket(env);
}

Atom DatagramSocket_send(ScriptObject* self, ScriptObject*, std::uint32_t, std::uint32_t, String*, std::int32_t,
                         MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwInvalidSocket(env);
}

bool DatagramSocket_get_connected(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return false;
}

bool DatagramSocket_get_bound(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return false;
}

String* DatagramSocket_get_localAddress(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

std::int32_t DatagramSocket_get_localPort(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return 0;
}

String* DatagramSocket_get_remoteAddress(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

std::int32_t DatagramSocket_get_remotePort(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return 0;
}

bool ServerSocket_static_get_isSupported(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

Atom ServerSocket_bind(ScriptObject* self, std::int32_t, String*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwInvalidSocket(env);
}

Atom ServerSocket_close(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwInvalidSocket(env);
}

Atom ServerSocket_listen(ScriptObject* self, std::int32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwInvalidSocket(env);
}

bool ServerSocket_get_listening(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return false;
}

bool ServerSocket_get_bound(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return false;
}

String* ServerSocket_get_localAddress(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

std::int32_t ServerSocket_get_localPort(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return 0;
}

bool SecureSocket_static_get_isSupported(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

Atom SecureSocket_connect(ScriptObject* self, String*, std::int32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwInvalidSocket(env);
}

String* SecureSocket_get_serverCertificateStatus(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

bool DNSResolver_static_get_isSupported(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return false;
}

// Reports at once, on this object, that the feature is not available.
Atom DNSResolver_lookup(ScriptObject* self, String*, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    auto* const core = static_cast<PlayerAvmCore*>(env->core());
    String* const text = core->formatErrorMessage(errors::kFeatureNotAvailable);
    dispatchOwn(self, toplevel->constructObject(toplevel->getPlayerClass(cid::ErrorEvent), "SbbSi",
                                                constant(env, "error"), 0, 0, text, errors::kFeatureNotAvailable));
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
