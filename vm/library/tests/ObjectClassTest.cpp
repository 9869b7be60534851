// Object's class object over the built-in block: `Object(x)` and `new Object(x)`, and the
// statics the compiled prototype methods are built on.
#include "vm/library/tests/ChosenCoreFixture.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ObjectClass.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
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

// Elements of indexed storage are own properties: the object's own lookup answers for them,
// dense or sparse, in an Array and in each kind of Vector.
TEST_F(ObjectClassTest, HasOwnPropertySeesTheElementsOfArraysAndVectors)
{
    auto* arrays = static_cast<ArrayClass*>(toplevel->arrayClass());
    const Atom two[] = {makeIntAtom(1), makeIntAtom(2)};
    ArrayObject* dense = arrays->newArrayFromAtoms(two, 2);
    ArrayObject* sparse = arrays->newArray();
    sparse->setUintProperty(1000, makeIntAtom(7));
    VectorBaseObject* vectors[] = {IntVectorClass::of(toplevel)->newVector(2), UIntVectorClass::of(toplevel)->newVector(2),
                                   DoubleVectorClass::of(toplevel)->newVector(2),
                                   VectorClass::of(toplevel)->newVector(toplevel->objectClass(), 2)};
    Gelmo::GCRoot keep(gc(), vectors, sizeof vectors);
    ScriptObject* plain = newObject();
    plain->setAtomProperty(stringAtom("1"), makeIntAtom(1));

    struct Case {
        const char* what;
        ScriptObject* object;
        const char* name;
        bool own;
    };
    const Case cases[] = {
        {"a dense element", dense, "1", true},
        {"past the dense elements", dense, "2", false},
        {"an array's declared length", dense, "length", true},
        {"a sparse element", sparse, "1000", true},
        {"a hole before it", sparse, "999", false},
        {"int vector element", vectors[0], "1", true},
        {"int vector past its length", vectors[0], "2", false},
        {"uint vector element", vectors[1], "0", true},
        {"Number vector element", vectors[2], "1", true},
        {"Object vector element", vectors[3], "1", true},
        {"Object vector past its length", vectors[3], "5", false},
        {"a plain object's dynamic \"1\"", plain, "1", true},
        {"a plain object's absent \"2\"", plain, "2", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(objectClass()->_hasOwnProperty(c.object->atom(), str(c.name)), c.own) << c.what;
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
