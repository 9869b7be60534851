// The stream bases of the object codecs for the newer engine's values: what AMF0 and
// AMF3 share. A writer (`ObjectOutput`) keeps the reference tables that let a value met
// twice be written once and referred to afterwards (strings, class descriptions,
// objects); a reader (`ObjectInput`) keeps the lists those references index. A class
// description (`ClassDescription`) says which properties of a typed object travel and
// under which alias. The bases also hand an object over to script code when its class
// writes and reads itself (externalizable) or when a dynamic-property writer is
// registered, and store read properties through a guarded store that keeps a failing
// setter from ending a read.
//
// The bytes come from and go to the concrete class (`read`, `available`, `write`). A
// reader or writer lives for one top-level value sequence of its owner and is a scope
// object: its tables are collected objects held by its own fields, which the collector
// sees on the stack.
#pragma once

#include "vm/builtins/DataIO.h"
#include "vm/builtins/HeapList.h"
#include "vm/core/Atom.h"
#include "vm/core/Binding.h"
#include "vm/core/ListImpl.h"

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <unordered_map>

namespace ovrik {

class ClassClosure;
class HeapHashtable;
class Namespace;
class ObjectInput;
class ObjectOutput;
class PlayerToplevel;
class ScriptObject;
class String;
class Traits;

// One class as the codecs transfer it: its alias, whether it is dynamic, whether it
// reads and writes itself (the binding of its writeExternal or readExternal), and the
// names of its sealed members in the order they travel.
class ClassDescription : public Gelmo::GCFinalizedObject {
public:
    // The description of a class for writing, from its instance type: the alias
    // registered for it (else the empty String); the type's dynamic flag; an
    // externalizable class (one that is or implements IExternalizable) keeps its
    // writeExternal binding and lists no members, and raises ArgumentError 2004 without
    // an alias; any other lists its public variables (not constants) and public
    // getter-and-setter pairs without [Transient], its own before its bases', each
    // class's in the order of its binding table.
    static ClassDescription* forWriting(PlayerToplevel* toplevel, Traits* itraits);
    // The description of a class read from a stream under `alias` (interned): the class
    // registered for it, else Object. An externalizable description needs a class that
    // implements IExternalizable (ArgumentError 2173 naming the alias otherwise) and
    // keeps its readExternal binding. The members are added as they are read.
    static ClassDescription* forReading(PlayerToplevel* toplevel, String* alias, bool dynamic, bool externalizable);

    String* alias() const { return m_alias; }
    bool isDynamic() const { return m_dynamic; }
    bool isExternalizable() const { return m_externalizable; }
    Binding externalBinding() const { return m_externalBinding; }
    // Reading: the class instances are made of. Writing: null.
    ClassClosure* classObject() const { return m_class; }
    // Writing: the instance type described. Reading: null.
    Traits* traits() const { return m_traits; }
    uint32_t memberCount() const { return m_members.length(); }
    String* member(uint32_t index) const { return atomPtr<String>(m_members.get(index)); }
    void addMember(String* name);

private:
    ClassDescription(Gelmo::GC* gc, String* alias, bool dynamic);
    void listMembers(Traits* itraits);

    Gelmo::WriteBarrier<Traits> m_traits;
    Gelmo::WriteBarrierRC<String> m_alias;
    Gelmo::WriteBarrierRC<ClassClosure> m_class;
    AtomList m_members;
    Binding m_externalBinding = kBindingNone;
    bool m_dynamic = false;
    bool m_externalizable = false;
};

// What the hand-overs give to script code, made by the natives of
// vello.utils.ObjectInput and ObjectOutput and vello.net.DynamicPropertyOutput
// (ObjectEncodingNatives.h, which installs them wherever it is linked in). With none
// installed no dynamic-property writer is registered, and a class that writes or reads
// itself raises ArgumentError 2004.
struct ScriptStreamHooks {
    // A new script object around the stream (its class constructed with no arguments).
    ScriptObject* (*newObjectOutput)(PlayerToplevel* toplevel, ObjectOutput* stream);
    ScriptObject* (*newObjectInput)(PlayerToplevel* toplevel, ObjectInput* stream);
    ScriptObject* (*newDynamicPropertyOutput)(PlayerToplevel* toplevel, ObjectOutput* stream);
    // Detaches a script object made above from its stream, which is about to go.
    void (*detachStream)(ScriptObject* object);
    // ObjectEncoding.dynamicPropertyWriter: the registered writer, or null.
    Atom (*dynamicPropertyWriter)(PlayerToplevel* toplevel);
};
void installScriptStreamHooks(const ScriptStreamHooks* hooks);

// The writer's base: the reference tables and the class descriptions.
class ObjectOutput : public DataOutput {
public:
    explicit ObjectOutput(PlayerToplevel* toplevel);
    ~ObjectOutput() override;

