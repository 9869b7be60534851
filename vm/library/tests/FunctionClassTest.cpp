// Function's class object and the natives of function objects over the built-in block:
// `new Function()` and `Function()`, the `length` getter, `call` and `apply`, and the
// `prototype` accessors.
#include "vm/library/tests/ChosenCoreFixture.h"

#include "vm/builtins/ErrorObject.h"
#include "vm/builtins/FunctionClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"
#include "vm/exec/ExecClasses.h"
#include "vm/exec/ExecMgr.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"
#include "vm/library/builtin_module.h"

#include <span>
#include <vector>

namespace ovrik::test {
namespace {

class FunctionClassTest : public ChosenCoreTest {
protected:
    FunctionClassTest()
        : ChosenCoreTest(false)
    {
    }

    FunctionClass* functionClass() const { return static_cast<FunctionClass*>(toplevel->functionClass()); }

    // The function `Object.prototype[name]`, made by the entry script.
    FunctionObject* objectPrototypeFunction(const char* name)
    {
        String* key = core.internStringLatin1(name);
        const Atom value =
            toplevel->objectClass()->prototypePtr()->getAtomProperty(stringAtom(key));
        EXPECT_TRUE(isObject(value)) << name;
        return isObject(value) ? dynamic_cast<FunctionObject*>(atomPtr<ScriptObject>(value)) : nullptr;
    }

    // A function that runs Array's native push: what its calls push shows the receiver
    // and the arguments they were given.
    FunctionObject* pushFunction()
    {
        VTable* arrays = toplevel->arrayClass()->ivtable();
        for (uint32_t i = 0; i < arrays->methodCount(); ++i) {
            MethodEnv* env = arrays->methodEnv(i);
            if (env && env->method()->methodId() == int32_t(builtin::mid::Array_push)) {
                VTable* vtable = functionClass()->ivtable();
                return new (gc(), vtable) FunctionObject(vtable, functionClass()->prototypePtr(), env);
            }
        }
        ADD_FAILURE() << "Array has no push";
        return nullptr;
    }

    ScriptObject* newArray(std::initializer_list<Atom> values)
    {
        ExecClasses* classes = core.execMgr()->classes();
        ScriptObject* array = classes->newArray(toplevel, uint32_t(values.size()));
        for (const Atom value : values)
            classes->pushArray(array, value);
        return array;
    }

    std::vector<Atom> elements(ScriptObject* array)
    {
        const std::span<const Atom> dense = core.execMgr()->classes()->denseElements(array);
        return std::vector<Atom>(dense.begin(), dense.end());
    }

    // The number of the TypeError `raise` throws; 0 (and a failure) for anything else.
    template <class Raise>
    int32_t typeErrorOf(Raise raise)
    {
        const Atom thrown = caught(raise);
        auto* error = isObject(thrown) ? dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(thrown)) : nullptr;
        EXPECT_TRUE(error && error->vtable() == toplevel->typeErrorClass()->ivtable());
        return error ? error->m_slots._errorID : 0;
    }

    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

TEST_F(FunctionClassTest, NewFunctionAndFunctionMakeAFunctionThatReturnsUndefined)
{
    for (const bool byNew : {false, true}) {
        Atom argv[1] = {nullObjectAtom};
        const Atom made = byNew ? functionClass()->construct(0, argv) : functionClass()->call(0, argv);
        ASSERT_TRUE(isObject(made));
        auto* function = dynamic_cast<FunctionObject*>(atomPtr<ScriptObject>(made));
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(function->getDelegate(), functionClass()->prototypePtr());
        Atom callArgs[1] = {undefinedAtom};
        EXPECT_EQ(function->call(0, callArgs), undefinedAtom);
        EXPECT_EQ(function->get_length(), 0);
    }
}

TEST_F(FunctionClassTest, AFunctionBodyGivenAsTextIsAnEvalError)
{
    for (const bool byNew : {false, true}) {
        Atom argv[2] = {nullObjectAtom, stringAtom(core.newStringLatin1("return 1"))};
        const Atom thrown =
            caught([&] { byNew ? functionClass()->construct(1, argv) : functionClass()->call(1, argv); });
        ASSERT_TRUE(isObject(thrown));
        auto* error = dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(thrown));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->vtable(), toplevel->builtinClassIfMade(BuiltinClassId::EvalError)->ivtable());
        EXPECT_EQ(error->m_slots._errorID, errors::kFunctionBodyNotSupported);
    }
}

TEST_F(FunctionClassTest, LengthCountsDeclaredParametersOptionalOnesIncluded)
{
    struct Case {
        const char* name;
        int32_t length;
    };
    // setPropertyIsEnumerable(name, enumerable); hasOwnProperty(V = undefined); toString().
    for (const Case c : {Case{"setPropertyIsEnumerable", 2}, Case{"hasOwnProperty", 1}, Case{"toString", 0}}) {
        FunctionObject* function = objectPrototypeFunction(c.name);
        ASSERT_NE(function, nullptr) << c.name;
        EXPECT_EQ(function->get_length(), c.length) << c.name;
    }
}

