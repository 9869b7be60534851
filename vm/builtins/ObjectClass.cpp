#include "vm/builtins/ObjectClass.h"

#include "vm/core/AvmCore.h"
#include "vm/core/Binding.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace {

bool given(int32_t argc, const Atom* argv)
{
    return argc >= 1 && !isNullOrUndefined(argv[1]);
}

} // namespace

Atom ObjectClass::call(int32_t argc, Atom* argv)
{
    return given(argc, argv) ? argv[1] : construct(argc, argv);
}

Atom ObjectClass::construct(int32_t argc, Atom* argv)
{
    return given(argc, argv) ? argv[1] : createInstance()->atom();
}

String* ObjectClass::internedName(String* name)
{
    AvmCore* core = this->core();
    return core->internString(name ? name : core->constants().null);
}

ClassClosure* ObjectClass::primitiveClass(Atom value)
{
    if (isNullOrUndefined(value))
        return nullptr;
    Toplevel* toplevel = this->toplevel();
    switch (atomKind(value)) {
    case kStringType:
        return toplevel->stringClass();
    case kNamespaceType:
        return toplevel->namespaceClass();
    case kBooleanType:
        return toplevel->booleanClass();
    case kIntptrType:
    case kDoubleType:
        return toplevel->numberClass();
    default:
        return nullptr;
    }
}

bool ObjectClass::_hasOwnProperty(Atom o, String* name)
{
    String* interned = internedName(name);
    Traits* type = nullptr;
    if (isObject(o)) {
        type = atomPtr<ScriptObject>(o)->traits();
    } else if (ClassClosure* cls = primitiveClass(o)) {
        type = cls->ivtable()->traits();
    } else {
        return false;
    }
    const Multiname multiname(core()->findPublicNamespace(), interned);
    const Binding binding = toplevel()->getBinding(type, &multiname);
    if (binding != kBindingNone && binding != kBindingAmbiguous)
        return true;
    if (!isObject(o))
        return false;
    ScriptObject* object = atomPtr<ScriptObject>(o);
    if (object->hasOwnAtomProperty(stringAtom(interned)))
        return true;
    // The elements of indexed storage (an Array's dense part, a Vector's elements) live
    // outside the dynamic table: the object's own index test answers for them, unless
    // what it found is a prototype's. (An index that a prototype holds as well as the
    // object's storage therefore reads as not own.)
    uint32_t index = 0;
    if (!interned->parseArrayIndex(index) || !object->hasUintProperty(index))
        return false;
    ScriptObject* prototype = object->getDelegate();
    return !prototype || !prototype->hasUintProperty(index);
}

bool ObjectClass::_propertyIsEnumerable(Atom o, String* name)
{
    String* interned = internedName(name);
    if (isObject(o))
        return atomPtr<ScriptObject>(o)->getAtomPropertyIsEnumerable(stringAtom(interned));
    if (isNamespace(o)) {
        const CoreStrings& strings = core()->constants();
        return interned == strings.uri || interned == strings.prefix;
    }
    return false;
}

void ObjectClass::_setPropertyIsEnumerable(Atom o, String* name, bool enumerable)
{
    String* interned = internedName(name);
    if (!isObject(o))
        toplevel()->throwReferenceError(errors::kWriteSealed, interned, vtable()->traits());
    atomPtr<ScriptObject>(o)->setAtomPropertyIsEnumerable(stringAtom(interned), enumerable);
}

bool ObjectClass::_isPrototypeOf(Atom o, Atom V)
{
    if (isNullOrUndefined(V))
        return false;
    ScriptObject* link = nullptr;
    if (isObject(V)) {
        link = atomPtr<ScriptObject>(V)->getDelegate();
    } else if (ClassClosure* cls = primitiveClass(V)) {
        link = cls->prototypePtr();
    }
    for (; link; link = link->getDelegate()) {
        if (link->atom() == o)
            return true;
    }
    return false;
}

String* ObjectClass::_toString(Atom o)
{
    if (isObject(o))
        return atomPtr<ScriptObject>(o)->objectDescription();
    if (isUndefined(o))
        toplevel()->throwTypeError(errors::kUndefinedTerm);
    ClassClosure* cls = primitiveClass(o);
    if (!cls)
        toplevel()->throwTypeError(errors::kNullObject);
    AvmCore* core = this->core();
    String* description = core->concatStrings(core->newStringLatin1("[object "), cls->ivtable()->traits()->name());
    return core->concatStrings(description, core->oneCharString(u']'));
}

} // namespace ovrik
