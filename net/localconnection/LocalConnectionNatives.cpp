#include "net/localconnection/LocalConnectionNatives.h"

#include "net/amf/ScriptVariableParser.h"

#include "net/http/UrlResolution.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityDecisionCallout.h"
#include "net/http/security/SecurityScopes.h"

#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace vello {

namespace {

constexpr uint32_t kLocalConnectionFamily = 2200;

enum Method : uint32_t {
    kConnect = 0,
    kSend = 1,
    kClose = 2,
    kDomain = 3,
    kGetIsPerUser = 4,
    kSetIsPerUser = 5,
    kConstructor = 6,
};

constexpr int kNetworkingNone = 2;
// The native-data kind of a LocalConnection object.
constexpr uint8_t kLocalConnectionKind = 42;
// The security message of a changed isPerUser after use.
constexpr int32_t kSecurityCategory = 3;
constexpr int32_t kPerUserFrozenMessage = 102;

// AMF0 markers of the header's values.
constexpr uint8_t kMarkerNumber = 0;
constexpr uint8_t kMarkerBoolean = 1;
constexpr uint8_t kMarkerString = 2;
constexpr uint8_t kMarkerLongString = 12;

constexpr const char* kReservedMethods[] = {"connect", "send", "close", "domain", "allowDomain",
                                            "allowInsecureDomain", "onStatus"};

bool beginsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        if (!*text || foldLower(*text) != foldLower(*prefix))
            return false;
    }
    return true;
}

bool isReservedMethod(const char* name)
{
    for (const char* reserved : kReservedMethods) {
        if (stringEqualNoCase(name, reserved))
            return true;
    }
    return false;
}

bool isStringValue(const ScriptAtom& value)
{
    return (value.tag() == ScriptAtom::kString || value.tag() == ScriptAtom::kName) && value.pointer();
}

// The text of a string value ("" for an empty one).
std::string textOf(Script2Host& player, const ScriptAtom& value)
{
    const OwnedCString text(player.scriptConversions().toString(value));
    return text ? std::string(text.get()) : std::string();
}

ScriptAtom objectWord(ScriptObject* object)
{
    return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
}

int senderSwfVersion(Script2Host& player, const SecurityContext* context)
{
    return context ? context->swfVersion() : player.version().currentSwfVersion();
}

