#include "net/rtmp/NetConnectionNatives.h"

#include "net/rtmp/FAPPacket.h"

#include "net/amf/ScriptVariableParser.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"
#include "net/rtmp/ConnectionStream.h"
#include "net/rtmp/GroupService.h"
#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionScript_p.h"

#include "memory/RuntimeClocks.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/Sampler.h"
#include "platform/Thread.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/PlayerVersion.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <utility>

namespace vello {

using namespace netscript;

namespace {

const NewerEngineConnections* g_newerEngine = nullptr;

constexpr uint32_t kNetConnectionFamily = 2100;
// The native kind of a connection object; its native data is the connection.
constexpr uint8_t kConnectionKind = 15;
// The members the connection writes on its object: don't enumerate, don't delete,
// read-only in version 7.
constexpr uint16_t kUriFlags = 71;
// `isConnected` is read-only to scripts; the connection's own writes force it.
constexpr uint16_t kConnectedWrite = ScriptObject::kSetForce | 7;
constexpr int32_t kEncryptedSchemesRefused = 668;
// From this version a newer-engine connect's failure is the newer-engine object's event.
constexpr int32_t kNewerEngineFailures = 668;
constexpr uint32_t kOwnerTag = 0x80000000u;

enum Method : uint32_t {
    kConnect = 0,
    kClose = 1,
    kCall = 2,
    kAddHeader = 3,
    kConnectedProxyType = 4,
    kUsingTls = 5,
    kProtocol = 6,
    kNearId = 7,
    kFarId = 8,
    kNearNonce = 9,
    kFarNonce = 10,
    kConstructor = 200,
    kNoEffect = 201,
    kConnectFromAs3 = 300,
};

// The object itself or the first prototype that is a connection object.
ScriptObject* connectionHolder(ScriptObject* object)
{
    for (int walk = 0; object && walk < ScriptObject::kMaxPrototypeWalk; ++walk) {
        const ScriptObjectNativeRecord* const native = object->nativeRecord();
        if (native && native->m_nativeKind == kConnectionKind)
            return object;
        object = object->getPrototype();
    }
    return nullptr;
}

void onScriptObjectDestroyed(uintptr_t data);

ScriptNetConnection* connectionOf(ScriptObject* holder)
{
    const ScriptObjectNativeRecord* const native = holder ? holder->nativeRecord() : nullptr;
    if (!native || native->m_nativeKind != kConnectionKind || native->m_nativeDestructor != &onScriptObjectDestroyed)
        return nullptr;
    return reinterpret_cast<ScriptNetConnection*>(native->m_nativeData);
}

void detachFromObject(ScriptObject* object)
{
    if (!object)
        return;
    object->setNativeKind(kConnectionKind, nullptr);
    object->setNativeData(0);
}

void onScriptObjectDestroyed(uintptr_t data)
{
    auto* const connection = reinterpret_cast<ScriptNetConnection*>(data);
    if (!connection)
        return;
    if (connection->isNullConnection()) {
        Gelmo::CriticalSectionGuard guard(connection->streamLock());
        for (ConnectionStream* stream : connection->streams())
            stream->onConnectionLost();
    }
    if (NetConnectionIO* transport = connection->transport())
        transport->close(true);
    // The object is going: nothing may reach it through the connection any more.
    connection->setScriptObject(nullptr);
}

// "NetConnection.Connect.Failed" for a connect that made no connection.
void failConnect(CorePlayer& player, void* as3Object, ScriptObject* object)
{
    if (as3Object && g_newerEngine && g_newerEngine->dispatchFailed
        && player.version().apiVersion() >= kNewerEngineFailures) {
        g_newerEngine->dispatchFailed(player, as3Object);
        return;
    }
    ScriptNetConnection temporary(player, PlayerNetConnections::of(player));
    temporary.setScriptObject(object);
    temporary.dispatchStatus("NetConnection.Connect.Failed", "error");
    temporary.setScriptObject(nullptr);
}

int protocolOf(const char* text)
{
    if (beginsWithNoCase(text, "rtmp:"))
        return kProtocolRtmp;
    if (beginsWithNoCase(text, "rtmfp:"))
        return kProtocolRtmfp;
    if (beginsWithNoCase(text, "rtmpt:"))
        return kProtocolRtmpt;
    if (beginsWithNoCase(text, "rtmps:"))
        return kProtocolRtmps;
    return kProtocolRemoting;
}

struct OptionSource {
    CorePlayer* player;
    ScriptObject* object;
};

OptionValue lookUpOption(void* context, const char* name)
{
    auto& source = *static_cast<OptionSource*>(context);
    ScriptAtom value;
    OptionValue option;
    if (!getMember(*source.player, source.object, name, value))
        return option;
    const ScriptAtom plain = value.unboxed();
    if (isText(plain)) {
        option.m_kind = OptionValue::Kind::Text;
        option.m_text = textOf(*source.player, plain);
    } else if (plain.word() == ScriptAtom::kTrue || plain.word() == ScriptAtom::kFalse) {
        option.m_kind = OptionValue::Kind::Boolean;
        option.m_boolean = plain.word() == ScriptAtom::kTrue;
    } else if (plain.tag() == ScriptAtom::kInteger || plain.tag() == ScriptAtom::kNumber) {
        option.m_kind = OptionValue::Kind::Number;
        option.m_number = source.player->scriptConversions().toNumber(plain);
    }
    value.release();
    return option;
}

void connect(CorePlayer& player, ScriptObject* object, NativeCallInfo& call, int32_t urlIndex, void* as3Object)
{
    if (call.m_argc < urlIndex + 1)
        return;
    ScriptObject* const holder = connectionHolder(object);
    if (ScriptNetConnection* existing = connectionOf(holder)) {
        if (existing->isDispatching())
            return;
        existing->shutForScript(false);
    }
    call.m_result.setBoolean(false);
    const ScriptAtom& argument = call.m_argv[urlIndex];
    const std::string text = textOf(player, argument);
    deleteMember(player, object, "vpadInfo");
    {
        ScriptAtom uri;
        uri.setCString(player, text.c_str(), textVersion(player));
        setMember(player, object, "uri", uri, kUriFlags);
        uri.release();
    }
    if (text.empty()) {
        failConnect(player, as3Object, object);
        return;
    }
    if (player.version().apiVersion() >= kEncryptedSchemesRefused
        && (beginsWithNoCase(text.c_str(), "rtmpe:") || beginsWithNoCase(text.c_str(), "rtmpte:"))) {
        failConnect(player, as3Object, object);
        return;
    }
    const int protocol = protocolOf(text.c_str());
    const bool barePeerToPeer = strcasecmp(text.c_str(), "rtmfp:") == 0;
    const bool nullConnection = argument.isUndefined() || argument.isNull();
    const bool remoting = protocol == kProtocolRemoting && !nullConnection;
    UrlResolution record;
    SecurityContext* const context = object->securityContext();
    if (!nullConnection) {
        record.m_url.assignCString(text.c_str());
        record.parse();
        UrlResolution movieUrl;
        if (context)
            movieUrl = context->getUrl();
        if (!resolveConnectUrl(record, movieUrl) && !barePeerToPeer) {
            failConnect(player, as3Object, object);
            return;
        }
    }
    PlayerNetConnections& list = PlayerNetConnections::of(player);
    ScriptNetConnection* const connection = as3Object && g_newerEngine && g_newerEngine->createConnection
        ? g_newerEngine->createConnection(player, list, as3Object)
        : new ScriptNetConnection(player, list);
    connection->setScriptObject(object);
    connection->setAs3Object(as3Object);
    connection->setRemoting(remoting);
    connection->setNullConnection(nullConnection);
    if (!nullConnection) {
        if (beginsWithNoCase(text.c_str(), "asfunction:") || !player.filterUrlScheme(text.c_str(), context)) {
            connection->onConnectResult(false);
            delete connection;
            return;
        }
        if (!remoting && !barePeerToPeer) {
            const char* const movieUrl = context ? context->getUrl().m_url.c_str() : "";
            RtmpMessageQueue& queue = connection->messageQueue();
            const auto message = [&](bool vpad) {
                const std::vector<uint8_t> bytes =
                    buildConnectCommand(*connection, call.m_argv, call.m_argc, urlIndex, movieUrl, vpad);
                return makeRtmpMessage(queue, 20, bytes.data(), uint32_t(bytes.size()), netTimeMs());
            };
            connection->setUrl(text, record);
            QKMessage* const withVpad = message(true);
            QKMessage* const withoutVpad = message(false);
            connection->transport()->setPreparedConnectCommands(withVpad, withoutVpad);
            connection->advanceTransactionId();
        }
    }
    if (!remoting && !nullConnection) {
        OptionSource source{&player, object};
        const ConnectOptions options = ConnectOptions::read(&lookUpOption, &source);
        const char* const host = record.m_host.length() ? record.m_host.c_str() : text.c_str();
        if (!connection->transport()->connectWithOptions(host, record.m_port, protocol, options)) {
            connection->onConnectResult(false);
            delete connection;
            return;
        }
    }
    call.m_result.setBoolean(true);
    object->setNativeData(reinterpret_cast<uintptr_t>(connection));
    object->setNativeKind(kConnectionKind, &onScriptObjectDestroyed);
    if (remoting) {
        if (connection->openRemotingPacket())
            call.m_result.setBoolean(false);
        else
            connection->pushRemotingPacket(connection->createRemotingPacket(text, object));
    }
    connection->setUrl(text, record);
    if (nullConnection)
        connection->onConnectResult(true);
}

void close(ScriptNetConnection& connection)
{
    if (connection.isDispatching())
        return;
    connection.shutForScript(true);
}

void answerText(CorePlayer& player, NativeCallInfo& call, const char* text)
{
    call.m_result.setCString(player, text, textVersion(player));
}

} // namespace

// ---- The URL and the command

bool resolveConnectUrl(UrlResolution& url, const UrlResolution& movieUrl)
{
    static constexpr const char* kSchemes[] = {"http:", "https:", "rtmp:", "rtmpt:", "rtmps:", "rtmfp:"};
    std::string text = url.m_url.c_str();
    const char* scheme = nullptr;
    for (const char* candidate : kSchemes) {
        if (beginsWithNoCase(text.c_str(), candidate)) {
            scheme = candidate;
            break;
        }
    }
    if (!scheme) {
        text = "http:" + text;
        scheme = "http:";
    }
    const size_t schemeLength = std::strlen(scheme);
    const std::string rest = text.substr(schemeLength);
    if (rest.empty())
        return false;
    const auto reparse = [&](const std::string& result) {
        url.m_url.assignCString(result.c_str());
        url.parse();
        return true;
    };
    if (rest.compare(0, 2, "//") == 0)
        return reparse(text);
    std::string portPart;
    size_t at = 0;
    if (rest[0] == ':') {
        at = 1;
        while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9')
            ++at;
        portPart = rest.substr(0, at);
    }
    const std::string after = rest.substr(at);
    std::string result = text.substr(0, schemeLength) + "//";
    if (!after.empty() && after[0] == '/') {
        const char* const host = movieUrl.m_protocol == UrlResolution::kProtocolFile
            ? "localhost"
            : (movieUrl.m_host.length() ? movieUrl.m_host.c_str() : "");
        return reparse(result + host + portPart + after);
    }
    const bool rtmpScheme = std::strcmp(scheme, "http:") != 0 && std::strcmp(scheme, "https:") != 0;
    if (rtmpScheme || !portPart.empty() || movieUrl.m_protocol == UrlResolution::kProtocolFile)
        return false;
    const std::string movie = movieUrl.m_url.c_str();
    const size_t slash = movie.rfind('/');
    if (slash == std::string::npos)
        return false;
    return reparse(movie.substr(0, slash) + "/" + after);
}

std::vector<uint8_t> buildConnectCommand(ScriptNetConnection& connection, const ScriptAtom* arguments,
                                         int32_t argc, int32_t urlIndex, const char* movieUrl, bool vpad)
{
    CorePlayer& player = connection.player();
    QKScriptVariableParser writer(player, false);
    const auto put = [&](const ScriptAtom& atom) {
        ScriptVariable value(atom);
        writer.writeValue(value, false);
    };
    ScriptAtom atom;
    atom.setCString(player, "connect", textVersion(player));
    put(atom);
    ScriptAtom transaction;
    transaction.setNumber(player, double(connection.nextTransactionId()));
    put(transaction);

    ScriptObject* const command = player.newScriptObject();
    const char* path = connection.urlRecord().m_path.c_str();
    if (path && *path == '/')
        ++path;
    setTextMember(player, command, "app", path ? path : "");
    setTextMember(player, command, "velloVer", PlayerVersion::kVersionText);
    ScriptAtom undefined;
    if (movieUrl && !beginsWithNoCase(movieUrl, "file:"))
        setTextMember(player, command, "swfUrl", movieUrl);
    else
        setMember(player, command, "swfUrl", undefined);
    setTextMember(player, command, "qkUrl", connection.urlText().c_str());
    ScriptAtom flag;
    flag.setBoolean(vpad);
    setMember(player, command, "vpad", flag);
    const auto setNumber = [&](const char* name, double value) {
        ScriptAtom number;
        number.setNumber(player, value);
        setMember(player, command, name, number);
        number.release();
    };
    setNumber("capabilities", 232);
    setNumber("audioCodecs", 2167);
    setNumber("videoCodecs", 124);
    setNumber("videoFunction", 1);
    int32_t status = 0;
    const SecurityContext* const page = player.urlRequests().getHostPageContext(status, false);
    const char* const pageUrl = page ? page->getUrl().m_url.c_str() : nullptr;
    if (pageUrl && !beginsWithNoCase(pageUrl, "file:"))
        setTextMember(player, command, "pageUrl", pageUrl);
    else
        setMember(player, command, "pageUrl", undefined);
    void* const as3Object = connection.as3Object();
    const uint32_t encoding = connection.objectEncoding();
    if (as3Object)
        setNumber("objectEncoding", double(encoding));
    put(objectWord(command));
    // The extra arguments always go in AMF0: the newer-engine object's encoding is 0
    // while they are written.
    const bool switchEncoding = as3Object && encoding != 0 && g_newerEngine && g_newerEngine->setObjectEncoding;
    if (switchEncoding)
        g_newerEngine->setObjectEncoding(as3Object, 0);
    for (int32_t i = urlIndex + 1; i < argc; ++i)
        put(arguments[i]);
    if (switchEncoding)
        g_newerEngine->setObjectEncoding(as3Object, encoding);
    writer.releaseReferences();
    atom.release();
    transaction.release();
    return std::vector<uint8_t>(writer.buffer(), writer.buffer() + writer.position());
}

// ---- The script connection

ScriptNetConnection::ScriptNetConnection(CorePlayer& player, PlayerNetConnections& list)
    : NetConnection(list)
    , m_player(player)
    , m_list(list)
{
    m_list.add(this);
}

void ScriptNetConnection::setScriptObject(ScriptObject* object)
{
    m_scriptObject = object;
    if (object && m_list.inServicePass())
        m_list.pin(object);
}

ScriptNetConnection::~ScriptNetConnection()
{
    m_list.remove(this);
    tellSharedObjectsGone();
    for (ScriptObject* const kept : std::exchange(m_keptSharedObjects, {}))
        Gelmo::RCObject::decrementRefOf(kept);
    deleteAllResponders();
    if (m_scriptObject && connectionOf(m_scriptObject) == this)
        detachFromObject(m_scriptObject);
    m_scriptObject = nullptr;
}

bool ScriptNetConnection::dispatchStatus(const char* code, const char* level, const char* description,
                                         const ScriptAtom* info, bool wantResult, const char* key,
                                         const ScriptAtom* keyValue)
{
    ScriptObject* const object = m_scriptObject;
    if (!object)
        return false;
    const StrictModeManager scope(m_player, object->securityContext());
    ScriptAtom infoValue;
    bool isError = false;
    if (info) {
        infoValue = *info;
        const ScriptAtom plain = info->unboxed();
        if (plain.tag() == ScriptAtom::kObject && plain.object()) {
            ScriptAtom levelValue;
            if (getMember(m_player, plain.object(), "level", levelValue))
                isError = strcasecmp(textOf(m_player, levelValue).c_str(), "error") == 0;
            levelValue.release();
        }
    } else {
        ScriptObject* const created = m_player.newScriptObject();
        setTextMember(m_player, created, "code", code);
        setTextMember(m_player, created, "level", level);
        if (key && keyValue)
            setMember(m_player, created, key, *keyValue);
        if (description)
            setTextMember(m_player, created, "description", description);
        infoValue = objectWord(created);
        isError = strcasecmp(level, "error") == 0;
    }
    m_player.stack().push(infoValue);
    bool handled = callHandler(m_player, object, "onStatus", 1);
    if (!handled && isError) {
        m_player.stack().push(infoValue);
        handled = callHandler(m_player, findSystemObject(m_player), "onStatus", 1);
    }
    bool result = false;
    if (handled) {
        ScriptAtom answer = m_player.stack().pop();
        result = wantResult && answer.word() == ScriptAtom::kTrue;
        answer.release();
    }
    return result;
}

void ScriptNetConnection::onConnectResult(bool success)
{
    if (m_scriptObject) {
        ScriptAtom current;
        if (getMember(m_player, m_scriptObject, "isConnected", current)) {
            ScriptAtom value;
            value.setBoolean(success);
            setMember(m_player, m_scriptObject, "isConnected", value, kConnectedWrite);
        }
        current.release();
    }
    if (m_dispatching)
        return;
    m_dispatching = true;
    if (success)
        dispatchStatus("NetConnection.Connect.Success", "status");
    else
        dispatchStatus("NetConnection.Connect.Failed", "error");
    m_dispatching = false;
}

void ScriptNetConnection::onClosed()
{
    if (m_scriptObject) {
        ScriptAtom value;
        value.setBoolean(false);
        setMember(m_player, m_scriptObject, "isConnected", value, kConnectedWrite);
    }
    if (!m_dispatching) {
        m_dispatching = true;
        dispatchStatus("NetConnection.Connect.Closed", "status");
        m_dispatching = false;
    }
    if (!hasServerCapability()) {
        detachFromObject(m_scriptObject);
        releaseScriptObject();
    }
}

bool ScriptNetConnection::isConnected()
{
    if (!m_scriptObject)
        return false;
    ScriptAtom value;
    const bool found = getMember(m_player, m_scriptObject, "isConnected", value);
    const bool connected = found && m_player.scriptConversions().toBoolean(value);
    value.release();
    return connected;
}

void ScriptNetConnection::flushStatusCodes()
{
    for (const std::string& code : takeStatusCodes()) {
        if (m_dispatching || !m_scriptObject)
            continue;
        ScriptObject* const info = m_player.newScriptObject();
        setTextMember(m_player, info, "code", code.c_str());
        setTextMember(m_player, info, "level", "status");
        const ScriptAtom value = objectWord(info);
        dispatchStatus(nullptr, nullptr, nullptr, &value);
    }
}

void ScriptNetConnection::releaseScriptObject()
{
    if (hasServerCapability())
        detachFromObject(m_scriptObject);
    m_scriptObject = nullptr;
    if (m_as3Object) {
        m_savedObjectEncoding = objectEncoding();
        void* const object = std::exchange(m_as3Object, nullptr);
        if (g_newerEngine && g_newerEngine->release)
            g_newerEngine->release(object);
    }
}

uint32_t ScriptNetConnection::objectEncoding() const
{
    if (!m_as3Object)
        return m_savedObjectEncoding;
    return g_newerEngine && g_newerEngine->objectEncoding ? g_newerEngine->objectEncoding(m_as3Object) : 0;
}

RemotingPacket* ScriptNetConnection::createRemotingPacket(const std::string& url, ScriptObject* object)
{
    auto* const packet = new FAPPacket(url, objectEncoding() > 2 ? 3 : 0, this);
    packet->holdPeer(m_player.gc(), object ? object : m_scriptObject);
    return packet;
}

void ScriptNetConnection::resetUri()
{
    if (!m_scriptObject)
        return;
    ScriptAtom undefined;
    setMember(m_player, m_scriptObject, "uri", undefined, kUriFlags);
}

void ScriptNetConnection::shutForScript(bool byClose)
{
    resetUri();
    if (m_scriptObject)
        onClosed();
    if (hasServerCapability()) {
        m_released = true;
        releaseScriptObject();
    }
    if (byClose)
        discardEvents();
    if (NetConnectionIO* transport = this->transport())
        transport->close(true);
    if (byClose)
        closeRemotingPackets();
}

// ---- The player's list

PlayerNetConnections::PlayerNetConnections(CorePlayer& player)
    : m_player(player)
{
}

PlayerNetConnections::~PlayerNetConnections()
{
    shutdown();
}

PlayerNetConnections& PlayerNetConnections::of(CorePlayer& player)
{
    std::unique_ptr<NetConnectionService>& slot = player.services().m_rtmpConnections;
    if (!slot)
        slot = std::make_unique<PlayerNetConnections>(player);
    return static_cast<PlayerNetConnections&>(*slot);
}

PlayerNetConnections* PlayerNetConnections::find(CorePlayer& player)
{
    return static_cast<PlayerNetConnections*>(player.services().m_rtmpConnections.get());
}

void PlayerNetConnections::ensureNetworkDetector()
{
    m_player.services().networkDetector();
    if (m_detector)
        return;
    m_detector = std::make_unique<platform::PlatformNetworkDetector>();
    m_detector->startMonitoring();
}

bool PlayerNetConnections::isInterfaceUsable(const platform::SocketStorage& localAddress)
{
    return platform::PlatformNetworkDetector::isInterfaceUsable(localAddress);
}

void PlayerNetConnections::onNetworkChange()
{
    m_player.services().networkDetector().notifyChange();
    const std::vector<ScriptNetConnection*> connections = m_connections;
    for (ScriptNetConnection* connection : connections) {
        if (NetConnectionIO* transport = connection->transport())
            transport->onNetworkChange();
    }
}

void PlayerNetConnections::onStatus(NetConnection& connection, const char* code, const char* level)
{
    static_cast<ScriptNetConnection&>(connection).dispatchStatus(code, level);
}

void PlayerNetConnections::remove(ScriptNetConnection* connection)
{
    std::erase(m_connections, connection);
}

void PlayerNetConnections::serviceFrame()
{
    if (m_detector && m_detector->poll())
        onNetworkChange();
    NetConnectionIO::reapRetiredTransports(m_retired, false);
    flushRemotingPackets();
    ovrik::AvmCore* const core = m_player.avmCore();
    ovrik::Sampler* const sampler = core ? core->sampler() : nullptr;
    const ovrik::CallStackEntry label(core, sampler ? sampler->internFrameName("[ostrel]") : nullptr);
    serviceAll();
}

bool PlayerNetConnections::contains(const ScriptNetConnection* connection) const
{
    return std::find(m_connections.begin(), m_connections.end(), connection) != m_connections.end();
}

void PlayerNetConnections::shutdownAll()
{
    const std::vector<ScriptNetConnection*> connections = m_connections;
    for (ScriptNetConnection* connection : connections) {
        {
            Gelmo::CriticalSectionGuard guard(connection->streamLock());
            const std::vector<ConnectionStream*> streams = connection->streams();
            for (ConnectionStream* stream : streams) {
                connection->detachStream(stream);
                stream->deleteAll();
            }
        }
        if (GroupService* groups = groupService())
            groups->shutdown(*connection);
        if (NetConnectionIO* transport = connection->transport())
            transport->close(true);
    }
    const uint32_t start = Gelmo::timerMilliseconds();
    const uint32_t limit = 3000u * uint32_t(connections.size());
    while (!m_connections.empty()) {
        const std::vector<ScriptNetConnection*> remaining = m_connections;
        for (ScriptNetConnection* connection : remaining) {
            NetConnectionIO* transport = connection->transport();
            if (!transport || transport->isIdle())
                delete connection;
        }
        if (m_connections.empty() || Gelmo::timerMilliseconds() - start >= limit)
            break;
        platform::sleepMilliseconds(20);
    }
}

void PlayerNetConnections::closeForOwner(uint32_t ownerId)
{
    if (!g_newerEngine || !g_newerEngine->ownerNumber || !g_newerEngine->close)
        return;
    const std::vector<ScriptNetConnection*> connections = m_connections;
    for (ScriptNetConnection* connection : connections) {
        if (std::find(m_connections.begin(), m_connections.end(), connection) == m_connections.end())
            continue;
        void* const object = connection->as3Object();
        if (!object || g_newerEngine->ownerNumber(object) != ownerId + kOwnerTag)
            continue;
        g_newerEngine->close(object);
        if (std::find(m_connections.begin(), m_connections.end(), connection) == m_connections.end())
            continue;
        Gelmo::CriticalSectionGuard guard(connection->streamLock());
        if (!connection->streams().empty())
            connection->streams().front()->onConnectionLost();
    }
}

void PlayerNetConnections::shutdown()
{
    m_shuttingDown = true;
    shutdownAll();
    // Connections whose transports would not end in time go too; their transports
    // wait on the list.
    while (!m_connections.empty())
        delete m_connections.back();
    NetConnectionIO::reapRetiredTransports(m_retired, true);
    m_detector.reset();
}

// ---- The dispatcher

void netConnectionNativeDispatch(NativeCallInfo* call)
{
    auto& player = static_cast<CorePlayer&>(*call->m_player);
    if (call->m_index == kConstructor) {
        if (call->m_argc >= 1) {
            const ScriptAtom plain = call->m_argv[0].unboxed();
            if (plain.tag() == ScriptAtom::kObject && plain.object())
                player.connectionObjectInit(plain.object());
        }
        return;
    }
    ScriptObject* const object = player.scriptConversions().toObject(call->m_this);
    if (!object)
        return;
    switch (call->m_index) {
    case kConnect:
        connect(player, object, *call, 0, nullptr);
        return;
    case kConnectFromAs3: {
        // The first argument carries the newer-engine object; anything else is a wrong
        // argument, which stops the player's socket work as a failure does.
        const ScriptAtom plain = call->m_argc >= 1 ? call->m_argv[0].unboxed() : ScriptAtom();
        if (plain.tag() != ScriptAtom::kObject || !plain.object() || plain.object()->type() != kAS3PeerType) {
            player.render().markFontsChanged();
            return;
        }
        connect(player, object, *call, 1, as3PeerOf(plain.object()));
        return;
    }
    case kNoEffect:
        return;
    default:
        break;
    }
    ScriptNetConnection* const connection = connectionOf(connectionHolder(object));
    if (!connection)
        return;
    NetConnectionIO* const transport = connection->transport();
    switch (call->m_index) {
    case kClose:
        close(*connection);
        return;
    case kCall:
        connection->call(call->m_argv, call->m_argc);
        return;
    case kAddHeader:
        connection->addRemotingHeader(call->m_argv, call->m_argc);
        return;
    case kConnectedProxyType:
        if (transport && connection->isConnected()) {
            switch (transport->kind()) {
            case TransportKind::HttpsTunnel: answerText(player, *call, "HTTPS"); break;
            case TransportKind::ConnectTunnel: answerText(player, *call, "CONNECT"); break;
            case TransportKind::HttpTunnel: answerText(player, *call, "HTTP"); break;
            default: answerText(player, *call, "none"); break;
            }
        }
        return;
    case kUsingTls:
        if (transport && connection->isConnected())
            call->m_result.setBoolean(transport->isSecure());
        return;
    case kProtocol:
        if (transport && connection->isConnected())
            answerText(player, *call, transport->protocolName());
        return;
    case kNearId:
    case kFarId: {
        PeerTransport* const peer = transport ? transport->ensurePeerTransport() : nullptr;
        answerText(player, *call, peer ? (call->m_index == kNearId ? peer->nearId() : peer->farId()).c_str() : "");
        return;
    }
    case kNearNonce:
    case kFarNonce: {
        PeerTransport* const peer = transport ? transport->peerTransport() : nullptr;
        const bool ready = peer && peer->state() == 1 && peer->isConnected();
        answerText(player, *call,
                   ready ? (call->m_index == kNearNonce ? peer->nearNonce() : peer->farNonce()).c_str() : "");
        return;
    }
    default:
        return;
    }
}

ScriptNetConnection* scriptConnectionOf(ScriptObject* object)
{
    return connectionOf(object);
}

void installNewerEngineConnections(const NewerEngineConnections* hooks)
{
    g_newerEngine = hooks;
}

const NewerEngineConnections* newerEngineConnections()
{
    return g_newerEngine;
}

void installNetConnectionNatives()
{
    NativeDispatchTable::install(kNetConnectionFamily, &netConnectionNativeDispatch);
    installRemoteConnectionLookup(
        [](ScriptObject* object) -> RemoteConnection* { return connectionOf(connectionHolder(object)); });
    installSharedObjectPinner([](CorePlayer& player, ScriptObject* object) {
        if (PlayerNetConnections* const list = PlayerNetConnections::find(player))
            list->pin(object);
    });
    installSharedObjectConnections();
}

} // namespace vello
