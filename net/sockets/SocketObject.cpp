#include "net/sockets/SocketObject.h"

#include "api/system/TimerObject.h"

#include "player/core/CString.h"
#include "player/host/ASyncManager.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "net/http/UrlResolution.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/StreamSettings.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Sampler.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"

#include "memory/GC.h"

#include "api/display-compiled/playerglobal_ids.h"

#include <string>

namespace ovrik {

namespace slot = playerglobal::slot;

namespace {

// The networking mode that allows no network API.
constexpr int kNetworkingNone = 2;
// The first API version that reports an application's time-out as an I/O error.
constexpr int32_t kAppTimeoutApiVersion = 668;
// Ports are 16-bit.
constexpr uint32_t kPortLimit = 65'536;

std::string utf8Of(const String* s)
{
    const Utf8StringHolder held(s);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string();
}

} // namespace

std::string socketTargetText(const char* host, int32_t port)
{
    return std::string(host ? host : "") + ":" + std::to_string(port);
}

std::string socketRequestUrl(const char* host, int32_t port)
{
    return "xmlsocket://" + socketTargetText(host, port);
}

bool socketsDisabledFor(const vello::CoreGlobals* globals, const char* host)
{
    if (!globals || !globals->disableSockets)
        return false;
    for (const vello::SocketHostElt* entry = globals->enableSocketsTo.get(); entry; entry = entry->next.get()) {
        if (vello::stringEqualNoCase(entry->domain.c_str(), host ? host : ""))
            return false;
    }
    return true;
}

// ---- The stream

Socket* Socket::create(vello::CorePlayer* player, SocketObject* owner)
{
    auto* const socket = new Socket(owner);
    // The platform socket registers with the message queue, which owns it from then on.
    socket->m_platformSocket = new PlatformSocketImpl(player, socket);
    return socket;
}

Socket::Socket(SocketObject* owner)
    : m_owner(owner)
{
}

Socket::~Socket()
{
    detach();
}

void Socket::read(void* destination, uint32_t count)
{
    checkAvailable(count);
    m_receiveQueue.read(destination, count, false);
}

void Socket::write(const void* source, uint32_t count)
{
    if (m_platformSocket)
        m_platformSocket->writeBytes(source, count);
}

Toplevel* Socket::toplevel() const
{
    return m_owner ? m_owner->toplevel() : nullptr;
}

void Socket::detach()
{
    if (SocketObject* const owner = std::exchange(m_owner, nullptr))
        owner->streamGone(this);
    if (PlatformSocketImpl* const connection = std::exchange(m_platformSocket, nullptr))
        connection->abandon();
}

void Socket::connect(const char* host, int32_t port, int32_t attempt)
{
    if (!m_platformSocket || m_platformSocket->closed.load() || !m_owner)
        return;
    m_host = host ? host : "";
    m_port = port;
    m_attempt = attempt;
    vello::CorePlayer* const player = m_owner->player();
    vello::SecurityContext* const context = m_owner->securityContext();
    const std::string url = context ? context->getUrl().m_url.c_str() : "";
    const std::string origin = m_owner->callerOriginUrl();
    const std::string target = socketTargetText(m_host.c_str(), port);
    if (socketsDisabledFor(player->socketConfiguration(), m_host.c_str())) {
        PlayerAvmCore* const core = static_cast<PlayerAvmCore*>(m_owner->core());
        m_owner->dispatchSecurityErrorEvent(errors::kSandboxLoadDataDenied, core->newStringUTF8(origin.c_str()),
                                            core->newStringUTF8(target.c_str()));
        m_failureOccurred = false;
        detach();
        return;
    }
    auto* const request = new vello::SecurityCallbackData(
        *player, context, &Socket::securityCallback, url.c_str(), socketRequestUrl(m_host.c_str(), port).c_str(),
        origin.c_str(), target.c_str(), 1, false, false);
    request->m_clientId = m_platformSocket->clientId;
    request->m_port = port;
    player->checkSecureLoad(*request);
}

void Socket::securityCallback(vello::SecurityCallbackData& request, int32_t allowed)
{
    vello::CorePlayer* const player = static_cast<vello::CorePlayer*>(request.m_player);
    vello::NetworkASync* const client = player ? player->messageManager().findClient(request.m_clientId) : nullptr;
    auto* const connection = dynamic_cast<PlatformSocketImpl*>(client);
    if (connection && connection->socket())
        connection->socket()->onSecurityDecision(request, allowed != 0);
}

void Socket::onSecurityDecision(vello::SecurityCallbackData& request, bool allowed)
{
    PlatformSocketImpl* const connection = m_platformSocket;
    if (!connection || connection->closed.load())
        return;
    if (!allowed) {
        m_failureOccurred = true;
        return;
    }
    bool started;
    if (request.m_peerAddress.isValid()) {
        const vello::PlatformSocketAddress address = request.m_peerAddress;
        if (m_lastAddress.isValid() && m_lastAddress == address) {
            // The same address is not tried twice.
            if (m_owner)
                m_owner->dispatchIOError();
            return;
        }
        // An address the check supplied may fail once and then be retried by name; the
        // retry's own address is the last one tried.
        m_attempt = m_attempt == kFirstAttempt ? kCheckedAddress : kFinalAttempt;
        m_lastAddress = address;
        started = connection->connectAddress(address, m_host.c_str(), m_port);
    } else {
        m_attempt = kFinalAttempt;
        started = connection->connect(m_host.c_str(), m_port);
    }
    if (!started && !connection->closed.load() && m_owner)
        m_owner->dispatchIOError();
}

void Socket::onConnect(bool failed)
{
    SocketObject* const owner = m_owner;
    if (!owner)
        return;
    vello::runPlayerEntry(owner->player(), [&] {
        if (!failed) {
            if (!m_failureQueried) {
                owner->dispatchConnect();
            } else {
                // The script's time-out has fired already: the connection counts as failed.
                m_failureOccurred = true;
                detach();
            }
            return;
        }
        if (m_attempt == kCheckedAddress && m_platformSocket) {
            const std::string host = m_host;
            owner->openConnection(host.c_str(), m_port, kRetryByName);
            return;
        }
        owner->dispatchIOError();
    });
}

void Socket::onData(bool error, const uint8_t* data, size_t length)
{
    SocketObject* const owner = m_owner;
    if (!owner)
        return;
    vello::runPlayerEntry(owner->player(), [&] {
        if (error) {
            owner->dispatchIOError();
            return;
        }
        m_receiveQueue.write(data, length);
        owner->dispatchSocketData(uint32_t(length));
    });
}

void Socket::onClose()
{
    SocketObject* const owner = m_owner;
    if (!owner)
        return;
    vello::runPlayerEntry(owner->player(), [&] { owner->dispatchClose(); });
}

// ---- The connection

PlatformSocketImpl::PlatformSocketImpl(vello::CorePlayer* player, Socket* socket)
    : PlatformSocket(player)
    , m_socket(socket)
{
}

PlatformSocketImpl::~PlatformSocketImpl()
{
    if (Socket* const socket = std::exchange(m_socket, nullptr)) {
        socket->forgetPlatformSocket();
        delete socket;
    }
}

void PlatformSocketImpl::onConnect(int failed, bool quiet)
{
    if (!quiet && m_socket)
        m_socket->onConnect(failed != 0);
}

void PlatformSocketImpl::onClose(int, bool quiet)
{
    if (!quiet && m_socket)
        m_socket->onClose();
}

void PlatformSocketImpl::onData(int error, const uint8_t* data, size_t length)
{
    if (m_socket)
        m_socket->onData(error != 0, data, length);
}

// ---- The class

ScriptObject* SocketClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* const made = new (gc(), ivtable) SocketObject(ivtable, prototype);
    made->recordCreationStack();
    return made;
}

