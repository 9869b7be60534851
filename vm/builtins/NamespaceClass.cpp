#include "vm/builtins/NamespaceClass.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/QNameObject.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"

namespace ovrik {

String* ScriptNamespaceValues::qnameUri(Atom value)
{
    if (!isObject(value))
        return nullptr;
    const ScriptObject* object = atomPtr<ScriptObject>(value);
    for (const Traits* t = object->traits(); t; t = t->base()) {
        if (t->builtinType() == BuiltinType::QName) {
            const Multiname& name = static_cast<const QNameObject*>(object)->getMultiname();
            if (name.isNsset())
                return name.getNsset()->count() == 1 ? name.getNsset()->namespaceAt(0)->getURI()
                                                     : m_core->constants().empty;
            return name.getNamespace() ? name.getNamespace()->getURI() : nullptr;
        }
    }
    return nullptr;
}

String* ScriptNamespaceValues::valueToString(Atom value)
{
    return m_core->atomToString(value);
}

NamespaceClass::NamespaceClass(VTable* cvtable)
    : RegisteredClass(cvtable)
{
    m_slots.length = makeIntAtom(1);
}

Atom NamespaceClass::call(int32_t argc, Atom* argv)
{
    if (argc == 1 && isNamespace(argv[1]))
        return argv[1];
    return construct(argc, argv);
}

Atom NamespaceClass::construct(int32_t argc, Atom* argv)
{
    AvmCore* const core = this->core();
    ScriptNamespaceValues reader(core);
    NamespaceTable& namespaces = core->namespaces();
    Namespace* ns = nullptr;
    if (argc == 0) {
        ns = namespaces.newNamespaceFromAtom(stringAtom(core->constants().empty), NamespaceKind::Public, reader);
    } else if (argc == 1) {
        ns = namespaces.newNamespaceFromAtom(argv[1], NamespaceKind::Public, reader);
    } else {
        String* const prefix = core->atomToString(argv[1]);
        String* const uri = core->atomToString(argv[2]);
        ns = namespaces.newPrefixedNamespace(stringAtom(prefix), stringAtom(uri), NamespaceKind::Public, reader);
        if (!ns)
            toplevel()->throwTypeError(errors::kXmlIllegalPrefixForNoNamespace, prefix);
    }
    return ns->toAtom();
}

} // namespace ovrik
