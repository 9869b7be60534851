// The class object of Namespace: `Namespace(ns)` is ns itself; otherwise calling and
// constructing make a new namespace from no argument (the empty URI), one (a URI, or a
// namespace's or qualified name's URI) or two (a prefix and a URI).
#pragma once

#include "vm/builtins/CoreClasses.h"
#include "vm/core/NamespaceTable.h"

namespace ovrik {

// What the namespace constructor asks of script values: a QName's URI (null for anything
// but a QName), and other values converted as ActionScript's String() does.
class ScriptNamespaceValues final : public NamespaceValueReader {
public:
    explicit ScriptNamespaceValues(AvmCore* core)
        : m_core(core)
    {
    }

    String* qnameUri(Atom value) override;
    String* valueToString(Atom value) override;

private:
    AvmCore* m_core;
};

// Namespace's `length` reads 1 until its class initialiser stores its own value.
class NamespaceClass : public RegisteredClass<BuiltinClassId::Namespace, builtin::slots::Namespace_class> {
public:
    explicit NamespaceClass(VTable* cvtable);

    Atom call(int32_t argc, Atom* argv) override;
    // TypeError 1098 for a non-empty prefix with the empty URI.
    Atom construct(int32_t argc, Atom* argv) override;
};

} // namespace ovrik
