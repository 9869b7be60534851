// The native half of vello.utils.Proxy: a Proxy object routes the property operations
// of the machine (reads, writes, deletes, tests, calls, descendants and enumeration) to
// the vello_proxy methods of its class, through its own method table so that a
// subclass's override is the one called. A multiname operation passes a new QName of the
// name; an index operation passes the interned decimal String. The class object finds
// the nine methods' bindings in Proxy's traits once, at its first instance.
#pragma once

#include "vm/core/Binding.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include <cstdint>

namespace ovrik {

class ProxyClass : public ClassClosure {
public:
    // The routed methods, in the order of the bindings.
    enum Method : uint8_t {
        kGetProperty,
        kSetProperty,
        kHasProperty,
        kCallProperty,
        kDeleteProperty,
        kGetDescendants,
        kNextNameIndex,
        kNextName,
        kNextValue,
        kMethodCount
    };

    using ClassClosure::ClassClosure;

    // Finds the bindings when not yet found, then makes a ProxyObject.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    Binding binding(Method method) const { return m_bindings[method]; }
    bool bindingsFound() const { return m_bindingsFound; }

private:
    void findBindings();

    Binding m_bindings[kMethodCount] = {};
    bool m_bindingsFound = false;
};

class ProxyObject : public ScriptObject {
public:
    ProxyObject(VTable* vtable, ScriptObject* delegate, ProxyClass* proxyClass);

    // --- Natives ---

    // Whether `name` is a QName of an attribute name (written with @).
    bool isAttribute(Atom name) const;

    // --- The routed operations ---

    Atom getDescendants(const Multiname* name) const override;
    Atom callProperty(const Multiname* name, int32_t argc, Atom* argv) override;
    Atom getAtomProperty(Atom name) const override;
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom name) override;
    bool hasAtomProperty(Atom name) const override;
    Atom getMultinameProperty(const Multiname* name) const override;
    void setMultinameProperty(const Multiname* name, Atom value) override;
    bool deleteMultinameProperty(const Multiname* name) override;
    bool hasMultinameProperty(const Multiname* name) const override;
    Atom getUintProperty(uint32_t index) const override;
    void setUintProperty(uint32_t index, Atom value) override;
    bool delUintProperty(uint32_t index) override;
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

private:
    // The method's result for this object and `argc` arguments after it (argv[0] is
    // overwritten with the receiver).
    Atom invoke(ProxyClass::Method method, int32_t argc, Atom* argv) const;
    Atom invoke(ProxyClass::Method method, Atom first) const;
    Atom invoke(ProxyClass::Method method, Atom first, Atom second) const;
    Atom qnameOf(const Multiname* name) const;
    Atom indexName(uint32_t index) const;

    Gelmo::WriteBarrier<ProxyClass> m_class;
};

} // namespace ovrik
