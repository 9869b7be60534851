// The global environment of older-engine code: the global object of the player's
// security domain with its built-in entries, the scope chain a timeline's code looks
// variables up in, class membership, and the construction of a placed clip's object.
#include "player/display/ClipActions.h"
#include "player/script2/ScriptGlobals.h"

#include "player/script2/Script2Host.h"

#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "player/movie/ScriptThread.h"
#include "player/core/SCharacter.h"
#include "player/core/StringRep16.h"
#include "player/script2/ScriptPaths.h"
#include "player/script2/ScriptServices.h"
#include "net/http/security/SecurityScopes.h"

#include "player/display/SObject.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"

#include <limits>
#include <utility>

namespace vello {

namespace {

// Character types whose placed nodes take a global class by name.
constexpr int32_t kButtonCharacter = 2;
constexpr int32_t kSpriteCharacter = 6;
constexpr int32_t kEditTextCharacter = 9;
constexpr int32_t kVideoCharacter = 10;
constexpr int32_t kSpriteLikeCharacter = 97;

ScriptAtom objectWord(ScriptObject* object)
{
    return object ? ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject) : ScriptAtom();
}

ScriptAtom nameOf(Script2Host& player, const char* text)
{
    ScriptAtom name;
    player.scriptNames().makeName(name, text);
    return name;
}

void setObjectMember(Script2Host& player, ScriptObject* object, const char* name, ScriptObject* value, uint16_t flags)
{
    object->setMember(nameOf(player, name), objectWord(value), flags);
}

void setBooleanMember(Script2Host& player, ScriptObject* object, const char* name, bool value, uint16_t flags)
{
    ScriptAtom atom;
    atom.setBoolean(value);
    object->setMember(nameOf(player, name), atom, flags);
}

void setNumberMember(Script2Host& player, ScriptObject* object, const char* name, double value, uint16_t flags)
{
    ScriptAtom atom;
    atom.setNumber(player, value);
    object->setMember(nameOf(player, name), atom, flags);
}

void setStringMember(Script2Host& player, ScriptObject* object, const char* name, const char* value, uint16_t flags)
{
    ScriptAtom atom;
    atom.setCString(player, value ? value : "", player.version().currentSwfVersion());
    object->setMember(nameOf(player, name), atom, flags);
}

// The families of the native table the globals place functions of.
constexpr uint32_t kObjectFamily = 101;
constexpr uint32_t kObjectConstructor = 9;
constexpr uint32_t kCapabilitiesFamily = 11;
constexpr uint32_t kNetConnectionFamily = 2100;
constexpr uint32_t kSharedObjectFamily = 2106;
constexpr uint32_t kDateFamily = 103;
constexpr uint32_t kDateConstructor = 256;

// A member holding the native table's function of (id, index), with the method flags.
void setNativeMember(Script2Host& player, ScriptObject* object, const char* name, uint32_t id, uint32_t index)
{
    ScriptAtom function;
    player.newNativeFunction(id, index, false, function);
    object->setMember(nameOf(player, name), function, 3);
    function.release();
}

// The constructors whose engine is not here yet (SharedObject): undefined, "this"
// untouched.
void answerUndefined(Script2Host&, ScriptObject*, uintptr_t) {}

// The NetConnection constructor: method 200 of the native table's 2100, given the new
// object (nothing while that family is not installed).
void constructConnection(Script2Host& player, ScriptObject* self, uintptr_t)
{
    for (size_t i = 0; i < NativeDispatchTable::kEntryCount; ++i) {
        if (NativeDispatchTable::entry(i).id != kNetConnectionFamily)
            continue;
        ScriptAtom object = ScriptAtom::fromWord(uintptr_t(self) | ScriptAtom::kObject);
        NativeCallInfo call;
        call.m_player = &player;
        call.m_argc = self ? 1 : 0;
        call.m_argv = &object;
        call.m_construct = 1;
        call.m_this = object;
        call.m_index = 200;
        NativeDispatchTable::dispatcher(i)(&call);
        call.m_result.release();
        return;
    }
}

SharedObjectNatives g_sharedObjectNatives;

// The class's getLocal: the installed native, else undefined.
void sharedObjectGetLocal(Script2Host& player, ScriptObject* self, uintptr_t data)
{
    if (g_sharedObjectNatives.getLocal)
        g_sharedObjectNatives.getLocal(player, self, data);
}

// The class's getRemote: the installed native, else undefined.
void sharedObjectGetRemote(Script2Host& player, ScriptObject* self, uintptr_t data)
{
    if (g_sharedObjectNatives.getRemote)
        g_sharedObjectNatives.getRemote(player, self, data);
}

// The getter of "System.privateBytes": the bytes of the heap's pages in use.
void answerPrivateBytes(Script2Host& player, ScriptObject*, uintptr_t)
{
    const Gelmo::GCHeap* const heap = player.gc()->heap();
    player.scriptCalls().nativeCall()->m_result.setNumber(player, double(heap->pagesInUse() * Gelmo::GCHeap::kBlockSize));
}

// A read-only member whose value comes from `getter`.
void addGetterProperty(Script2Host& player, ScriptObject* object, const char* text, ScriptNativeFunction getter)
{
    constexpr uint16_t kReadOnly = 4;
    ScriptAtom key;
    player.scriptNames().makeName(key, text);
    ScriptAtom readOnly;
    readOnly.setNull();
    object->addProperty(key, ScriptAtom::fromWord(uintptr_t(makeNativeFunction(player, getter, 0)) | ScriptAtom::kObject),
                        readOnly, kReadOnly);
}

// The member attribute that keeps a member out of for..in.
constexpr uint16_t kNotEnumerated = 1;
// Global object, class, prototype, method.
constexpr int kBuiltInDepth = 3;

// The objects made for the global object belong to the built-ins' context: every one
// reachable through at most `depth` object members that has no context yet.
void giveContext(ScriptObject* object, SecurityContext* context, int depth)
{
    if (!object->securityContext())
        object->setSecurityContext(context);
    if (depth == 0)
        return;
    for (int32_t i = 0; i < object->recordCount(); ++i) {
        const ScriptProperty& record = object->records()[i];
        if (record.name() && record.m_value.tag() == ScriptAtom::kObject && record.m_value.pointer())
            giveContext(record.m_value.object(), context, depth - 1);
    }
}

} // namespace