TEST_F(FunctionClassTest, CallAndApplyRunTheFunctionOnTheReceiverWithTheArguments)
{
    FunctionObject* push = pushFunction();
    ASSERT_NE(push, nullptr);
    ScriptObject* array = newArray({});
    const Atom two[] = {makeIntAtom(1), makeIntAtom(2)};
    EXPECT_EQ(AvmCore::toNumber(push->callWithArguments(array->atom(), two, 2)), 2);
    EXPECT_EQ(AvmCore::toNumber(push->apply(array->atom(), newArray({makeIntAtom(3)})->atom())), 3);
    // No arguments: call without rest values, apply of undefined, null or an empty Array.
    EXPECT_EQ(AvmCore::toNumber(push->callWithArguments(array->atom(), nullptr, 0)), 3);
    for (const Atom none : {undefinedAtom, nullObjectAtom, newArray({})->atom()})
        EXPECT_EQ(AvmCore::toNumber(push->apply(array->atom(), none)), 3);
    EXPECT_EQ(elements(array), (std::vector<Atom>{makeIntAtom(1), makeIntAtom(2), makeIntAtom(3)}));
}

TEST_F(FunctionClassTest, ApplyTakesOnlyArraysAndBothCoerceTheReceiver)
{
    FunctionObject* push = pushFunction();
    ASSERT_NE(push, nullptr);
    ScriptObject* array = newArray({});
    const Atom notArrays[] = {toplevel->objectClass()->createInstance()->atom(), makeIntAtom(5),
                              stringAtom(core.newStringLatin1("1,2"))};
    for (const Atom argArray : notArrays)
        EXPECT_EQ(typeErrorOf([&] { push->apply(array->atom(), argArray); }), errors::kApplyNeedsArray);

    // A plain object is no Array: push cannot run on it.
    const Atom plain = toplevel->objectClass()->createInstance()->atom();
    EXPECT_EQ(typeErrorOf([&] { push->callWithArguments(plain, nullptr, 0); }), errors::kCheckTypeFailed);
    EXPECT_EQ(typeErrorOf([&] { push->apply(plain, undefinedAtom); }), errors::kCheckTypeFailed);
    EXPECT_TRUE(elements(array).empty());
}

// A method closure is a function in every respect a script sees: its length, call and
// apply (on its bound receiver, whatever receiver they are given), its prototype chain
// through Function's prototype, typeof and `is Function`.
TEST_F(FunctionClassTest, AMethodClosureIsAFunction)
{
    FunctionObject* push = pushFunction();
    ASSERT_NE(push, nullptr);
    ScriptObject* bound = newArray({});
    ScriptObject* other = newArray({});
    MethodClosure* closure = MethodClosureClass::create(toplevel->methodClosureClass(), push->getCallMethodEnv(), bound->atom());
    FunctionObject* asFunction = closure;

    EXPECT_EQ(asFunction->get_length(), push->get_length()) << "the method's own declared parameters";
    const Atom one[] = {makeIntAtom(1)};
    EXPECT_EQ(AvmCore::toNumber(asFunction->callWithArguments(other->atom(), one, 1)), 1);
    EXPECT_EQ(AvmCore::toNumber(asFunction->apply(nullObjectAtom, newArray({makeIntAtom(2), makeIntAtom(3)})->atom())), 3);
    EXPECT_EQ(elements(bound), (std::vector<Atom>{makeIntAtom(1), makeIntAtom(2), makeIntAtom(3)}));
    EXPECT_TRUE(elements(other).empty()) << "a closure keeps its own receiver";

    bool reachesFunctionPrototype = false;
    bool reachesObjectPrototype = false;
    for (ScriptObject* link = closure->getDelegate(); link; link = link->getDelegate()) {
        reachesFunctionPrototype |= link == functionClass()->prototypePtr();
        reachesObjectPrototype |= link == toplevel->objectClass()->prototypePtr();
    }
    EXPECT_TRUE(reachesFunctionPrototype);
    EXPECT_TRUE(reachesObjectPrototype);
    EXPECT_TRUE(AvmCore::istype(closure->atom(), functionClass()->ivtable()->traits()));
    EXPECT_EQ(core.typeOf(closure->atom()), core.internConstantString("function"));
}

TEST_F(FunctionClassTest, ThePrototypeSetterTakesObjectsOnly)
{
    ScriptObject* function = functionClass()->createEmptyFunction();
    auto* closure = static_cast<ClassClosure*>(function);
    ScriptObject* object = toplevel->objectClass()->createInstance();
    closure->set_prototype(object->atom());
    EXPECT_EQ(closure->get_prototype(), object->atom());
    closure->set_prototype(makeIntAtom(5));
    EXPECT_EQ(closure->get_prototype(), nullObjectAtom);
}

} // namespace
} // namespace ovrik::test
