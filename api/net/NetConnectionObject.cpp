#include "api/net/NetConnectionObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/events/AvmValueBridge.h"
#include "api/events/ScriptValueBridge.h"
#include "api/net/NetBridge.h"
#include "api/net/NetStreamObject.h"
#include "api/net/ResponderObject.h"

#include "net/http/UrlResolution.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/host/UrlRequests.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/VTable.h"
#include "memory/GC.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace ovrik {

namespace {

// The older engine's connection class and the numbers of its dispatcher's methods.
constexpr int32_t kConnectionClassNumber = 2100;
constexpr int32_t kConnectFromAs3 = 300;
constexpr int32_t kClose = 1;
constexpr int32_t kConnectedProxyType = 4;
constexpr int32_t kUsingTls = 5;
constexpr int32_t kProtocol = 6;
constexpr int32_t kNearId = 7;
constexpr int32_t kFarId = 8;
constexpr int32_t kNearNonce = 9;
constexpr int32_t kFarNonce = 10;
constexpr uint32_t kOwnerTag = 0x80000000u;
constexpr uint32_t kDefaultMaxPeerConnections = 8;

NetConnectionObject* objectOf(void* object)
{
    return static_cast<NetConnectionObject*>(static_cast<ScriptObject*>(object));
}

void* handleOf(NetConnectionObject* object)
{
    return static_cast<ScriptObject*>(object);
}

// The movies that made connections, by number: the owner number of a connection is its
// creating movie's number with bit 31 set.
struct MovieNumbers {
    std::unordered_map<const vello::ScriptPlayer*, uint32_t> numbers;
    uint32_t next = 1;
};

MovieNumbers& movieNumbers()
{
    static MovieNumbers table;
    return table;
}

uint32_t numberOfMovie(const vello::ScriptPlayer* movie)
{
    if (!movie)
        return 0;
    MovieNumbers& table = movieNumbers();
    auto [at, added] = table.numbers.try_emplace(movie, table.next);
    if (added && ++table.next >= kOwnerTag)
        table.next = 1;
    return at->second;
}

bool beginsWithNoCase(const char* text, const char* prefix)
{
    return text && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// ---- The hooks of the core connections

uint32_t hookObjectEncoding(void* object)
{
    return objectOf(object)->objectEncodingField();
}

void hookSetObjectEncoding(void* object, uint32_t value)
{
    objectOf(object)->setObjectEncodingField(value);
}

uint32_t hookOwnerNumber(void* object)
{
    return objectOf(object)->ownerNumber();
}

void hookClose(void* object)
{
    objectOf(object)->invoke(uint32_t(kClose), nullptr, 0);
}

void hookDispatchFailed(vello::CorePlayer&, void* object)
{
    dispatchNetStatus(objectOf(object), "NetConnection.Connect.Failed", "error", nullptr, nullptr, nullptr, false);
}

// The connection has let go of the instance: so does the subclass's reference.
void hookRelease(void* object)
{
    if (NetConnection* const core = objectOf(object)->coreConnection())
        core->releaseAs3Object();
}

vello::ScriptNetConnection* hookCreateConnection(vello::CorePlayer& player, vello::PlayerNetConnections& list,
                                                 void* object)
{
    return new NetConnection(player, list, objectOf(object));
}

// The instance's HTTP idle time-out for its remoting requests.
double hookHttpIdleTimeout(void* object)
{
    return objectOf(object)->get_httpIdleTimeout();
}

// A remoting request the security rules refused: the instance's security error 2048
// with the requesting movie's URL and the refused one. A listener's exception stays
// here, reported as uncaught, as with the instance's status events.
void hookDispatchSecurityError(vello::CorePlayer&, void* object, const char* requesterUrl, const char* targetUrl)
{
    NetConnectionObject* const instance = objectOf(object);
    AvmCore* const core = instance->core();
    TryFrame frame(core);
    try {
        instance->dispatchSecurityErrorEvent(errors::kSandboxLoadDataDenied, core->newStringUTF8(requesterUrl),
                                             core->newStringUTF8(targetUrl));
        frame.leave();
    } catch (const ScriptException&) {
        reportListenerException(instance, frame.restoreForCatch());
    }
}

// The stream a peer opened to this side: a new NetStream on the instance, made as a
// script's `new NetStream(connection)` makes it; its peer side comes from the peer's
// flow. An exception of the constructor stays here, reported as uncaught.
vello::ConnectionStream* hookConstructPeerStream(vello::CorePlayer&, void* object)
{
    NetConnectionObject* const instance = objectOf(object);
    auto* const toplevel = static_cast<PlayerToplevel*>(instance->toplevel());
    auto* const core = static_cast<PlayerAvmCore*>(instance->core());
    CodeContext* const context = instance->creatorContext() ? instance->creatorContext() : core->currentCodeContext();
    NetStreamObject* made = nullptr;
    if (ExceptionRecord* thrown = core->callInFrame(context, [&] {
            made = dynamic_cast<NetStreamObject*>(
                toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::NetStream), "oS",
                                          static_cast<ScriptObject*>(instance),
                                          core->internConstantString("connectToVEZ")));
        })) {
        reportListenerException(instance, thrown);
        return nullptr;
    }
    return made ? made->coreStream() : nullptr;
}