ScriptServices::ScriptServices(Gelmo::GC* gc)
    : globalRoot(gc, &globalObject, sizeof globalObject)
    , registryRoot(gc, &classRegistry, sizeof classRegistry)
    , contextRoot(gc, &globalsContext, sizeof globalsContext)
{
}

ScriptServices::~ScriptServices()
{
    globalObject.release();
    classRegistry.release();
}

void installSharedObjectNatives(const SharedObjectNatives& natives)
{
    g_sharedObjectNatives = natives;
}

ScriptObject* makeNativeFunction(Script2Host& player, ScriptNativeFunction function, uintptr_t data)
{
    ScriptObject* const object = player.newScriptObject();
    object->setCallHandler(function);
    object->setNativeData(data);
    return object;
}

ScriptObject* makeDispatcherFunction(Script2Host& player, NativeDispatcher dispatcher, uintptr_t data)
{
    ScriptObject* const object = player.newScriptObject();
    object->setNativeDispatcher(dispatcher);
    object->setNativeData(data);
    return object;
}

ScriptGlobals::ScriptGlobals(Script2Host& player)
    : m_player(player)
{
}

ScriptGlobals::~ScriptGlobals() = default;

ScriptServices& ScriptGlobals::scriptServices()
{
    if (!m_services)
        m_services = std::make_unique<ScriptServices>(m_player.gc());
    return *m_services;
}

void ScriptGlobals::releaseServices()
{
    m_player.securityContexts().clearGlobalObjects();
    m_services.reset();
}

void ScriptGlobals::setSecurityContexts(SecurityContext* current, SecurityContext* loader)
{
    m_player.security().setSecurityContexts(current, loader);
    if (m_services && m_services->globalObject.tag() == ScriptAtom::kObject)
        m_services->globalObject.object()->setSecurityContext(current);
}

