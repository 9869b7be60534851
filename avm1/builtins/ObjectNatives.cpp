// The Object and Function natives (id 101) of the native table.
#include "avm1/builtins/ObjectNatives.h"

#include "net/http/security/SecurityContext.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptServices.h"

#include <vector>

namespace vello {

namespace {

constexpr uint32_t kObjectFamily = 101;
// hasOwnProperty answers false for members carrying this flag.
constexpr uint16_t kNotOwn = 0x100;
constexpr uint16_t kNotEnumerated = 0x1;

enum ObjectMethod : uint32_t {
    kAddWatch = 0,
    kRemoveWatch,
    kAddAccessor,
    kValueOf,
    kToString,
    kHasOwnProperty,
    kIsPrototypeOf,
    kIsMemberEnumerable,
    kRegisterClass,
    kConstructor,
    kCall,
    kApply,
    kBroadcastMessage,
};

// An argument as a member name: names as they are, anything else converted.
ScriptAtom nameOf(Script2Host& player, const ScriptAtom& value)
{
    if (value.tag() == ScriptAtom::kName)
        return value;
    ScriptAtom name;
    player.scriptConversions().toName(name, value);
    return name;
}

ScriptProperty* ownMember(Script2Host& player, ScriptObject* self, const ScriptAtom& argument)
{
    const ScriptAtom name = nameOf(player, argument);
    return name.isNonEmptyName() ? self->findMember(name) : nullptr;
}

void constructObject(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    ScriptAtom chosen;
    if (call->m_argc > 0 && !call->m_argv[0].isUndefined() && !call->m_argv[0].isNull()) {
        const ScriptAtom argument = call->m_argv[0].unboxed();
        if (argument.kind() == ScriptAtom::kObject || argument.kind() == ScriptAtom::kMovieClip)
            chosen = argument;
        else
            player.scriptConversions().wrapPrimitive(argument, chosen);
    }
    if (call->m_construct) {
        // The chosen object replaces the freshly made this; without one, this stays.
        if (!chosen.isUndefined())
            call->m_this = chosen;
        call->m_result = call->m_this;
        return;
    }
    if (chosen.isUndefined())
        call->m_result.assignNewObject(player);
    else
        call->m_result = chosen;
}

bool isPrototypeOf(Script2Host& player, ScriptObject* self, const ScriptAtom& argument)
{
    ScriptObject* const object = player.scriptConversions().toObject(argument);
    int walked = 0;
    for (ScriptObject* link = object ? object->getPrototype() : nullptr; link && walked <= ScriptObject::kMaxPrototypeWalk;
         link = link->getPrototype(), ++walked) {
        if (link == self)
            return true;
    }
    return false;
}

bool registerClass(Script2Host& player, const NativeCallInfo* call)
{
    const ScriptAtom& given = call->m_argv[1];
    ScriptObject* const classObject = given.kind() == ScriptAtom::kObject ? player.scriptConversions().toObject(given) : nullptr;
    if (!given.isUndefined() && !given.isNull() && !(classObject && classObject->isFunction()))
        return false;
    char* const symbol = player.scriptConversions().toString(call->m_argv[0]);
    ScriptServices& services = player.scriptGlobals().scriptServices();
    bool done = false;
    if (classObject) {
        player.scriptGlobals().registerClass(symbol, classObject);
        done = true;
    } else if (services.classRegistry.kind() == ScriptAtom::kObject) {
        ScriptAtom name;
        player.scriptNames().makeName(name, symbol);
        services.classRegistry.object()->deleteMember(name);
        done = true;
    }
    freeCString(symbol);
    return done;
}

// The function runs on the receiver with the arguments already on the stack.
void invoke(NativeCallInfo* call, ScriptObject* function, const ScriptAtom& receiverArgument, bool hasReceiver,
            const std::vector<ScriptAtom>& arguments)
{
    Script2Host& player = *call->m_player;
    ScriptObject* receiver = hasReceiver ? player.scriptConversions().toObject(receiverArgument) : nullptr;
    if (!receiver)
        receiver = player.scriptGlobals().getSystemObject(true);
    if (!receiver)
        return;
    // The calling code's movie is the active one.
    SecurityContext* const caller = player.security().currentContext();
    if (caller != receiver->securityContext() && !sameSecurityDomain(caller, receiver->securityContext())
        && !player.canAccessObject(receiver, 1))
        return;
    const uint32_t height = player.stack().count();
    for (size_t i = arguments.size(); i-- > 0;)
        player.stack().push(arguments[i]);
    if (player.scriptCalls().callMethod(receiver, nullptr, player.scriptNames().names().m_emptyStringAtom, int32_t(arguments.size()),
                                        false, function, 0, false))
        player.abortPendingActions(1);
    call->m_result = player.stack().count() > height ? player.stack().pop() : ScriptAtom();
}

void callOrApply(NativeCallInfo* call, ScriptObject* function, bool apply)
{
    Script2Host& player = *call->m_player;
    if (!function->isFunction())
        return;
    std::vector<ScriptAtom> arguments;
    if (!apply) {
        for (int32_t i = 1; i < call->m_argc; ++i)
            arguments.push_back(call->m_argv[i]);
    } else if (call->m_argc > 1) {
        if (ScriptObject* list = player.scriptConversions().toObject(call->m_argv[1])) {
            const uint32_t length = list->getLength();
            for (uint32_t i = 0; i < length; ++i) {
                ScriptAtom element;
                list->getElementAt(int32_t(i), element);
                arguments.push_back(element);
            }
        }
    }
    invoke(call, function, call->m_argc > 0 ? call->m_argv[0] : ScriptAtom(), call->m_argc > 0, arguments);
}

void broadcastMessage(NativeCallInfo* call, ScriptObject* self)
{
    Script2Host& player = *call->m_player;
    ScriptAtom listenersValue;
    ScriptAtom listenersName;
    player.scriptNames().makeName(listenersName, "_listeners");
    if (!player.scriptLookup().getMember(self, listenersName, listenersValue, 0, nullptr))
        return;
    ScriptObject* const listeners = listenersValue.kind() == ScriptAtom::kObject ? player.scriptConversions().toObject(listenersValue) : nullptr;
    if (!listeners || call->m_argc < 1)
        return;
    const ScriptAtom event = nameOf(player, call->m_argv[0]);
    if (!event.isNonEmptyName())
        return;
    const auto callOne = [&](const ScriptAtom& listenerValue) {
        ScriptObject* const listener = player.scriptConversions().toObject(listenerValue);
        if (!listener)
            return;
        for (int32_t i = call->m_argc; i-- > 1;)
            player.stack().push(call->m_argv[i]);
        if (player.scriptCalls().callMethod(listener, nullptr, event, call->m_argc - 1, false, nullptr, 0, false))
            player.abortPendingActions(1);
        player.stack().pop();
        call->m_result.setBoolean(true);
    };
    if (player.version().currentSwfVersion() >= 7) {
        // Listeners that add or remove listeners while they run change only the live list.
        std::vector<ScriptAtom> copy;
        const uint32_t length = listeners->getLength();
        for (uint32_t i = 0; i < length; ++i) {
            ScriptAtom element;
            listeners->getElementAt(int32_t(i), element);
            ScriptAtom counted;
            counted.copy(element);
            copy.push_back(counted);
        }
        for (const ScriptAtom& listener : copy)
            callOne(listener);
        for (ScriptAtom& listener : copy)
            listener.release();
        return;
    }
    for (uint32_t i = 0; i < listeners->getLength(); ++i) {
        ScriptAtom element;
        listeners->getElementAt(int32_t(i), element);
        callOne(element);
    }
}

} // namespace

void objectNatives(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    if (call->m_index == kConstructor) {
        constructObject(call);
        return;
    }
    ScriptObject* const self = player.scriptConversions().toObject(call->m_this);
    if (!self)
        return;
    const int32_t argc = call->m_argc;
    switch (call->m_index) {
    case kAddWatch:
        call->m_result.setBoolean(argc >= 2
                                  && self->watch(nameOf(player, call->m_argv[0]), call->m_argv[1],
                                                 argc > 2 ? call->m_argv[2] : ScriptAtom(), player.version().caseSensitive()));
        break;
    case kRemoveWatch:
        call->m_result.setBoolean(argc >= 1 && self->unwatch(nameOf(player, call->m_argv[0])));
        break;
    case kAddAccessor: {
        const ScriptAtom name = argc >= 3 ? nameOf(player, call->m_argv[0]) : ScriptAtom();
        call->m_result.setBoolean(name.isNonEmptyName() && self->addProperty(name, call->m_argv[1], call->m_argv[2], 0));
        break;
    }
    case kValueOf:
        call->m_result = call->m_this;
        break;
    case kToString:
        call->m_result.setCString(player, self->isFunction() ? "[type Function]" : "[object Object]",
                                  player.version().currentSwfVersion());
        break;
    case kHasOwnProperty:
    case kIsMemberEnumerable: {
        ScriptProperty* const slot = argc >= 1 ? ownMember(player, self, call->m_argv[0]) : nullptr;
        const uint16_t excluded = call->m_index == kHasOwnProperty ? kNotOwn : kNotEnumerated;
        call->m_result.setBoolean(slot && !(slot->getFlags() & excluded));
        break;
    }
    case kIsPrototypeOf:
        call->m_result.setBoolean(argc >= 1 && isPrototypeOf(player, self, call->m_argv[0]));
        break;
    case kRegisterClass:
        call->m_result.setBoolean(argc >= 2 && registerClass(player, call));
        break;
    case kCall:
    case kApply:
        callOrApply(call, self, call->m_index == kApply);
        break;
    case kBroadcastMessage:
        broadcastMessage(call, self);
        break;
    default:
        break;
    }
}

void installObjectNatives()
{
    NativeDispatchTable::install(kObjectFamily, &objectNatives);
}

} // namespace vello
