// The built-in block and a test block read into a core with an execution manager, a
// running program's toplevel, and virtual tables linked the way class creation links
// them.
#pragma once

#include "testsupport/TypesTestSupport.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/NativeClassEntry.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"
#include "testsupport/CoreTestSupport.h"
#include "vm/exec/BaseExecMgr.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ExecToplevel.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/VTableLinking.h"
#include "testsupport/ScriptErrorToplevel.h"
#include "vm/library/builtin_ids.h"

#include "memory/GCRoot.h"

#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {

using coretest::ScriptError;

// What an action did: what reached the test's functions (`received`, cleared first), then
// the error it raised ("ReferenceError 1069 missing on Sealed") or its result as `label`
// prints it ("-> 9").
template <class Label>
std::string outcomeOf(std::vector<std::string>& received, const std::function<Atom()>& action, Label label)
{
    received.clear();
    std::string text;
    try {
        const Atom result = action();
        for (const std::string& r : received)
            text += r + " ";
        return text + "-> " + label(result);
    } catch (const ScriptError& e) {
        for (const std::string& r : received)
            text += r + " ";
        text += e.kind + " " + std::to_string(e.id);
        if (!e.arg1.empty())
            text += " " + e.arg1;
        if (!e.arg2.empty())
            text += " on " + e.arg2;
        return text;
    }
}

// A test block: the generated data of a block that builds on the built-in one.
struct TestBlock {
    const uint8_t* data;
    size_t length;
};

class ClassesTest : public TypesTest {
protected:
    explicit ClassesTest(TestBlock block)
        : m_block(block)
    {
        m_builtinDefs = loadBuiltin(methodClosureRow());
        BaseExecMgr::create(&core());
        toplevel = new (gc()) ScriptErrorToplevel(&core());
    }

    // Class rows that lay out MethodClosure's objects and class object as the running
    // program's.
    static std::vector<const NativeClassEntry*> methodClosureRow()
    {
        static const NativeClassEntry kRow{
            .factory = [](VTable* cvtable) -> ClassClosure* {
                return new (cvtable->traits()->core()->gc(), cvtable) MethodClosureClass(cvtable);
            },
            .classId = builtin::cid::MethodClosure,
            .classSize = uint16_t(sizeof(MethodClosureClass)),
            .classSlotsOffset = uint16_t(sizeof(MethodClosureClass)),
            .instanceSize = uint16_t(sizeof(MethodClosure)),
            .instanceSlotsOffset = uint16_t(sizeof(MethodClosure))};
        std::vector<const NativeClassEntry*> rows(builtin::cid::MethodClosure + 1, nullptr);
        rows[builtin::cid::MethodClosure] = &kRow;
        return rows;
    }

    // Reads the test block, in the pool's verbose mode `verbose`.
    void load(uint32_t verbose = 0)
    {
        defs = read(m_block.data, m_block.length, verbose);
        abcEnv = AbcEnv::create(&core(), defs.pool, nullptr);
    }

    Traits* builtin(BuiltinType type) { return types->builtinType(uint8_t(type)); }
    const BlockDefs& builtinDefs() const { return m_builtinDefs; }

    // A scope for `vtable` in the ABC environment of its type's pool.
    ScopeChain* scopeFor(VTable* vtable)
    {
        PoolObject* pool = vtable->traits()->pool();
        if (pool != defs.pool && (!builtinAbcEnv || builtinAbcEnv->pool() != pool))
            builtinAbcEnv = AbcEnv::create(&core(), pool, nullptr);
        return ScopeChain::create(gc(), vtable, pool == defs.pool ? abcEnv : builtinAbcEnv,
                                  ScopeTypeChain::createEmpty(gc(), vtable->traits()), nullptr, nullptr);
    }

    // The table of `type` over `base`, linked in a scope of its own.
    VTable* linked(Traits* type, VTable* base)
    {
        VTable* vtable = newVTable(&core(), type, base, toplevel);
        linkMethods(vtable, scopeFor(vtable));
        return vtable;
    }

    uint32_t indexOf(Traits* type, const char* name) { return bindingIndex(bindingOf(type, name)); }
    MethodInfo* method(uint32_t id) { return defs.pool->methodAt(id); }

    TestBlock m_block;
    ScriptErrorToplevel* toplevel = nullptr;
    BlockDefs defs;
    AbcEnv* abcEnv = nullptr;
    AbcEnv* builtinAbcEnv = nullptr;
    BlockDefs m_builtinDefs;
    Gelmo::GCRoot m_root{gc(), this, sizeof(*this)};
};

// The classes every toplevel has from its start: Object, Class and the classes of the
// primitive values, each with a plain prototype; and Function's instance table.
class CoreClassesTest : public ClassesTest {
protected:
    explicit CoreClassesTest(TestBlock block)
        : ClassesTest(block)
    {
        load();
        objectVT = linked(builtin(BuiltinType::Object), nullptr);
        // Class objects inherit the methods of Class instances.
        classVT = linked(builtin(BuiltinType::Class), objectVT);
        objectClass = makeClass(BuiltinClassId::Object, builtin::cid::Object, objectVT);
        objectPrototype = objectClass->prototypePtr();
        makeClass(BuiltinClassId::Class, builtin::cid::Class, classVT);
        makeClass(BuiltinClassId::String, builtin::cid::String, linked(builtin(BuiltinType::String), objectVT));
        makeClass(BuiltinClassId::Number, builtin::cid::Number, linked(builtin(BuiltinType::Number), objectVT));
        makeClass(BuiltinClassId::Boolean, builtin::cid::Boolean, linked(builtin(BuiltinType::Boolean), objectVT));
        makeClass(BuiltinClassId::Namespace, builtin::cid::Namespace,
                  linked(builtin(BuiltinType::Namespace), objectVT));
        functionVT = linked(builtin(BuiltinType::Function), objectVT);
        VTable* closureCVT = classTable(builtin::cid::MethodClosure, linked(builtin(BuiltinType::MethodClosure), functionVT));
        auto* closureClass = new (gc(), closureCVT) MethodClosureClass(closureCVT);
        closureClass->setPrototypePtr(ScriptObject::create(gc(), objectVT, objectPrototype));
    }

    // The class-side table of built-in class `classIndex`, linked over Class's.
    VTable* classTable(uint32_t classIndex, VTable* ivtable)
    {
        VTable* cvtable = linked(builtinDefs().classes[classIndex], classVT);
        cvtable->setIVTable(ivtable);
        return cvtable;
    }

    ClassClosure* makeClass(BuiltinClassId id, uint32_t classIndex, VTable* ivtable)
    {
        VTable* cvtable = classTable(classIndex, ivtable);
        auto* cls = new (gc(), cvtable) ClassClosure(cvtable);
        cls->setPrototypePtr(ScriptObject::create(gc(), objectVT, objectPrototype));
        toplevel->setBuiltinClass(id, cls);
        return cls;
    }

    ScriptObject* prototypeOf(BuiltinClassId id) { return toplevel->builtinClass(id)->prototypePtr(); }
    Atom plainObject() { return ScriptObject::create(gc(), objectVT, objectPrototype)->atom(); }

    VTable* objectVT = nullptr;
    VTable* classVT = nullptr;
    VTable* functionVT = nullptr;
    ClassClosure* objectClass = nullptr;
    ScriptObject* objectPrototype = nullptr;
};

} // namespace ovrik::test