ScriptObject* ScriptGlobals::getSystemObject(bool create)
{
    if (!m_player.security().currentContext())
        return nullptr;
    ScriptServices& services = scriptServices();
    if (services.globalObject.isUndefined() && create)
        createGlobals();
    return globalObject();
}

ScriptObject* ScriptGlobals::globalObject()
{
    const ScriptAtom& global = scriptServices().globalObject;
    return global.kind() == ScriptAtom::kObject ? global.object() : nullptr;
}

void ScriptGlobals::createGlobals()
{
    ScriptServices& services = scriptServices();
    if (!services.globalObject.isUndefined() || !m_player.security().currentContext())
        return;
    const bool substitution = std::exchange(m_player.security().m_noContextSubstitution, true);
    const bool building = std::exchange(m_buildingGlobals, true);
    ScriptObject* global = nullptr;
    {
        // The built-ins are made by a movie of their own, at the level that stands for
        // "_global", under a copy of the current context; the movie goes when they are
        // made (its handle in the context then reads no movie), the context stays with
        // them.
        const std::unique_ptr<ScriptPlayer> movie(
            new (m_player.gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&m_player));
        movie->display = m_player.mainDisplayList();
        movie->depth = ScriptThread::kGlobalLevel;
        SecurityContext* const current = m_player.security().currentContext();
        movie->swfVersion = current->swfVersion();
        services.globalsContext = m_player.securityContexts().cloneContext(current, movie->getHandle());
        const StrictModeManager strictMode(m_player, services.globalsContext);

        global = m_player.newScriptObject();
        services.globalObject = objectWord(global);
        if (SecurityDomain* const domain = current->getSecurityDomain(SecurityContext::kDomainOfRule))
            domain->setGlobalObject(global);
        global->setMember(m_player.scriptNames().names().m_nameGlobal, objectWord(global), 0);

        // "ASnative" and "ASconstructor" share their body, told apart by the native data.
        setObjectMember(m_player, global, "ASnative", makeDispatcherFunction(m_player, nativeFunctionBody, 0), 0);
        setObjectMember(m_player, global, "ASconstructor", makeDispatcherFunction(m_player, nativeFunctionBody, 1), 0);
        // Object, then Function, both the constructor of the Object family (so that
        // Function's prototype is an Object); both are made before "Function" exists and
        // take their class once it does.
        ScriptAtom objectClass;
        m_player.newNativeFunction(kObjectFamily, kObjectConstructor, true, objectClass);
        global->setMember(m_player.scriptNames().names().m_nameObjectClass, objectClass, 0);
        ScriptAtom functionClass;
        m_player.newNativeFunction(kObjectFamily, kObjectConstructor, true, functionClass);
        global->setMember(m_player.scriptNames().names().m_nameFunctionClass, functionClass, 128);
        for (const ScriptAtom* made : {&objectClass, &functionClass}) {
            if (made->tag() == ScriptAtom::kObject)
                setObjectClass(made->object(), m_player.scriptNames().names().m_nameFunctionClass, true);
        }
        objectClass.release();
        functionClass.release();
        setNumberMember(m_player, global, "NaN", std::numeric_limits<double>::quiet_NaN(), 0);
        setNumberMember(m_player, global, "Infinity", std::numeric_limits<double>::infinity(), 0);
        installSystemClasses(global);
        global->deleteMember(m_player.scriptNames().names().m_nameGlobal);
        // Built-ins stay out of for..in.
        for (int32_t i = 0; i < global->recordCount(); ++i) {
            if (global->records()[i].name())
                global->records()[i].setFlags(kNotEnumerated);
        }
        giveContext(global, services.globalsContext, kBuiltInDepth);
        // Still under the built-ins' context: the getter is a built-in too.
        ScriptAtom system;
        if (m_player.scriptLookup().getMember(global, nameOf(m_player, "System"), system, 0, nullptr) && system.kind() == ScriptAtom::kObject)
            addGetterProperty(m_player, system.object(), "privateBytes", answerPrivateBytes);
        system.release();
    }
    m_player.security().m_noContextSubstitution = substitution;
    m_buildingGlobals = building;
}