// ---- The object

SocketObject::SocketObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

SocketObject::~SocketObject()
{
    detachNative();
    m_host.set(gc(), this, nullptr);
    // At the collector's own end the type's slot bindings may already be finalised, and
    // rebuilding them would reach the ended core; the dying object's slots are cleared
    // with it then.
    if (gc()->isDestroying())
        return;
    storeSlotAtom(this, slot::Socket__timeoutEvent - 1, nullObjectAtom);
    storeSlotAtom(this, slot::Socket__timeoutTimer - 1, nullObjectAtom);
}

vello::CorePlayer* SocketObject::player() const
{
    return static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
}

std::string SocketObject::callerOriginUrl() const
{
    const vello::SecurityContext* const context = securityContext();
    return context ? context->getOriginUrl().m_url.c_str() : "";
}

Socket& SocketObject::stream()
{
    if (!m_socket)
        toplevel()->throwIOError(errors::kInvalidSocket);
    return *m_socket;
}

String* SocketObject::constant(const char* text)
{
    return core()->internConstantString(text);
}

void SocketObject::streamGone(const Socket* socket)
{
    if (m_socket != socket)
        return;
    m_savedFailure = socket->failureOccurred();
    m_socket = nullptr;
}

void SocketObject::detachNative()
{
    if (m_socket)
        m_socket->detach();
}

void SocketObject::internalConnect(String* host, int32_t port)
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(this->toplevel());
    vello::SecurityContext* const context = toplevel->getCurrentSecurityContext();
    m_securityContext.set(gc(), this, context);
    m_scriptPlayer = toplevel->getCurrentScriptPlayer();
    detachNative();
    const std::string callerUrl = context ? context->getUrl().m_url.c_str() : "";
    vello::CorePlayer* const player = this->player();
    if (player->security().allowNetworkingMode() == kNetworkingNone) {
        const std::string api = utf8Of(vtable()->traits()->name()) + ".connect";
        toplevel->throwSecurityErrorForReason(8, api.c_str(), callerUrl.c_str(), nullptr);
    }
    if (uint32_t(port) >= kPortLimit)
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kInvalidSocketPort);
    std::string hostText;
    if (host) {
        m_host.set(gc(), this, host);
        hostText = utf8Of(host);
    }
    if (hostText.empty())
        hostText = vello::urlToDomain(callerUrl.c_str(), false);
    if (context && context->getSandboxType() == vello::kSandboxLocalWithFile)
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kLocalFileSocketDenied);
    openConnection(hostText.c_str(), port, Socket::kFirstAttempt);
}

