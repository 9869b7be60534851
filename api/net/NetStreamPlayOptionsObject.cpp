#include "api/net/NetStreamPlayOptionsObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/events/ScriptValueBridge.h"

#include "player/host/CorePlayer.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "vm/abc/BindingTable.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"

namespace ovrik {

ScriptObject* NetStreamPlayOptionsClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* const made = new (gc(), ivtable) NetStreamPlayOptionsObject(ivtable, prototype);
    made->recordCreationStack();
    return made;
}

NetStreamPlayOptionsObject::NetStreamPlayOptionsObject(VTable* vtable, ScriptObject* delegate)
    : AvmBridgeObject(vtable, delegate)
{
    setBridgeFlag(true);
}

NetStreamPlayOptionsObject::~NetStreamPlayOptionsObject()
{
    namespace slot = playerglobal::slot;
    // At the collector's own end the type's slot bindings may already be finalised; the
    // dying object's slots go with it then.
    if (gc()->isDestroying())
        return;
    storeSlotAtom(this, slot::NetStreamPlayOptions_streamName - 1, nullObjectAtom);
    storeSlotAtom(this, slot::NetStreamPlayOptions_oldStreamName - 1, nullObjectAtom);
    storeSlotAtom(this, slot::NetStreamPlayOptions_transition - 1, nullObjectAtom);
}

namespace {

// `made` into `out`, which takes its own reference.
void storeObject(vello::ScriptAtom* out, vello::ScriptObject* made)
{
    vello::ScriptAtom plain;
    plain.setObject(made);
    out->setUndefined();
    out->copy(plain);
}

void copyMember(PlayerToplevel* toplevel, vello::ScriptObject* made, const char* name, Atom value,
                HeapHashtable* table)
{
    vello::ScriptAtom member;
    convertAtomToScriptAtom(&member, toplevel, value, table);
    made->setMemberByName(name ? name : "", member, 0);
    member.release();
}

// The declared variables of the object's class and its bases, the class's own first; a
// name met again is the one the nearest type declares.
void copyDeclaredVariables(PlayerToplevel* toplevel, ScriptObject* object, vello::ScriptObject* made,
                           HeapHashtable* table)
{
    Traits* const itraits = object->vtable()->traits();
    TraitsBindings* const bindings = getTraitsBindings(*itraits);
    for (Traits* type = itraits; type; type = type->base()) {
        BindingTable* const own = getTraitsBindings(*type)->table();
        for (uint32_t at = own->nextIndex(0); at != 0; at = own->nextIndex(at)) {
            const BindingTable::Entry& entry = own->entryAt(at);
            if (!entry.name)
                continue;
            const Binding binding = bindings->findBinding(entry.name, entry.ns);
            if (bindingKind(binding) != BindingKind::Var)
                continue;
            const Utf8StringHolder name(entry.name);
            copyMember(toplevel, made, name.c_str(), getSlotAtom(object, bindingIndex(binding)), table);
        }
    }
}

void copyDynamicProperties(PlayerToplevel* toplevel, ScriptObject* object, vello::ScriptObject* made,
                           HeapHashtable* table)
{
    AvmCore* const core = toplevel->core();
    for (int32_t index = object->nextNameIndex(0); index != 0; index = object->nextNameIndex(index)) {
        const Utf8StringHolder name(core->atomToString(object->nextName(index)));
        copyMember(toplevel, made, name.c_str(), object->nextValue(index), table);
    }
}

} // namespace

vello::ScriptAtom* convertObjectToScriptObject(vello::ScriptAtom* out, PlayerToplevel* toplevel, Atom value)
{
    out->setUndefined();
    if (isNullOrUndefined(value)) {
        out->setNull();
        return out;
    }
    auto* const core = static_cast<PlayerAvmCore*>(toplevel->core());
    auto* const player = core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
    if (!isObject(value) || !player)
        return out;
    ScriptObject* const object = reinterpret_cast<ScriptObject*>(atomPtrBits(value));
    HeapHashtable* const table = newConversionTable(toplevel);
    vello::ScriptObject* const made = player->newScriptObject();
    storeObject(out, made);
    // Entered before its members, so that a member reaching the object again meets this
    // copy.
    table->add(object->atom(), Atom(uintptr_t(made) | kObjectType));
    copyDeclaredVariables(toplevel, object, made, table);
    copyDynamicProperties(toplevel, object, made, table);
    deleteConversionTable(table);
    return out;
}

} // namespace ovrik