    Toplevel* toplevel() const override;
    PlayerToplevel* playerToplevel() const { return m_toplevel; }

    // One dynamic property as the encoding writes it: a name and a value. TypeError
    // 2007 for a null name, writing nothing.
    virtual void writeDynamicProperty(String* name, Atom value) = 0;

protected:
    // The index of an object or interned String already written, else -1.
    int32_t findObject(Atom object) const { return find(m_objects, object); }
    int32_t findString(String* interned) const;
    // Enters an object (or, for AMF0 past the reference range, enters it again) with
    // the next index, and answers that index.
    uint32_t addObject(Atom object);
    uint32_t addString(String* interned);
    // The description of `itraits` and its index in the description list: the one made
    // before, or a new one appended (`isNew`).
    ClassDescription* describe(Traits* itraits, uint32_t& index, bool& isNew);

    // Calls the externalizable object's writeExternal with a script-facing output
    // around this writer.
    void writeExternal(ScriptObject* object, ClassDescription* description);
    // The registered dynamic-property writer writes `object`'s dynamic part through
    // this writer; false when none is registered.
    bool writeThroughDynamicPropertyWriter(ScriptObject* object);

    // `object.name` (an interned name) in the public namespace: getters run, and their
    // errors go on.
    Atom getPublicMember(ScriptObject* object, String* name);

private:
    static int32_t find(const HeapHashtable* table, Atom key);
    static uint32_t add(HeapHashtable*& table, Atom key, uint32_t index, Gelmo::GC* gc);

    PlayerToplevel* m_toplevel;
    // Made on first use: a writer of one primitive value allocates nothing.
    HeapHashtable* m_strings = nullptr;
    HeapHashtable* m_objects = nullptr;
    uint32_t m_stringCount = 0;
    uint32_t m_objectCount = 0;
    HeapList<PointerList<ClassDescription>>* m_descriptions = nullptr;
    // Instance type to its description's index: the descriptions keep the types alive.
    std::unordered_map<const Traits*, uint32_t> m_traits;
    Namespace* m_public = nullptr;
};

// The reader's base: the lists of strings, objects and class descriptions read.
class ObjectInput : public DataInput {
public:
    explicit ObjectInput(PlayerToplevel* toplevel);
    // Empties the lists through their barriers.
    ~ObjectInput() override;

    Toplevel* toplevel() const override;
    PlayerToplevel* playerToplevel() const { return m_toplevel; }

    // The entries read so far, by index: RangeError 2006 past the end.
    String* stringAt(uint32_t index) const;
    Atom objectAt(uint32_t index) const;
    ClassDescription* descriptionAt(uint32_t index) const;

    // `object.name = value` in the public namespace; an exception is written to the
    // console and the read goes on.
    void setPropertyGuarded(ScriptObject* object, String* name, Atom value);

protected:
    void addString(String* string);
    void addObject(Atom object);
    void addDescription(ClassDescription* description);
    // Calls the externalizable object's readExternal with a script-facing input around
    // this reader.
    void readExternal(ScriptObject* object, ClassDescription* description);
    // A new instance of `cls` with no arguments; a plain Object when the class makes no
    // object.
    ScriptObject* constructInstance(ClassClosure* cls);

private:
    PlayerToplevel* m_toplevel;
    HeapList<AtomList>* m_strings = nullptr;
    HeapList<AtomList>* m_objects = nullptr;
    HeapList<PointerList<ClassDescription>>* m_descriptions = nullptr;
    Namespace* m_public = nullptr;
};

} // namespace ovrik
