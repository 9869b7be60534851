// The run-time dispatch table of one type in one toplevel.
//
// A VTable names its toplevel, its type and its base and instance tables, holds the
// routine that makes instances of a class, and ends with one method environment per
// method-table index of the type. The class-entry word stands last in the header, so
// the k-th word after it is the method environment of method slot number k.
//
// The core allocates a VTable with room for the methods its caller counts
// (`AvmCore::newVTable`); the execution layer links it, filling the method environments.
#pragma once

#include "vm/core/Traits.h"

#include "memory/GCObject.h"
#include "platform/Assert.h"

#include <cstdint>

namespace ovrik {

class ClassClosure;
class MethodEnv;
class ScriptObject;
class Toplevel;
class VTable;

// Makes an instance of `cls` with the instance table `ivtable`.
using CreateInstanceProc = ScriptObject* (*)(ClassClosure* cls, VTable* ivtable);

class VTable : public Gelmo::GCObject {
public:
    // A table for `traits` with room for `methodCount` method environments, all null.
    static VTable* create(Gelmo::GC* gc, Traits* traits, uint32_t methodCount, VTable* base, Toplevel* toplevel);

    Toplevel* toplevel() const { return m_toplevel; }
    Traits* traits() const { return m_traits; }
    VTable* base() const { return m_base; }
    // Class creation gives the Object class's table its base once Class exists.
    void setBase(VTable* base) { m_base = base; }

    // The initialiser's environment.
    MethodEnv* init() const { return m_init; }
    void setInit(MethodEnv* init) { m_init = init; }

    // For the table of a class object: the table of its instances.
    VTable* ivtable() const { return m_ivtable; }
    void setIVTable(VTable* ivtable) { m_ivtable = ivtable; }

    CreateInstanceProc createInstanceProc() const { return m_createInstanceProc; }
    void setCreateInstanceProc(CreateInstanceProc proc) { m_createInstanceProc = proc; }

    bool isLinked() const { return m_linked; }
    void setLinked() { m_linked = true; }

    AotClassEntry classEntry() const { return m_classEntry; }

    uint32_t methodCount() const { return m_methodCount; }
    MethodEnv* methodEnv(uint32_t index) const
    {
        TARMO_ASSERT(index < m_methodCount);
        return methods()[index];
    }
    void setMethodEnv(uint32_t index, MethodEnv* env)
    {
        TARMO_ASSERT(index < m_methodCount);
        methods()[index] = env;
    }

private:
    VTable(Traits* traits, VTable* base, Toplevel* toplevel, uint32_t methodCount);

    MethodEnv** methods() const
    {
        return reinterpret_cast<MethodEnv**>(const_cast<VTable*>(this) + 1);
    }

    Toplevel* m_toplevel;
    MethodEnv* m_init = nullptr;
    VTable* m_base;
    VTable* m_ivtable = nullptr;
    Traits* m_traits;
    CreateInstanceProc m_createInstanceProc = nullptr;
    // A byte the instance-creation routines may use, and the linked mark.
    [[maybe_unused]] uint8_t m_createFlags = 0;
    bool m_linked = false;
    uint32_t m_methodCount;
    AotClassEntry m_classEntry;
    // The method environments follow.
};

} // namespace ovrik