void ScriptGlobals::installSystemClasses(ScriptObject* global)
{
    // Date constructs through its family of the native table.
    ScriptAtom date;
    m_player.newNativeFunction(kDateFamily, kDateConstructor, true, date);
    if (date.tag() == ScriptAtom::kObject)
        setObjectMember(m_player, global, "Date", date.object(), 0);
    date.release();

    ScriptObject* const system = m_player.newScriptObject();
    setObjectMember(m_player, global, "System", system, 0);
    ScriptObject* const capabilities = m_player.newScriptObject();
    setObjectMember(m_player, system, "capabilities", capabilities, 0);
    setBooleanMember(m_player, capabilities, "hasAudio", true, 3);
    setBooleanMember(m_player, capabilities, "hasMP3", true, 3);
    setBooleanMember(m_player, capabilities, "hasAudioEncoder", true, 3);
    setBooleanMember(m_player, capabilities, "hasVideoEncoder", true, 3);
    setBooleanMember(m_player, capabilities, "hasAccessibility", true, 3);
    setBooleanMember(m_player, capabilities, "hasTLS", false, 3);
    setNumberMember(m_player, capabilities, "screenResolutionX", 800, 3);
    setNumberMember(m_player, capabilities, "screenResolutionY", 600, 3);
    setNumberMember(m_player, capabilities, "screenDPI", 72, 3);
    setStringMember(m_player, capabilities, "screenColor", "color", 3);
    setNumberMember(m_player, capabilities, "pixelAspectRatio", 1.0, 3);

    // The query fills the rest once and goes.
    const ScriptAtom query = nameOf(m_player, "Query");
    ScriptAtom queryFunction;
    m_player.newNativeFunction(kCapabilitiesFamily, 0, false, queryFunction);
    capabilities->setMember(query, queryFunction, 0);
    queryFunction.release();
    if (m_player.scriptCalls().callMethod(capabilities, nullptr, query, 0, false, nullptr, 0, false))
        m_player.abortPendingActions(1);
    m_player.stack().pop();
    capabilities->deleteMember(query);

    ScriptAtom connection;
    ScriptObject* connectionClass = nullptr;
    ScriptObject* connectionPrototype = nullptr;
    makeNativeClass(connection, constructConnection, 0, &connectionClass, &connectionPrototype);
    setObjectMember(m_player, global, "NetConnection", connectionClass, 0);
    setStringMember(m_player, connectionPrototype, "proxyType", "none", 3);
    static constexpr const char* kConnectionMethods[] = {"connect", "close", "call", "addHeader",
        "connectedProxyType", "usingTLS", "protocol", "nearID", "farID", "nearNonce", "farNonce"};
    for (uint32_t i = 0; i < uint32_t(std::size(kConnectionMethods)); ++i)
        setNativeMember(m_player, connectionPrototype, kConnectionMethods[i], kNetConnectionFamily, i);
    connection.release();

    ScriptAtom shared;
    ScriptObject* sharedClass = nullptr;
    ScriptObject* sharedPrototype = nullptr;
    makeNativeClass(shared, answerUndefined, 0, &sharedClass, &sharedPrototype);
    setObjectMember(m_player, global, "SharedObject", sharedClass, 0);
    // The methods by their operation in table 2106.
    static constexpr std::pair<const char*, uint32_t> kSharedMethods[] = {{"connect", 0}, {"send", 1},
        {"flush", 2}, {"close", 3}, {"getSize", 4}, {"setFps", 5}, {"clear", 6}};
    for (const auto& [name, operation] : kSharedMethods)
        setNativeMember(m_player, sharedPrototype, name, kSharedObjectFamily, operation);
    static constexpr std::pair<const char*, uint32_t> kSharedClassMethods[] = {{"deleteAll", 206},
        {"getDiskUsage", 207}};
    for (const auto& [name, operation] : kSharedClassMethods)
        setNativeMember(m_player, sharedClass, name, kSharedObjectFamily, operation);
    setObjectMember(m_player, sharedClass, "getLocal", makeNativeFunction(m_player, sharedObjectGetLocal, 0), 3);
    setObjectMember(m_player, sharedClass, "getRemote", makeNativeFunction(m_player, sharedObjectGetRemote, 0), 3);
    shared.release();
}

