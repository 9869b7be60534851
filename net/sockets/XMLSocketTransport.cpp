#include "net/sockets/XMLSocketTransport.h"

#include "net/sockets/SocketObject.h"
#include "net/sockets/XMLSocketFraming.h"

#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/host/PlayerServices.h"
#include "player/movie/IntakeStandIns.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptLookup.h"
#include "player/script2/ScriptServices.h"

#include "net/http/UrlResolution.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"

#include "memory/RuntimeClocks.h"
#include "memory/TextConv.h"

#include "api/display-compiled/playerglobal_ids.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace vello {

namespace {

constexpr uint32_t kDefaultTimeoutMs = 20'000;
constexpr uint32_t kMinTimeoutMs = 250;
constexpr uint32_t kMaxTimeoutMs = 600'000;
constexpr int32_t kPortLimit = 65'535;
constexpr int kFirstUnicodeVersion = 6;
// The check modes of a socket's decision: exact domains, or superdomains.
constexpr int32_t kExactCheck = 1;
constexpr int32_t kSuperDomainCheck = 2;
constexpr int32_t kPrivilegedPorts = 1024;

// A socket's security request, with what the decision needs to go on.
class XmlSocketRequest final : public SecurityCallbackData {
public:
    using SecurityCallbackData::SecurityCallbackData;
    // A request deleted undecided (the player shuts down) leaves no link behind.
    ~XmlSocketRequest() override;

