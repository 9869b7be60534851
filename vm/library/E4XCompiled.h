// What the compiled bodies of XML and XMLList share. Each class initialiser fills its
// prototype with the same 38 functions; a prototype function coerces its `this` to its
// class (TypeError 1009 for null or undefined, 1034 for another type) and calls the AS3
// method of its name on it, late-bound.
//
// The macros below expect the block's `cells`, `mid` and `mn` in scope.
#pragma once

#include "vm/core/Atom.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace ovrik {
class ArrayObject;
class ClassClosure;
class MethodEnv;
class ScriptObject;
class String;
class Traits;
} // namespace ovrik

namespace ovrik::builtin::compiled::e4x {

// A function an initialiser makes: its cell, method id and `mn::` name.
struct Closure {
    std::uintptr_t* declaringTypeCell;
    std::uint32_t methodId;
    std::uint32_t name;
};

// The prototype's "valueOf" from Object's prototype, then the closures over `classCell`
// in order, then the prototype's properties made not enumerable.
void fillPrototype(MethodEnv* env, ClassClosure* cls, Traits** classCell, const Closure* closures, std::size_t count);

// The class object the closures of a class initialiser see.
ClassClosure* scopeClass(MethodEnv* env);

// `this`.AS3::name(arguments) after the coercion of `this` to `type`.
Atom forward(MethodEnv* env, Traits* type, Atom self, std::uint32_t name, std::initializer_list<Atom> arguments = {});
ScriptObject* forwardObject(MethodEnv* env, Traits* type, Atom self, std::uint32_t name, Traits* resultType,
                            std::initializer_list<Atom> arguments = {});
String* forwardString(MethodEnv* env, Traits* type, Atom self, std::uint32_t name);

// hasOwnProperty and propertyIsEnumerable: on the prototype itself Object's method
// answers; elsewhere the class's own.
bool prototypeAwareTest(MethodEnv* env, Traits* type, Atom self, Atom p, std::uint32_t name);
// toString: "" on the prototype itself.
String* prototypeAwareToString(MethodEnv* env, Traits* type, Atom self);
// The prototype's "namespace": the AS3 `namespace` of `this` called with the closure's
// arguments, so that it sees how many there were.
Atom forwardNamespace(MethodEnv* env, Traits* type, Atom self, ArrayObject* arguments);
// The instance method `namespace`: `_namespace` (prefix, 1) when given an argument,
// else `_namespace` (null, 0).
Atom callNamespace(MethodEnv* env, ScriptObject* self, Atom prefix, std::uint32_t argumentCount);

} // namespace ovrik::builtin::compiled::e4x

// The rows of the prototype functions of class `C`, in the order they are made.
#define OVRIK_E4X_ROW(C, name) {&cells::C##_cinit_##name, mid::C##_cinit_##name, mn::name}
#define OVRIK_E4X_PROTOTYPE_ROWS(C) \
    OVRIK_E4X_ROW(C, hasOwnProperty), OVRIK_E4X_ROW(C, propertyIsEnumerable), OVRIK_E4X_ROW(C, toString), \
        OVRIK_E4X_ROW(C, addNamespace), OVRIK_E4X_ROW(C, appendChild), OVRIK_E4X_ROW(C, attribute), \
        OVRIK_E4X_ROW(C, attributes), OVRIK_E4X_ROW(C, child), OVRIK_E4X_ROW(C, childIndex), \
        OVRIK_E4X_ROW(C, children), OVRIK_E4X_ROW(C, comments), OVRIK_E4X_ROW(C, contains), OVRIK_E4X_ROW(C, copy), \
        OVRIK_E4X_ROW(C, descendants), OVRIK_E4X_ROW(C, elements), OVRIK_E4X_ROW(C, hasComplexContent), \
        OVRIK_E4X_ROW(C, hasSimpleContent), OVRIK_E4X_ROW(C, inScopeNamespaces), \
        OVRIK_E4X_ROW(C, insertChildAfter), OVRIK_E4X_ROW(C, insertChildBefore), OVRIK_E4X_ROW(C, length), \
        OVRIK_E4X_ROW(C, localName), OVRIK_E4X_ROW(C, name), \
        {&cells::C##_cinit_namespace, mid::C##_cinit_namespace, mn::namespace_}, \
        OVRIK_E4X_ROW(C, namespaceDeclarations), OVRIK_E4X_ROW(C, nodeKind), OVRIK_E4X_ROW(C, normalize), \
        OVRIK_E4X_ROW(C, parent), OVRIK_E4X_ROW(C, processingInstructions), OVRIK_E4X_ROW(C, prependChild), \
        OVRIK_E4X_ROW(C, removeNamespace), OVRIK_E4X_ROW(C, replace), OVRIK_E4X_ROW(C, setChildren), \
        OVRIK_E4X_ROW(C, setLocalName), OVRIK_E4X_ROW(C, setName), OVRIK_E4X_ROW(C, setNamespace), \
        OVRIK_E4X_ROW(C, text), OVRIK_E4X_ROW(C, toXMLString)

#define OVRIK_E4X_OBJECT0(C, name, result) \
    ScriptObject* C##_cinit_##name(Atom self, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        return e4x::forwardObject(env, cells::C##_instance, self, mn::name, cells::result); \
    }
