// The vector class objects: type application with its naming and weak cache, instance
// creation, the conversion Vector.<T>(value), the class-side natives, and compiled
// code's type application over them.
#include "vm/builtins/tests/VectorTestFixture.h"

#include "vm/exec/glue/AotLateBound.h"

#include "memory/GC.h"

#include <algorithm>

namespace {

using namespace ovrik;
using test::TestFunction;
using test::VectorError;
using test::VectorTest;

using VectorClassTest = VectorTest;

TEST_F(VectorClassTest, TypeApplicationAnswersTheToplevelsClassesAndCachesTheOthers)
{
    ClassClosure* arrayType = toplevel->arrayClass();
    ClassClosure* ioError = toplevel->ioErrorClass();
    ASSERT_NE(ioError, nullptr);
    struct Case {
        const char* what;
        ClassClosure* type;
        ClassClosure* expected;
        const char* name;
    };
    const Case cases[] = {
        {"int", toplevel->intClass(), toplevel->vectorIntClass(), "__AS3__.vec::Vector.<int>"},
        {"uint", toplevel->uintClass(), toplevel->vectorUintClass(), "__AS3__.vec::Vector.<uint>"},
        {"Number", toplevel->numberClass(), toplevel->vectorDoubleClass(), "__AS3__.vec::Vector.<Number>"},
        {"null", nullptr, toplevel->vectorObjectClass(), "__AS3__.vec::Vector.<*>"},
        {"a class of the unnamed package", arrayType, nullptr, "__AS3__.vec::Vector.<Array>"},
        {"a class of a package", ioError, nullptr, "__AS3__.vec::Vector.<vello.errors::IOError>"},
    };
    for (const Case& c : cases) {
        ClassClosure* first = applied(c.type);
        keep(first->atom());
        EXPECT_EQ(applied(c.type), first) << c.what << ": applied twice, one class";
        if (c.expected) {
            EXPECT_EQ(first, c.expected) << c.what;
        }
        EXPECT_EQ(typeName(first), c.name) << c.what;
    }
    Atom undefinedArgument[1] = {undefinedAtom};
    EXPECT_EQ(vectorClass->applyTypeArgs(1, undefinedArgument), toplevel->vectorObjectClass()->atom());
    EXPECT_EQ(toplevel->vectorObjectClass(), objectClass);
    EXPECT_EQ(typeName(toplevel->vectorObjectClass()), "__AS3__.vec::Vector.<*>") << "a specialisation leaves the field";

    auto* specialised = static_cast<ObjectVectorClass*>(applied(arrayType));
    EXPECT_EQ(specialised->elementType(), arrayType);
    EXPECT_EQ(specialised->prototypePtr(), objectClass->prototypePtr()) << "one shared prototype";
    EXPECT_EQ(specialised->getDelegate(), toplevel->classClass()->prototypePtr());
    EXPECT_EQ(objectClass->elementType(), nullptr);
}

TEST_F(VectorClassTest, TypeApplicationRefusesWhatIsNoSingleClass)
{
    Atom two[2] = {toplevel->intClass()->atom(), toplevel->uintClass()->atom()};
    Atom five[1] = {i(5)};
    Atom plain[1] = {plainObject()->atom()};
    Atom intArgument[1] = {toplevel->intClass()->atom()};
    Atom noArguments[1] = {undefinedAtom};
    struct Case {
        const char* what;
        std::function<Atom()> action;
        const char* expected;
    };
    const Case cases[] = {
        {"two types", [&] { return vectorClass->applyTypeArgs(2, two); },
         "TypeError 1128 __AS3__.vec::Vector 1 2"},
        {"a number", [&] { return vectorClass->applyTypeArgs(1, five); }, "VerifyError 1107"},
        {"an object that is no class", [&] { return vectorClass->applyTypeArgs(1, plain); }, "VerifyError 1107"},
        {"new Vector()", [&] { return vectorClass->construct(0, noArguments); }, "TypeError 1007"},
        {"Vector.<int> applied again", [&] { return intClass->applyTypeArgs(1, intArgument); }, "TypeError 1127"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.action), c.expected) << c.what;
}

// A specialised class lives while something references it; made again after it was
// collected, it has the same name and the same shared prototype.
__attribute__((noinline)) Gelmo::GCWeakRef* applyAndForget(VectorClass* vectorClass, ClassClosure* type)
{
    Atom argv[1] = {type->atom()};
    return vectorClass->gc()->weakRefFor(atomPtr<void>(vectorClass->applyTypeArgs(1, argv)));
}

TEST_F(VectorClassTest, ACollectedSpecialisationIsMadeAgainWithTheSharedPrototype)
{
    ClassClosure* dateType = toplevel->dateClass();
    ASSERT_NE(dateType, nullptr);
    objectClass->prototypePtr()->setAtomProperty(str("shared"), i(7));
    Gelmo::GCWeakRef* weak = applyAndForget(vectorClass, dateType);
    for (int k = 0; k < 4 && weak->get(); ++k)
        gc()->collect();
    if (weak->get())
        GTEST_SKIP() << "a stale stack word kept the class alive";
    ClassClosure* again = applied(dateType);
    EXPECT_EQ(typeName(again), "__AS3__.vec::Vector.<Date>");
    EXPECT_EQ(again->prototypePtr(), objectClass->prototypePtr());
    auto* v = static_cast<ObjectVectorClass*>(again)->newVector(1);
    keep(v->atom());
    EXPECT_EQ(v->getAtomProperty(str("shared")), i(7));
}

TEST_F(VectorClassTest, APrototypeMethodOfVectorStarReachesEverySpecialisationButNotTheTypedOnes)
{
    objectClass->prototypePtr()->setAtomProperty(str("extra"), i(7));
    ScriptObject* ofArrays = vectorClass->newVector(toplevel->arrayClass(), 0);
    keep(ofArrays->atom());
    EXPECT_EQ(ofArrays->getAtomProperty(str("extra")), i(7));
    EXPECT_EQ(vector(intClass, {})->getAtomProperty(str("extra")), undefinedAtom);
}

TEST_F(VectorClassTest, CallingAVectorClassConvertsItsOneArgument)
{
    IntVectorObject* v = vector(intClass, {i(3)});
    Atom source[2] = {undefinedAtom, array({num(1.5), str("2")})->atom()};
    Atom same[2] = {undefinedAtom, v->atom()};
    Atom null[2] = {undefinedAtom, nullObjectAtom};
    Atom five[2] = {undefinedAtom, i(5)};
    Atom none[1] = {undefinedAtom};
    Atom ofInts[2] = {undefinedAtom, v->atom()};
    struct Case {
        const char* what;
        std::function<Atom()> action;
        const char* expected;
    };
    const Case cases[] = {
        {"an Array", [&] { return listed(intClass->call(1, source)); }, "-> 1,2"},
        {"null", [&] { return intClass->call(1, null); }, "TypeError 1034 null Vector.<int>"},
        {"5", [&] { return intClass->call(1, five); }, "TypeError 1034 5 Vector.<int>"},
        {"no argument", [&] { return doubleClass->call(0, none); }, "ArgumentError 1112 0"},
        {"a Vector.<int> into Vector.<Number>", [&] { return listed(doubleClass->call(1, ofInts)); }, "-> 3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.action), c.expected) << c.what;
    EXPECT_EQ(intClass->call(1, same), v->atom()) << "an instance comes back unchanged";
}

TEST_F(VectorClassTest, NewVectorsForNativeCode)
{
    DoubleVectorObject* numbers = doubleClass->newVector(3);
    keep(numbers->atom());
    EXPECT_EQ(contents(numbers), "0,0,0");
    EXPECT_EQ(numbers->m_capacity, 3u);
    EXPECT_EQ(numbers->newThisType(2)->vtable(), numbers->vtable());

    ObjectVectorObject* arrays = vectorClass->newVector(toplevel->arrayClass(), 2);
    keep(arrays->atom());
    EXPECT_EQ(contents(arrays), "null,null");
    EXPECT_EQ(arrays->elementType(), toplevel->arrayClass());
    EXPECT_EQ(arrays->get_type(), toplevel->arrayClass()->atom());
    EXPECT_EQ(typeName(toplevel->vectorObjectClass()), "__AS3__.vec::Vector.<*>");
    auto* same = static_cast<ObjectVectorObject*>(arrays->newThisType(1));
    EXPECT_EQ(same->vtable(), arrays->vtable());
    EXPECT_EQ(same->elementType(), toplevel->arrayClass());
    EXPECT_EQ(vector(objectClass, {})->get_type(), nullObjectAtom);
    EXPECT_EQ(outcome([&] { return vectorClass->createInstance(vectorClass->ivtable(), nullptr)->atom(); }),
              "TypeError 1007");
}

TEST_F(VectorClassTest, ClassSideNativesUseTheirClassObjectsToplevel)
{
    Toplevel* other = core.createToplevel(toplevel->abcEnv());
    ASSERT_NE(other, toplevel);
    TestFunction* bound = function([](int32_t, Atom*) { return trueAtom; }, true);
    IntVectorObject* v = vector(intClass, {i(1)});
    for (Toplevel* t : {toplevel, other}) {
        // A bound method given another receiver is refused by the toplevel that runs it.
        try {
            IntVectorClass::of(t)->_some(v->atom(), bound, plainObject()->atom());
            ADD_FAILURE() << "no error";
        } catch (const VectorError& e) {
            EXPECT_EQ(e.id, 1510);
            EXPECT_EQ(e.raisedBy, t);
        }
    }
    TestFunction* isTwo = function([](int32_t, Atom* argv) { return booleanAtom(argv[1] == makeIntAtom(2)); });
    IntVectorObject* w = vector(intClass, {i(1), i(2)});
    EXPECT_TRUE(intClass->_some(w->atom(), isTwo, nullObjectAtom));
    EXPECT_FALSE(intClass->_every(w->atom(), isTwo, nullObjectAtom));
    int visits = 0;
    TestFunction* count = function([&](int32_t, Atom*) {
        ++visits;
        return undefinedAtom;
    });
    doubleClass->_forEach(w->atom(), count, nullObjectAtom);
    EXPECT_EQ(visits, 2);
    IntVectorObject* unsorted = vector(intClass, {i(3), i(1), i(2)});
    objectClass->_sort(unsorted->atom(), array({}));
    EXPECT_EQ(contents(unsorted), "1,2,3");
}

TEST_F(VectorClassTest, CompiledTypeApplicationFillsItsSpecialisationRowOnce)
{
    const Atom toString = toplevel->objectClass()->prototypePtr()->getAtomProperty(str("toString"));
    MethodEnv* env = atomPtr<ScriptObject>(toString)->getCallMethodEnv();
    ASSERT_NE(env, nullptr);
    Traits* intType = toplevel->intClass()->ivtable()->traits();
    Traits* uintVectorType = toplevel->vectorUintClass()->ivtable()->traits();
    // A module's table whose first row an earlier core filled: installing it (twice, as
    // two environments would) empties the row and adds the table once.
    AotVectorSpecialisation rows[] = {{uintVectorType, &intType}, {nullptr, nullptr}};
    AotModuleInfo module;
    module.vectorSpecialisations = rows;
    module.vectorSpecialisationCount = 2;
    installVectorSpecialisations(module);
    installVectorSpecialisations(module);
    EXPECT_EQ(rows[0].specialised, nullptr);
    const auto installed = installedVectorSpecialisations();
    EXPECT_EQ(std::count(installed.begin(), installed.end(), &module), 1);

    EXPECT_EQ(aotApplyType(env, vectorClass->atom(), toplevel->intClass()->atom()), toplevel->vectorIntClass());
    Traits* intVectorType = toplevel->vectorIntClass()->ivtable()->traits();
    EXPECT_EQ(rows[0].specialised, intVectorType);
    EXPECT_EQ(rows[1].specialised, nullptr);
    rows[0].specialised = uintVectorType;
    aotApplyType(env, vectorClass->atom(), toplevel->intClass()->atom());
    EXPECT_EQ(rows[0].specialised, uintVectorType) << "a filled row stays";
    aotApplyType(env, vectorClass->atom(), nullObjectAtom);
    EXPECT_EQ(rows[1].specialised, toplevel->vectorObjectClass()->ivtable()->traits());

    uninstallVectorSpecialisations(module);
    EXPECT_EQ(rows[0].specialised, nullptr);
    EXPECT_EQ(rows[1].specialised, nullptr);
    const auto left = installedVectorSpecialisations();
    EXPECT_EQ(std::count(left.begin(), left.end(), &module), 0);
    aotApplyType(env, vectorClass->atom(), nullObjectAtom);
    EXPECT_EQ(rows[1].specialised, nullptr) << "a removed table is not filled";
}

} // namespace