    // Null once abandoned by a later connect.
    ScriptObjectHandle* object = nullptr;
    std::string host;
    int32_t attempt = ovrik::Socket::kFirstAttempt;
    // Set by the time-out pass: the decision comes to nothing.
    bool cancelled = false;
    // The address a retry by name must not be given again.
    PlatformSocketAddress failedAddress;
};

int swfVersionOf(CorePlayer& player)
{
    return player.version().currentSwfVersion();
}

bool useCodePage(CorePlayer& player)
{
    const IntakeHost* const intake = player.intakeHost();
    return intake && intake->useCodePage;
}

// No callbacks while the player goes away.
bool unloading(CorePlayer& player)
{
    return player.isShuttingDown();
}

ScriptObject* liveObject(ScriptObjectHandle* handle)
{
    return handle ? handle->getScriptObject(true) : nullptr;
}

ScriptObjectNativeRecord* nativeOf(ScriptObject* object)
{
    return object ? object->nativeRecord() : nullptr;
}

uint8_t nativeKind(ScriptObject* object)
{
    const ScriptObjectNativeRecord* const native = nativeOf(object);
    return native ? native->m_nativeKind : 0;
}

XMLScriptSocket* connectionOf(ScriptObject* object)
{
    return nativeKind(object) == kXmlSocketNativeConnection
               ? reinterpret_cast<XMLScriptSocket*>(nativeOf(object)->m_nativeData)
               : nullptr;
}

XmlSocketRequest* pendingRequestOf(ScriptObject* object)
{
    return nativeKind(object) == kXmlSocketNativeRequest
               ? reinterpret_cast<XmlSocketRequest*>(nativeOf(object)->m_nativeData)
               : nullptr;
}

void setNative(ScriptObject* object, uint8_t kind, uintptr_t data, void (*destructor)(uintptr_t))
{
    ScriptObjectNativeRecord* const native = object->ownNativeRecord();
    native->m_nativeKind = kind;
    native->m_nativeData = data;
    native->m_nativeDestructor = destructor;
}

void clearNative(ScriptObject* object)
{
    if (ScriptObjectNativeRecord* const native = nativeOf(object); native && native->m_nativeKind != 0)
        setNative(object, 0, 0, nullptr);
}

XmlSocketRequest::~XmlSocketRequest()
{
    if (ScriptObject* const owner = liveObject(object); owner && pendingRequestOf(owner) == this)
        clearNative(owner);
}

// Calls `name` on the object with the arguments pushed already; the result is dropped.
void callBack(CorePlayer& player, ScriptObject* object, const char* name, int32_t argc)
{
    ScriptAtom method;
    player.scriptNames().makeName(method, name);
    if (player.callMethod(object, nullptr, method, argc))
        player.abortPendingActions(1);
    ScriptAtom result = player.stack().pop();
    result.release();
}

// A script value as an unsigned 32-bit integer: an integer reinterpreted, anything else
// through its number.
uint32_t toUnsigned(CorePlayer& player, const ScriptAtom& value)
{
    if (value.tag() == ScriptAtom::kInteger)
        return uint32_t(value.intValue());
    return CorePlayer::toUint32(player.toNumber(value));
}

// The connect's deadline: the object's "timeout" (read with no movie active) clamped to
// 250 ... 600,000 ms, 20,000 without one.
uint32_t connectTimeout(CorePlayer& player, ScriptObject* object)
{
    const ActiveScriptPlayerReset reset(player);
    ScriptAtom value;
    if (!player.scriptLookup().getPropertyByName(object, "timeout", value, 0, nullptr))
        return kDefaultTimeoutMs;
    const uint32_t timeout = toUnsigned(player, value);
    value.release();
    return std::clamp(timeout, kMinTimeoutMs, kMaxTimeoutMs);
}

void requestConnect(CorePlayer& player, ScriptObject* object, const char* host, int32_t port, int32_t attempt,
                    const PlatformSocketAddress& failedAddress)
{
    if (XmlSocketRequest* const pending = pendingRequestOf(object)) {
        pending->object = nullptr;
        clearNative(object);
    }
    SecurityContext* const context = object->securityContext();
    const std::string url = context ? context->getUrl().m_url.c_str() : "";
    const std::string origin = context ? context->getOriginUrl().m_url.c_str() : "";
    const std::string target = ovrik::socketTargetText(host, port);
    const int32_t mode = (context && context->usesExactDomainMatch()) || port < kPrivilegedPorts ? kExactCheck
                                                                                               : kSuperDomainCheck;
    auto* const request = new XmlSocketRequest(player, context, &xmlSocketSecurityCallback, url.c_str(),
                                               ovrik::socketRequestUrl(host, port).c_str(), origin.c_str(),
                                               target.c_str(), mode, false, false);
    request->object = new (player.gc()) ScriptObjectHandle(object);
    request->host = host ? host : "";
    request->attempt = attempt;
    request->failedAddress = failedAddress;
    request->m_port = port;
    if (ovrik::socketsDisabledFor(player.socketConfiguration(), host)) {
        xmlSocketNotifyConnect(player, object, false);
        delete request;
        return;
    }
    setNative(object, kXmlSocketNativeRequest, reinterpret_cast<uintptr_t>(request), nullptr);
    player.checkSecureLoad(*request);
}

// ---- The natives

void nativeConnect(CorePlayer& player, ScriptObject* object, const NativeCallInfo& call, ScriptAtom& result)
{
    result.setBoolean(false);
    // The socket keeps its connection or request in the object's native data: an object
    // whose native data is of another family (a bridge's held value, a Date's time) is no
    // socket, and taking its data for ours would read and overwrite memory of another type.
    if (const uint8_t kind = nativeKind(object);
        kind != 0 && kind != kXmlSocketNativeConnection && kind != kXmlSocketNativeRequest)
        return;
    if (XMLScriptSocket* const connection = connectionOf(object))
        connection->detach();
    const int64_t port = call.m_argv[1].tag() == ScriptAtom::kInteger
                             ? int64_t(call.m_argv[1].intValue())
                             : int64_t(CorePlayer::toUint32(player.toNumber(call.m_argv[1])));
    if (port < 0 || port > kPortLimit)
        return;
    SecurityContext* const context = object->securityContext();
    if (!context)
        return;
    const std::string url = context->getUrl().m_url.c_str();
    std::string host;
    if (!call.m_argv[0].isNull() && !call.m_argv[0].isUndefined()) {
        char* const text = player.scriptConversions().toString(call.m_argv[0]);
        host = text ? text : "";
        freeCString(text);
    }
    if (host.empty())
        host = urlToDomain(url.c_str(), false);
    if (!player.filterUrlScheme(("http://" + host).c_str(), context))
        return;
    if (!findSocketRecord(player, object)) {
        auto record = std::make_unique<SocketRecord>(player.gc());
        record->deadline = Gelmo::timerMilliseconds() + connectTimeout(player, object);
        record->object = new (player.gc()) ScriptObjectHandle(object);
        PlayerServices& services = player.services();
        std::unique_ptr<SocketRecord>* end = &services.m_socketRecords;
        while (*end)
            end = &(*end)->next;
        *end = std::move(record);
        services.m_serviceSocketRecords = &serviceSocketRecords;
    }
    xmlSocketRequestConnect(player, object, host.c_str(), int32_t(port), ovrik::Socket::kFirstAttempt);
    result.setBoolean(true);
}

void nativeSend(CorePlayer& player, ScriptObject* object, const NativeCallInfo& call)
{
    XMLScriptSocket* const connection = connectionOf(object);
    if (!connection || (connection->state() != NetSocket::kConnectingToAddress
                        && connection->state() != NetSocket::kConnected))
        return;
    const bool codePage = swfVersionOf(player) >= kFirstUnicodeVersion && useCodePage(player);
    for (int32_t i = 0; i < call.m_argc; ++i) {
        char* const text = player.scriptConversions().toString(call.m_argv[i]);
        if (!text)
            break;
        if (codePage)
            connection->writeString(Gelmo::platformStringFromCodePage(text, false).c_str());
        else
            connection->writeString(text);
        freeCString(text);
    }
    connection->writeByte(0);
    connection->flush();
}

} // namespace