// A number of a foreign message as an int: NaN gives 0, values beyond an int's range
// its bounds, the rest cut toward zero.
int truncatedNumber(const ScriptAtom& value)
{
    const double number = value.tag() == ScriptAtom::kInteger  ? double(value.intValue())
                          : value.tag() == ScriptAtom::kNumber ? value.numberValue()
                                                               : 0.0;
    if (std::isnan(number))
        return 0;
    if (number <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (number >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(number);
}

// Calls `name` on `object` with the arguments pushed already when it has a function of
// that name, whose result is then left in `result`; false (the arguments dropped) when
// none is there.
bool callHandler(Script2Host& player, ScriptObject* object, const char* name, int32_t argc, ScriptAtom& result)
{
    ScriptAtom method;
    bool found = false;
    {
        const ScopedSecurityWarnings quiet(player, false);
        found = player.scriptLookup().getPropertyByName(object, name, method, 0, nullptr);
    }
    const ScriptAtom plain = method.unboxed();
    const bool callable = found && plain.tag() == ScriptAtom::kObject && plain.object() && plain.object()->isFunction();
    method.release();
    if (!callable) {
        for (int32_t i = 0; i < argc; ++i) {
            ScriptAtom dropped = player.stack().pop();
            dropped.release();
        }
        return false;
    }
    if (player.scriptCalls().callMethodByName(object, nullptr, name, argc, false, nullptr, 0, false))
        player.abortPendingActions(1);
    // The stack's reference goes to the caller.
    result.setWord(player.stack().pop().word());
    return true;
}

// One AMF0 value of a message; its marker, or -1 when the read failed.
int readValue(QKScriptVariableParser& reader, ScriptVariable& value)
{
    if (reader.error() || reader.position() >= reader.size())
        return -1;
    const uint8_t marker = reader.serializeAtom(value, false);
    return reader.error() ? -1 : int(marker);
}

bool isStringMarker(int marker)
{
    return marker == kMarkerString || marker == kMarkerLongString;
}

// Reads a string value into `out`; false for another kind.
bool readString(Script2Host& player, QKScriptVariableParser& reader, std::string& out)
{
    ScriptVariable value;
    if (!isStringMarker(readValue(reader, value)))
        return false;
    out = textOf(player, value.m_value);
    return true;
}

LocalConnectionManager* managerOf(CorePlayer& player, const LocalConnectionNativeRecord& record, bool create)
{
    return LocalConnectionManager::getManager(player, record.m_isPerUser, create);
}

// ---- The natives

void nativeConnect(CorePlayer& player, ScriptObject* object, LocalConnectionNativeRecord& record, NativeCallInfo& call)
{
    call.m_result.setBoolean(false);
    if (call.m_argc < 1 || player.security().allowNetworkingMode() == kNetworkingNone || !isStringValue(call.m_argv[0]))
        return;
    const std::string name = textOf(player, call.m_argv[0]);
    if (name.empty() || name.find(':') != std::string::npos)
        return;
    std::string registered = name;
    if (name[0] != '_') {
        const std::string domain = localConnectionDomain(object->securityContext(), false);
        if (domain.empty())
            return;
        registered = domain + ":" + name;
    }
    auto connection = std::make_unique<LocalConnectionNevik>(player, object, &record, registered);
    LocalConnectionManager* const manager = managerOf(player, record, true);
    if (!manager) {
        call.m_result.setUndefined();
        return;
    }
    record.m_used = true;
    // One registration per object: the manager refuses a second one.
    if (record.m_connection)
        return;
    // A connection the manager does not keep (refused, or no mailbox to register in) is
    // gone when the call returns, and clears the record on its way out.
    record.m_connection = connection.get();
    const bool added = manager->addConnection(std::move(connection));
    record.m_connected = added && record.m_connection;
    call.m_result.setBoolean(added);
}

void nativeSend(CorePlayer& player, ScriptObject* object, LocalConnectionNativeRecord& record, NativeCallInfo& call)
{
    call.m_result.setBoolean(false);
    if (call.m_argc < 2 || player.security().allowNetworkingMode() == kNetworkingNone)
        return;
    const std::string connectionName = isStringValue(call.m_argv[0]) ? textOf(player, call.m_argv[0]) : "";
    const std::string method = isStringValue(call.m_argv[1]) ? textOf(player, call.m_argv[1]) : "";
    const SecurityContext* const context = object->securityContext();
    const std::string superDomain = localConnectionDomain(context, false);
    if (isReservedMethod(method.c_str()) || connectionName.empty() || method.empty() || superDomain.empty())
        return;
    const std::string target = connectionName.find(':') != std::string::npos || connectionName[0] == '_'
                                   ? connectionName
                                   : superDomain + ":" + connectionName;
    LocalConnectionManager* const manager = managerOf(player, record, true);
    if (!manager) {
        call.m_result.setUndefined();
        return;
    }
    record.m_used = true;
    const int sandbox = context ? context->getSandboxType() : kSandboxRemote;
    const int version = manager->getListenerVersionLocked(target.c_str(), sandbox);
    std::vector<uint8_t> body = writeLocalConnectionBody(player, context, version, target.c_str(), method.c_str(),
                                                         call.m_argv + 2, call.m_argc - 2);
    auto item = std::make_unique<MsgQueueItemNevik>(player, object, std::move(body), version);
    item->m_senderSwfVersion = senderSwfVersion(player, context);
    item->m_senderSandbox = sandbox;
    call.m_result.setBoolean(manager->queueMessage(std::move(item)));
}

void nativeClose(CorePlayer& player, ScriptObject* object, LocalConnectionNativeRecord& record, NativeCallInfo& call)
{
    call.m_result.setBoolean(false);
    LocalConnectionManager* const manager = managerOf(player, record, true);
    if (!manager)
        return;
    call.m_result.setBoolean(manager->removeConnection(object));
    record.m_used = true;
}

void nativeDomain(CorePlayer& player, ScriptObject* object, NativeCallInfo& call)
{
    const SecurityContext* const context = object->securityContext();
    const std::string domain = localConnectionDomain(context, context && context->usesExactDomainMatch());
    call.m_result.setCString(player, domain.c_str(), player.version().currentSwfVersion());
}

void nativeSetIsPerUser(CorePlayer& player, LocalConnectionNativeRecord& record, NativeCallInfo& call)
{
    const bool perUser = call.m_argc > 0 && player.scriptConversions().toBoolean(call.m_argv[0]);
    if (perUser == record.m_isPerUser)
        return;
    if (!record.m_used) {
        record.m_isPerUser = perUser;
        return;
    }
    player.logSecurityMessage(kSecurityCategory, kPerUserFrozenMessage);
}

} // namespace

// ---- The connection and the message

LocalConnectionNevik::LocalConnectionNevik(CorePlayer& player, ScriptObject* object,
                                           LocalConnectionNativeRecord* record, std::string name)
    : LocalConnection(object->securityContext() ? object->securityContext()->getSandboxType() : kSandboxRemote)
    , m_player(player)
    , m_handleRoot(player.gc(), &m_handle, sizeof m_handle)
    , m_record(record)
    , m_name(std::move(name))
{
    m_handle = new (player.gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptObjectHandle(object);
}

LocalConnectionNevik::~LocalConnectionNevik()
{
    if (m_record && m_record->m_connection == this) {
        m_record->m_connection = nullptr;
        m_record->m_connected = false;
    }
    m_handle = nullptr;
}

ScriptObject* LocalConnectionNevik::object() const
{
    return m_record && m_handle ? m_handle->getScriptObject(true) : nullptr;
}

const void* LocalConnectionNevik::getScriptObject() const
{
    return object();
}

SecurityContext* LocalConnectionNevik::securityContext() const
{
    ScriptObject* const listener = object();
    return listener ? listener->securityContext() : nullptr;
}

int LocalConnectionNevik::securitySandboxType() const
{
    const SecurityContext* const context = securityContext();
    return context ? context->getSandboxType() : m_sandboxType;
}

void LocalConnectionNevik::deliver(const uint8_t* body, size_t length, LocalFileFailure& failure)
{
    ScriptObject* const listener = object();
    if (!listener)
        return;
    const StrictModeManager strict(m_player, listener->securityContext());
    LocalConnectionHeader header;
    const size_t used = parseLocalConnectionHeader(m_player, body, length, header);
    if (used == 0)
        return;
    if (!isLocalConnectionCallAllowed(*this, header, failure, listener->securityContext()))
        return;
    invokeLocalConnectionMethod(*this, header, body + used, length - used);
}

MsgQueueItemNevik::MsgQueueItemNevik(CorePlayer& player, ScriptObject* sender, std::vector<uint8_t> body, int version)
    : m_player(player)
    , m_handleRoot(player.gc(), &m_handle, sizeof m_handle)
    , m_body(std::move(body))
{
    m_version = version;
    m_handle = new (player.gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptObjectHandle(sender);
}

const void* MsgQueueItemNevik::getScriptObject() const
{
    return m_handle ? m_handle->getScriptObject(true) : nullptr;
}

void MsgQueueItemNevik::dispatchStatus(bool delivered)
{
    ScriptObject* const sender = m_handle ? m_handle->getScriptObject(true) : nullptr;
    if (!sender)
        return;
    const StrictModeManager strict(m_player, sender->securityContext());
    ScriptObject* const info = m_player.newScriptObject();
    ScriptAtom key;
    m_player.scriptNames().makeName(key, "level");
    ScriptAtom level;
    level.setCString(m_player, delivered ? "status" : "error", m_player.version().currentSwfVersion());
    info->setMember(key, level);
    m_player.stack().push(objectWord(info));
    ScriptAtom result;
    callHandler(m_player, sender, "onStatus", 1, result);
    result.release();
}

// ---- The dispatcher

LocalConnectionNativeRecord* localConnectionRecordOf(ScriptObject* object)
{
    const ScriptObjectNativeRecord* const native = object ? object->nativeRecord() : nullptr;
    if (!native || native->m_nativeKind != kLocalConnectionKind
        || native->m_nativeDestructor != &localConnectionNativeDestructor || !native->m_nativeData)
        return nullptr;
    return reinterpret_cast<LocalConnectionNativeRecord*>(native->m_nativeData);
}

void localConnectionNativeDispatch(NativeCallInfo* call)
{
    auto& player = static_cast<CorePlayer&>(*call->m_player);
    ScriptObject* const object = player.scriptConversions().toObject(call->m_this);
    if (!object || object->type() != ScriptObject::kTypePlain)
        return;
    if (call->m_index == kConstructor) {
        // A second construction of one object keeps the record it has.
        if (!call->m_construct || localConnectionRecordOf(object))
            return;
        auto* const record = new LocalConnectionNativeRecord();
        record->m_player = &player;
        object->setNativeData(reinterpret_cast<uintptr_t>(record));
        object->setNativeKind(kLocalConnectionKind, &localConnectionNativeDestructor);
        return;
    }
    LocalConnectionNativeRecord* const record = localConnectionRecordOf(object);
    if (!record)
        return;
    switch (call->m_index) {
    case kConnect:
        nativeConnect(player, object, *record, *call);
        return;
    case kSend:
        nativeSend(player, object, *record, *call);
        return;
    case kClose:
        nativeClose(player, object, *record, *call);
        return;
    case kDomain:
        nativeDomain(player, object, *call);
        return;
    case kGetIsPerUser:
        call->m_result.setBoolean(record->m_isPerUser);
        return;
    case kSetIsPerUser:
        nativeSetIsPerUser(player, *record, *call);
        return;
    default:
        call->m_result.setBoolean(false);
        return;
    }
}

void installLocalConnectionNatives()
{
    NativeDispatchTable::install(kLocalConnectionFamily, &localConnectionNativeDispatch);
}

void localConnectionNativeDestructor(uintptr_t data)
{
    auto* const record = reinterpret_cast<LocalConnectionNativeRecord*>(data);
    if (!record)
        return;
    // The dying object's connection is dead from here on and touches the record no more,
    // so the purge takes it out with its entry. A player that has gone destroyed its
    // managers first, and their connections left the record unconnected.
    if (record->m_connection)
        record->m_connection->forgetRecord();
    if (record->m_player && record->m_connected) {
        LocalConnectionManager* const manager = managerOf(*record->m_player, *record, false);
        if (manager && manager->lock()) {
            manager->purgeDeadConnections();
            manager->unlock();
        }
    }
    record->m_player = nullptr;
    delete record;
}

// ---- Names, bodies and delivery

std::string localConnectionDomain(const SecurityContext* context, bool exact)
{
    if (!context)
        return {};
    if (SecurityDecisionCallout* const callout = context->getDecisionCallout()) {
        if (std::optional<std::string> name = callout->getDomainName(context))
            return *name;
    }
    const char* const url = context->getUrl().m_url.c_str();
    if (beginsWithNoCase(url, "file:"))
        return "localhost";
    return urlToDomain(url, exact);
}

std::vector<uint8_t> writeLocalConnectionBody(Script2Host& player, const SecurityContext* context, int version,
                                              const char* target, const char* method, const ScriptAtom* argv,
                                              int32_t argc)
{
    const int textVersion = player.version().currentSwfVersion();
    QKScriptVariableParser writer(player, false);
    const auto put = [&](const ScriptAtom& atom) {
        ScriptVariable value(atom);
        writer.writeValue(value, false);
    };
    const auto putText = [&](const char* text) {
        ScriptAtom atom;
        atom.setCString(player, text, textVersion);
        put(atom);
    };
    const auto putNumber = [&](int number) {
        ScriptAtom atom;
        atom.setInt(number, player);
        put(atom);
    };
    const auto putFlag = [&](bool flag) {
        ScriptAtom atom;
        atom.setBoolean(flag);
        put(atom);
    };
    const int sandbox = context ? context->getSandboxType() : kSandboxRemote;
    putText(target);
    putText(localConnectionDomain(context, version > 1).c_str());
    if (version >= 2) {
        putFlag(context && context->usesExactDomainMatch());
        putFlag(context && beginsWithNoCase(context->getUrl().m_url.c_str(), "https:"));
    }
    if (version >= 3) {
        putNumber(sandbox);
        putNumber(senderSwfVersion(player, context));
        if (sandbox == kSandboxLocalWithFile) {
            UrlText path;
            fileUrlToPlatformPath(nullptr, context->getOriginUrl().m_url.c_str(), &path, false, true);
            putText(path.c_str());
        }
    }
    if (version >= 4)
        putNumber(0);
    putText(method);
    for (int32_t i = argc; i-- > 0;)
        put(argv[i]);
    writer.releaseReferences();
    const uint8_t* const bytes = writer.buffer();
    return bytes ? std::vector<uint8_t>(bytes, bytes + writer.position()) : std::vector<uint8_t>();
}

size_t parseLocalConnectionHeader(Script2Host& player, const uint8_t* body, size_t length,
                                  LocalConnectionHeader& header)
{
    if (!body || length == 0 || length > size_t(std::numeric_limits<int32_t>::max()))
        return 0;
    QKScriptVariableParser reader(body, int32_t(length), player, false);
    const auto done = [&]() -> size_t {
        reader.releaseReferences();
        return size_t(reader.position());
    };
    const auto malformed = [&]() -> size_t {
        reader.releaseReferences();
        return 0;
    };
    std::string ignored;
    if (!readString(player, reader, ignored) || !readString(player, reader, header.m_senderDomain))
        return malformed();

    ScriptVariable next;
    int marker = readValue(reader, next);
    if (isStringMarker(marker)) {
        header.m_format = 6;
        header.m_methodName = textOf(player, next.m_value);
        return done();
    }
    if (marker != kMarkerBoolean)
        return malformed();
    header.m_exact = player.scriptConversions().toBoolean(next.m_value);
    ScriptVariable https;
    if (readValue(reader, https) != kMarkerBoolean)
        return malformed();
    header.m_https = player.scriptConversions().toBoolean(https.m_value);

    ScriptVariable third;
    marker = readValue(reader, third);
    if (isStringMarker(marker)) {
        header.m_format = 7;
        header.m_methodName = textOf(player, third.m_value);
        return done();
    }
    header.m_format = 8;
    if (marker != kMarkerNumber)
        return malformed();
    header.m_sandboxType = truncatedNumber(third.m_value);
    if (header.m_senderDomain.compare(0, 4, "app#") == 0)
        header.m_sandboxType = kSandboxApplication;

    ScriptVariable version;
    if (readValue(reader, version) != kMarkerNumber)
        return malformed();
    header.m_swfVersion = truncatedNumber(version.m_value);
    if (header.m_sandboxType == kSandboxLocalWithFile && !readString(player, reader, header.m_filePath))
        return malformed();

    ScriptVariable last;
    marker = readValue(reader, last);
    if (isStringMarker(marker)) {
        header.m_methodName = textOf(player, last.m_value);
        return done();
    }
    header.m_format = 9;
    if (marker != kMarkerNumber)
        return malformed();
    header.m_extra = truncatedNumber(last.m_value);
    if (!readString(player, reader, header.m_methodName))
        return malformed();
    return done();
}

bool isLocalConnectionCallAllowed(LocalConnectionNevik& connection, LocalConnectionHeader& header,
                                  LocalFileFailure& failure, const SecurityContext* receiver)
{
    ScriptObject* const listener = connection.object();
    if (!listener || !receiver)
        return false;
    CorePlayer& player = connection.player();
    const bool fromLocalhost = header.m_senderDomain == "localhost";
    const bool receiverExact = receiver->usesExactDomainMatch();
    const char* const receiverUrl = receiver->getUrl().m_url.c_str();

    const char* handler = "allowDomain";
    bool exact = false;
    bool insecure = false;
    if (!header.m_exact && !receiverExact) {
        if (header.m_format > 6 && !fromLocalhost)
            header.m_senderDomain = urlToDomain(("http://" + header.m_senderDomain).c_str(), false);
    } else if (!beginsWithNoCase(receiverUrl, "https:") || header.m_https
               || (receiver->swfVersion() <= 7 && fromLocalhost)) {
        exact = true;
    } else {
        exact = true;
        insecure = true;
        if (receiverExact)
            handler = "allowInsecureDomain";
    }

    const int receiverSandbox = receiver->getSandboxType();
    ScriptAtom argument;
    argument.setCString(player, header.m_senderDomain.c_str(), player.version().currentSwfVersion());
    player.stack().push(argument);
    ScriptAtom result;
    if (callHandler(player, listener, handler, 1, result)) {
        const bool allowed = player.scriptConversions().toBoolean(result);
        result.release();
        if (!allowed)
            return false;
        if (header.m_format <= 7)
            return true;
        const int sender = header.m_sandboxType;
        if (sender == kSandboxLocalWithFile && receiverSandbox == kSandboxLocalWithNetwork)
            return false;
        if (sender == kSandboxLocalWithFile && receiverSandbox == kSandboxRemote) {
            const char* const host = receiver->getUrl().hostName();
            failure = {true, header.m_filePath, host ? host : "", 0, header.m_swfVersion, receiver->swfVersion()};
            return false;
        }
        if (sender == kSandboxLocalWithNetwork && receiverSandbox == kSandboxLocalWithFile)
            return false;
        if (sender == kSandboxRemote && receiverSandbox == kSandboxLocalWithFile) {
            failure = {true, receiverUrl, header.m_senderDomain, 1, receiver->swfVersion(), header.m_swfVersion};
            return false;
        }
        return true;
    }

    int sender = header.m_sandboxType;
    if (header.m_format <= 7) {
        if (fromLocalhost)
            return true;
        sender = kSandboxRemote;
    }
    if (insecure || (exact && header.m_format == 6))
        return false;
    if (header.m_format >= 8 && sender == kSandboxLocalTrusted)
        return true;
    if (sender != receiverSandbox)
        return false;
    if (sender != kSandboxRemote)
        return true;
    return stringEqualNoCase(localConnectionDomain(receiver, exact).c_str(), header.m_senderDomain.c_str());
}

namespace {

// Pushes the values of the argument bytes in reading order; how many were pushed. A
// value that cannot be read ends the arguments.
int32_t pushArguments(Script2Host& player, const uint8_t* arguments, size_t length)
{
    if (!arguments || length == 0 || length > size_t(std::numeric_limits<int32_t>::max()))
        return 0;
    QKScriptVariableParser reader(arguments, int32_t(length), player, false);
    int32_t count = 0;
    for (;;) {
        ScriptVariable value;
        if (readValue(reader, value) < 0)
            break;
        // The stack takes the value's reference over.
        player.stack().push(value.m_value);
        value.m_value.setUndefined();
        ++count;
    }
    reader.releaseReferences();
    return count;
}

} // namespace

void invokeLocalConnectionMethod(LocalConnectionNevik& connection, const LocalConnectionHeader& header,
                                 const uint8_t* arguments, size_t length)
{
    ScriptObject* const listener = connection.object();
    if (!listener)
        return;
    CorePlayer& player = connection.player();
    const int32_t argc = pushArguments(player, arguments, length);
    ScriptAtom method;
    player.scriptNames().makeName(method, header.m_methodName.c_str());
    if (player.callMethod(listener, nullptr, method, argc))
        player.abortPendingActions(1);
    ScriptAtom result = player.stack().pop();
    result.release();
}

size_t readLocalConnectionArguments(Script2Host& player, const uint8_t* arguments, size_t length)
{
    const int32_t count = pushArguments(player, arguments, length);
    for (int32_t i = 0; i < count; ++i) {
        ScriptAtom value = player.stack().pop();
        value.release();
    }
    return size_t(count);
}

} // namespace vello
