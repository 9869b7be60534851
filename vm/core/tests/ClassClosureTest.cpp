#include "testsupport/CoreTestSupport.h"

#include "vm/core/MethodFrame.h"

#include <vector>

namespace {

using coretest::ScriptError;
using coretest::text;
using ovrik::Atom;
using ovrik::ClassClosure;
using ovrik::makeIntAtom;
using ovrik::ScriptObject;
using ovrik::VTable;

// What the fake instance initialiser saw.
struct InitCall {
    ovrik::MethodEnv* env;
    std::vector<Atom> argv;
};
std::vector<InitCall> g_initCalls;

Atom recordingInit(ovrik::MethodEnv* env, int32_t argc, Atom* argv)
{
    g_initCalls.push_back({env, std::vector<Atom>(argv, argv + argc + 1)});
    // An initialiser's result is ignored: construct answers the instance.
    return ovrik::undefinedAtom;
}

// What the execution side answers construct: an environment runs through its
// method's invoker.
class InvokingQueries final : public ovrik::MethodEnvQueries {
public:
    ovrik::CodeContext* codeContext(const ovrik::MethodEnv*) const override { return nullptr; }
    bool isLibraryCode(const ovrik::MethodEnv*) const override { return false; }
    uint32_t apiMask(const ovrik::MethodEnv*) const override { return 0; }
    Atom invoke(ovrik::MethodEnv* env, int32_t argc, Atom* argv) const override { return env->invokeAtoms(argc, argv); }
    void formatMethodName(ovrik::MethodInfo*, ovrik::OutputStream&) const override {}
};

class ClassClosureTest : public coretest::ObjectModelTest {
protected:
    ClassClosureTest()
    {
        core.setMethodEnvQueries(&queries);
        g_initCalls.clear();
        fooIVTable = vtableOf(dynamicTraits("Foo"));
        foo = makeClass("Foo$", fooIVTable);
    }

