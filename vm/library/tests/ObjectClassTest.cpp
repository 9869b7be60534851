// Object's class object over the built-in block: `Object(x)` and `new Object(x)`, and the
// statics the compiled prototype methods are built on.
#include "vm/library/tests/ChosenCoreFixture.h"

#include "vm/builtins/ObjectClass.h"
#include "vm/builtins/ErrorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"

#include <string>

namespace ovrik::test {
namespace {

class ObjectClassTest : public ChosenCoreTest {
protected:
    ObjectClassTest()
        : ChosenCoreTest(false)
    {
    }

    ObjectClass* objectClass() const { return static_cast<ObjectClass*>(toplevel->objectClass()); }
    ScriptObject* newObject() const { return objectClass()->createInstance(); }
    String* str(const char* s) { return core.internStringLatin1(s); }
    Atom stringAtom(const char* s) { return ovrik::stringAtom(str(s)); }

    // The number of the error `raise` throws; 0 when it throws no Error.
    template <class Raise>
    int32_t errorNumber(Raise raise)
    {
        const Atom thrown = caught(raise);
        auto* error = isObject(thrown) ? dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(thrown)) : nullptr;
        return error ? error->m_slots._errorID : 0;
    }

    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

TEST_F(ObjectClassTest, CallAndConstructGiveAGivenValueItselfElseANewObject)
{
    for (const bool byNew : {false, true}) {
        Atom five[2] = {nullObjectAtom, makeIntAtom(5)};
        EXPECT_EQ(byNew ? objectClass()->construct(1, five) : objectClass()->call(1, five), makeIntAtom(5));

        struct Case {
            int32_t argc;
            Atom arg;
        };
        for (const Case& c : {Case{1, nullObjectAtom}, Case{1, undefinedAtom}, Case{0, undefinedAtom}}) {
            Atom argv[2] = {nullObjectAtom, c.arg};
            const Atom made = byNew ? objectClass()->construct(c.argc, argv) : objectClass()->call(c.argc, argv);
            ASSERT_TRUE(isObject(made));
            ScriptObject* object = atomPtr<ScriptObject>(made);
            EXPECT_EQ(object->vtable(), objectClass()->ivtable());
            EXPECT_EQ(object->getDelegate(), objectClass()->prototypePtr());
        }
    }
}

TEST_F(ObjectClassTest, ToStringNamesTheValuesClass)
{
    struct Case {
        Atom value;
        const char* text;
    };
    const Case cases[] = {
        {makeIntAtom(3), "[object Number]"},
        {core.doubleToAtom(3.5), "[object Number]"},
        {stringAtom("s"), "[object String]"},
        {trueAtom, "[object Boolean]"},
        {newObject()->atom(), "[object Object]"},
        {toplevel->errorClass()->atom(), "[class Error]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(coretest::text(objectClass()->_toString(c.value)), c.text);

    EXPECT_EQ(errorNumber([&] { objectClass()->_toString(nullObjectAtom); }), errors::kNullObject);
    EXPECT_EQ(errorNumber([&] { objectClass()->_toString(undefinedAtom); }), errors::kUndefinedTerm);
}

TEST_F(ObjectClassTest, IsPrototypeOfWalksTheChainPastTheValue)
{
    ScriptObject* object = newObject();
    const Atom prototype = objectClass()->prototypePtr()->atom();
    EXPECT_TRUE(objectClass()->_isPrototypeOf(prototype, makeIntAtom(5))) << "through Number.prototype";
    EXPECT_TRUE(objectClass()->_isPrototypeOf(prototype, object->atom()));
    EXPECT_FALSE(objectClass()->_isPrototypeOf(object->atom(), object->atom()));
    EXPECT_FALSE(objectClass()->_isPrototypeOf(prototype, nullObjectAtom));
    EXPECT_FALSE(objectClass()->_isPrototypeOf(prototype, undefinedAtom));
}

TEST_F(ObjectClassTest, HasOwnPropertySeesDeclaredAndDynamicPropertiesOnly)
{
    ScriptObject* object = newObject();
    object->setAtomProperty(stringAtom("x"), makeIntAtom(1));
    object->setAtomProperty(stringAtom("null"), makeIntAtom(2));
    EXPECT_TRUE(objectClass()->_hasOwnProperty(stringAtom("s"), str("length")));
    EXPECT_FALSE(objectClass()->_hasOwnProperty(newObject()->atom(), str("toString")));
    EXPECT_TRUE(objectClass()->_hasOwnProperty(object->atom(), str("x")));
    EXPECT_TRUE(objectClass()->_hasOwnProperty(object->atom(), nullptr)) << "a null name is \"null\"";
    EXPECT_FALSE(objectClass()->_hasOwnProperty(nullObjectAtom, str("x")));
    EXPECT_FALSE(objectClass()->_hasOwnProperty(undefinedAtom, str("x")));
}

TEST_F(ObjectClassTest, PropertyIsEnumerableForObjectsAndNamespaces)
{
    Namespace* ns = core.newNamespace(str("u"), NamespaceKind::Public, core.currentApiMask());
    EXPECT_TRUE(objectClass()->_propertyIsEnumerable(ns->toAtom(), str("uri")));
    EXPECT_TRUE(objectClass()->_propertyIsEnumerable(ns->toAtom(), str("prefix")));
    EXPECT_FALSE(objectClass()->_propertyIsEnumerable(ns->toAtom(), str("x")));
    EXPECT_FALSE(objectClass()->_propertyIsEnumerable(makeIntAtom(5), str("uri")));

    ScriptObject* object = newObject();
    object->setAtomProperty(stringAtom("null"), makeIntAtom(2));
    EXPECT_TRUE(objectClass()->_propertyIsEnumerable(object->atom(), nullptr)) << "a null name is \"null\"";
    objectClass()->_setPropertyIsEnumerable(object->atom(), nullptr, false);
    EXPECT_FALSE(objectClass()->_propertyIsEnumerable(object->atom(), str("null")));
    EXPECT_EQ(errorNumber([&] { objectClass()->_setPropertyIsEnumerable(makeIntAtom(5), str("x"), true); }),
              errors::kWriteSealed);
}

} // namespace
} // namespace ovrik::test