// ---- The connection

XMLScriptSocket* XMLScriptSocket::create(CorePlayer* player, ScriptObject* object, const char* host, int32_t attempt,
                                         const PlatformSocketAddress& address, int32_t port)
{
    // The message queue owns it from here on.
    auto* const socket = new XMLScriptSocket(player, object, attempt, address);
    const bool started = address.isValid() ? socket->connectAddress(address, host, port) : socket->connect(host, port);
    if (!started)
        socket->detach();
    return socket;
}

XMLScriptSocket::XMLScriptSocket(CorePlayer* player, ScriptObject* object, int32_t attempt,
                                 const PlatformSocketAddress& address)
    : PlatformSocket(player)
    , m_player(player)
    , m_objectRoot(player->gc(), &m_object, sizeof m_object)
    , m_attempt(attempt)
    , m_address(address)
{
    if (object) {
        m_object = new (player->gc()) ScriptObjectHandle(object);
        setNative(object, kXmlSocketNativeConnection, reinterpret_cast<uintptr_t>(this), &objectDestroyed);
        m_native = object->nativeRecord();
    }
}

XMLScriptSocket::~XMLScriptSocket()
{
    detach();
    m_address = PlatformSocketAddress();
    m_message.clear();
}

ScriptObject* XMLScriptSocket::object() const
{
    return liveObject(m_object);
}

void XMLScriptSocket::detach()
{
    // Through the record itself: an object already dead may keep its record a while.
    if (ScriptObjectNativeRecord* const native = std::exchange(m_native, nullptr);
        native && native->m_nativeKind == kXmlSocketNativeConnection
        && native->m_nativeData == reinterpret_cast<uintptr_t>(this)) {
        native->m_nativeKind = 0;
        native->m_nativeData = 0;
        native->m_nativeDestructor = nullptr;
    }
    m_object = nullptr;
    if (!closed.load()) {
        closed.store(true);
        onClosed();
    }
}

void XMLScriptSocket::objectDestroyed(uintptr_t socket)
{
    auto* const connection = reinterpret_cast<XMLScriptSocket*>(socket);
    // The record is ending: it is not touched again.
    connection->m_native = nullptr;
    connection->m_object = nullptr;
    connection->close();
    connection->detach();
}