    InvokingQueries queries;
    VTable* fooIVTable = nullptr;
    ClassClosure* foo = nullptr;
};

TEST_F(ClassClosureTest, ANewClassObjectHasNeitherDelegateNorPrototype)
{
    EXPECT_EQ(foo->getDelegate(), nullptr);
    EXPECT_EQ(foo->prototypePtr(), nullptr);
    EXPECT_EQ(foo->ivtable(), fooIVTable);
    EXPECT_EQ(text(foo->objectDescription()), "[class Foo]");
    EXPECT_EQ(text(objectClass->objectDescription()), "[class Object]");
}

TEST_F(ClassClosureTest, LazyPrototypeFactoryInstallsTheDirectRoutineAfterTheFirstInstance)
{
    foo->setPrototypePtr(nullptr);
    ASSERT_EQ(fooIVTable->createInstanceProc(), &ClassClosure::lazyPrototypeCreateInstance);

    Atom argv[1] = {foo->atom()};
    const Atom first = foo->construct(0, argv);
    ASSERT_TRUE(ovrik::isObject(first));
    ScriptObject* instance = ovrik::atomPtr<ScriptObject>(first);
    EXPECT_EQ(instance->vtable(), fooIVTable);

    // The class got a plain prototype whose own delegate is Object's prototype.
    ScriptObject* prototype = foo->prototypePtr();
    ASSERT_NE(prototype, nullptr);
    EXPECT_NE(prototype, objectPrototype);
    EXPECT_EQ(prototype->vtable(), objectIVTable);
    EXPECT_EQ(prototype->getDelegate(), objectPrototype);
    EXPECT_EQ(instance->getDelegate(), prototype);
    EXPECT_EQ(fooIVTable->createInstanceProc(), &ClassClosure::directCreateInstance);

    // Later instances share that prototype.
    const Atom second = foo->construct(0, argv);
    EXPECT_EQ(ovrik::atomPtr<ScriptObject>(second)->getDelegate(), prototype);
    EXPECT_NE(second, first);

    // A property of Object's prototype reaches Foo's instances.
    objectPrototype->setAtomProperty(nameAtom("everywhere"), makeIntAtom(1));
    EXPECT_EQ(instance->getAtomProperty(nameAtom("everywhere")), makeIntAtom(1));
}

TEST_F(ClassClosureTest, LazyRoutineKeepsAPrototypeGivenMeanwhile)
{
    foo->setPrototypePtr(nullptr);
    ScriptObject* given = newObject();
    foo->setPrototypePtr(given);
    Atom argv[1] = {foo->atom()};
    ScriptObject* instance = ovrik::atomPtr<ScriptObject>(foo->construct(0, argv));
    EXPECT_EQ(instance->getDelegate(), given);
    EXPECT_EQ(foo->prototypePtr(), given);
}

TEST_F(ClassClosureTest, ConstructRunsTheInstanceInitialiserWithTheArguments)
{
    foo->setPrototypePtr(foo->newPlainObject());
    ovrik::MethodInfo* method = new (gc(), Gelmo::GCAllocFlags::Zero) ovrik::MethodInfo();
    method->m_invoker = recordingInit;
    ovrik::MethodEnv* init = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ovrik::MethodEnv();
    init->m_method = method;
    fooIVTable->setInit(init);

    Atom argv[3] = {foo->atom(), makeIntAtom(1), makeIntAtom(2)};
    const Atom made = foo->construct(2, argv);
    ASSERT_EQ(g_initCalls.size(), 1u);
    EXPECT_EQ(g_initCalls[0].env, init);
    EXPECT_EQ(g_initCalls[0].argv, (std::vector<Atom>{made, makeIntAtom(1), makeIntAtom(2)}))
        << "the receiver is the new instance";
    EXPECT_EQ(ovrik::atomPtr<ScriptObject>(made)->getDelegate(), foo->prototypePtr());
}

TEST_F(ClassClosureTest, CallCoercesItsOneArgument)
{
    Atom argv[3] = {foo->atom(), makeIntAtom(5), makeIntAtom(6)};
    EXPECT_EQ(foo->call(1, argv), makeIntAtom(5));
    EXPECT_EQ(toplevel.lastCoercion, fooIVTable->traits()) << "coerced to the instance type";

    toplevel.refusedCoercion = makeIntAtom(5);
    try {
        foo->call(1, argv);
        ADD_FAILURE() << "a refused coercion passed";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.id, 1034);
    }

    for (int32_t argc : {0, 2}) {
        try {
            foo->call(argc, argv);
            ADD_FAILURE() << argc << " arguments passed";
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.kind, "ArgumentError");
            EXPECT_EQ(e.id, 1112);
            EXPECT_EQ(e.arg1, std::to_string(argc));
        }
    }
}

TEST_F(ClassClosureTest, PlainObjectsAndInstances)
{
    ScriptObject* plain = foo->newPlainObject();
    EXPECT_EQ(foo->prototypePtr(), plain);
    EXPECT_EQ(plain->vtable(), objectIVTable);
    EXPECT_EQ(plain->getDelegate(), objectPrototype);
    EXPECT_EQ(plain->nextNameIndex(0), 0) << "empty";

    ScriptObject* instance = foo->createInstance();
    EXPECT_EQ(instance->vtable(), fooIVTable);
    EXPECT_EQ(instance->getDelegate(), plain);
}

TEST_F(ClassClosureTest, PrototypeIsACountedReference)
{
    ScriptObject* prototype = newObject();
    foo->setPrototypePtr(prototype);
    EXPECT_EQ(prototype->refCount(), 1u);
    foo->setPrototypePtr(newObject());
    EXPECT_EQ(prototype->refCount(), 0u);

    ScriptObject* kept = foo->prototypePtr();
    EXPECT_EQ(kept->refCount(), 1u);
    delete foo;
    foo = nullptr;
    EXPECT_EQ(kept->refCount(), 0u) << "the class object's destructor lets its prototype go";
}

} // namespace
