#include "api/net/NetBridge.h"

#include "api/events/AvmBridgeObject.h"
#include "api/events/AvmValueBridge.h"
#include "api/events/ScriptValueBridge.h"

#include "net/http/security/SecurityScopes.h"
#include "memory/GCRoot.h"
#include "player/host/CorePlayer.h"
#include "vm/builtins/ArrayObject.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptGlobals.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"

#include <vector>

namespace ovrik {

namespace {

// The values onto the older engine's stack, last first, each with a reference of its own:
// the call takes the arguments off the stack and releases them, and the caller still
// releases the ones it holds.
void pushCounted(vello::CorePlayer& player, const std::vector<vello::ScriptAtom>& values)
{
    for (size_t i = values.size(); i-- > 0;) {
        vello::ScriptAtom counted;
        counted.copy(values[i]);
        player.stack().push(counted);
    }
}

} // namespace

vello::ScriptAtom callPeerMethod(vello::CorePlayer& player, vello::ScriptObject* self, int32_t classNumber,
                                 uint32_t index, std::vector<vello::ScriptAtom>& values)
{
    if (!self || classNumber < 0)
        return vello::ScriptAtom();
    vello::ScriptAtom function;
    player.newNativeFunction(uint32_t(classNumber), index, false, function);
    if (function.tag() != vello::ScriptAtom::kObject)
        return vello::ScriptAtom();
    const uint32_t depth = player.stack().count();
    pushCounted(player, values);
    const vello::ScriptAtom noName;
    if (player.scriptCalls().callMethod(self, nullptr, noName, int32_t(values.size()), false, function.object(), 0,
                                        false))
        player.abortPendingActions(1);
    const vello::ScriptAtom result = player.stack().count() > depth ? player.stack().pop() : vello::ScriptAtom();
    function.release();
    return result;
}

Atom invokeBridged(AvmBridgeObject* bridge, uint32_t index, const Atom* args, uint32_t count)
{
    vello::ScriptObject* const peer = bridge->peer();
    vello::CorePlayer* const player = corePlayerOf(bridge);
    PlayerAvmCore* const core = bridge->playerCore();
    if (!peer || !player || !core)
        return undefinedAtom;
    auto* const toplevel = static_cast<PlayerToplevel*>(bridge->vtable()->toplevel());
    const vello::StrictModeManager strict(*player, peer->securityContext());
    std::vector<vello::ScriptAtom> values(count);
    // Converted texts hold no count of their own: the root keeps them while the call
    // allocates.
    const Gelmo::GCRoot held(bridge->gc(), values.data(), values.size() * sizeof(vello::ScriptAtom));
    for (uint32_t i = 0; i < count; ++i)
        bridge->toScriptAtom(&values[i], args[i]);
    const Atom answer =
        convertScriptAtomToAtom(toplevel, callPeerMethod(*player, peer, bridge->bridgedClass(), index, values));
    for (vello::ScriptAtom& value : values)
        value.release();
    return answer;
}

Atom invokeBridgedArray(AvmBridgeObject* bridge, uint32_t index, ArrayObject* args)
{
    std::vector<Atom> list;
    if (args) {
        const uint32_t length = args->getLength();
        list.reserve(length);
        for (uint32_t i = 0; i < length; ++i)
            list.push_back(args->getUintProperty(i));
    }
    return invokeBridged(bridge, index, list.data(), uint32_t(list.size()));
}

Atom invokeWithLastScriptAtom(AvmBridgeObject* bridge, uint32_t index, const Atom* args, uint32_t count,
                              const vello::ScriptAtom& last)
{
    vello::ScriptObject* const peer = bridge->peer();
    vello::CorePlayer* const player = corePlayerOf(bridge);
    PlayerAvmCore* const core = bridge->playerCore();
    if (!peer || !player || !core)
        return undefinedAtom;
    auto* const toplevel = static_cast<PlayerToplevel*>(bridge->vtable()->toplevel());
    const vello::StrictModeManager strict(*player, peer->securityContext());
    std::vector<vello::ScriptAtom> values(size_t(count) + 1);
    const Gelmo::GCRoot held(bridge->gc(), values.data(), values.size() * sizeof(vello::ScriptAtom));
    for (uint32_t i = 0; i < count; ++i)
        bridge->toScriptAtom(&values[i], args[i]);
    values[count].copy(last);
    const Atom answer =
        convertScriptAtomToAtom(toplevel, callPeerMethod(*player, peer, bridge->bridgedClass(), index, values));
    for (vello::ScriptAtom& value : values)
        value.release();
    return answer;
}

void createPeer(AvmBridgeObject* bridge, const char* className, int32_t classNumber, const Atom* args, uint32_t count,
                const char* scopeName)
{
    bridge->setBridgedClass(classNumber);
    vello::CorePlayer* const player = corePlayerOf(bridge);
    if (!player || !className)
        return;
    auto* const toplevel = static_cast<PlayerToplevel*>(bridge->vtable()->toplevel());
    const vello::StrictModeManager strict(*player, toplevel->getCurrentSecurityContext());
    std::vector<vello::ScriptAtom> values(count);
    const Gelmo::GCRoot held(bridge->gc(), values.data(), values.size() * sizeof(vello::ScriptAtom));
    for (uint32_t i = 0; i < count; ++i)
        bridge->toScriptAtom(&values[i], args[i]);
    vello::ScriptObject* scope = player->scriptGlobals().getSystemObject(true);
    if (scope && scopeName) {
        if (vello::ScriptProperty* const member = scope->findMemberByName(scopeName)) {
            const vello::ScriptAtom plain = member->m_value.unboxed();
            if (plain.tag() == vello::ScriptAtom::kObject && plain.object())
                scope = plain.object();
        }
    }
    if (!scope) {
        for (vello::ScriptAtom& value : values)
            value.release();
        return;
    }
    const uint32_t depth = player->stack().count();
    pushCounted(*player, values);
    if (player->scriptCalls().callMethodByName(scope, nullptr, className, int32_t(count), true, nullptr, 0, false))
        player->abortPendingActions(1);
    vello::ScriptAtom made = player->stack().count() > depth ? player->stack().pop() : vello::ScriptAtom();
    const vello::ScriptAtom plain = made.unboxed();
    if (plain.tag() == vello::ScriptAtom::kObject && plain.object())
        bridge->setPeer(plain.object());
    made.release();
    for (vello::ScriptAtom& value : values)
        value.release();
}

void constructHidden(AvmBridgeObject* bridge, const char* className, int32_t classNumber, uint32_t operation,
                     Atom connection, Atom last)
{
    vello::CorePlayer* const player = corePlayerOf(bridge);
    if (!player)
        return;
    auto* const toplevel = static_cast<PlayerToplevel*>(bridge->vtable()->toplevel());
    const vello::StrictModeManager strict(*player, toplevel->getCurrentSecurityContext());
    vello::ScriptObject* const hidden = player->newScriptObject();
    if (!hidden)
        return;
    player->scriptGlobals().setObjectClassByName(hidden, className, false);
    bridge->setPeer(hidden);
    bridge->setBridgedClass(classNumber);

    std::vector<vello::ScriptAtom> values(4);
    const Gelmo::GCRoot held(bridge->gc(), values.data(), values.size() * sizeof(vello::ScriptAtom));
    if (vello::ScriptObject* const shell = player->newScriptObject()) {
        shell->setAs3Peer(static_cast<ScriptObject*>(bridge));
        vello::ScriptAtom plain;
        plain.setObject(shell);
        values[0].copy(plain);
    }
    vello::ScriptAtom plain;
    plain.setObject(hidden);
    values[1].copy(plain);
    bridge->toScriptAtom(&values[2], connection);
    bridge->toScriptAtom(&values[3], last);
    vello::ScriptAtom result = callPeerMethod(*player, hidden, classNumber, operation, values);
    result.release();
    for (vello::ScriptAtom& value : values)
        value.release();
}

bool dispatchNetStatus(EventDispatcherObject* target, const char* code, const char* level, const char* description,
                       const char* details, const vello::ScriptAtom* info, bool cancelable)
{
    return dispatchNetStatus(target, code, level, description, details, info, nullptr, nullptr, cancelable);
}

bool dispatchNetStatus(EventDispatcherObject* target, const char* code, const char* level, const char* description,
                       const char* details, const vello::ScriptAtom* info, const char* const* extraNames,
                       const Atom* extraValues, bool cancelable)
{
    PlayerAvmCore* const core = target->playerCore();
    if (!core)
        return false;
    auto* const toplevel = static_cast<PlayerToplevel*>(target->vtable()->toplevel());
    TryFrame frame(core);
    try {
        ScriptObject* object = nullptr;
        if (info) {
            const Atom converted = convertScriptAtomToAtom(toplevel, *info);
            object = isObject(converted) ? reinterpret_cast<ScriptObject*>(atomPtrBits(converted)) : nullptr;
        }
        if (!object) {
            object = toplevel->objectClass()->createInstance();
            const auto set = [&](const char* name, const char* text) {
                toplevel->setPublicProperty(object, core->internStringLatin1(name),
                                            stringAtom(core->newStringLatin1(text)));
            };
            set("code", code ? code : "");
            set("level", level ? level : "");
            for (size_t i = 0; extraNames && extraValues && extraNames[i]; ++i)
                toplevel->setPublicProperty(object, core->internStringUTF8(extraNames[i]), extraValues[i]);
            if (description)
                set("description", description);
            if (details)
                set("details", details);
        }
        const bool answer =
            target->dispatchNetStatusEvent(core->internConstantString("netStatus"), false, cancelable, object);
        frame.leave();
        return answer;
    } catch (const ScriptException&) {
        reportListenerException(target, frame.restoreForCatch());
        return false;
    }
}

} // namespace ovrik
