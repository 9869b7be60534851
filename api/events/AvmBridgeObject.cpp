#include "api/events/AvmBridgeObject.h"
#include "api/events/AvmValueBridge.h"
#include "api/events/ScriptValueBridge.h"

#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptAtom.h"
#include "net/http/security/SecurityScopes.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptConversions.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"

#include <vector>

namespace ovrik {

namespace {

AS3ObjectOfPeer g_objectOfPeer = nullptr;

} // namespace

AvmBridgeObject::AvmBridgeObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

AvmBridgeObject::~AvmBridgeObject() = default;

vello::CorePlayer* corePlayerOf(const EventDispatcherObject* object)
{
    PlayerAvmCore* const core = object->playerCore();
    return core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
}

void installAS3ObjectOfPeer(AS3ObjectOfPeer query)
{
    g_objectOfPeer = query;
}

AS3ObjectOfPeer objectOfPeerQuery()
{
    return g_objectOfPeer;
}

vello::ScriptAtom* AvmBridgeObject::toScriptAtom(vello::ScriptAtom* out, Atom value)
{
    auto* const toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    if (!m_bridgeFlag)
        return convertAtomToScriptAtom(out, toplevel, value, nullptr);
    HeapHashtable* const table = newConversionTable(toplevel);
    convertAtomToScriptAtom(out, toplevel, value, table);
    deleteConversionTable(table);
    return out;
}

void AvmBridgeObject::setCoreMember(const char* name, Atom value)
{
    vello::CorePlayer* const player = corePlayerOf(this);
    if (!player || !m_peer || !name)
        return;
    auto* const toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    const vello::StrictModeManager strict(*player, toplevel->getCurrentSecurityContext());
    vello::ScriptAtom converted;
    toScriptAtom(&converted, value);
    m_peer->setMemberByName(name, converted, 0);
    converted.release();
}

String* AvmBridgeObject::callNativeForText(void (*dispatcher)(vello::NativeCallInfo*), int32_t index)
{
    vello::CorePlayer* const player = corePlayerOf(this);
    if (!player)
        return nullptr;
    vello::ScriptAtom result;
    callNativeMethod(&result, *player, dispatcher, peer(), index, nullptr, 0);
    String* answer = nullptr;
    if (!result.isUndefined()) {
        const vello::OwnedCString text(player->scriptConversions().toString(result));
        if (text)
            answer = core()->newStringUTF8(text.get());
    }
    result.release();
    return answer;
}

vello::ScriptAtom* AvmBridgeObject::callNativeMethod(vello::ScriptAtom* out, vello::CorePlayer& player,
                                                     void (*dispatcher)(vello::NativeCallInfo*),
                                                     vello::ScriptObject* self, int32_t index,
                                                     vello::ScriptAtom* args, int32_t count)
{
    out->setUndefined();
    if (!dispatcher)
        return out;
    const vello::StrictModeManager strict(player, self ? self->securityContext() : nullptr);
    vello::NativeCallInfo call;
    call.m_player = &player;
    vello::SObject* const node = self ? self->getDisplayObject() : nullptr;
    call.m_thread = node ? player.scopeTimelineOf(node) : nullptr;
    call.m_argc = count;
    call.m_argv = args;
    call.m_construct = 0;
    call.m_this.setObject(self);
    call.m_index = uint32_t(index);
    dispatcher(&call);
    // The result's reference passes to `out`; the record's words are dropped unreleased.
    out->setWord(call.m_result.word());
    call.m_result.setUndefined();
    call.m_this.setUndefined();
    return out;
}

void AvmBridgeObject::newNativeMethod(uintptr_t data, vello::ScriptAtom& out)
{
    out.setUndefined();
    vello::CorePlayer* const player = corePlayerOf(this);
    if (!player || m_bridgedClass < 0)
        return;
    player->newNativeFunction(uint32_t(m_bridgedClass), uint32_t(data), false, out);
}

bool AvmBridgeObject::callScriptMethod(const char* name, const vello::ScriptAtom* args, int32_t count,
                                       ScriptObject* target, vello::ScriptAtom* result)
{
    if (result)
        result->setUndefined();
    PlayerAvmCore* const core = playerCore();
    vello::CorePlayer* const player = corePlayerOf(this);
    if (!core || !player || !name)
        return false;
    ScriptObject* const receiver = target ? target : this;
    auto* const toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    TryFrame frame(core);
    try {
        const Atom method = toplevel->getPublicProperty(receiver->atom(), core->internStringUTF8(name));
        if (isUndefined(method)) {
            frame.leave();
            return false;
        }
        std::vector<Atom> list(size_t(count) + 1);
        list[0] = receiver->atom();
        for (int32_t i = 0; i < count; ++i)
            list[size_t(i) + 1] = convertScriptAtomToAtom(toplevel, args[i]);
        if (!isObject(method))
            ErrorClass::throwError(toplevel->typeErrorClass(), errors::kNotAFunction,
                                   core->newStringLatin1("value"));
        const Atom answer = reinterpret_cast<ScriptObject*>(atomPtrBits(method))->call(count, list.data());
        if (result)
            toScriptAtom(result, answer);
        frame.leave();
        return true;
    } catch (const ScriptException&) {
        const ExceptionRecord* const thrown = frame.restoreForCatch();
        const Atom error = thrown ? thrown->atom() : undefinedAtom;
        dispatchAsyncErrorEvent(core->internConstantString("asyncError"), false, false, errors::kCallbackInvokeFailed,
                                name, &error);
        return false;
    }
}

} // namespace ovrik
