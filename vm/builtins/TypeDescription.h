// Type introspection: the qualified names of a value's class and base, and the
// description object of a type that the compiled describeType turns into XML.
//
// A description object is a tree of plain Objects and Arrays: the type's name and
// flags, and (with the traits flag) its bases, interfaces, constructor parameters,
// variables, accessors, methods and metadata, each part present only when its flag
// asks for it. Members are listed in the slot order of a name table built from the
// root type down, so a derived type's member replaces its base's of the same name;
// the order is stable for a type but otherwise arbitrary.
//
// Each native takes the global object of the calling script first, only to reach the
// toplevel.
#pragma once

#include "vm/core/Atom.h"

#include <cstdint>

namespace ovrik {

class ScriptObject;
class String;
class Toplevel;
class Traits;

// The bits of describeTypeJSON's flags.
namespace describe_flag {
inline constexpr uint32_t kHideNsuriMethods = 1;
inline constexpr uint32_t kIncludeBases = 2;
inline constexpr uint32_t kIncludeInterfaces = 4;
inline constexpr uint32_t kIncludeVariables = 8;
inline constexpr uint32_t kIncludeAccessors = 16;
inline constexpr uint32_t kIncludeMethods = 32;
inline constexpr uint32_t kIncludeMetadata = 64;
inline constexpr uint32_t kIncludeConstructor = 128;
inline constexpr uint32_t kIncludeTraits = 256;
inline constexpr uint32_t kUseItraits = 512;
inline constexpr uint32_t kHideObject = 1024;
} // namespace describe_flag

// The type of any value: undefined and null have the core's void and null types, an
// object its own (a class object's is its class side), the primitives their classes'
// instance types.
Traits* typeOfValue(Toplevel* toplevel, Atom value);

// The description object of the value's type (of its instance type with
// kUseItraits), as an object atom; null when there is no such type.
Atom describeTypeJSON(ScriptObject* global, Atom value, uint32_t flags);
// The qualified name of the value's type ("a.b::C", "int"); null when it has none.
String* getQualifiedClassName(ScriptObject* global, Atom value);
// The qualified name of the base of the value's class (for a class object, of its
// instances' base); null for a root class.
String* getQualifiedSuperclassName(ScriptObject* global, Atom value);

} // namespace ovrik
