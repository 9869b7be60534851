#include "storage/sharedobjects/SharedObject.h"

#include "storage/sharedobjects/RemoteConnection.h"
#include "storage/sharedobjects/SharedObjectOwnership_p.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/ZeroCountTable.h"
#include "memory/RuntimeClocks.h"
#include "net/amf/QKDataParser.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"
#include "platform/SystemRandom.h"
#include "player/core/CString.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerSupport.h"
#include "player/host/SettingsManager.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptServices.h"
#include "storage/files/FileManager.h"

namespace vello {

namespace {

// Texts of info objects are UTF-8, which the engine reads from SWF 6 on.
constexpr int kUtf8Version = 6;
// The native-data kind of a shared object's script object.
constexpr uint8_t kNativeKind = kSharedObjectType;

ScriptAtom objectAtom(ScriptObject* object)
{
    return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
}

void setTextMember(CorePlayer& player, ScriptObject* object, const char* name, const char* text)
{
    ScriptAtom key;
    player.scriptNames().makeName(key, name);
    ScriptAtom value;
    value.setCString(player, text, kUtf8Version);
    object->setMember(key, value);
}

// An info object of class Object with "code" and "level" and the texts given.
ScriptObject* makeInfoObject(CorePlayer& player, const char* code, const char* level, const char* description,
                             const char* details)
{
    ScriptObject* const info = player.newScriptObject();
    setTextMember(player, info, "code", code);
    setTextMember(player, info, "level", level);
    if (description)
        setTextMember(player, info, "description", description);
    if (details)
        setTextMember(player, info, "details", details);
    return info;
}

// Calls `name` on `object` when it has a function of that name; true when one ran.
bool callIfFunction(CorePlayer& player, ScriptObject* object, const char* name, const ScriptAtom* args, int32_t argc)
{
    ScriptAtom method;
    if (!object || !player.scriptLookup().getPropertyByName(object, name, method, 0, nullptr))
        return false;
    const ScriptAtom plain = method.unboxed();
    if (plain.tag() != ScriptAtom::kObject || !plain.object() || !plain.object()->isFunction())
        return false;
    for (int32_t i = argc; i-- > 0;)
        player.stack().push(args[i]);
    if (player.scriptCalls().callMethodByName(object, nullptr, name, argc, false, nullptr, 0, false))
        player.abortPendingActions(1);
    player.stack().pop();
    return true;
}

void destroyOnScriptObjectDeath(uintptr_t data);

AS3SharedObjectMaker g_as3Maker = nullptr;

} // namespace

SharedObject* sharedObjectOf(const ScriptAtom& self)
{
    const ScriptAtom plain = self.unboxed();
    if (plain.tag() != ScriptAtom::kObject || !plain.object() || plain.object()->type() != kSharedObjectType)
        return nullptr;
    const ScriptObjectNativeRecord* const native = plain.object()->nativeRecord();
    if (!native || native->m_nativeKind != kNativeKind)
        return nullptr;
    return reinterpret_cast<SharedObject*>(native->m_nativeData);
}

void installAS3SharedObjectMaker(AS3SharedObjectMaker maker)
{
    g_as3Maker = maker;
}

std::unique_ptr<SharedObject> newSharedObject(SharedObjectRegistry& registry, void* as3Object)
{
    if (as3Object && g_as3Maker)
        return g_as3Maker(registry, as3Object);
    return std::make_unique<SharedObject>(registry);
}

namespace {

void destroyOnScriptObjectDeath(uintptr_t data)
{
    reinterpret_cast<SharedObject*>(data)->scriptObjectGone();
}

// The player's local-storage policy for `context`.
bool allowsLocalStorage(CorePlayer& player, const SecurityContext* context)
{
    ContentOrigin origin;
    if (context) {
        origin.playerUiDomain = context->isInPlayerUiDomain();
        origin.localFile = context->getUrl().m_protocol == UrlResolution::kProtocolFile;
        origin.application = context->getSandboxType() == kSandboxApplication || context->getSandboxType() == kSandboxRuntime;
    }
    const int32_t thirdPartyStorage = player.globals() ? player.globals()->thirdPartyStorage : 0;
    const bool userAllows = player.m_settings && player.m_settings->getBool("allowThirdPartyLSOAccess");
    return allowThirdPartySharedObjects(origin, thirdPartyStorage, userAllows,
                                        [&] { return player.allowsThirdPartyStorage(context); });
}

// The two refusals every local request passes: networking "none" outside the player's
// interface, and the local-storage policy.
bool storageRefused(CorePlayer& player, const SecurityContext* caller)
{
    constexpr int kNetworkingNone = 2;
    const bool inUi = caller && caller->isInPlayerUiDomain();
    if (!inUi && player.security().allowNetworkingMode() == kNetworkingNone)
        return true;
    return !allowsLocalStorage(player, caller);
}

// The arguments of a local request: the name, a string local path, a Boolean secure
// flag; false when the secure flag asks for https and the caller is not.
struct LocalRequestArguments {
    std::string name;
    std::optional<std::string> localPath;
    bool secure = false;
};

bool readLocalArguments(CorePlayer& player, const ScriptAtom* args, int32_t argc, const SecurityContext* caller,
                        LocalRequestArguments& out)
{
    const auto textOf = [&](const ScriptAtom& value) {
        const OwnedCString text(player.scriptConversions().toString(value));
        return std::string(text ? text.get() : "");
    };
    out.name = argc > 0 ? textOf(args[0]) : std::string();
    if (argc > 1 && (args[1].unboxed().tag() == ScriptAtom::kString || args[1].unboxed().tag() == ScriptAtom::kName))
        out.localPath = textOf(args[1]);
    if (argc > 2 && args[2].unboxed().kind() == ScriptAtom::kKindBoolean)
        out.secure = args[2].unboxed().word() == ScriptAtom::kTrue;
    if (!out.secure)
        return true;
    const std::string_view url = caller ? caller->getUrl().m_url.c_str() : "";
    return url.size() >= 6 && equalsIgnoringCase(url.substr(0, 6), "https:");
}

SolPathRequest pathRequest(SecurityContext* context, const LocalRequestArguments& arguments, bool storageMode)
{
    SolPathRequest request;
    request.context = context;
    request.localPath = arguments.localPath ? arguments.localPath->c_str() : nullptr;
    request.name = arguments.name;
    request.storageMode = storageMode;
    request.secure = arguments.secure;
    request.wantLongPath = storageMode;
    return request;
}

// Operation 202: the live object of the request, or null.
void lookUpLocal(SharedObjectRegistry& registry, NativeCallInfo& call)
{
    CorePlayer& player = registry.player();
    SecurityContext* const caller = player.security().currentContext();
    LocalRequestArguments arguments;
    if (storageRefused(player, caller) || !readLocalArguments(player, call.m_argv, call.m_argc, caller, arguments))
        return;
    SolPaths paths;
    if (!buildPath(registry, pathRequest(caller, arguments, false), SolKind::Local, paths))
        return;
    if (!registry.findInRegistry(paths.key, arguments.secure)) {
        call.m_result.setNull();
        return;
    }
    // An object no script holds any more goes first.
    player.gc()->zeroCountTable().reap();
    SharedObject* const found = registry.findInRegistry(paths.key, arguments.secure);
    if (found)
        call.m_result = objectAtom(found->m_scriptObject);
    else
        call.m_result.setNull();
}

// Operations 204 and 302: a new object for the script object of the first argument.
bool createLocal(SharedObjectRegistry& registry, NativeCallInfo& call)
{
    CorePlayer& player = registry.player();
    SecurityContext* const caller = player.security().currentContext();
    const ScriptAtom target = call.m_argc > 0 ? call.m_argv[0].unboxed() : ScriptAtom();
    ScriptObject* const scriptObject = target.tag() == ScriptAtom::kObject ? target.object() : nullptr;
    LocalRequestArguments arguments;
    if (!scriptObject || call.m_argc < 3 || storageRefused(player, caller)
        || !readLocalArguments(player, call.m_argv + 1, call.m_argc - 1, caller, arguments))
        return false;
    SecurityContext* const context = scriptObject->securityContext() ? scriptObject->securityContext() : caller;
    SolPaths paths;
    const SolKind kind = arguments.secure ? SolKind::LocalSecure : SolKind::Local;
    if (!buildPath(registry, pathRequest(context, arguments, true), kind, paths))
        return false;
    // Operation 302's first argument is the new peer, carrying its AS3 object.
    auto made = newSharedObject(registry, as3PeerOf(scriptObject));
    SharedObject& object = *made;
    object.m_key = paths.key;
    object.m_name = arguments.name.starts_with("/") ? arguments.name.substr(1) : arguments.name;
    object.m_primaryPath = paths.primaryPath;
    object.m_altPath = paths.altPath;
    object.m_currentPath = paths.currentPath;
    object.m_altFolder = paths.altFolder;
    object.m_primaryFolder = paths.primaryFolder;
    object.m_longPath = paths.longPath;
    if (context)
        object.m_swfUrl = context->getUrl().m_url.c_str();
    object.m_scriptObject = scriptObject;
    object.m_kindFlags = SharedObject::kPersistentOnClient | SharedObject::kLocal
        | (arguments.secure ? SharedObject::kSecure : 0);
    scriptObject->setNativeData(reinterpret_cast<uintptr_t>(made.release()));
    scriptObject->setNativeKind(kNativeKind, &destroyOnScriptObjectDeath);
    scriptObject->setType(kSharedObjectType);
    registry.insert(object);
    pinSharedObject(player, scriptObject);
    object.resetData(false);
    object.load(paths.legacyPath);
    return true;
}

// The arguments of a remote request: the name, the server URI (extracted), the
// persistence (a string local path: both sides; true: the server's), the secure flag.
struct RemoteRequestArguments {
    std::string name;
    std::string serverUri;
    std::optional<std::string> localPath;
    bool serverPersistent = false;
    bool secure = false;
};

bool isText(const ScriptAtom& value)
{
    const ScriptAtom plain = value.unboxed();
    return plain.tag() == ScriptAtom::kString || plain.tag() == ScriptAtom::kName;
}

bool readRemoteArguments(CorePlayer& player, const ScriptAtom* args, int32_t argc, const SecurityContext* caller,
                         RemoteRequestArguments& out)
{
    const auto textOf = [&](const ScriptAtom& value) {
        const OwnedCString text(player.scriptConversions().toString(value));
        return std::string(text ? text.get() : "");
    };
    out.name = argc > 0 ? textOf(args[0]) : std::string();
    out.serverUri = SharedObject::extractServerUri(argc > 1 ? textOf(args[1]) : std::string());
    if (argc > 2 && isText(args[2])) {
        out.localPath = textOf(args[2]);
        out.serverPersistent = true;
    } else if (argc > 2 && args[2].unboxed().kind() == ScriptAtom::kKindBoolean) {
        out.serverPersistent = args[2].unboxed().word() == ScriptAtom::kTrue;
    }
    if (argc > 3 && args[3].unboxed().kind() == ScriptAtom::kKindBoolean)
        out.secure = args[3].unboxed().word() == ScriptAtom::kTrue;
    if (!out.secure)
        return true;
    const std::string_view url = caller ? caller->getUrl().m_url.c_str() : "";
    return url.size() >= 6 && equalsIgnoringCase(url.substr(0, 6), "https:");
}

// Networking "none" outside the player's interface, and, for a client copy, the
// local-storage policy.
bool remoteRefused(CorePlayer& player, const SecurityContext* caller, bool clientCopy)
{
    constexpr int kNetworkingNone = 2;
    const bool inUi = caller && caller->isInPlayerUiDomain();
    if (!inUi && player.security().allowNetworkingMode() == kNetworkingNone)
        return true;
    return clientCopy && !allowsLocalStorage(player, caller);
}

SolPathRequest remotePathRequest(SecurityContext* context, const RemoteRequestArguments& arguments, bool storageMode)
{
    SolPathRequest request;
    request.context = context;
    request.serverUri = arguments.serverUri.c_str();
    request.localPath = arguments.localPath ? arguments.localPath->c_str() : nullptr;
    request.name = arguments.name;
    request.storageMode = storageMode;
    request.secure = arguments.secure;
    request.wantLongPath = storageMode;
    return request;
}

// Operation 203: the live remote object of the request, or null; undefined when refused.
void lookUpRemote(SharedObjectRegistry& registry, NativeCallInfo& call)
{
    CorePlayer& player = registry.player();
    SecurityContext* const caller = player.security().currentContext();
    const bool clientCopy = call.m_argc > 2 && isText(call.m_argv[2]);
    RemoteRequestArguments arguments;
    if (remoteRefused(player, caller, clientCopy)
        || !readRemoteArguments(player, call.m_argv, call.m_argc, caller, arguments))
        return;
    call.m_result.setNull();
    SolPaths paths;
    const SolKind kind = arguments.secure ? SolKind::RemoteSecure : SolKind::Remote;
    if (!buildPath(registry, remotePathRequest(caller, arguments, false), kind, paths))
        return;
    if (!registry.findRemote(paths.key, arguments.serverUri, arguments.serverPersistent, arguments.secure))
        return;
    // An object no script holds any more goes first.
    player.gc()->zeroCountTable().reap();
    SharedObject* const found
        = registry.findRemote(paths.key, arguments.serverUri, arguments.serverPersistent, arguments.secure);
    if (!found)
        return;
    call.m_result = objectAtom(found->m_scriptObject);
    if (found->isPersistentOnClient() != arguments.localPath.has_value())
        found->dispatchStatus("SharedObject.BadPersistence", "error");
}

// Operations 205 and 303: a new remote object for the script object of the first
// argument.
bool createRemote(SharedObjectRegistry& registry, NativeCallInfo& call)
{
    CorePlayer& player = registry.player();
    SecurityContext* const caller = player.security().currentContext();
    const ScriptAtom target = call.m_argc > 0 ? call.m_argv[0].unboxed() : ScriptAtom();
    ScriptObject* const scriptObject = target.tag() == ScriptAtom::kObject ? target.object() : nullptr;
    const bool clientCopy = call.m_argc > 3 && isText(call.m_argv[3]);
    RemoteRequestArguments arguments;
    if (!scriptObject || call.m_argc < 3 || remoteRefused(player, caller, clientCopy)
        || !readRemoteArguments(player, call.m_argv + 1, call.m_argc - 1, caller, arguments))
        return false;
    SecurityContext* const context = scriptObject->securityContext() ? scriptObject->securityContext() : caller;
    SolPaths paths;
    const SolKind kind = arguments.secure ? SolKind::RemoteSecure : SolKind::Remote;
    // The path check refuses a server URI outside the rtmp family or with a refused path.
    if (!buildPath(registry, remotePathRequest(context, arguments, clientCopy), kind, paths))
        return false;
    auto made = newSharedObject(registry, as3PeerOf(scriptObject));
    SharedObject& object = *made;
    object.m_key = paths.key;
    object.m_name = arguments.name.starts_with("/") ? arguments.name.substr(1) : arguments.name;
    object.m_remoteUri = arguments.serverUri;
    if (context)
        object.m_swfUrl = context->getUrl().m_url.c_str();
    if (clientCopy) {
        object.m_primaryPath = paths.primaryPath;
        object.m_altPath = paths.altPath;
        object.m_currentPath = paths.currentPath;
        object.m_altFolder = paths.altFolder;
        object.m_primaryFolder = paths.primaryFolder;
        object.m_longPath = paths.longPath;
    }
    object.m_scriptObject = scriptObject;
    object.m_kindFlags = uint16_t((arguments.secure ? SharedObject::kSecure : 0)
                                  | (clientCopy ? SharedObject::kPersistentOnClient | SharedObject::kPersistentOnServer
                                                : arguments.serverPersistent ? SharedObject::kPersistentOnServer : 0));
    scriptObject->setNativeData(reinterpret_cast<uintptr_t>(made.release()));
    scriptObject->setNativeKind(kNativeKind, &destroyOnScriptObjectDeath);
    scriptObject->setType(kSharedObjectType);
    registry.insert(object);
    pinSharedObject(player, scriptObject);
    object.resetData(false);
    if (clientCopy) {
        object.load(paths.legacyPath);
        // Members the copy kept as changed go out after the next connect.
        if (ScriptObject* const data = object.dataObject()) {
            for (int32_t i = 0; i < data->recordCount(); ++i) {
                ScriptProperty& record = data->records()[i];
                if (record.name() && record.extraByte() != 0) {
                    record.setExtraByte(1);
                    object.m_unsentChanges = true;
                }
            }
        }
    }
    return true;
}

} // namespace

// ---- SharedObject

SharedObject::SharedObject(SharedObjectRegistry& registry)
    : m_player(&registry.player())
    , m_registry(registry)
{
    m_lastSyncTime = double(Gelmo::timerMilliseconds());
    const ScriptPlayer* const root = m_player->m_rootMovie;
    const double rate = root ? root->frameRate : 0;
    m_syncPeriod = rate > 0 ? 1000.0 / rate : 1;
    m_awaitingFirstSync = true;
}

SharedObject::~SharedObject()
{
    close();
}

ScriptObject* SharedObject::dataObject() const
{
    if (!m_scriptObject)
        return nullptr;
    ScriptProperty* const member = m_scriptObject->findMemberByName("data");
    if (!member)
        return nullptr;
    const ScriptAtom value = member->m_value.unboxed();
    return value.tag() == ScriptAtom::kObject ? value.object() : nullptr;
}

bool SharedObject::heapAborted() const
{
    const Gelmo::GCHeap* const heap = m_player->gc()->heap();
    return heap && heap->status() == Gelmo::MemoryStatus::Aborted;
}

CoreFileManager& SharedObject::writeManager() const
{
    const SecurityContext* const context = m_scriptObject ? m_scriptObject->securityContext() : nullptr;
    const int32_t sandbox = context ? context->getSandboxType() : kSandboxRemote;
    return sandbox == kSandboxRuntime || sandbox == kSandboxApplication ? m_registry.secondFiles() : m_registry.files();
}

void SharedObject::close()
{
    ScriptObject* const scriptObject = m_scriptObject;
    if (!scriptObject)
        return;
    release();
    if (ScriptObject* const data = dataObject()) {
        data->setType(0);
        m_registry.ownership().releaseData(data, scriptObject);
    }
    if (scriptObject->nativeRecord()->m_nativeData == reinterpret_cast<uintptr_t>(this)) {
        scriptObject->setNativeKind(0, nullptr);
        scriptObject->setNativeData(0);
    }
    scriptObject->setType(0);
    m_registry.ownership().releaseScriptObject(scriptObject);
    m_registry.remove(*this);
    m_scriptObject = nullptr;
}

void SharedObject::scriptObjectGone()
{
    // Inside a collection the data may be finalized already: the collector's sweep hook
    // wrote what it could before, and this object goes unwritten.
    if (m_player->gc()->isCollecting()) {
        m_registry.remove(*this);
        m_scriptObject = nullptr;
    }
    delete this;
}

void SharedObject::resetData(bool)
{
    if (!m_scriptObject)
        return;
    SharedObjectOwnership& ownership = m_registry.ownership();
    const SharedObjectOwnership::Quiet quiet(ownership);
    if (ScriptObject* const old = dataObject()) {
        old->setType(0);
        ownership.releaseData(old, m_scriptObject);
    }
    ScriptObject* const data = m_player->newScriptObject();
    data->setType(kSharedObjectDataType);
    ScriptAtom name;
    m_player->scriptNames().makeName(name, "data");
    m_scriptObject->setMember(name, objectAtom(data), kDataAttributes);
    ownership.adoptData(data, m_scriptObject);
}

bool SharedObject::invokeHandler(const char* name, const ScriptAtom* args, int32_t argc)
{
    return callIfFunction(*m_player, m_scriptObject, name, args, argc);
}

bool SharedObject::writeData(QKDataParser& out, bool)
{
    // The body goes onto the caller's buffer through a writer of its own, whose bytes
    // are then appended.
    QKScriptVariableParser writer(*m_player, false);
    const bool wrote = writer.writeSharedObjectData(*this, true);
    out.putBytes(writer.buffer(), writer.position());
    return wrote;
}

void SharedObject::readData(QKDataParser& in, int32_t end, bool)
{
    if (!dataObject())
        return;
    const SharedObjectOwnership::Quiet quiet(m_registry.ownership());
    QKScriptVariableParser reader(in.buffer(), end, *m_player, false);
    reader.setPosition(in.position());
    reader.readSharedObjectData(*this, end, true);
    in.setPosition(reader.error() ? end : reader.position());
    if (reader.error())
        in.getByte();
}

void SharedObject::adoptDataObjects()
{
    // The stores of the read registered every nested object already.
}

void SharedObject::dispatchStatus(const char* code, const char* level, const char* description, const char* details)
{
    m_inDispatch = true;
    const ScriptAtom info = objectAtom(makeInfoObject(*m_player, code, level, description, details));
    const bool handled = invokeHandler("onStatus", &info, 1);
    m_inDispatch = false;
    // An error no handler took is the connection's to report.
    if (!handled && m_connection && std::string_view(level) == "error")
        m_connection->reportStatus(code, level);
}

void SharedObject::load(const std::string& legacyPath)
{
    bool wasLegacy = false;
    bool found = false;
    const SolContainer read = readSolFile(legacyPath, wasLegacy, found);
    if (!found || read == SolContainer::Rejected)
        return;
    if (wasLegacy) {
        m_dirty = true;
        flush(0, false);
        m_registry.files().deleteFile(legacyPath);
    }
    if (getAS3Peer()) {
        const bool dirty = m_dirty;
        updateSolImage();
        m_dirty = dirty;
    }
}

bool SharedObject::flush(int32_t, bool)
{
    if (!isPersistentOnClient())
        return false;
    updateSolImage();
    // No per-site limit is enforced: a flush never waits for the user.
    if (!m_dirty)
        return true;
    QKDataParser image;
    bool empty = false;
    const int32_t length = writeSolHeader(image, empty);
    if (m_primaryPath.empty())
        return false;
    if (!writeFile(std::span<const uint8_t>(image.buffer(), size_t(length)), empty))
        return false;
    m_dirty = false;
    return true;
}

bool SharedObject::writeFile(std::span<const uint8_t> image, bool empty)
{
    const SecurityContext* const context = m_scriptObject ? m_scriptObject->securityContext() : nullptr;
    const std::string& destination = context && context->isInPlayerUiDomain() ? m_altPath : m_primaryPath;
    if (destination.size() < 2)
        return false;
    // name.sol is written as name.sxx first, then moved into place.
    const std::string temporary = destination.substr(0, destination.size() - 2) + "xx";
    CoreFileManager& files = m_registry.files();
    if (!files.createParentDirectory(destination))
        return false;
    {
        std::unique_ptr<IVelloFileAppendOnly> file = writeManager().openFileForAppend(temporary, true);
        const bool written = file && (image.empty() || file->append(image.data(), uint32_t(image.size())));
        file.reset();
        if (!written) {
            files.deleteFile(temporary);
            return false;
        }
    }
    files.deleteFile(destination);
    if (empty) {
        files.deleteFile(temporary);
        files.deleteFile(m_altPath);
        m_currentPath.clear();
        return true;
    }
    if (!files.move(temporary, destination, true)) {
        files.deleteFile(temporary);
        return false;
    }
    m_currentPath = destination;
    return true;
}

int32_t SharedObject::size()
{
    QKDataParser image;
    bool empty = false;
    const int32_t length = writeSolHeader(image, empty);
    return empty ? 0 : length;
}

void SharedObject::clear()
{
    // A remote object lets go of its server first.
    if (!isLocal())
        release();
    resetData(true);
    m_version = 0;
    m_dirty = true;
    flush(0, true);
}

void SharedObject::requestClose()
{
    if (m_inDispatch)
        m_closeRequested = true;
    else
        release();
}

void SharedObject::release()
{
    if (heapAborted())
        return;
    if (isPersistentOnClient())
        flush(0, false);
    if (!m_connection)
        return;
    sendUpdates(true);
    sendReleaseMessage();
    disconnect();
}

void SharedObject::markOwnersDirty(SharedObjectRegistry& registry, ScriptObject* object, StringRep16* member)
{
    registry.ownership().markDirty(object, member);
}

// ---- SharedObjectRegistry

SharedObjectRegistry::SharedObjectRegistry(CorePlayer& player)
    : m_player(player)
    , m_ownership(std::make_unique<SharedObjectOwnership>(*this))
{
    m_seed = [](std::span<uint8_t> bytes) {
        if (!platform::fillFromSystemRandom(bytes)) {
            // A clock-mixed fallback: the name only has to differ between installations.
            uint32_t mixed = Gelmo::timerMilliseconds() * 2654435761u;
            for (uint8_t& byte : bytes) {
                mixed = mixed * 1103515245u + 12345u;
                byte = uint8_t(mixed >> 24);
            }
        }
    };
    m_player.setOwnedObjectWatcher(m_ownership.get());
}

SharedObjectRegistry::~SharedObjectRegistry()
{
    destroyAll();
    if (m_player.ownedObjectWatcher() == m_ownership.get())
        m_player.setOwnedObjectWatcher(nullptr);
}

CoreFileManager& SharedObjectRegistry::files() const
{
    return *m_player.services().m_fileManager.get();
}

CoreFileManager& SharedObjectRegistry::secondFiles() const
{
    CTFileManager* const second = m_player.services().m_fileManager2.get();
    return second ? *second : files();
}

SecurityContext* SharedObjectRegistry::playerUiContext() const
{
    return m_player.securityContexts().getPlayerUiContext();
}

void SharedObjectRegistry::seedBytes(std::span<uint8_t> bytes) const
{
    m_seed(bytes);
}

void SharedObjectRegistry::insert(SharedObject& object)
{
    object.m_sequence = m_nextSequence++;
    object.m_next = m_first;
    m_first = &object;
}

void SharedObjectRegistry::remove(SharedObject& object)
{
    for (SharedObject** link = &m_first; *link; link = &(*link)->m_next) {
        if (*link == &object) {
            *link = object.m_next;
            object.m_next = nullptr;
            return;
        }
    }
}

SharedObject* SharedObjectRegistry::findInRegistry(std::string_view key, bool secure) const
{
    for (SharedObject* object = m_first; object; object = object->m_next) {
        if (object->isLocal() && object->isSecure() == secure && equalsIgnoringCase(object->m_key, key))
            return object;
    }
    return nullptr;
}

SharedObject* SharedObjectRegistry::findByScriptObject(const void* scriptObject) const
{
    for (SharedObject* object = m_first; object; object = object->m_next) {
        if (object->m_scriptObject == scriptObject)
            return object;
    }
    return nullptr;
}

void SharedObjectRegistry::serviceAll(int32_t mode, bool force)
{
    for (SharedObject* object = m_first; object;) {
        SharedObject* const next = object->m_next;
        if ((mode & 1) && object->isPersistentOnClient())
            object->flush(0, force);
        if (object->m_closeRequested) {
            object->m_closeRequested = false;
            object->release();
        }
        if (!object->isLocal())
            object->sendUpdates(false);
        object = next;
    }
}

void SharedObjectRegistry::destroyAll()
{
    while (SharedObject* const object = m_first)
        delete object;
}

// ---- The operations by index

void reportCreateFailure(SharedObjectRegistry& registry)
{
    CorePlayer& player = registry.player();
    ScriptObject* const global = player.scriptGlobals().globalObject();
    if (!global)
        return;
    ScriptObject* target = global;
    if (ScriptProperty* const system = global->findMemberByName("System")) {
        const ScriptAtom value = system->m_value.unboxed();
        if (value.tag() == ScriptAtom::kObject && value.object())
            target = value.object();
    }
    const ScriptAtom info = objectAtom(
        makeInfoObject(player, "SharedObject.Failed", "error", "Could not create shared object.", nullptr));
    callIfFunction(player, target, "onStatus", &info, 1);
}

void sharedObjectOperation(SharedObjectRegistry& registry, int32_t index, NativeCallInfo& call)
{
    using namespace sharedobjectop;
    CorePlayer& player = registry.player();
    switch (index) {
    case kLookUpLocal:
        lookUpLocal(registry, call);
        return;
    case kCreateLocal:
    case kCreateLocalAS3: {
        const bool made = createLocal(registry, call);
        if (!made)
            reportCreateFailure(registry);
        call.m_result.setBoolean(made);
        return;
    }
    case kCreateRemote:
    case kCreateRemoteAS3: {
        const bool made = createRemote(registry, call);
        if (!made)
            reportCreateFailure(registry);
        call.m_result.setBoolean(made);
        return;
    }
    case kLookUpRemote:
        lookUpRemote(registry, call);
        return;
    case kDeleteAll:
    case kGetDiskUsage:
        if (const std::optional<int32_t> usage = siteStorageOperation(registry, index, call.m_argc > 0 ? call.m_argv[0] : ScriptAtom()))
            call.m_result.setNumber(player, double(*usage));
        return;
    default:
        break;
    }
    SharedObject* const object = sharedObjectOf(call.m_this);
    if (!object)
        return;
    switch (index) {
    case kFlush:
        if (object->isPersistentOnClient()) {
            const double minimum = call.m_argc > 0 ? player.scriptConversions().toNumber(call.m_argv[0]) : 0;
            call.m_result.setBoolean(object->flush(minimum > 0 && minimum < INT32_MAX ? int32_t(minimum) : 0, false));
        }
        return;
    case kClose:
        object->requestClose();
        return;
    case kGetSize:
        call.m_result.setInt(object->size(), player);
        return;
    case kClear:
        object->clear();
        return;
    case kConnect:
        call.m_result.setBoolean(object->connect(call.m_argv, call.m_argc));
        return;
    case kSend:
        object->send(call.m_argv, call.m_argc);
        return;
    case kSetFps:
        if (call.m_argc > 0)
            object->setFps(player.scriptConversions().toNumber(call.m_argv[0]));
        return;
    default:
        return;
    }
}

// ---- The player's factory

SharedObjectRegistry* makeSharedObjectRegistry(CorePlayer& player)
{
    auto* const registry = new SharedObjectRegistry(player);
    player.m_flushSharedObjects = [registry](int32_t mode) {
        registry->serviceAll(mode, false);
        if (mode & 1)
            registry->destroyAll();
    };
    player.collectorHooks().m_sweepSharedObjects = [registry](bool (*isLive)(const void*)) {
        for (SharedObject* object = registry->first(); object;) {
            SharedObject* const next = object->m_next;
            if (object->m_scriptObject && !isLive(object->m_scriptObject))
                delete object;
            object = next;
        }
    };
    player.collectorHooks().m_releaseSharedObjectsOf = [registry](void* scriptObject) {
        if (SharedObject* const object = registry->findByScriptObject(scriptObject))
            delete object;
    };
    installSharedObjectEntries();
    return registry;
}

void destroySharedObjectRegistry(SharedObjectRegistry* registry)
{
    CorePlayer& player = registry->player();
    player.m_flushSharedObjects = nullptr;
    player.collectorHooks().m_sweepSharedObjects = nullptr;
    player.collectorHooks().m_releaseSharedObjectsOf = nullptr;
    delete registry;
}

} // namespace vello