// The accepted peer's stream waits among the unconnected peer streams until it plays a
// publisher's stream, and the connection's status names it.
void hookPeerStreamConnected(vello::CorePlayer&, void* object, vello::ConnectionStream& stream)
{
    NetConnectionObject* const instance = objectOf(object);
    auto* const core = dynamic_cast<vello::NetStream*>(&stream);
    auto* const script = core ? static_cast<ScriptObject*>(core->getScriptObject()) : nullptr;
    if (!script)
        return;
    if (ArrayObject* const waiting = instance->unconnectedPeerStreams()) {
        const Atom atom = script->atom();
        waiting->push(&atom, 1);
    }
    if (NetConnection* const connection = instance->coreConnection(); connection && core->m_clientObject) {
        const uintptr_t value = uintptr_t(core->m_clientObject) | vello::ScriptAtom::kObject;
        connection->queueStatusEvent("NetStream.Connect.Success", "status", &value);
    }
}

const vello::NewerEngineConnections kHooks = [] {
    vello::NewerEngineConnections hooks;
    hooks.objectEncoding = &hookObjectEncoding;
    hooks.setObjectEncoding = &hookSetObjectEncoding;
    hooks.ownerNumber = &hookOwnerNumber;
    hooks.close = &hookClose;
    hooks.dispatchFailed = &hookDispatchFailed;
    hooks.release = &hookRelease;
    hooks.createConnection = &hookCreateConnection;
    hooks.httpIdleTimeout = &hookHttpIdleTimeout;
    hooks.dispatchSecurityError = &hookDispatchSecurityError;
    hooks.constructPeerStream = &hookConstructPeerStream;
    hooks.peerStreamConnected = &hookPeerStreamConnected;
    return hooks;
}();

} // namespace

void installAS3NetConnections()
{
    vello::installNetConnectionNatives();
    vello::installNewerEngineConnections(&kHooks);
}

void closeConnectionsOfMovie(vello::CorePlayer& player, vello::ScriptPlayer* movie)
{
    MovieNumbers& table = movieNumbers();
    const auto found = table.numbers.find(movie);
    if (found == table.numbers.end())
        return;
    const uint32_t number = found->second;
    table.numbers.erase(found);
    if (vello::PlayerNetConnections* const connections = vello::PlayerNetConnections::find(player))
        connections->closeForOwner(number);
}

// ---- The class

NetConnectionClass::NetConnectionClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    installAS3NetConnections();
}

