// The type record of the virtual machine, as far as the object model reads it.
//
// A Traits describes one type: the instance or class side of a class, an interface, a
// script's global object, an activation, a catch scope. Types are made by the block
// reader; this header holds the fields and operations that script objects, virtual
// tables and the core use, and the reader completes the record around them.
//
// Layout facts the object model relies on: an object's fixed part is `m_sizeofInstance`
// bytes (the part native code declares), its slots follow, and a type with a dynamic
// property table keeps it at `m_hashTableOffset` inside the object; `m_totalSize` is the
// whole object. With `kTableThroughPointer` the word at that offset points to a
// collected hash-table object instead of holding the table itself.
#pragma once

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class Namespace;
class ScopeTypeChain;
class ScriptObject;
class String;

// The class entry of compiled interface calls: interface method number to method slot
// number, -1 when the class does not implement it.
using AotClassEntry = int32_t (*)(uint32_t interfaceMethod);

enum class TraitsKind : uint8_t {
    Instance = 0,
    Class = 1,
    Script = 2,
    Catch = 3,
    Activation = 4,
    Singleton = 5,
    RunTime = 6,
    Interface = 7,
};

// The built-in type byte, assigned when the built-in block is read.
enum class BuiltinType : uint8_t {
    Any = 0,
    Array = 1,
    Boolean = 2,
    Class = 3,
    Date = 4,
    Error = 5,
    Function = 6,
    Int = 7,
    Math = 8,
    MethodClosure = 9,
    Namespace = 10,
    Null = 11,
    Number = 12,
    Object = 13,
    QName = 14,
    RegExp = 15,
    String = 16,
    Uint = 17,
    Vector = 18,
    VectorDouble = 19,
    VectorInt = 20,
    VectorObject = 21,
    VectorUint = 22,
    Void = 23,
    XMLList = 24,
    XML = 25,
    // The value a type has until the built-in block names it.
    None = 26,
};

enum TraitsFlag : uint8_t {
    kTraitsDynamic = 0x01,
    kTraitsResolved = 0x02,
    kTraitsFinal = 0x04,
    kTraitsTableThroughPointer = 0x10,
    kTraitsNativeRowFlag = 0x20,
    kTraitsHasInterfaces = 0x40,
};

class Traits : public Gelmo::GCObject {
public:
    AvmCore* core() const { return m_core; }
    Traits* base() const { return m_base; }
    // For a class-side type, the instance-side type of the same class.
    Traits* itraits() const { return m_itraits; }
    Namespace* ns() const { return m_ns; }
    String* name() const { return m_name; }
    TraitsKind kind() const { return m_kind; }
    BuiltinType builtinType() const { return m_builtinType; }

    bool isDynamic() const { return (m_flags & kTraitsDynamic) != 0; }
    // Whether objects of the type carry a dynamic property table.
    bool needsHashtable() const { return m_hashTableOffset != 0; }
    bool isTableThroughPointer() const { return (m_flags & kTraitsTableThroughPointer) != 0; }

    // The number of method-table indexes of the type's bindings: a virtual table made
    // for the type keeps one method environment per index.
    uint32_t methodCount() const;

    // Zeroes the slot area of a dying object of this type and releases the counted
    // references its slots hold. The object's dynamic property table is the script
    // object's own: it is destroyed before this runs and found empty here.
    void clearInstanceSlots(ScriptObject* object) const;

    // Fields in declaration order; the block reader adds its own among them.
    AvmCore* m_core = nullptr;
    Traits* m_base = nullptr;
    Traits* m_itraits = nullptr;
    Namespace* m_ns = nullptr;
    String* m_name = nullptr;
    ScopeTypeChain* m_declaringScope = nullptr;
    uint16_t m_sizeofInstance = 0;
    uint16_t m_slotOffset = 0;
    uint32_t m_hashTableOffset = 0;
    uint32_t m_totalSize = 0;
    BuiltinType m_builtinType = BuiltinType::None;
    TraitsKind m_kind = TraitsKind::Instance;
    uint8_t m_flags = 0;
    AotClassEntry m_classEntry = nullptr;
};

} // namespace ovrik