void XMLScriptSocket::onConnect(int failed, bool quiet)
{
    if (quiet || !object())
        return;
    runPlayerEntry(m_player, [&] {
        ScriptObject* const object = this->object();
        if (!object)
            return;
        if (!failed) {
            xmlSocketNotifyConnect(*m_player, object, true);
        } else if (m_attempt != ovrik::Socket::kCheckedAddress) {
            xmlSocketNotifyConnect(*m_player, object, false);
        } else {
            // The address the check supplied failed: once more by name.
            const std::string host = getHost();
            const int32_t port = getPort();
            const PlatformSocketAddress failedAddress = m_address;
            detach();
            requestConnect(*m_player, object, host.c_str(), port, ovrik::Socket::kRetryByName, failedAddress);
        }
    });
}

void XMLScriptSocket::onData(int error, const uint8_t* data, size_t length)
{
    if (error != 0 || length == 0 || !object() || unloading(*m_player))
        return;
    runPlayerEntry(m_player, [&] {
        collectXmlSocketMessages(m_message, data, length, swfVersionOf(*m_player), useCodePage(*m_player),
                                 [&](const std::string& text) { deliverMessage(text); });
    });
}

void XMLScriptSocket::deliverMessage(const std::string& text)
{
    ScriptObject* const object = this->object();
    if (!object || unloading(*m_player))
        return;
    ScriptAtom argument;
    argument.setCString(*m_player, text.c_str(), swfVersionOf(*m_player));
    m_player->stack().push(argument);
    argument.release();
    callBack(*m_player, object, "onData", 1);
}

void XMLScriptSocket::onClose(int, bool quiet)
{
    if (quiet || !object() || unloading(*m_player))
        return;
    runPlayerEntry(m_player, [&] {
        if (ScriptObject* const object = this->object())
            callBack(*m_player, object, "onClose", 0);
    });
}

// ---- Connects and their decisions

void xmlSocketNatives(NativeCallInfo* call)
{
    if (call->m_this.tag() != ScriptAtom::kObject || !call->m_this.object())
        return;
    auto& player = static_cast<CorePlayer&>(*call->m_player);
    ScriptObject* const object = call->m_this.object();
    switch (call->m_index) {
    case 0:
        if (call->m_argc == 2)
            nativeConnect(player, object, *call, call->m_result);
        return;
    case 1:
        nativeSend(player, object, *call);
        return;
    case 2:
        if (XMLScriptSocket* const connection = connectionOf(object)) {
            connection->setState(NetSocket::kClosed, true);
            connection->detach();
        }
        return;
    default:
        return;
    }
}

void installXmlSocketNatives()
{
    constexpr uint32_t kXmlSocketFamily = 400;
    NativeDispatchTable::install(kXmlSocketFamily, &xmlSocketNatives);
}

void xmlSocketRequestConnect(CorePlayer& player, ScriptObject* object, const char* host, int32_t port,
                             int32_t attempt)
{
    requestConnect(player, object, host, port, attempt, PlatformSocketAddress());
}

void xmlSocketSecurityCallback(SecurityCallbackData& decision, int32_t allowed)
{
    auto& request = static_cast<XmlSocketRequest&>(decision);
    ScriptObject* const object = liveObject(request.object);
    if (!object)
        return;
    auto& player = *static_cast<CorePlayer*>(request.m_player);
    const StrictModeManager strict(player, request.m_context);
    if (pendingRequestOf(object) == &request)
        clearNative(object);
    if (request.cancelled)
        return;
    if (!allowed) {
        xmlSocketNotifyConnect(player, object, false);
        return;
    }
    if (!request.m_peerAddress.isValid()) {
        XMLScriptSocket::create(&player, object, request.host.c_str(), ovrik::Socket::kFinalAttempt,
                                PlatformSocketAddress(), request.m_port);
        return;
    }
    if (request.failedAddress.isValid() && request.failedAddress.equalsIgnoringPort(request.m_peerAddress)) {
        // The address that failed is not tried again.
        xmlSocketNotifyConnect(player, object, false);
        return;
    }
    const int32_t attempt = request.attempt == ovrik::Socket::kFirstAttempt ? ovrik::Socket::kCheckedAddress
                                                                            : ovrik::Socket::kFinalAttempt;
    XMLScriptSocket::create(&player, object, request.host.c_str(), attempt, request.m_peerAddress, request.m_port);
}