int ScriptGlobals::getScopeChain(ScriptThread* timeline, ScriptObject** chain)
{
    if (!timeline)
        timeline = static_cast<ScriptThread*>(m_player.rootPlayer());
    int count = 0;
    ScriptObject* const own = timelineObject(timeline);
    if (own)
        chain[count++] = own;
    // Until action contexts carry their scope lists, code outside SWF 4 sees its
    // timeline and then the globals.
    if (!m_player.version().swf4Code()) {
        if (ScriptObject* global = getSystemObject(true))
            chain[count++] = global;
    }
    chain[count] = nullptr;
    return count;
}

void ScriptGlobals::setObjectClass(ScriptObject* object, const ScriptAtom& className, bool hidden)
{
    const StrictModeManager strictMode(m_player, object ? object->securityContext() : nullptr);
    ScriptObject* const global = object ? getSystemObject(true) : nullptr;
    if (!global)
        return;
    ScriptProperty* const classSlot = global->findMember(className);
    if (!classSlot || classSlot->m_value.kind() != ScriptAtom::kObject)
        return;
    auto* const classObject = static_cast<ScriptObject*>(classSlot->m_value.untaggedPointer());
    ScriptProperty* const prototype = classObject->findMember(m_player.scriptNames().names().m_namePrototype);
    if (!prototype)
        return;
    object->setMember(m_player.scriptNames().names().m_nameConstructor, objectWord(classObject), 3);
    object->setMember(m_player.scriptNames().names().m_nameProto, prototype->m_value, uint16_t(hidden ? 3 | 128 : 3));
}

void ScriptGlobals::setObjectClassByName(ScriptObject* object, const char* className, bool hidden)
{
    setObjectClass(object, nameOf(m_player, className), hidden);
}

ScriptAtom& ScriptGlobals::makeNativeClass(ScriptAtom& out, ScriptNativeFunction function, uintptr_t data,
                                        ScriptObject** classOut, ScriptObject** prototypeOut)
{
    ScriptObject* const classObject = m_player.newScriptObject();
    ScriptObject* const prototype = m_player.newScriptObject();
    setObjectClass(prototype, m_player.scriptNames().names().m_nameObjectClass, false);
    prototype->setMember(m_player.scriptNames().names().m_nameConstructor, objectWord(classObject), 3);
    classObject->setMember(m_player.scriptNames().names().m_namePrototype, objectWord(prototype), 3);
    classObject->setCallHandler(function);
    classObject->setNativeData(data);
    setObjectClass(classObject, m_player.scriptNames().names().m_nameFunctionClass, true);
    if (classOut)
        *classOut = classObject;
    if (prototypeOut)
        *prototypeOut = prototype;
    out = objectWord(classObject);
    return out;
}

void ScriptGlobals::registerNativeFunction(ScriptObject* object, const char* name, ScriptNativeFunction function, uintptr_t data)
{
    if (object)
        setObjectMember(m_player, object, name, makeNativeFunction(m_player, function, data), 0);
}

ScriptObject* ScriptGlobals::newArrayObject(int32_t capacity)
{
    ScriptObject* const array = m_player.newArray(capacity);
    if (array)
        setObjectClassByName(array, "Array", false);
    return array;
}

