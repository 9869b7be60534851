#include "vm/builtins/RegExpClass.h"

#include "vm/builtins/RegExpObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Toplevel.h"

#include "platform/Assert.h"

namespace ovrik {

RegExpClass::RegExpClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    ClassClosure* objectClass = toplevel()->objectClass();
    TARMO_ASSERT(objectClass);
    AvmCore* c = core();
    // Compiled now, under the empty flags, like any RegExp made with flags.
    setPrototypePtr(new (gc(), ivtable()) RegExpObject(ivtable(), objectClass->prototypePtr(),
                                                       c->internStringLatin1("(?:)"), c->constants().empty));
}

Atom RegExpClass::call(int32_t argc, Atom* argv)
{
    if (argc >= 1 && (argc == 1 || argv[2] == undefinedAtom) && RegExpObject::as(argv[1]))
        return argv[1];
    return construct(argc, argv);
}

Atom RegExpClass::construct(int32_t argc, Atom* argv)
{
    const Atom pattern = argc >= 1 ? argv[1] : undefinedAtom;
    const Atom flags = argc >= 2 ? argv[2] : undefinedAtom;
    if (RegExpObject* original = RegExpObject::as(pattern)) {
        if (flags != undefinedAtom)
            toplevel()->throwTypeError(errors::kRegExpFlagsArgument);
        VTable* type = original->vtable();
        return (new (gc(), type) RegExpObject(type, original->getDelegate(), *original))->atom();
    }
    AvmCore* c = core();
    String* source = pattern == undefinedAtom ? c->constants().empty : c->atomToString(pattern);
    String* flagText = flags == undefinedAtom ? nullptr : c->atomToString(flags);
    return newRegExp(source, flagText)->atom();
}

ScriptObject* RegExpClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    String* empty = core()->constants().empty;
    return new (gc(), ivtable) RegExpObject(ivtable, prototype, empty, empty);
}

RegExpObject* RegExpClass::newRegExp(String* pattern, String* flags)
{
    return new (gc(), ivtable()) RegExpObject(ivtable(), prototypePtr(), pattern, flags);
}

} // namespace ovrik