ScriptObject* NetConnectionClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* const made = new (gc(), ivtable) NetConnectionObject(ivtable, prototype);
    made->setObjectEncodingField(m_defaultObjectEncoding);
    return made;
}

// ---- The instance

NetConnectionObject::NetConnectionObject(VTable* vtable, ScriptObject* delegate)
    : AvmBridgeObject(vtable, delegate)
{
    auto* const toplevel = static_cast<PlayerToplevel*>(vtable->toplevel());
    vello::ScriptPlayer* const movie = toplevel->getCurrentScriptPlayer();
    m_creatorContext = static_cast<PlayerAvmCore*>(core())->callingCodeContext();
    recordCreationStack();
    m_ownerNumber = kOwnerTag | numberOfMovie(movie);
    createPeer(this, "NetConnection", kConnectionClassNumber, nullptr, 0, nullptr);
    auto* const arrays = static_cast<ArrayClass*>(toplevel->arrayClass());
    m_unconnectedPeerStreams = arrays ? arrays->newArray() : nullptr;
    m_httpIdleTimeout = 0;
}

NetConnectionObject::~NetConnectionObject()
{
    // The core connection counts this object while it holds it; one still attached
    // here is met only while the collector takes everything down: it must not reach
    // the object again.
    if (NetConnection* const core = m_core) {
        m_core = nullptr;
        core->forgetAs3Object();
    }
    m_client = nullptr;
    m_unconnectedPeerStreams = nullptr;
}

void NetConnectionObject::requirePeer()
{
    if (!peer())
        ErrorClass::throwError(toplevel()->errorClass(), errors::kInvalidNetConnection);
}

void NetConnectionObject::requireConnected()
{
    requirePeer();
    if (!isConnected())
        ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kNetConnectionNotConnected);
}

bool NetConnectionObject::isConnected()
{
    requirePeer();
    vello::CorePlayer* const player = corePlayerOf(this);
    if (!player)
        return false;
    vello::ScriptAtom value;
    const bool found = player->scriptLookup().getPropertyByName(peer(), "isConnected", value, 0, nullptr);
    const bool connected = found && player->scriptConversions().toBoolean(value);
    value.release();
    return connected;
}

namespace {

// The peer member `name` (prototypes included), into `out`; false when missing.
bool peerMember(NetConnectionObject* object, const char* name, vello::ScriptAtom& out)
{
    vello::CorePlayer* const player = corePlayerOf(object);
    return player && object->peer()
        && player->scriptLookup().getPropertyByName(object->peer(), name, out, 0, nullptr);
}

String* textMember(NetConnectionObject* object, const char* name, String* otherwise)
{
    vello::ScriptAtom value;
    String* answer = otherwise;
    if (peerMember(object, name, value)) {
        const vello::ScriptAtom plain = value.unboxed();
        if ((plain.tag() == vello::ScriptAtom::kString || plain.tag() == vello::ScriptAtom::kName) && plain.pointer()) {
            const Atom converted =
                convertScriptAtomToAtom(static_cast<PlayerToplevel*>(object->vtable()->toplevel()), value);
            if (isString(converted))
                answer = reinterpret_cast<String*>(atomPtrBits(converted));
        }
    }
    value.release();
    return answer;
}

} // namespace

String* NetConnectionObject::get_uri()
{
    requirePeer();
    return textMember(this, "uri", nullptr);
}

void NetConnectionObject::set_objectEncoding(uint32_t version)
{
    if (version != 0 && version != 3)
        ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kInvalidEnumValue,
                               core()->newStringLatin1("objectEncoding"));
    if (isConnected())
        toplevel()->throwReferenceError(errors::kWriteReadOnly, core()->internStringLatin1("objectEncoding"),
                                        vtable()->traits());
    m_objectEncoding = version;
}

String* NetConnectionObject::get_proxyType()
{
    requirePeer();
    return textMember(this, "proxyType", core()->internConstantString("none"));
}