void SocketObject::openConnection(const char* host, int32_t port, int32_t attempt)
{
    detachNative();
    m_savedFailure = false;
    Socket* const socket = Socket::create(player(), this);
    m_socket = socket;
    socket->setEndian(m_endian);
    socket->setObjectEncoding(m_objectEncoding);
    socket->platformSocket()->movie = scriptPlayer();
    socket->connect(host, port, attempt);
}

bool SocketObject::didFailureOccur()
{
    return m_socket ? m_socket->queryFailure() : m_savedFailure;
}

void SocketObject::internalClose()
{
    Socket& socket = stream();
    if (PlatformSocketImpl* const connection = socket.platformSocket())
        connection->setState(vello::NetSocket::kClosed, true);
    detachNative();
}

void SocketObject::flush()
{
    Socket& socket = stream();
    if (PlatformSocketImpl* const connection = socket.platformSocket())
        connection->flush();
}

bool SocketObject::get_connected() const
{
    return m_socket && m_socket->platformSocket()
           && m_socket->platformSocket()->state() == vello::NetSocket::kConnected;
}

void SocketObject::set_objectEncoding(uint32_t version)
{
    m_objectEncoding = checkedObjectEncoding(toplevel(), version);
    if (m_socket)
        m_socket->setObjectEncoding(version);
}

String* SocketObject::get_endian() const
{
    return endianName(core(), m_endian);
}

void SocketObject::set_endian(String* type)
{
    m_endian = endianFromName(toplevel(), type, "endian");
    if (m_socket)
        m_socket->setEndian(m_endian);
}

String* SocketObject::internalGetSecurityErrorMessage(String* host, int32_t port)
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(this->toplevel());
    vello::SecurityContext* const context = toplevel->getCurrentSecurityContext();
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    const std::string origin = context ? context->getOriginUrl().m_url.c_str() : "";
    const std::string target = socketTargetText(host ? utf8Of(host).c_str() : nullptr, port);
    return core->formatErrorMessage(errors::kSandboxLoadDataDenied, core->newStringUTF8(origin.c_str()),
                                    core->newStringUTF8(target.c_str()));
}

bool SocketObject::wasCalledByAppContent(String* version)
{
    const vello::SecurityContext* const context = securityContext();
    if (!context || context->getSandboxType() != vello::kSandboxApplication)
        return false;
    if (!version || version->length() == 0)
        return true;
    return utf8Of(version) == "tarmo2.0" && player()->version().apiVersion() >= kAppTimeoutApiVersion;
}

String* SocketObject::readMultiByte(uint32_t length, String* charSet)
{
    if (!charSet)
        toplevel()->throwNullArgumentError("charSet");
    return stream().readMultiByte(length, charSet);
}

void SocketObject::readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    Socket& socket = stream();
    if (!bytes)
        toplevel()->throwNullArgumentError("bytes");
    socket.readBytes(bytes->byteArray(), offset, length);
}

void SocketObject::writeUTF(String* value)
{
    if (!value)
        toplevel()->throwNullArgumentError("value");
    stream().writeUTF(value);
}

void SocketObject::writeUTFBytes(String* value)
{
    if (!value)
        toplevel()->throwNullArgumentError("value");
    stream().writeUTFBytes(value);
}

void SocketObject::writeMultiByte(String* value, String* charSet)
{
    if (!value)
        toplevel()->throwNullArgumentError("value");
    if (!charSet)
        toplevel()->throwNullArgumentError("charSet");
    stream().writeMultiByte(value, charSet);
}

void SocketObject::writeBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    Socket& socket = stream();
    if (!bytes)
        toplevel()->throwNullArgumentError("bytes");
    socket.writeBytes(bytes->byteArray(), offset, length);
}

// ---- Events

void SocketObject::stopTimeoutTimer()
{
    if (auto* const timer = dynamic_cast<TimerObject*>(m_slots._timeoutTimer))
        timer->stop();
}

void SocketObject::dispatchConnect()
{
    stopTimeoutTimer();
    AvmCore* const core = this->core();
    Sampler* const sampler = core->sampler();
    CallStackEntry entry(core, sampler ? sampler->internFrameName("[connectEvent]") : nullptr);
    dispatchSimpleEvent(constant("connect"), false, false);
}

void SocketObject::dispatchSocketData(uint32_t length)
{
    dispatchProgressEvent(constant("socketData"), false, false, length, 0);
}

void SocketObject::dispatchClose()
{
    dispatchSimpleEvent(constant("close"), false, false);
    detachNative();
}

void SocketObject::dispatchIOError()
{
    stopTimeoutTimer();
    dispatchIOErrorEvent(constant("ioError"), false, false, errors::kSocketError, m_host.value());
    detachNative();
}

} // namespace ovrik
