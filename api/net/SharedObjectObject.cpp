#include "api/net/SharedObjectObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/events/AvmValueBridge.h"
#include "api/events/ScriptValueBridge.h"
#include "api/net/NetBridge.h"
#include "api/net/NetConnectionObject.h"

#include "net/http/security/PlayerSecurity.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptGlobals.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "storage/sharedobjects/RemoteConnection.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Namespace.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"
#include "memory/GC.h"

#include <cmath>
#include <utility>
#include <vector>

namespace ovrik {

namespace {

// The older engine's shared-object class.
constexpr int32_t kSharedObjectClassNumber = 2106;

std::string utf8Of(const String* text)
{
    const Utf8StringHolder held(text);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string();
}

vello::ScriptAtom runSharedObjectMethod(vello::CorePlayer& player, vello::ScriptObject* self, int32_t index,
                                        std::vector<vello::ScriptAtom>& values)
{
    return callPeerMethod(player, self, kSharedObjectClassNumber, uint32_t(index), values);
}

void releaseAll(std::vector<vello::ScriptAtom>& values)
{
    for (vello::ScriptAtom& value : values)
        value.release();
}

AS3SharedObject* as3CoreOf(const vello::ScriptAtom& value)
{
    return dynamic_cast<AS3SharedObject*>(vello::sharedObjectOf(value));
}

// The newer engine's object an older-engine object stands for: a peer not yet
// attached, or the peer of an ActionScript 3 shared object.
ScriptObject* objectOfPeer(vello::ScriptObject* peer)
{
    if (void* const recorded = vello::as3PeerOf(peer))
        return static_cast<ScriptObject*>(recorded);
    vello::ScriptAtom atom;
    atom.setObject(peer);
    AS3SharedObject* const core = as3CoreOf(atom);
    return core ? core->as3Object() : nullptr;
}

std::unique_ptr<vello::SharedObject> makeAS3SharedObject(vello::SharedObjectRegistry& registry, void* as3Object)
{
    return std::make_unique<AS3SharedObject>(registry, static_cast<SharedObjectObject*>(as3Object));
}

} // namespace

void installAS3SharedObjects()
{
    vello::installAS3SharedObjectMaker(&makeAS3SharedObject);
    installAS3ObjectOfPeer(&objectOfPeer);
}

// ---- The class

SharedObjectClass::SharedObjectClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    installAS3SharedObjects();
}

ScriptObject* SharedObjectClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    core->checkNativeConstruction(vtable()->toplevel(), ivtable->traits());
    auto* const made = new (gc(), ivtable) SharedObjectObject(ivtable, prototype);
    made->setObjectEncodingField(m_defaultObjectEncoding);
    return made;
}

SharedObjectObject* SharedObjectClass::getLocal(String* name, String* localPath, bool secure)
{
    return getShared(name, localPath, falseAtom, secure, false);
}

SharedObjectObject* SharedObjectClass::getRemote(String* name, String* remotePath, Atom persistence, bool secure)
{
    return getShared(name, remotePath, persistence, secure, true);
}