void NetConnectionObject::set_proxyType(String* type)
{
    if (!type)
        ErrorClass::throwError(toplevel()->typeErrorClass(), errors::kNullArgument,
                               core()->newStringLatin1("proxyType"));
    requirePeer();
    setCoreMember("proxyType", stringAtom(type));
}

String* NetConnectionObject::callNativeMethod(int32_t index)
{
    requireConnected();
    return callNativeForText(&vello::netConnectionNativeDispatch, index);
}

String* NetConnectionObject::get_connectedProxyType()
{
    return callNativeMethod(kConnectedProxyType);
}

bool NetConnectionObject::get_usingTLS()
{
    requireConnected();
    vello::CorePlayer* const player = corePlayerOf(this);
    if (!player)
        return false;
    vello::ScriptAtom result;
    AvmBridgeObject::callNativeMethod(&result, *player, &vello::netConnectionNativeDispatch, peer(), kUsingTls,
                                      nullptr, 0);
    const bool answer = player->scriptConversions().toBoolean(result);
    result.release();
    return answer;
}

String* NetConnectionObject::get_protocol()
{
    return callNativeMethod(kProtocol);
}

String* NetConnectionObject::get_nearID()
{
    return callNativeMethod(kNearId);
}

String* NetConnectionObject::get_farID()
{
    return callNativeMethod(kFarId);
}

String* NetConnectionObject::get_nearNonce()
{
    return callNativeMethod(kNearNonce);
}

String* NetConnectionObject::get_farNonce()
{
    return callNativeMethod(kFarNonce);
}

uint32_t NetConnectionObject::get_maxPeerConnections()
{
    requirePeer();
    vello::ScriptAtom value;
    uint32_t answer = kDefaultMaxPeerConnections;
    if (peerMember(this, "maxPeerConnections", value)) {
        const vello::ScriptAtom plain = value.unboxed();
        if (plain.tag() == vello::ScriptAtom::kInteger)
            answer = uint32_t(plain.intValue());
    }
    value.release();
    return answer;
}

void NetConnectionObject::set_maxPeerConnections(uint32_t count)
{
    requirePeer();
    vello::CorePlayer* const player = corePlayerOf(this);
    if (!player)
        return;
    vello::ScriptAtom value;
    value.setInt(int32_t(count), *player);
    const vello::StrictModeManager strict(*player, static_cast<PlayerToplevel*>(toplevel())->getCurrentSecurityContext());
    peer()->setMemberByName("maxPeerConnections", value, 0);
    value.release();
}

ArrayObject* NetConnectionObject::get_unconnectedPeerStreams()
{
    requireConnected();
    auto* const arrays = static_cast<ArrayClass*>(toplevel()->arrayClass());
    ArrayObject* const fresh = arrays->newArray();
    if (ArrayObject* const streams = m_unconnectedPeerStreams) {
        const uint32_t length = streams->getLength();
        for (uint32_t i = 0; i < length; ++i) {
            const Atom element = streams->getUintProperty(i);
            if (!isNullOrUndefined(element))
                fresh->push(&element, 1);
        }
    }
    return fresh;
}

void NetConnectionObject::set_client(Atom client)
{
    if (!isObject(client))
        ErrorClass::throwError(toplevel()->typeErrorClass(), errors::kInvalidParameter);
    ScriptObject* const object = reinterpret_cast<ScriptObject*>(atomPtrBits(client));
    m_client = object == this ? nullptr : object;
}

