#include "api/events/AvmBridgeObject.h"
#include "api/events/AvmValueBridge.h"

#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"

#include <vector>

namespace ovrik {

namespace {

// Texts cross as UTF-8: every movie that runs the newer engine is of a version that
// reads its texts so.
constexpr int kTextVersion = 10;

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

void toScriptAtom(vello::CorePlayer& player, Atom value, vello::ScriptAtom& out)
{
    out.setUndefined();
    switch (atomKind(value)) {
    case kSpecialType:
        return;
    case kBooleanType:
        out.setBoolean(atomGetBoolean(value));
        return;
    case kIntptrType:
        if (fitsIntAtom(atomGetInt(value)))
            out.setInt(atomGetInt(value), player);
        else
            out.setNumber(player, double(atomGetInt(value)));
        return;
    case kDoubleType:
        out.setNumber(player, atomGetDouble(value));
        return;
    case kStringType: {
        if (isNull(value)) {
            out.setNull();
            return;
        }
        const Utf8StringHolder text(reinterpret_cast<String*>(atomPtrBits(value)));
        out.setCString(player, text.c_str() ? text.c_str() : "", kTextVersion);
        return;
    }
    case kObjectType: {
        if (isNull(value)) {
            out.setNull();
            return;
        }
        // A bridge object crosses as its peer; nothing else crosses yet.
        auto* const object = reinterpret_cast<ScriptObject*>(atomPtrBits(value));
        if (auto* const bridge = dynamic_cast<AvmBridgeObject*>(object); bridge && bridge->peer()) {
            vello::ScriptAtom peer;
            peer.setObject(bridge->peer());
            out.copy(peer);
        }
        return;
    }
    default:
        if (isNull(value))
            out.setNull();
        return;
    }
}

Atom toAtom(PlayerAvmCore* core, const vello::ScriptAtom& value)
{
    const vello::ScriptAtom plain = value.unboxed();
    if (plain.isNull())
        return nullObjectAtom;
    switch (plain.tag()) {
    case vello::ScriptAtom::kInteger:
        return intToAtom(core->gc(), plain.intValue());
    case vello::ScriptAtom::kNumber:
        return doubleToAtom(core->gc(), plain.numberValue());
    case vello::ScriptAtom::kSpecial:
        if (plain.word() == vello::ScriptAtom::kTrue || plain.word() == vello::ScriptAtom::kFalse)
            return booleanAtom(plain.word() == vello::ScriptAtom::kTrue);
        return undefinedAtom;
    case vello::ScriptAtom::kString:
    case vello::ScriptAtom::kName: {
        char* const text = plain.toCString();
        String* const made = core->newStringUTF8(text ? text : "");
        vello::freeCString(text);
        return stringAtom(made);
    }
    case vello::ScriptAtom::kObject: {
        // An older-engine object crosses back as the newer engine's object it stands for.
        ScriptObject* const object = g_objectOfPeer ? g_objectOfPeer(plain.object()) : nullptr;
        return object ? object->atom() : undefinedAtom;
    }
    default:
        return undefinedAtom;
    }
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
            list[size_t(i) + 1] = ovrik::toAtom(core, args[i]);
        if (!isObject(method))
            ErrorClass::throwError(toplevel->typeErrorClass(), errors::kNotAFunction,
                                   core->newStringLatin1("value"));
        const Atom answer = reinterpret_cast<ScriptObject*>(atomPtrBits(method))->call(count, list.data());
        if (result)
            toScriptAtom(*player, answer, *result);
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