void ScriptGlobals::constructClip(ScriptThread* timeline)
{
    if (!timeline)
        return;
    SObject* const node = timelineNode(timeline);
    // A clip no script has touched yet gets its object now, so its class and its
    // initialisation values reach the object scripts will see.
    ScriptObject* const object = node ? clipObjectOf(node) : nullptr;
    const StrictModeManager strictMode(m_player, object ? object->securityContext() : nullptr);
    ScriptObject* classObject = nullptr;
    switch (node && node->character && object ? node->characterType : -1) {
    case kButtonCharacter:
    case kEditTextCharacter:
    case kVideoCharacter:
        if (node->name.tag() == ScriptAtom::kName) {
            const char* const className = node->characterType == kButtonCharacter ? "Button"
                                          : node->characterType == kEditTextCharacter ? "TextField" : "Video";
            if (ScriptObject* global = getSystemObject(true)) {
                ScriptAtom value;
                if (m_player.scriptLookup().getMember(global, nameOf(m_player, className), value, 0, nullptr) && value.kind() == ScriptAtom::kObject)
                    classObject = static_cast<ScriptObject*>(value.untaggedPointer());
                value.release();
            }
        }
        break;
    case kSpriteCharacter:
    case kSpriteLikeCharacter:
        classObject = registeredClass(node->character->exportName);
        if (!classObject)
            setObjectClassByName(object, "MovieClip", false);
        break;
    default:
        break;
    }
    if (!classObject) {
        // Without a class the clip's own construct-time actions are its constructor.
        timeline->queueConstructEvent();
        timeline->applyInitObject();
        return;
    }
    const CountedPtr<ScriptThreadLifeHandle> life = ScriptThreadLifeHandle::of(timeline);
    m_player.scriptCalls().callFunction(object, node, m_player.scriptNames().names().m_emptyStringAtom, 0, true, classObject, 0, true);
    m_player.stack().pop();
    const bool alive = life->timeline != nullptr;
    if (!alive)
        return;
    // A sprite without clip actions that listens for its load gets the load event queued.
    const bool sprite = node->characterType == kSpriteCharacter || node->characterType == kSpriteLikeCharacter;
    const ClipActionHolder* const clipActions = timeline->clipActionHolder();
    if (sprite && (!clipActions || !clipActions->head) && (object->eventFlags() & 1) && node->getDisplayList() && m_player.actions())
        m_player.actions()->queueAction(m_player, nullptr, 0, timeline, 0, nullptr, nullptr, ActionRecord::kToEndAction);
}

ScriptObject* ScriptGlobals::registeredClass(const char* exportName)
{
    ScriptServices& services = scriptServices();
    if (!exportName || services.classRegistry.kind() != ScriptAtom::kObject)
        return nullptr;
    ScriptProperty* const slot = services.classRegistry.object()->findMember(nameOf(m_player, exportName));
    return slot && slot->m_value.kind() == ScriptAtom::kObject ? static_cast<ScriptObject*>(slot->m_value.untaggedPointer()) : nullptr;
}

void ScriptGlobals::registerClass(const char* exportName, ScriptObject* classObject)
{
    ScriptServices& services = scriptServices();
    if (services.classRegistry.isUndefined())
        services.classRegistry = objectWord(m_player.newScriptObject());
    const ScriptAtom name = nameOf(m_player, exportName);
    services.classRegistry.object()->setMember(name, objectWord(classObject), 0);
    // The AMF writer tells a registered class's instances by it.
    classObject->setRegisteredName(exportName);
}

// The timeline's side of a clip's construction lives with the constructor that calls it.
void ScriptThread::applyInitObject()
{
    ScriptObject* const init = initObject.value();
    if (!init)
        return;
    Script2Host& owner = static_cast<Script2Host&>(init->player());
    ScriptObject* const own = timelineObject(this);
    // The slots are read again by number after every store: a setter or watcher the
    // store runs may grow the init object's slot array.
    for (int32_t i = 0; i < init->recordCount(); ++i) {
        const ScriptProperty& record = init->records()[i];
        if (!record.name() || (record.getFlags() & kNotEnumerated))
            continue;
        const ScriptAtom key = record.getNameAtom();
        ScriptAtom value;
        value.copy(record.m_value);
        // Built-in clip property names compare without case.
        const int index = key.stringRep()->length() > 0 && key.stringRep()->buffer()[0] == u'_'
                              ? int(owner.scriptNames().propertyNames()->get(key, false)) - 1
                              : -1;
        if (index >= 0)
            owner.setClipPropertyFromScript(this, index, value);
        else if (own)
            own->setMember(key, value, 0);
        value.release();
    }
    initObject.clear();
}

} // namespace vello
