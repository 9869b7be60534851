#include "api/events/ScriptValueBridge.h"

#include "api/events/AvmBridgeObject.h"
#include "api/events/AvmValueBridge.h"
#include "api/events/EventDispatcherObject.h"

#include "avm1/builtins/DateNatives.h"
#include "platform/Clock.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/DateClass.h"
#include "vm/builtins/DateObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/MathUtils.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <cmath>

namespace ovrik {

namespace {

// Texts cross as UTF-8: every movie that runs the newer engine is of a version that
// reads its texts so.
constexpr int kTextVersion = 10;
constexpr uint32_t kTableCapacity = 2;
// The older engine's type code of a Date.
constexpr uint8_t kOlderDateType = 8;

vello::CorePlayer* playerOf(PlayerToplevel* toplevel)
{
    auto* const core = toplevel ? static_cast<PlayerAvmCore*>(toplevel->core()) : nullptr;
    return core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
}

// An older-engine object atom as a key or value of a conversion table.
Atom tagged(vello::ScriptObject* object)
{
    return Atom(uintptr_t(object) | kObjectType);
}

// `object` into `out` holding its own reference.
void storeObject(vello::ScriptAtom* out, vello::ScriptObject* object)
{
    vello::ScriptAtom plain;
    plain.setObject(object);
    out->setUndefined();
    out->copy(plain);
}

bool isBridgedClass(PlayerToplevel* toplevel, Atom value)
{
    return toplevel->isInstanceOfPlayerClass(value, "vello.net", "NetConnection")
        || toplevel->isInstanceOfPlayerClass(value, "vello.net", "NetStream")
        || toplevel->isInstanceOfPlayerClass(value, "quenby.utils", "ProductManager")
        || toplevel->isInstanceOfPlayerClass(value, "vello.net", "SharedObject");
}

void toScript(vello::ScriptAtom* out, PlayerToplevel* toplevel, vello::CorePlayer& player, Atom value,
              HeapHashtable* table, int32_t depth);

// Copy mode: a fresh plain object holding copies of the enumerable properties, entered in
// the table before them so that a cycle or a shared reference meets the one copy.
void copyToScript(vello::ScriptAtom* out, PlayerToplevel* toplevel, vello::CorePlayer& player, ScriptObject* object,
                  HeapHashtable* table, int32_t depth)
{
    const Atom found = table->get(object->atom());
    if (!isUndefined(found)) {
        storeObject(out, reinterpret_cast<vello::ScriptObject*>(atomPtrBits(found)));
        return;
    }
    vello::ScriptObject* const made = player.newScriptObject();
    storeObject(out, made);
    table->add(object->atom(), tagged(made));
    AvmCore* const core = toplevel->core();
    for (int32_t index = object->nextNameIndex(0); index != 0; index = object->nextNameIndex(index)) {
        const Utf8StringHolder name(core->atomToString(object->nextName(index)));
        vello::ScriptAtom member;
        toScript(&member, toplevel, player, object->nextValue(index), table, depth + 1);
        made->setMemberByName(name.c_str() ? name.c_str() : "", member, 0);
        member.release();
    }
}

// The wrapper has died: its count of the object goes.
void releaseWrappedObject(uintptr_t data)
{
    Gelmo::RCObject::decrementRefOf(reinterpret_cast<ScriptObject*>(data));
}

void wrapToScript(vello::ScriptAtom* out, PlayerToplevel* toplevel, vello::CorePlayer& player, ScriptObject* object)
{
    const Atom value = object->atom();
    // A Microphone or Camera crosses as its instance's older-engine object; one tied to
    // no instance (made with new) as a wrapper below.
    if (toplevel->isInstanceOfPlayerClass(value, "vello.media", "Microphone")
        || toplevel->isInstanceOfPlayerClass(value, "vello.media", "Camera")) {
        auto* const dispatcher = dynamic_cast<EventDispatcherObject*>(object);
        if (vello::ScriptObject* const core = dispatcher ? dispatcher->bridgedCoreObject() : nullptr) {
            storeObject(out, core);
            return;
        }
    } else if (isBridgedClass(toplevel, value)) {
        if (auto* const bridge = dynamic_cast<AvmBridgeObject*>(object)) {
            storeObject(out, bridge->peer());
            return;
        }
    }
    // A wrapper whose peer is the object. The object goes into the collected native data,
    // so that the wrapper keeps it from the marking collector, and it is counted while
    // the wrapper lives, so that the zero-count reaps leave it too (a responder handed to
    // a connection is reached only through its wrapper until the answer comes).
    vello::ScriptObject* const wrapper = player.newScriptObject();
    wrapper->setCollectedNativeData(object);
    wrapper->setAs3Peer(object);
    Gelmo::RCObject::incrementRefOf(object);
    wrapper->setNativeKind(vello::kAS3PeerType, &releaseWrappedObject);
    storeObject(out, wrapper);
}

void toScript(vello::ScriptAtom* out, PlayerToplevel* toplevel, vello::CorePlayer& player, Atom value,
              HeapHashtable* table, int32_t depth)
{
    out->setUndefined();
    if (isNull(value)) {
        out->setNull();
        return;
    }
    if (depth > kMaxBridgeDepth)
        return;
    switch (atomKind(value)) {
    case kStringType: {
        const Utf8StringHolder text(reinterpret_cast<String*>(atomPtrBits(value)));
        out->setCString(player, text.c_str() ? text.c_str() : "", kTextVersion);
        return;
    }
    case kBooleanType:
        out->setBoolean(value == trueAtom);
        return;
    case kIntptrType:
        out->setNumber(player, double(AvmCore::toInt32(value)));
        return;
    case kDoubleType:
        out->setNumber(player, atomGetDouble(value));
        return;
    case kObjectType:
        break;
    default: // namespaces, undefined and the other special words
        return;
    }
    auto* const object = reinterpret_cast<ScriptObject*>(atomPtrBits(value));
    if (toplevel->isInstanceOfPlayerClass(value, "vello.display", "Sprite")) {
        // A clip reference designates the clip through its script object's handle; the
        // node's own slot holds the display object, so the display object keeps the
        // older engine's object of its node.
        auto* const dispatcher = dynamic_cast<EventDispatcherObject*>(object);
        if (vello::ScriptObject* const clip = dispatcher ? dispatcher->bridgeClipObject() : nullptr)
            out->setWord(uintptr_t(clip->getHandle()) | vello::ScriptAtom::kMovieClip);
        return;
    }
    if (table)
        copyToScript(out, toplevel, player, object, table, depth);
    else
        wrapToScript(out, toplevel, player, object);
}

// The time of an older-engine Date: its time value, or now without one.
double dateTime(const vello::ScriptObject* object)
{
    double time = 0;
    if (vello::dateTimeOf(object, time))
        return time;
    return std::floor(double(platform::wallClockMicroseconds()) / 1000);
}

Atom toAtomWithTable(PlayerToplevel* toplevel, const vello::ScriptAtom& value, HeapHashtable* table, int32_t depth);

Atom objectToAtom(PlayerToplevel* toplevel, vello::ScriptObject* object, HeapHashtable* table, int32_t depth)
{
    const Atom found = table->get(tagged(object));
    if (!isUndefined(found))
        return found;
    auto* const core = static_cast<PlayerAvmCore*>(toplevel->core());
    if (object->type() == kOlderDateType) {
        DateClass* const dates = static_cast<DateClass*>(toplevel->dateClass());
        const Atom made = dates->newDate(clipTime(dateTime(object)))->atom();
        table->add(tagged(object), made);
        return made;
    }
    if (void* const peer = vello::as3PeerOf(object)) {
        const Atom made = static_cast<ScriptObject*>(peer)->atom();
        table->add(tagged(object), made);
        return made;
    }
    // The peers whose newer-engine object is known another way (a shared object's).
    if (AS3ObjectOfPeer query = objectOfPeerQuery()) {
        if (ScriptObject* const front = query(object)) {
            table->add(tagged(object), front->atom());
            return front->atom();
        }
    }
    ScriptObject* const made = object->type() == vello::ScriptObject::kTypeArray
                                   ? static_cast<ArrayClass*>(toplevel->arrayClass())->newArray(0)
                                   : toplevel->objectClass()->createInstance();
    table->add(tagged(object), made->atom());
    vello::ScriptPropertyIterator members(object, false);
    for (vello::ScriptProperty* member = members.next(); member; member = members.next()) {
        if (member->getFlags() & 1)
            continue;
        const vello::ScriptAtom memberValue = member->m_value.unboxed();
        if (memberValue.tag() == vello::ScriptAtom::kObject && memberValue.object()
            && memberValue.object()->nativeRecord() && memberValue.object()->nativeRecord()->m_dispatcher)
            continue;
        vello::StringRep16* const name = member->name();
        if (!name)
            continue;
        String* const key = core->internString(core->newStringFromRep(name));
        toplevel->setPublicProperty(made, key, toAtomWithTable(toplevel, member->m_value, table, depth + 1));
    }
    return made->atom();
}

Atom toAtomWithTable(PlayerToplevel* toplevel, const vello::ScriptAtom& value, HeapHashtable* table, int32_t depth)
{
    const vello::ScriptAtom plain = value.unboxed();
    if (plain.isNull())
        return nullObjectAtom;
    if (depth > kMaxBridgeDepth)
        return undefinedAtom;
    AvmCore* const core = toplevel->core();
    switch (plain.tag()) {
    case vello::ScriptAtom::kInteger:
        return doubleToAtom(core->gc(), double(plain.intValue()));
    case vello::ScriptAtom::kNumber:
        return doubleToAtom(core->gc(), plain.pointer() ? plain.numberValue() : 0.0);
    case vello::ScriptAtom::kSpecial:
        if (plain.word() == vello::ScriptAtom::kTrue || plain.word() == vello::ScriptAtom::kFalse)
            return booleanAtom(plain.word() == vello::ScriptAtom::kTrue);
        return undefinedAtom;
    case vello::ScriptAtom::kString:
    case vello::ScriptAtom::kName:
        return stringAtom(static_cast<PlayerAvmCore*>(core)->newStringFromRep(plain.stringRep()));
    case vello::ScriptAtom::kObject:
        return plain.object() ? objectToAtom(toplevel, plain.object(), table, depth) : undefinedAtom;
    default: // clip references and the rest
        return undefinedAtom;
    }
}

} // namespace

double clipTime(double time)
{
    if (!std::isfinite(time) || std::fabs(time) > 8.64e15)
        return std::nan("");
    return MathUtils::toInteger(time) + 0.0;
}

HeapHashtable* newConversionTable(PlayerToplevel* toplevel)
{
    return HeapHashtable::create(toplevel->core()->gc(), kTableCapacity);
}

void deleteConversionTable(HeapHashtable* table)
{
    delete table;
}

vello::ScriptAtom* convertAtomToScriptAtom(vello::ScriptAtom* out, PlayerToplevel* toplevel, Atom value,
                                           HeapHashtable* table)
{
    out->setUndefined();
    if (vello::CorePlayer* const player = playerOf(toplevel))
        toScript(out, toplevel, *player, value, table, 0);
    else if (isNull(value))
        out->setNull();
    return out;
}

Atom convertScriptAtomToAtomWithTable(PlayerToplevel* toplevel, const vello::ScriptAtom& value, HeapHashtable* table)
{
    return toAtomWithTable(toplevel, value, table, 0);
}

Atom convertScriptAtomToAtom(PlayerToplevel* toplevel, const vello::ScriptAtom& value)
{
    HeapHashtable* const table = newConversionTable(toplevel);
    const Atom result = convertScriptAtomToAtomWithTable(toplevel, value, table);
    deleteConversionTable(table);
    return result;
}

} // namespace ovrik