SocketRecord* findSocketRecord(CorePlayer& player, ScriptObject* object)
{
    std::unique_ptr<SocketRecord>* link = &player.services().m_socketRecords;
    while (*link) {
        ScriptObject* const owner = liveObject((*link)->object);
        if (!owner) {
            *link = std::move((*link)->next);
            continue;
        }
        if (owner == object)
            return link->get();
        link = &(*link)->next;
    }
    return nullptr;
}

void removeSocketRecord(CorePlayer& player, SocketRecord* record)
{
    for (std::unique_ptr<SocketRecord>* link = &player.services().m_socketRecords; *link; link = &(*link)->next) {
        if (link->get() == record) {
            *link = std::move(record->next);
            return;
        }
    }
}

void xmlSocketNotifyConnect(CorePlayer& player, ScriptObject* object, bool success)
{
    if (unloading(player))
        return;
    SocketRecord* const record = findSocketRecord(player, object);
    if (!record)
        return;
    if (!success && !record->failedOnce) {
        record->failedOnce = true;
        return;
    }
    ScriptObject* const live = liveObject(record->object);
    removeSocketRecord(player, record);
    if (!live)
        return;
    ScriptAtom argument;
    argument.setBoolean(success);
    player.stack().push(argument);
    callBack(player, live, "onConnect", 1);
}

void serviceSocketRecords(CorePlayer& player)
{
    const uint32_t now = Gelmo::timerMilliseconds();
    // The callbacks may connect again or close: each record is found again by its
    // object, held weakly meanwhile.
    std::vector<ScriptObjectHandle*> due;
    std::unique_ptr<SocketRecord>* link = &player.services().m_socketRecords;
    while (*link) {
        if (!liveObject((*link)->object)) {
            *link = std::move((*link)->next);
            continue;
        }
        if (now > (*link)->deadline)
            due.push_back((*link)->object);
        link = &(*link)->next;
    }
    const Gelmo::GCRoot dueRoot(player.gc(), due.data(), due.size() * sizeof(ScriptObjectHandle*));
    for (ScriptObjectHandle* const handle : due) {
        ScriptObject* const object = liveObject(handle);
        SocketRecord* const record = object ? findSocketRecord(player, object) : nullptr;
        if (!record)
            continue;
        record->failedOnce = true;
        record->timedOut = true;
        if (XMLScriptSocket* const connection = connectionOf(object))
            connection->detach();
        else if (XmlSocketRequest* const pending = pendingRequestOf(object))
            pending->cancelled = true;
        xmlSocketNotifyConnect(player, object, false);
    }
}

} // namespace vello

namespace ovrik {

ScriptObject* XMLSocketClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* const made = new (gc(), ivtable) XMLSocketObject(ivtable, prototype);
    made->recordCreationStack();
    return made;
}

XMLSocketObject::~XMLSocketObject()
{
    namespace slot = playerglobal::slot;
    // At the collector's own end the type's slot bindings may already be finalised, and
    // rebuilding them would reach the ended core; the dying object's slots are cleared
    // with it then.
    if (gc()->isDestroying())
        return;
    storeSlotAtom(this, slot::XMLSocket__rcvBuffer - 1, nullObjectAtom);
    storeSlotAtom(this, slot::XMLSocket__internalSocket - 1, nullObjectAtom);
}

} // namespace ovrik