void NetConnectionObject::connect(String* command, const Atom* rest, uint32_t restCount)
{
    auto* const toplevel = static_cast<PlayerToplevel*>(this->toplevel());
    vello::CorePlayer* const player = corePlayerOf(this);
    const Utf8StringHolder held(command);
    const std::string text = held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string();
    bool asfunction = false;
    bool accepted = true;
    int32_t decision = vello::kUrlAllowed;
    std::string contextUrl;
    if (command) {
        vello::SecurityContext* const context = toplevel->getCurrentSecurityContext();
        vello::UrlResolution record;
        record.m_url.assignCString(text.c_str());
        record.parse();
        asfunction = beginsWithNoCase(text.c_str(), "asfunction:");
        vello::UrlResolution origin;
        if (context)
            origin = context->getUrl();
        accepted = vello::resolveConnectUrl(record, origin);
        if (player)
            decision = player->urlRequests().filterUrlScheme(record.m_url.c_str(), context, vello::kAccessData, false);
        if (context)
            contextUrl = context->getUrl().m_url.c_str();
    }
    const bool barePeerToPeer = command && strcasecmp(text.c_str(), "rtmfp:") == 0;
    if (asfunction)
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kAsfunctionRejected, command);
    if (!accepted && !barePeerToPeer)
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kInvalidParameter);
    if (decision != vello::kUrlAllowed)
        toplevel->throwSecurityErrorForReason(decision, "NetConnection.connect", contextUrl.c_str(), text.c_str());

    std::vector<vello::ScriptAtom> values(size_t(restCount) + 2);
    if (player) {
        vello::ScriptObject* const carrier = player->newScriptObject();
        carrier->setAs3Peer(handleOf(this));
        vello::ScriptAtom plain;
        plain.setObject(carrier);
        values[0].copy(plain);
    }
    if (command)
        toScriptAtom(&values[1], stringAtom(command));
    else
        values[1].setNull();
    for (uint32_t i = 0; i < restCount; ++i)
        toScriptAtom(&values[size_t(i) + 2], rest[i]);
    const auto releaseValues = [&] {
        for (vello::ScriptAtom& value : values)
            value.release();
    };
    if (!peer() || !player) {
        releaseValues();
        ErrorClass::throwError(toplevel->errorClass(), errors::kInvalidNetConnection);
    }
    vello::ScriptAtom result;
    AvmBridgeObject::callNativeMethod(&result, *player, &vello::netConnectionNativeDispatch, peer(), kConnectFromAs3,
                                      values.data(), int32_t(values.size()));
    releaseValues();
    const bool refused = result.isUndefined();
    const bool failed = !refused && !player->scriptConversions().toBoolean(result);
    result.release();
    if (refused)
        ErrorClass::throwError(toplevel->ioErrorClass(), errors::kConnectInNetStatusHandler);
    if (failed)
        ErrorClass::throwError(toplevel->ioErrorClass(), errors::kConnectionFailed,
                               command ? command : core()->newStringLatin1("null"));
}

Atom NetConnectionObject::invoke(uint32_t index, const Atom* args, uint32_t count)
{
    return invokeBridged(this, index, args, count);
}

Atom NetConnectionObject::invokeWithArgsArray(uint32_t index, ArrayObject* args)
{
    return invokeBridgedArray(this, index, args);
}

bool NetConnectionObject::callScriptMethod(const char* name, const vello::ScriptAtom* args, int32_t count,
                                           ScriptObject* target, vello::ScriptAtom* result)
{
    const bool toSelf = !target || target == this;
    ScriptObject* const receiver = toSelf ? getClientOrSelf() : target;
    if (toSelf && receiver != this && name && strcasecmp(name, "close") == 0) {
        // Only a missing "close" falls back: one that is there and fails stays failed,
        // and a lookup that throws is the inherited call's to report.
        auto* const toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
        bool missing = false;
        TryFrame frame(core());
        try {
            missing = isUndefined(toplevel->getPublicProperty(receiver->atom(), core()->internStringUTF8(name)));
            frame.leave();
        } catch (const ScriptException&) {
            frame.restoreForCatch();
        }
        if (missing)
            return AvmBridgeObject::callScriptMethod(name, args, count, this, result);
    }
    return AvmBridgeObject::callScriptMethod(name, args, count, receiver, result);
}