SharedObjectObject* SharedObjectClass::getShared(String* name, String* path, Atom persistence, bool secure,
                                                 bool remote)
{
    auto* const toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    if (!name)
        ErrorClass::throwError(toplevel->typeErrorClass(), errors::kNullArgument, core->newStringLatin1("name"));
    if (remote && !isBoolean(persistence) && !isString(persistence))
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kParameterWrongType, core->newStringLatin1("2"),
                               core->newStringLatin1("String or Boolean"));
    auto* const player = static_cast<vello::CorePlayer*>(getCorePlayerOfClass(this));
    if (!player)
        return nullptr;
    vello::SecurityContext* const context = toplevel->getCurrentSecurityContext();
    if (player->security().allowNetworkingMode() == 2)
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kSandboxNetworkingDenied,
                               core->newStringUTF8(context ? context->getUrl().m_url.c_str() : ""),
                               core->newStringLatin1(remote ? "SharedObject.getRemote" : "SharedObject.getLocal"),
                               core->newStringLatin1(player->security().allowNetworkingName()));
    const vello::StrictModeManager strict(*player, context);

    // The arguments as the older engine takes them: a null path and a false flag as
    // undefined.
    std::vector<vello::ScriptAtom> arguments(remote ? 4 : 3);
    convertAtomToScriptAtom(&arguments[0], toplevel, stringAtom(name), nullptr);
    if (path)
        convertAtomToScriptAtom(&arguments[1], toplevel, stringAtom(path), nullptr);
    if (remote)
        convertAtomToScriptAtom(&arguments[2], toplevel, persistence, nullptr);
    if (secure)
        arguments.back().setBoolean(true);
    vello::ScriptObject* const global = player->scriptGlobals().globalObject();
    vello::ScriptObject* const lookUpTarget = global ? global : player->newScriptObject();
    const vello::ScriptAtom found = runSharedObjectMethod(
        *player, lookUpTarget, remote ? vello::sharedobjectop::kLookUpRemote : vello::sharedobjectop::kLookUpLocal,
        arguments);
    if (AS3SharedObject* const existing = as3CoreOf(found); existing && existing->as3Object()) {
        releaseAll(arguments);
        return existing->as3Object();
    }

    ClassClosure* const cls = toplevel->getPlayerClass(playerglobal::cid::SharedObject);
    auto* const made = static_cast<SharedObjectObject*>(core->constructNative(toplevel, cls, ""));
    vello::ScriptObject* const peer = player->newScriptObject();
    peer->setSecurityContext(context);
    peer->setAs3Peer(made);
    made->setPeer(peer);
    made->setBridgedClass(kSharedObjectClassNumber);

    // The new object (crossing as its peer), then the request's arguments.
    std::vector<vello::ScriptAtom> create(arguments.size() + 1);
    convertAtomToScriptAtom(&create[0], toplevel, made->atom(), nullptr);
    for (size_t i = 0; i < arguments.size(); ++i)
        create[i + 1].copy(arguments[i]);
    releaseAll(arguments);
    const vello::ScriptAtom answer = runSharedObjectMethod(
        *player, peer, remote ? vello::sharedobjectop::kCreateRemoteAS3 : vello::sharedobjectop::kCreateLocalAS3,
        create);
    const bool created = answer.word() == vello::ScriptAtom::kTrue;
    releaseAll(create);
    if (!created)
        ErrorClass::throwError(toplevel->errorClass(), errors::kSharedObjectCreateFailed);
    return made;
}

int32_t SharedObjectClass::deleteAll(String* url)
{
    return siteOperation(url, "deleteAll");
}

int32_t SharedObjectClass::getDiskUsage(String* url)
{
    return siteOperation(url, "getDiskUsage");
}

int32_t SharedObjectClass::siteOperation(String* url, const char* method)
{
    auto* const toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    if (!url)
        ErrorClass::throwError(toplevel->typeErrorClass(), errors::kNullArgument, core->newStringLatin1("url"));
    auto* const player = static_cast<vello::CorePlayer*>(getCorePlayerOfClass(this));
    Atom result = undefinedAtom;
    if (player) {
        const vello::StrictModeManager strict(*player, toplevel->getCurrentSecurityContext());
        vello::ScriptObject* const global = player->scriptGlobals().globalObject();
        vello::ScriptProperty* const member = global ? global->findMemberByName("SharedObject") : nullptr;
        const vello::ScriptAtom cls = member ? member->m_value.unboxed() : vello::ScriptAtom();
        if (cls.tag() == vello::ScriptAtom::kObject && cls.object()) {
            vello::ScriptAtom argument;
            convertAtomToScriptAtom(&argument, toplevel, stringAtom(url), nullptr);
            const uint32_t depth = player->stack().count();
            player->stack().push(argument);
            if (player->scriptCalls().callMethodByName(cls.object(), nullptr, method, 1, false, nullptr, 0, false))
                player->abortPendingActions(1);
            const vello::ScriptAtom answer =
                player->stack().count() > depth ? player->stack().pop() : vello::ScriptAtom();
            result = convertScriptAtomToAtom(toplevel, answer);
            argument.release();
        }
    }
    if (isInteger(result))
        return int32_t(atomGetInt(result));
    if (!isDouble(result))
        ErrorClass::throwError(toplevel->getPlayerClass(playerglobal::cid::IllegalOperationError),
                               errors::kFeatureNotAvailable);
    return int32_t(AvmCore::toUint32(result));
}

