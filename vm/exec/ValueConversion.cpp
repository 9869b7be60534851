#include "vm/exec/ValueConversion.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"

#include "platform/Assert.h"

#include <cmath>

namespace ovrik {
namespace {

// Replaces a scratch double of the record by an int atom or a collected double.
Atom makePermanent(BoxRecord& record, Toplevel* toplevel)
{
    if (record.holdsOwnDouble())
        record.atom = doubleToAtom(toplevel->core()->gc(), record.number);
    return record.atom;
}

// Whether `target` takes `atom` as it is, by the atom's kind: the null words only the
// null type, undefined only void, and the other kinds their own type or Object. A class
// type takes nothing as it is: its values go through the toplevel's coercion.
bool acceptsAsItIs(Atom atom, BuiltinType target)
{
    if (atom < kSpecialType)
        return target == BuiltinType::Null;
    switch (atomKind(atom)) {
    case kObjectType:
        return target == BuiltinType::Object;
    case kStringType:
        return target == BuiltinType::Object || target == BuiltinType::String;
    case kNamespaceType:
        return target == BuiltinType::Namespace || target == BuiltinType::Object;
    case kSpecialType:
        return target == BuiltinType::Void;
    case kBooleanType:
        return target == BuiltinType::Boolean || target == BuiltinType::Object;
    default:
        return target == BuiltinType::Number || target == BuiltinType::Object;
    }
}

bool booleanOf(Atom atom)
{
    if (atom < kBooleanType)
        return false;
    switch (atomKind(atom)) {
    case kObjectType:
    case kNamespaceType:
        return true;
    case kStringType:
        return atomPtr<String>(atom)->length() > 0;
    case kDoubleType: {
        const double d = atomGetDouble(atom);
        return d != 0 && !std::isnan(d);
    }
    default:
        // false is 5 and int zero 6: every other boolean or int atom is above 7.
        return atom > 7;
    }
}

} // namespace

BoxRecord& boxTypedValue(BoxRecord& record, ArgWord value, ValueType type)
{
    switch (type.form()) {
    case MachineForm::Atom:
        record.atom = atomOfWord(value);
        break;
    case MachineForm::Boolean:
        record.atom = booleanAtom(uintOfWord(value) != 0);
        break;
    case MachineForm::Int: {
        const int32_t i = intOfWord(value);
        if (fitsIntAtom(i))
            record.atom = makeIntAtom(i);
        else
            record.setDouble(double(i));
        break;
    }
    case MachineForm::Uint: {
        const uint32_t u = uintOfWord(value);
        if (u <= uint32_t(kAtomMaxInt))
            record.atom = makeIntAtom(int32_t(u));
        else
            record.setDouble(double(u));
        break;
    }
    case MachineForm::Namespace:
        record.atom = atomOfWord(value) | kNamespaceType;
        break;
    case MachineForm::String:
        record.atom = atomOfWord(value) | kStringType;
        break;
    case MachineForm::ObjectAtom: {
        // An Object word is an atom already, unless it came as a bare object pointer.
        const Atom a = atomOfWord(value);
        record.atom = (a & kAtomTagMask) ? a : (a | kObjectType);
        break;
    }
    case MachineForm::Void:
        record.atom = undefinedAtom;
        break;
    case MachineForm::Number:
        TARMO_FATAL("a Number is boxed by its caller");
    case MachineForm::Pointer:
        record.atom = atomOfWord(value) | kObjectType;
        break;
    }
    return record;
}

ArgWord unboxToType(BoxRecord& record, Toplevel* toplevel, ValueType target)
{
    switch (target.form()) {
    case MachineForm::Atom:
        return wordOfAtom(makePermanent(record, toplevel));
    case MachineForm::ObjectAtom: {
        const Atom a = makePermanent(record, toplevel);
        return wordOfAtom(a <= undefinedAtom ? nullObjectAtom : a);
    }
    case MachineForm::Boolean:
        return wordOfBool(booleanOf(record.atom));
    case MachineForm::Int:
    case MachineForm::Uint:
        return wordOfUint(uint32_t(AvmCore::toInt32(record.atom)));
    case MachineForm::Namespace:
        return isNamespace(record.atom) ? wordOfPointer(atomPtr<void>(record.atom)) : 0;
    case MachineForm::String:
        if (isNullOrUndefined(record.atom))
            return 0;
        return wordOfPointer(toplevel->core()->atomToString(record.atom));
    case MachineForm::Number:
        TARMO_FATAL("a Number target converts with ToNumber");
    case MachineForm::Void:
    case MachineForm::Pointer:
        break;
    }
    Atom a = record.atom;
    if (!acceptsAsItIs(a, target.builtin))
        a = toplevel->coerce(makePermanent(record, toplevel), target.traits);
    return wordOfPointer(atomPtr<void>(a));
}

ArgWord convertArgument(Toplevel* toplevel, ValueType declared, ArgWord value, ValueType source)
{
    if (declared.sameAs(source) && !declared.is(BuiltinType::Object))
        return value;
    BoxRecord record;
    if (declared.is(BuiltinType::Number)) {
        boxTypedValue(record, value, source);
        return wordOfDouble(AvmCore::toNumber(record.atom));
    }
    if (source.is(BuiltinType::Number))
        record.setDouble(doubleOfWord(value));
    else
        boxTypedValue(record, value, source);
    return unboxToType(record, toplevel, declared);
}

Atom boxValue(Toplevel* toplevel, ArgWord value, ValueType type)
{
    BoxRecord record;
    if (type.is(BuiltinType::Number))
        record.setDouble(doubleOfWord(value));
    else
        boxTypedValue(record, value, type);
    return makePermanent(record, toplevel);
}

} // namespace ovrik
