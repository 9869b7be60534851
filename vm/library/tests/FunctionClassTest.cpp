// Function's class object and the natives of function objects over the built-in block:
// `new Function()` and `Function()`, the `length` getter and the `prototype` accessors.
#include "vm/library/tests/ChosenCoreFixture.h"

#include "vm/builtins/ErrorObject.h"
#include "vm/builtins/FunctionClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/FunctionObject.h"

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
            toplevel->objectClass()->prototypePtr()->getAtomProperty(reinterpret_cast<Atom>(key) | kStringType);
        EXPECT_TRUE(isObject(value)) << name;
        return isObject(value) ? dynamic_cast<FunctionObject*>(atomPtr<ScriptObject>(value)) : nullptr;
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
        Atom argv[2] = {nullObjectAtom, reinterpret_cast<Atom>(core.newStringLatin1("return 1")) | kStringType};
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