// ---- The instance

SharedObjectObject::SharedObjectObject(VTable* vtable, ScriptObject* delegate)
    : AvmBridgeObject(vtable, delegate)
{
    m_data = static_cast<PlayerToplevel*>(vtable->toplevel())->objectClass()->createInstance();
}

SharedObjectObject::~SharedObjectObject()
{
    AS3SharedObject* const core = std::exchange(m_core, nullptr);
    if (!core)
        return;
    if (gc()->isCollecting())
        core->detach();
    else
        delete core;
}

vello::SharedObject* SharedObjectObject::coreObject() const
{
    if (!peer())
        return nullptr;
    vello::ScriptAtom atom;
    atom.setObject(peer());
    return vello::sharedObjectOf(atom);
}

uint32_t SharedObjectObject::get_objectEncoding()
{
    if (!peer())
        ErrorClass::throwError(toplevel()->errorClass(), errors::kInvalidSharedObject);
    return effectiveObjectEncoding();
}

uint32_t SharedObjectObject::effectiveObjectEncoding()
{
    vello::SharedObject* const object = coreObject();
    if (!object || object->isLocal())
        return m_objectEncoding;
    // A remote object's values go in its connection's encoding.
    if (object->m_connection && object->m_connection->hasAS3Side())
        return object->m_connection->objectEncoding();
    auto* const connections
        = static_cast<NetConnectionClass*>(static_cast<PlayerToplevel*>(toplevel())->getPlayerClass(
            playerglobal::cid::NetConnection));
    return connections ? connections->get_defaultObjectEncoding() : 3;
}

void SharedObjectObject::set_objectEncoding(uint32_t version)
{
    if (version != 0 && version != 3)
        ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kInvalidEnumValue,
                               core()->newStringLatin1("objectEncoding"));
    if (!peer())
        ErrorClass::throwError(toplevel()->errorClass(), errors::kInvalidSharedObject);
    if (vello::SharedObject* const object = coreObject(); object && !object->isLocal())
        toplevel()->throwReferenceError(errors::kWriteReadOnly, core()->internStringLatin1("objectEncoding"),
                                        vtable()->traits());
    m_objectEncoding = version;
}

void SharedObjectObject::set_client(Atom client)
{
    if (!isObject(client))
        ErrorClass::throwError(toplevel()->typeErrorClass(), errors::kInvalidParameter);
    ScriptObject* const object = reinterpret_cast<ScriptObject*>(atomPtrBits(client));
    m_client = object == this ? nullptr : object;
}

void SharedObjectObject::setDirty(String* propertyName)
{
    if (!propertyName)
        ErrorClass::throwError(toplevel()->typeErrorClass(), errors::kNullArgument,
                               core()->newStringLatin1("propertyName"));
    if (!peer())
        ErrorClass::throwError(toplevel()->errorClass(), errors::kInvalidSharedObject);
    const std::string name = utf8Of(propertyName);
    setPropertyFlags(name, propertyFlags(name) | 1);
    if (vello::SharedObject* const object = coreObject()) {
        if (object->isPersistentOnClient())
            object->m_dirty = true;
        if (!object->isLocal())
            object->m_unsentChanges = true;
    }
}

int32_t SharedObjectObject::propertyFlags(const std::string& name) const
{
    const auto found = m_propertyFlags.find(name);
    return found == m_propertyFlags.end() ? 0 : found->second;
}

void SharedObjectObject::setPropertyFlags(const std::string& name, int32_t flags)
{
    m_propertyFlags[name] = flags;
}

Atom SharedObjectObject::invoke(uint32_t index, const Atom* args, uint32_t count)
{
    return invokeBridged(this, index, args, count);
}

Atom SharedObjectObject::invokeWithArgsArray(uint32_t index, ArrayObject* args)
{
    return invokeBridgedArray(this, index, args);
}

bool SharedObjectObject::callScriptMethod(const char* name, const vello::ScriptAtom* args, int32_t count,
                                          ScriptObject* target, vello::ScriptAtom* result)
{
    if (target == this)
        target = client();
    return AvmBridgeObject::callScriptMethod(name, args, count, target, result);
}

} // namespace ovrik
