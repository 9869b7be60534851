#include "api/system/ProxyObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/exec/MethodEnv.h"
#include "vm/core/Multiname.h"
#include "vm/core/QNameObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace ovrik {

// ---- The class object.

ScriptObject* ProxyClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    if (!m_bindingsFound)
        findBindings();
    return new (gc(), ivtable) ProxyObject(ivtable, prototype, this);
}

void ProxyClass::findBindings()
{
    static constexpr const char* kNames[kMethodCount] = {"getProperty",    "setProperty",    "hasProperty",
                                                         "callProperty",   "deleteProperty", "getDescendants",
                                                         "nextNameIndex",  "nextName",       "nextValue"};
    // Every toplevel of the player's classes is the player's.
    auto* const toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    AvmCore* const core = toplevel->core();
    Namespace* const proxyNamespace = core->internNamespace(core->newNamespace(
        core->internStringLatin1(playerglobal::uri::vello_proxy), NamespaceKind::Public, core->currentApiMask()));
    Traits* const proxyTraits = toplevel->resolvePlayerClassTraits(playerglobal::cid::Proxy);
    for (uint32_t i = 0; i < kMethodCount; ++i) {
        const Multiname name(proxyNamespace, core->internStringLatin1(kNames[i]), true);
        m_bindings[i] = toplevel->getBinding(proxyTraits, &name);
    }
    m_bindingsFound = true;
}

// ---- The objects.

ProxyObject::ProxyObject(VTable* vtable, ScriptObject* delegate, ProxyClass* proxyClass)
    : ScriptObject(vtable, delegate)
    , m_class(proxyClass)
{
}

bool ProxyObject::isAttribute(Atom name) const
{
    const QNameObject* const qname = QNameObject::as(name);
    return qname && qname->getMultiname().isAttr();
}

Atom ProxyObject::invoke(ProxyClass::Method method, int32_t argc, Atom* argv) const
{
    argv[0] = atom();
    const Binding binding = m_class->binding(method);
    return vtable()->methodEnv(bindingIndex(binding))->invokeAtoms(argc, argv);
}

Atom ProxyObject::invoke(ProxyClass::Method method, Atom first) const
{
    Atom argv[] = {undefinedAtom, first};
    return invoke(method, 1, argv);
}

Atom ProxyObject::invoke(ProxyClass::Method method, Atom first, Atom second) const
{
    Atom argv[] = {undefinedAtom, first, second};
    return invoke(method, 2, argv);
}

Atom ProxyObject::qnameOf(const Multiname* name) const
{
    return QNameObject::create(toplevel()->qnameClass(), *name)->atom();
}

Atom ProxyObject::indexName(uint32_t index) const
{
    return stringAtom(core()->internUint32(index));
}

Atom ProxyObject::getDescendants(const Multiname* name) const
{
    return invoke(ProxyClass::kGetDescendants, qnameOf(name));
}

Atom ProxyObject::callProperty(const Multiname* name, int32_t argc, Atom* argv)
{
    // The block holds the receiver, the name and the arguments; its size in bytes must
    // fit 32 bits, checked before anything is allocated.
    if (argc < 0 || uint64_t(argc) + 2 > std::numeric_limits<uint32_t>::max() / sizeof(Atom))
        toplevel()->throwError(errors::kOutOfMemory);
    std::vector<Atom> block(size_t(argc) + 2);
    block[1] = qnameOf(name);
    for (int32_t i = 1; i <= argc; ++i)
        block[size_t(i) + 1] = argv[i];
    return invoke(ProxyClass::kCallProperty, argc + 1, block.data());
}

Atom ProxyObject::getAtomProperty(Atom name) const
{
    return invoke(ProxyClass::kGetProperty, name);
}

void ProxyObject::setAtomProperty(Atom name, Atom value)
{
    invoke(ProxyClass::kSetProperty, name, value);
}

bool ProxyObject::deleteAtomProperty(Atom name)
{
    return invoke(ProxyClass::kDeleteProperty, name) != falseAtom;
}

bool ProxyObject::hasAtomProperty(Atom name) const
{
    return invoke(ProxyClass::kHasProperty, name) != falseAtom;
}

Atom ProxyObject::getMultinameProperty(const Multiname* name) const
{
    return invoke(ProxyClass::kGetProperty, qnameOf(name));
}

void ProxyObject::setMultinameProperty(const Multiname* name, Atom value)
{
    invoke(ProxyClass::kSetProperty, qnameOf(name), value);
}

bool ProxyObject::deleteMultinameProperty(const Multiname* name)
{
    return invoke(ProxyClass::kDeleteProperty, qnameOf(name)) != falseAtom;
}

bool ProxyObject::hasMultinameProperty(const Multiname* name) const
{
    return invoke(ProxyClass::kHasProperty, qnameOf(name)) != falseAtom;
}

Atom ProxyObject::getUintProperty(uint32_t index) const
{
    return invoke(ProxyClass::kGetProperty, indexName(index));
}

void ProxyObject::setUintProperty(uint32_t index, Atom value)
{
    invoke(ProxyClass::kSetProperty, indexName(index), value);
}

bool ProxyObject::delUintProperty(uint32_t index)
{
    return invoke(ProxyClass::kDeleteProperty, indexName(index)) != falseAtom;
}

Atom ProxyObject::nextName(int32_t index)
{
    return invoke(ProxyClass::kNextName, intToAtom(gc(), index));
}

Atom ProxyObject::nextValue(int32_t index)
{
    return invoke(ProxyClass::kNextValue, intToAtom(gc(), index));
}

int32_t ProxyObject::nextNameIndex(int32_t index)
{
    return AvmCore::toInt32(invoke(ProxyClass::kNextNameIndex, intToAtom(gc(), index)));
}

} // namespace ovrik
