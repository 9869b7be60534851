// The Function class object: its prototype from the empty constructor, the delegate
// links of the objects made before it, and the search for the empty constructor.
#include "BindopsTestSupport.h"

#include "vm/abc/BindingTable.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/builtins/FunctionClass.h"
#include "vm/exec/ScriptEnv.h"

#include <vector>

namespace ovrik::test {
namespace {

// What the empty constructor answers, and the receivers it was called with.
Atom g_emptyCtorResult = undefinedAtom;
std::vector<Atom> g_emptyCtorReceivers;

Atom invokeEmptyCtor(MethodEnv*, int32_t argc, Atom* argv)
{
    EXPECT_EQ(argc, 0);
    g_emptyCtorReceivers.push_back(argv[0]);
    return g_emptyCtorResult;
}

class FunctionClassTest : public BindopsClassesTest {
protected:
    FunctionClassTest()
    {
        functionCVT = classTable(builtin::cid::Function, functionVT);
        functionPrototype = ScriptObject::create(gc(), functionVT, nullptr);
        g_emptyCtorResult = functionPrototype->atom();
        emptyCtorEntry = findEntry(getTraitsBindings(*functionCVT->traits())->table());
        functionCVT->methodEnv(bindingIndex(emptyCtorEntry.value))->method()->m_invoker = invokeEmptyCtor;

        // The main script's global object was made before Object's prototype existed.
        global = ScriptObject::create(gc(), objectVT, nullptr);
        auto* main = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptEnv();
        main->setGlobal(global);
        toplevel->setMainScriptEnv(main);
    }
    ~FunctionClassTest() override
    {
        g_emptyCtorResult = undefinedAtom;
        g_emptyCtorReceivers.clear();
    }

    BindingTable::Entry findEntry(const BindingTable* table)
    {
        for (uint32_t at = table->nextIndex(0); at != 0; at = table->nextIndex(at)) {
            if (table->entryAt(at).name == core().constants().emptyCtor)
                return table->entryAt(at);
        }
        ADD_FAILURE() << "no emptyCtor entry";
        return {};
    }

    FunctionClass* construct() { return new (gc(), functionCVT) FunctionClass(functionCVT); }

    VTable* functionCVT = nullptr;
    ScriptObject* functionPrototype = nullptr;
    ScriptObject* global = nullptr;
    BindingTable::Entry emptyCtorEntry{};
};

TEST_F(FunctionClassTest, ThePrototypeComesFromTheEmptyConstructorAndDelegatesToObjects)
{
    ASSERT_EQ(objectClass->getDelegate(), nullptr);
    FunctionClass* functionClass = construct();

    EXPECT_EQ(toplevel->functionClass(), functionClass);
    EXPECT_EQ(g_emptyCtorReceivers, std::vector<Atom>{functionClass->atom()});
    EXPECT_EQ(functionClass->prototypePtr(), functionPrototype);
    EXPECT_EQ(functionPrototype->getDelegate(), objectPrototype) << "Function.prototype delegates to Object.prototype";
    EXPECT_EQ(global->getDelegate(), objectPrototype) << "the main global object";
    EXPECT_EQ(objectClass->getDelegate(), prototypeOf(BuiltinClassId::Class)) << "the Object class object";
}

TEST_F(FunctionClassTest, WithoutAPrototypeTheClassMakesOneOnItsFirstInstance)
{
    g_emptyCtorResult = undefinedAtom;
    FunctionClass* functionClass = construct();
    EXPECT_EQ(functionClass->prototypePtr(), nullptr);
    EXPECT_EQ(functionVT->createInstanceProc(), &ClassClosure::lazyPrototypeCreateInstance);
    EXPECT_EQ(global->getDelegate(), objectPrototype);
    EXPECT_EQ(objectClass->getDelegate(), prototypeOf(BuiltinClassId::Class));
}

TEST_F(FunctionClassTest, AnEmptyConstructorEntryWithoutABindingSendsTheSearchToTheBase)
{
    // The class type's own entry loses its binding; its base's table gets the binding.
    TraitsBindings* bindings = getTraitsBindings(*functionCVT->traits());
    bindings->table()->add(emptyCtorEntry.name, emptyCtorEntry.ns, kBindingNone);
    ASSERT_NE(bindings->base(), nullptr);
    bindings->base()->table()->add(emptyCtorEntry.name, emptyCtorEntry.ns, emptyCtorEntry.value);

    FunctionClass* functionClass = construct();
    EXPECT_EQ(g_emptyCtorReceivers.size(), 1u);
    EXPECT_EQ(functionClass->prototypePtr(), functionPrototype);
}

} // namespace
} // namespace ovrik::test
