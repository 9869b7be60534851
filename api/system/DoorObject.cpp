#include "api/system/DoorObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "net/amf/DataStreamWrappers.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/Traits.h"
#include "vm/core/SwallowedErrors.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"
#include "vm/exec/ScriptEnv.h"

#include <vector>

namespace ovrik {

namespace {

// Every toplevel that holds player objects is the player's.
PlayerToplevel* playerToplevel(Toplevel* toplevel)
{
    return static_cast<PlayerToplevel*>(toplevel);
}

ScriptObject* objectOf(Atom value)
{
    return isObject(value) ? atomPtr<ScriptObject>(value) : nullptr;
}

bool isOfType(AvmCore* core, Atom value, BuiltinType type)
{
    return isObject(value) && AvmCore::istype(value, core->builtinTypes()->type(type));
}

// `body` under a try frame: an exception of the target's world is thrown on in the
// caller's as a copy of its value.
template <class Body>
Atom across(PlayerToplevel* target, PlayerToplevel* caller, Body body)
{
    AvmCore* core = caller->core();
    TryFrame frame(core);
    Atom result = undefinedAtom;
    try {
        result = body();
    } catch (const ScriptException&) {
        ExceptionRecord* record = frame.restoreForCatch();
        core->throwAtom(duplicateValue(record->atom(), target, caller));
    }
    frame.leave();
    return result;
}

// `name` in the public namespace.
Multiname publicName(AvmCore* core, Atom name)
{
    return Multiname(core->publicNamespaceForActiveApi(), core->internString(core->atomToString(name)));
}

// A new object of the built-in class `id` of `to`, made without arguments, with every
// enumerable property of `read` set on it.
Atom rebuild(PlayerToplevel* to, BuiltinClassId id, Atom read)
{
    Atom argv[1] = {nullObjectAtom};
    const Atom made = to->builtinClass(id)->construct(0, argv);
    ScriptObject* copy = objectOf(made);
    ScriptObject* source = objectOf(read);
    if (copy && source) {
        for (int32_t index = source->nextNameIndex(0); index > 0; index = source->nextNameIndex(index))
            copy->setAtomProperty(source->nextName(index), source->nextValue(index));
    }
    return made;
}

} // namespace

// --- The door ---

Atom DoorObject::create(Toplevel* callerToplevel, ScriptObject* target)
{
    AvmCore* core = callerToplevel->core();
    // A dynamic type of the door's own, below Object, binding nothing: every name it is
    // asked for reaches the operations below.
    VTable* objectVTable = callerToplevel->objectIVTable();
    Traits* objectType = objectVTable->traits();
    Traits* type = newTraits(core, objectType->pool(), objectType, uint16_t(sizeof(DoorObject)),
                             uint16_t(sizeof(DoorObject)), nullptr, TraitsKind::RunTime);
    type->m_flags |= kTraitsDynamic;
    resolveSignatures(*type, nullptr);
    VTable* vtable = newVTable(core, type, objectVTable, callerToplevel);
    ScriptObject* prototype = callerToplevel->objectClass()->prototypePtr();
    return (new (core->gc(), vtable) DoorObject(vtable, prototype, target))->atom();
}

DoorObject::DoorObject(VTable* vtable, ScriptObject* delegate, ScriptObject* target)
    : ScriptObject(vtable, delegate)
    , m_target(target)
{
}

DoorObject::~DoorObject()
{
    m_target.clear();
}

PlayerToplevel* DoorObject::callerToplevel() const
{
    return playerToplevel(toplevel());
}

PlayerToplevel* DoorObject::targetToplevel() const
{
    return playerToplevel(m_target->toplevel());
}

Atom DoorObject::callProperty(const Multiname* name, int32_t argc, Atom* argv)
{
    PlayerToplevel* caller = callerToplevel();
    PlayerToplevel* target = targetToplevel();
    ScriptObject* object = m_target.value();
    // The receiver's place takes the bridge object itself; the arguments are copies.
    std::vector<Atom> copies(size_t(argc) + 1);
    copies[0] = object->atom();
    duplicateArguments(argc, argv + 1, caller, target, copies.data() + 1);
    const Atom result = across(target, caller, [&] {
        return target->callProperty(object->atom(), name, argc, copies.data(), object->vtable());
    });
    return duplicateValue(result, target, caller);
}

Atom DoorObject::getAtomProperty(Atom name) const
{
    const Multiname multiname = publicName(core(), name);
    return getMultinameProperty(&multiname);
}

void DoorObject::setAtomProperty(Atom, Atom) {}

bool DoorObject::deleteAtomProperty(Atom)
{
    return false;
}

bool DoorObject::hasAtomProperty(Atom name) const
{
    const Multiname multiname = publicName(core(), name);
    return hasMultinameProperty(&multiname);
}

Atom DoorObject::getMultinameProperty(const Multiname* name) const
{
    PlayerToplevel* caller = callerToplevel();
    PlayerToplevel* target = targetToplevel();
    ScriptObject* object = m_target.value();
    const Atom result =
        across(target, caller, [&] { return target->getProperty(object->atom(), name, object->vtable()); });
    if (isOfType(core(), result, BuiltinType::Function))
        return createSandboxBridgeProxyFunction(result, object->atom(), target, caller);
    return duplicateValue(result, target, caller);
}

void DoorObject::setMultinameProperty(const Multiname*, Atom) {}

bool DoorObject::deleteMultinameProperty(const Multiname*)
{
    return false;
}

bool DoorObject::hasMultinameProperty(const Multiname* name) const
{
    ScriptObject* object = m_target.value();
    return targetToplevel()->hasProperty(object->atom(), name, object->vtable());
}

Atom DoorObject::nextName(int32_t index)
{
    return m_target->nextName(index);
}

Atom DoorObject::nextValue(int32_t index)
{
    return m_target->nextValue(index);
}

int32_t DoorObject::nextNameIndex(int32_t index)
{
    return m_target->nextNameIndex(index);
}

// --- Copies between worlds ---

void duplicateArguments(int32_t count, const Atom* source, PlayerToplevel* from, PlayerToplevel* to,
                        Atom* destination)
{
    AvmCore* core = from->core();
    ByteArray scratch(from);
    for (int32_t i = 0; i < count; ++i) {
        if (!isOfType(core, source[i], BuiltinType::Function))
            writeAmf3Value(from, scratch, source[i]);
    }
    scratch.setPosition(0);
    for (int32_t i = 0; i < count; ++i) {
        const Atom value = source[i];
        if (isOfType(core, value, BuiltinType::Function))
            destination[i] = createSandboxBridgeProxyFunction(value, nullObjectAtom, from, to);
        else if (isOfType(core, value, BuiltinType::Error))
            destination[i] = rebuild(to, BuiltinClassId::Error, readAmf3Value(to, scratch));
        else if (isOfType(core, value, BuiltinType::RegExp))
            destination[i] = rebuild(to, BuiltinClassId::RegExp, readAmf3Value(to, scratch));
        else
            destination[i] = readAmf3Value(to, scratch);
    }
}

Atom duplicateValue(Atom value, PlayerToplevel* from, PlayerToplevel* to)
{
    Atom copy = undefinedAtom;
    duplicateArguments(1, &value, from, to, &copy);
    return copy;
}

Atom duplicateSandboxBridgeInputArguments(Atom arguments, Atom function, PlayerToplevel* toplevel)
{
    ScriptObject* array = objectOf(arguments);
    ScriptObject* functionObject = objectOf(function);
    if (!array || !functionObject)
        return nullObjectAtom;
    PlayerToplevel* from = playerToplevel(array->toplevel());
    PlayerToplevel* to = playerToplevel(functionObject->toplevel());
    AvmCore* core = toplevel->core();
    const uint32_t length = AvmCore::toUint32(array->getAtomProperty(stringAtom(core->internConstantString("length"))));
    std::vector<Atom> values(length), copies(length, undefinedAtom);
    for (uint32_t i = 0; i < length; ++i)
        values[i] = array->getUintProperty(i);
    duplicateArguments(int32_t(length), values.data(), from, to, copies.data());
    ArrayObject* result = static_cast<ArrayClass*>(to->arrayClass())->newArray(length);
    for (uint32_t i = 0; i < length; ++i)
        result->setUintProperty(i, copies[i]);
    return result->atom();
}

Atom duplicateSandboxBridgeOutputArgument(Atom function, Atom value, PlayerToplevel* toplevel)
{
    ScriptObject* functionObject = objectOf(function);
    if (!functionObject)
        return nullObjectAtom;
    return duplicateValue(value, playerToplevel(functionObject->toplevel()), toplevel);
}

Atom createSandboxBridgeProxyFunction(Atom value, Atom thisValue, PlayerToplevel* from, PlayerToplevel* to)
{
    AvmCore* core = to->core();
    if (!isOfType(core, value, BuiltinType::Function))
        return nullObjectAtom;
    ClassClosure* security = to->getPlayerClass(playerglobal::cid::Security);
    if (!security)
        return nullObjectAtom;
    auto globalOf = [](PlayerToplevel* toplevel) {
        ScriptEnv* env = toplevel->mainScriptEnv();
        return env && env->global() ? env->global()->atom() : nullObjectAtom;
    };
    Atom proxy = nullObjectAtom;
    const bool made = runSwallowingErrors(core, [&] {
        Atom argv[5] = {security->atom(), value, thisValue, globalOf(from), globalOf(to)};
        const Multiname name(core->publicNamespaceForActiveApi(),
                             core->internConstantString("createSandboxBridgeProxyFunction"));
        proxy = to->callProperty(security->atom(), &name, 4, argv, security->vtable());
    });
    return made ? proxy : nullObjectAtom;
}

} // namespace ovrik
