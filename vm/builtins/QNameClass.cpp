#include "vm/builtins/QNameClass.h"

#include "vm/core/AvmCore.h"
#include "vm/core/Namespace.h"
#include "vm/core/Toplevel.h"

namespace ovrik {

QNameClass::QNameClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    m_slots.length = makeIntAtom(1);
    newPlainObject();
}

Atom QNameClass::call(int32_t argc, Atom* argv)
{
    if (argc == 1 && QNameObject::as(argv[1]))
        return argv[1];
    return construct(argc, argv);
}

Atom QNameClass::construct(int32_t argc, Atom* argv)
{
    if (argc == 0)
        return QNameObject::create(this, undefinedAtom, false)->atom();
    if (argc == 1) {
        if (QNameObject::as(argv[1]))
            return argv[1];
        return QNameObject::create(this, argv[1], false)->atom();
    }
    const Atom nsValue = argv[1];
    const Atom name = argv[2];
    if (nsValue == undefinedAtom)
        return QNameObject::create(this, name, false)->atom();
    Namespace* ns = nullptr;
    if (isNamespace(nsValue)) {
        ns = atomPtr<Namespace>(nsValue);
    } else if (!isNull(nsValue)) {
        // What `new Namespace(value)` makes: a QName gives its URI.
        Atom namespaceArgs[] = {nullObjectAtom, nsValue};
        ns = atomPtr<Namespace>(toplevel()->namespaceClass()->construct(1, namespaceArgs));
    }
    return QNameObject::create(this, ns, name, false)->atom();
}

} // namespace ovrik