// ---- The core connection

NetConnection::NetConnection(vello::CorePlayer& player, vello::PlayerNetConnections& list,
                             NetConnectionObject* object)
    : vello::ScriptNetConnection(player, list)
    , m_object(object)
{
    if (m_object) {
        m_root = std::make_unique<Gelmo::GCRoot>(m_object->gc(), &m_object, sizeof(m_object));
        Gelmo::RCObject::incrementRefOf(m_object);
        m_object->setCoreConnection(this);
    }
}

NetConnection::~NetConnection()
{
    close();
    releaseAs3Object();
}

void NetConnection::releaseAs3Object()
{
    NetConnectionObject* const object = m_object;
    if (!object)
        return;
    m_savedObjectEncoding = int32_t(object->objectEncodingField());
    if (object->coreConnection() == this)
        object->setCoreConnection(nullptr);
    m_object = nullptr;
    setAs3Object(nullptr);
    Gelmo::RCObject::decrementRefOf(object);
}

void NetConnection::forgetAs3Object()
{
    if (!m_object)
        return;
    m_savedObjectEncoding = int32_t(m_object->objectEncodingField());
    m_object = nullptr;
    setAs3Object(nullptr);
}

int32_t NetConnection::objectEncodingOrSaved() const
{
    return m_object ? int32_t(m_object->objectEncodingField()) : m_savedObjectEncoding;
}

bool NetConnection::dispatchStatus(const char* code, const char* level, const char* description,
                                   const vello::ScriptAtom* info, bool wantResult, const char* key,
                                   const vello::ScriptAtom* keyValue)
{
    NetConnectionObject* const object = as3Object() ? m_object : nullptr;
    if (!object)
        return false;
    const char* names[2] = {nullptr, nullptr};
    Atom values[1] = {undefinedAtom};
    if (key && keyValue) {
        names[0] = key;
        values[0] = convertScriptAtomToAtom(static_cast<PlayerToplevel*>(object->vtable()->toplevel()), *keyValue);
    }
    const bool answer = dispatchNetStatus(object, code, level, description, nullptr, info, names, values, false);
    return wantResult && answer;
}

bool NetConnection::dispatchResult(vello::ScriptObject* responder, bool isResult, const vello::ScriptAtom& value)
{
    void* const recorded = responder ? vello::as3PeerOf(responder) : nullptr;
    auto* const handler = recorded ? dynamic_cast<ResponderObject*>(static_cast<ScriptObject*>(recorded)) : nullptr;
    if (!handler || !m_object)
        return false;
    const Atom converted =
        convertScriptAtomToAtom(static_cast<PlayerToplevel*>(m_object->vtable()->toplevel()), value);
    return callHandler(handler, isResult ? handler->resultFunction() : handler->statusFunction(), converted);
}

AvmBridgeObject* NetConnection::scriptTargetOf(vello::ScriptObject* object) const
{
    if (!object)
        return nullptr;
    if (object == scriptObject())
        return as3Object() ? m_object : nullptr;
    // stand-in: remote shared objects call their own instances once the connection knows
    // them; until then only streams do.
    for (vello::ConnectionStream* stream : const_cast<NetConnection*>(this)->attachedStreams()) {
        auto* const made = dynamic_cast<NetStreamPlus*>(stream);
        NetStreamObject* const instance = made ? made->scriptObject() : nullptr;
        if (instance && (instance->peer() == object || made->m_clientObject == object))
            return instance;
    }
    return nullptr;
}

bool NetConnection::invokeScriptMethod(vello::ScriptObject* object, const char* name, const vello::ScriptAtom* args,
                                       int32_t count)
{
    AvmBridgeObject* const target = scriptTargetOf(object);
    if (!target || !name)
        return false;
    return target->callScriptMethod(name, args, count, target, nullptr);
}

