// The fixture of the tests and benchmarks of calls, constructions and literals from
// compiled code: the test blocks loaded as the player loads its own, then gluecalls
// with its natives, its script run (which makes Point), an Array class for the rest
// parameters, and a Point whose variable `held` holds the function `twice`.
#pragma once

#include "vm/exec/glue/tests/ModuleTestSupport.h"
#include "vm/exec/glue/tests/gluecalls_ids.h"
#include "vm/exec/glue/tests/gluecalls_module.h"

#include "vm/core/ListImpl.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ExecClasses.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/glue/FunctionCreation.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include <functional>
#include <span>
#include <string>

namespace ovrik::test {

namespace gcl = ovrik::gluecalls;

// The simplest Array: a dense atom list.
class ListArray final : public ScriptObject {
public:
    ListArray(VTable* vtable, uint32_t capacity)
        : ScriptObject(vtable, nullptr)
        , m_list(gc(), capacity)
    {
    }

    Atom getUintProperty(uint32_t index) const override
    {
        return index < m_list.length() ? m_list.get(index) : undefinedAtom;
    }

    AtomList m_list;
};

class ListArrayClasses final : public ExecClasses {
public:
    ScriptObject* newArray(Toplevel*, uint32_t capacity) override
    {
        return new (vtable->traits()->core()->gc(), vtable) ListArray(vtable, capacity);
    }
    void pushArray(ScriptObject* array, Atom value) override { static_cast<ListArray*>(array)->m_list.add(value); }
    uint32_t arrayLength(ScriptObject* array) override { return static_cast<ListArray*>(array)->m_list.length(); }
    std::span<const Atom> denseElements(ScriptObject* array) override
    {
        const AtomList& list = static_cast<ListArray*>(array)->m_list;
        return {list.data(), list.length()};
    }
    ScriptObject* newMethodClosure(Toplevel*, MethodEnv*, Atom) override { return nullptr; }

    VTable* vtable = nullptr;
};

class CallsFixture : public ModuleTest {
public:
    CallsFixture()
        : ModuleTest(false)
    {
        gcl::cells::Point_class = gcl::cells::Point_instance = nullptr;
        gcl::cells::outer_twice = 0;
        gcl::environmentCell = nullptr;

        AbcBuffer* buffer = new (gc()) AbcBuffer(gcl::abcData, gcl::abcLength);
        callsPool = parseAbcBlock(context, buffer, nullptr, core.builtinDomain(), &gcl::bindingInfo(),
                                  context.currentApiMask);
        prepareScripts();
        core.preparePool(callsPool, new (gc()) CodeContext(domainEnv, nullptr));

        classes.vtable = newVTable(&core, plainTraits(sizeof(ListArray)), nullptr, &toplevel);
        keep(classes.vtable);
        execMgr->setClasses(&classes);

        env = scriptEnv(callsPool, gcl::sid::gluecalls);
        // The built-in script first: the global of a script run before Object exists
        // would have no methods.
        const Multiname objectName = name("Object");
        aotFindDefinition(env, &objectName);
        // The null checks raise through the TypeError class; any class stands for it.
        toplevel.setBuiltinClass(BuiltinClassId::TypeError, toplevel.objectClass());
        const Multiname pointName = name("Point");
        global = aotFindDefinition(env, &pointName);
        pointClass = atomPtr<ScriptObject>(getSlotAtom(global, gcl::slot::Point - 1));
        keep(pointClass);

        point = construct(pointClass, {});
        twice = aotNewFunction(env, &gcl::cells::outer_twice, nullptr, 0, 0, nullptr, gcl::mid::outer_twice);
        keep(twice);
        storeSlotAtom(point, gcl::slot::Point_held - 1, twice->atom());
    }

    // A name in the public namespace of the blocks' API version.
    Multiname name(const char* text) { return Multiname(publicNamespace(), core.internStringLatin1(text)); }
    Namespace* publicNamespace()
    {
        return core.internNamespace(
            core.newNamespace(core.internStringLatin1(""), NamespaceKind::Public, core.currentApiMask()));
    }
    Atom stringAtom(const char* text) { return ovrik::stringAtom(core.internStringLatin1(text)); }

    // new `cls`(args) through the atom path.
    ScriptObject* construct(ScriptObject* cls, std::vector<Atom> args)
    {
        args.insert(args.begin(), cls->atom());
        ScriptObject* made = atomPtr<ScriptObject>(cls->construct(int32_t(args.size() - 1), args.data()));
        keep(made);
        return made;
    }

    ListArrayClasses classes;
    PoolObject* callsPool = nullptr;
    ScriptEnv* env = nullptr;
    ScriptObject* global = nullptr;
    ScriptObject* pointClass = nullptr;
    ScriptObject* point = nullptr;
    FunctionObject* twice = nullptr;
};

} // namespace ovrik::test