#define OVRIK_E4X_OBJECT1(C, name, result) \
    ScriptObject* C##_cinit_##name(Atom self, Atom a, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        return e4x::forwardObject(env, cells::C##_instance, self, mn::name, cells::result, {a}); \
    }
#define OVRIK_E4X_ATOM0(C, name) \
    Atom C##_cinit_##name(Atom self, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        return e4x::forward(env, cells::C##_instance, self, mn::name); \
    }
#define OVRIK_E4X_ATOM2(C, name) \
    Atom C##_cinit_##name(Atom self, Atom a, Atom b, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        return e4x::forward(env, cells::C##_instance, self, mn::name, {a, b}); \
    }
#define OVRIK_E4X_VOID1(C, name) \
    Atom C##_cinit_##name(Atom self, Atom a, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        e4x::forward(env, cells::C##_instance, self, mn::name, {a}); \
        return undefinedAtom; \
    }
#define OVRIK_E4X_BOOL0(C, name) \
    bool C##_cinit_##name(Atom self, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        return AvmCore::toBoolean(e4x::forward(env, cells::C##_instance, self, mn::name)); \
    }
#define OVRIK_E4X_BOOL1(C, name) \
    bool C##_cinit_##name(Atom self, Atom a, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        return AvmCore::toBoolean(e4x::forward(env, cells::C##_instance, self, mn::name, {a})); \
    }
#define OVRIK_E4X_INT0(C, name) \
    std::int32_t C##_cinit_##name(Atom self, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        return AvmCore::toInt32(e4x::forward(env, cells::C##_instance, self, mn::name)); \
    }
#define OVRIK_E4X_STRING0(C, name) \
    String* C##_cinit_##name(Atom self, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        return e4x::forwardString(env, cells::C##_instance, self, mn::name); \
    }

// The prototype functions of class `C`; `copy` and `normalize` give a `Self`.
#define OVRIK_E4X_PROTOTYPE_FUNCTIONS(C, Self) \
    bool C##_cinit_hasOwnProperty(Atom self, Atom p, MethodEnv* env) \
    { \
        return e4x::prototypeAwareTest(env, cells::C##_instance, self, p, mn::hasOwnProperty); \
    } \
    bool C##_cinit_propertyIsEnumerable(Atom self, Atom p, MethodEnv* env) \
    { \
        return e4x::prototypeAwareTest(env, cells::C##_instance, self, p, mn::propertyIsEnumerable); \
    } \
    String* C##_cinit_toString(Atom self, MethodEnv* env) \
    { \
        return e4x::prototypeAwareToString(env, cells::C##_instance, self); \
    } \
    Atom C##_cinit_namespace(Atom self, Atom, const Atom*, std::uint32_t, ArrayObject* rest, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        return e4x::forwardNamespace(env, cells::C##_instance, self, rest); \
    } \
    OVRIK_E4X_OBJECT1(C, addNamespace, XML_instance) \
    OVRIK_E4X_OBJECT1(C, appendChild, XML_instance) \
    OVRIK_E4X_OBJECT1(C, attribute, XMLList_instance) \
    OVRIK_E4X_OBJECT0(C, attributes, XMLList_instance) \
    OVRIK_E4X_OBJECT1(C, child, XMLList_instance) \
    OVRIK_E4X_INT0(C, childIndex) \
    OVRIK_E4X_OBJECT0(C, children, XMLList_instance) \
    OVRIK_E4X_OBJECT0(C, comments, XMLList_instance) \
    OVRIK_E4X_BOOL1(C, contains) \
    OVRIK_E4X_OBJECT0(C, copy, Self) \
    OVRIK_E4X_OBJECT1(C, descendants, XMLList_instance) \
    OVRIK_E4X_OBJECT1(C, elements, XMLList_instance) \
    OVRIK_E4X_BOOL0(C, hasComplexContent) \
    OVRIK_E4X_BOOL0(C, hasSimpleContent) \
    OVRIK_E4X_OBJECT0(C, inScopeNamespaces, Array_instance) \
    OVRIK_E4X_ATOM2(C, insertChildAfter) \
    OVRIK_E4X_ATOM2(C, insertChildBefore) \
    OVRIK_E4X_INT0(C, length) \
    OVRIK_E4X_ATOM0(C, localName) \
    OVRIK_E4X_ATOM0(C, name) \
    OVRIK_E4X_OBJECT0(C, namespaceDeclarations, Array_instance) \
    OVRIK_E4X_STRING0(C, nodeKind) \
    OVRIK_E4X_OBJECT0(C, normalize, Self) \
    OVRIK_E4X_ATOM0(C, parent) \
    OVRIK_E4X_OBJECT1(C, processingInstructions, XMLList_instance) \
    OVRIK_E4X_OBJECT1(C, prependChild, XML_instance) \
    OVRIK_E4X_OBJECT1(C, removeNamespace, XML_instance) \
    ScriptObject* C##_cinit_replace(Atom self, Atom a, Atom b, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        return e4x::forwardObject(env, cells::C##_instance, self, mn::replace, cells::XML_instance, {a, b}); \
    } \
    OVRIK_E4X_OBJECT1(C, setChildren, XML_instance) \
    OVRIK_E4X_VOID1(C, setLocalName) \
    OVRIK_E4X_VOID1(C, setName) \
    OVRIK_E4X_VOID1(C, setNamespace) \
    OVRIK_E4X_OBJECT0(C, text, XMLList_instance) \
    OVRIK_E4X_STRING0(C, toXMLString)