bool NetConnection::invokeScriptMethodOn(vello::ScriptObject* object, const char* name, const vello::ScriptAtom* args,
                                         int32_t count)
{
    if (!object || !name || std::strchr(name, '/'))
        return false;
    AvmBridgeObject* const target = scriptTargetOf(object);
    if (!target)
        return false;
    vello::ScriptAtom result;
    const bool found = target->callScriptMethod(name, args, count, target, &result);
    // The caller takes the result off the stack when the method was found.
    if (found)
        player().stack().push(result);
    result.release();
    return found;
}

// ---- Remoting

namespace {

// The responder number of a target "…/N/method" whose last "/" is at `last`: the
// segment before it, digits only and not 0; 0 when there is none.
uint32_t responderNumber(const std::string& target, size_t last)
{
    if (last == 0 || target[last - 1] == '/')
        return 0;
    const size_t previous = target.rfind('/', last - 1);
    const size_t start = previous == std::string::npos ? 0 : previous + 1;
    uint64_t value = 0;
    for (size_t at = start; at < last; ++at) {
        if (target[at] < '0' || target[at] > '9')
            return 0;
        value = std::min<uint64_t>(value * 10 + uint64_t(target[at] - '0'), uint64_t(UINT32_MAX) + 1);
    }
    return value > UINT32_MAX ? 0 : uint32_t(value);
}

} // namespace

FAPPacket::FAPPacket(std::string url, uint16_t version, vello::NetConnection* connection, NetConnectionObject* object)
    : vello::FAPPacket(std::move(url), version, connection)
    , m_object(object)
{
    if (m_object) {
        m_root = std::make_unique<Gelmo::GCRoot>(m_object->gc(), &m_object, sizeof(m_object));
        Gelmo::RCObject::incrementRefOf(m_object);
    }
}

FAPPacket::~FAPPacket()
{
    m_root.reset();
    if (m_object)
        Gelmo::RCObject::decrementRefOf(m_object);
}

vello::RemotingPacket* NetConnection::createRemotingPacket(const std::string& url, vello::ScriptObject* object)
{
    auto* const packet = new FAPPacket(url, uint16_t(maxRemotingVersion()), this, as3Object() ? m_object : nullptr);
    packet->holdPeer(player().gc(), object ? object : scriptObject());
    return packet;
}

bool NetConnection::dispatchRemotingResponse(vello::FAPPacket& packet, const std::string& target,
                                             const vello::ScriptAtom& value, bool, bool mustUnderstand)
{
    auto* const mine = dynamic_cast<FAPPacket*>(&packet);
    NetConnectionObject* const object = mine ? mine->scriptObject() : nullptr;
    const size_t last = target.rfind('/');
    if (last == std::string::npos) {
        if (object && !target.empty()) {
            String* const name = object->core()->internStringLatin1(target.c_str(), int32_t(target.size()));
            if (mustUnderstand || object->getClientOrSelf()->hasAtomProperty(stringAtom(name)))
                object->callScriptMethod(target.c_str(), &value, 1, object, nullptr);
        }
        return true;
    }
    const uint32_t number = responderNumber(target, last);
    if (number == 0)
        return true;
    vello::ScriptObject* const responder = findResponderTarget(number);
    if (packet.m_answeredResponders.capacity() != 0)
        packet.m_answeredResponders.push_back(number);
    const std::string method = target.substr(last + 1);
    if (responder && (method == "onResult" || method == "onStatus"))
        dispatchResult(responder, method == "onResult", value);
    return true;
}

void NetConnection::reportPacketStatus(vello::FAPPacket& packet, const char* level, const char* code,
                                       const char* description, const char* details)
{
    auto* const mine = dynamic_cast<FAPPacket*>(&packet);
    if (NetConnectionObject* const object = mine ? mine->scriptObject() : nullptr)
        dispatchNetStatus(object, code, level, description ? description : "", details ? details : "", nullptr, false);
}

} // namespace ovrik
