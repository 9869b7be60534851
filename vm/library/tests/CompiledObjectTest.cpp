// The compiled bodies of Object, Class, Function, Namespace and Boolean in a toplevel
// over the built-in block, with a debugger object and without one: the constructors'
// receiver checks, the prototype functions and what they hide from enumeration, and
// the class constants.
#include "vm/library/tests/CompiledLibraryFixture.h"

#include "vm/core/ErrorMessages.h"
#include "vm/core/Namespace.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/MethodClosure.h"

#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;
namespace bc = ovrik::builtin::compiled;

using CompiledObjectTest = CompiledLibraryTest;

TEST_P(CompiledObjectTest, ObjectPrototypeFunctionsCallTheAs3MethodsOfTheirReceiver)
{
    const Atom objectPrototype = prototypeOf(toplevel->objectClass());
    ScriptObject* empty = newObject();
    ScriptObject* withA = newObject();
    withA->setAtomProperty(str("a"), makeIntAtom(1));
    // An argument left out is looked up as "null".
    ScriptObject* withNull = newObject();
    withNull->setAtomProperty(str("null"), makeIntAtom(1));

    struct Case {
        const char* name;
        const char* function;
        Atom self;
        std::vector<Atom> arguments;
        bool expected;
    };
    const Case cases[] = {
        {"({}).propertyIsEnumerable()", "propertyIsEnumerable", empty->atom(), {}, false},
        {"({null:1}).propertyIsEnumerable()", "propertyIsEnumerable", withNull->atom(), {}, true},
        {"({a:1}).hasOwnProperty('a')", "hasOwnProperty", withA->atom(), {str("a")}, true},
        {"({a:1}).hasOwnProperty('b')", "hasOwnProperty", withA->atom(), {str("b")}, false},
        {"({}).hasOwnProperty()", "hasOwnProperty", empty->atom(), {}, false},
        {"Object.prototype.isPrototypeOf({})", "isPrototypeOf", objectPrototype, {empty->atom()}, true},
        {"({}).isPrototypeOf(Object.prototype)", "isPrototypeOf", empty->atom(), {objectPrototype}, false},
    };
    for (const Case& c : cases) {
        const Atom function = get(objectPrototype, c.function);
        ASSERT_TRUE(isObject(function)) << c.name;
        std::vector<Atom> argv{c.self};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const Atom result = atomPtr<ScriptObject>(function)->call(int32_t(c.arguments.size()), argv.data());
        EXPECT_EQ(result, booleanAtom(c.expected)) << c.name;
    }

    // toString and valueOf: the native text, and the receiver itself.
    EXPECT_EQ(text(call(get(objectPrototype, "toString"), empty->atom())), "[object Object]");
    EXPECT_EQ(call(get(objectPrototype, "valueOf"), withA->atom()), withA->atom());
    // setPropertyIsEnumerable hides a property from enumeration.
    call(get(objectPrototype, "setPropertyIsEnumerable"), withA->atom(), {str("a"), falseAtom});
    EXPECT_EQ(withA->nextNameIndex(0), 0);
}

TEST_P(CompiledObjectTest, ConstructorsCheckTheirReceivers)
{
    MethodEnv* objectInit = toplevel->objectClass()->ivtable()->init();
    struct Case {
        const char* name;
        Atom receiver;
        int32_t id;
    };
    const Case objectCases[] = {
        {"Object on null", nullObjectAtom, errors::kNullObject},
        {"Object on undefined", undefinedAtom, errors::kUndefinedTerm},
    };
    for (const Case& c : objectCases) {
        const Raised r = raised([&] { bc::Object_iinit(c.receiver, objectInit); });
        EXPECT_EQ(r.cls, toplevel->typeErrorClass()) << c.name;
        EXPECT_EQ(r.id, c.id) << c.name;
    }
    EXPECT_EQ(bc::Object_iinit(str("x"), objectInit), undefinedAtom) << "a primitive receiver is fine";

    struct ObjectCase {
        const char* name;
        Atom (*body)(ScriptObject*, MethodEnv*);
        ClassClosure* cls;
    };
    const ObjectCase nullCases[] = {
        {"Class", &bc::Class_iinit, toplevel->classClass()},
        {"Function", &bc::Function_iinit, toplevel->functionClass()},
    };
    for (const ObjectCase& c : nullCases) {
        const Raised r = raised([&] { c.body(nullptr, c.cls->ivtable()->init()); });
        EXPECT_EQ(r.id, errors::kNullObject) << c.name;
    }
    const Raised ns = raised([&] {
        bc::Namespace_iinit(nullptr, undefinedAtom, undefinedAtom, toplevel->namespaceClass()->ivtable()->init());
    });
    EXPECT_EQ(ns.id, errors::kNullObject);
}

TEST_P(CompiledObjectTest, FunctionPrototypeFunctions)
{
    const Atom functionPrototype = prototypeOf(toplevel->functionClass());
    const Atom objectPrototype = prototypeOf(toplevel->objectClass());
    const Atom valueOf = get(objectPrototype, "valueOf");

    // toString of any function, and toLocaleString, one function under both names.
    EXPECT_EQ(text(call(get(functionPrototype, "toString"), valueOf)), "function Function() {}");
    EXPECT_EQ(text(callMethod(functionPrototype, "toString")), "function Function() {}");
    EXPECT_EQ(get(functionPrototype, "toString"), get(functionPrototype, "toLocaleString"));
    // The prototype is the empty function.
    EXPECT_EQ(call(functionPrototype, undefinedAtom), undefinedAtom);

    // f.call() runs f on its global with no arguments; apply passes an Array's elements.
    ScriptObject* global = toplevel->mainScriptEnv()->global();
    EXPECT_EQ(callMethod(valueOf, "call"), global->atom());
    ScriptObject* object = newObject();
    EXPECT_EQ(callMethod(valueOf, "call", {object->atom()}), object->atom());
    EXPECT_EQ(callMethod(valueOf, "apply", {object->atom(), newArray({})->atom()}), object->atom());
    ScriptObject* withA = newObject();
    withA->setAtomProperty(str("a"), makeIntAtom(1));
    EXPECT_EQ(callMethod(get(objectPrototype, "hasOwnProperty"), "apply", {withA->atom(), newArray({str("a")})->atom()}),
              trueAtom);

    // A method closure runs on its own receiver, whatever this the call brings.
    MethodEnv* hasOwnProperty = aotCalleeEnv(someEnv(), b::mid::Object_hasOwnProperty);
    const Atom bound = MethodClosureClass::create(toplevel->methodClosureClass(), hasOwnProperty, withA->atom())->atom();
    const Atom callFunction = get(functionPrototype, "call");
    const Atom applyFunction = get(functionPrototype, "apply");
    EXPECT_EQ(call(callFunction, bound, {object->atom(), str("a")}), trueAtom);
    EXPECT_EQ(call(applyFunction, bound, {object->atom(), newArray({str("b")})->atom()}), falseAtom);
    EXPECT_EQ(call(applyFunction, bound, {object->atom()}), falseAtom) << "no arguments: V is undefined";
    const Raised notArray = raised([&] { call(applyFunction, bound, {object->atom(), makeIntAtom(1)}); });
    EXPECT_EQ(notArray.id, errors::kApplyNeedsArray);

    // Applied to what is not a function: TypeError 1034.
    const Raised notFunction = raised([&] { call(get(functionPrototype, "call"), makeIntAtom(5)); });
    EXPECT_EQ(notFunction.cls, toplevel->typeErrorClass());
    EXPECT_EQ(notFunction.id, errors::kCheckTypeFailed);
}

TEST_P(CompiledObjectTest, NamespacePrototypeFunctions)
{
    const Atom prototype = prototypeOf(toplevel->namespaceClass());
    for (const char* name : {"toString", "valueOf"}) {
        EXPECT_EQ(text(call(get(prototype, name), prototype)), "") << name << " on the prototype";
        Namespace* ns = core.newNamespace(core.internStringLatin1("http://u"), NamespaceKind::Public,
                                          core.currentApiMask());
        const Atom nsAtom = reinterpret_cast<Atom>(ns) | kNamespaceType;
        EXPECT_EQ(text(call(get(prototype, name), nsAtom)), "http://u") << name;
        const Raised r = raised([&] { call(get(prototype, name), makeIntAtom(5)); });
        EXPECT_EQ(r.cls, toplevel->typeErrorClass()) << name;
        EXPECT_EQ(r.id, errors::kCheckTypeFailed) << name;
    }
}

TEST_P(CompiledObjectTest, BooleanPrototypeFunctions)
{
    const Atom prototype = prototypeOf(toplevel->booleanClass());
    const Atom toString = get(prototype, "toString");
    const Atom valueOf = get(prototype, "valueOf");
    struct Case {
        const char* name;
        Atom self;
        const char* text;
        Atom value;
    };
    const Case cases[] = {
        {"the prototype", prototype, "false", falseAtom},
        {"true", trueAtom, "true", trueAtom},
        {"false", falseAtom, "false", falseAtom},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(call(toString, c.self)), c.text) << c.name;
        EXPECT_EQ(call(valueOf, c.self), c.value) << c.name;
    }

    struct Incompatible {
        Atom function;
        const char* method;
    };
    for (const Incompatible& c : {Incompatible{toString, "Boolean.prototype.toString"},
                                  Incompatible{valueOf, "Boolean.prototype.valueOf"}}) {
        const Raised r = raised([&] { call(c.function, makeIntAtom(5)); });
        EXPECT_EQ(r.cls, toplevel->typeErrorClass()) << c.method;
        EXPECT_EQ(r.id, errors::kInvokeOnIncompatibleObject) << c.method;
        if (withDebugger())
            EXPECT_EQ(r.message, std::string("Error #1004: Method ") + c.method +
                                     " was invoked on an incompatible object.");
        else
            EXPECT_EQ(r.message, "Error #1004");
    }

    // The AS3 methods on primitive receivers.
    MethodEnv* env = someEnv();
    EXPECT_EQ(coretest::text(bc::Boolean_toString(true, aotCalleeEnv(env, b::mid::Boolean_toString))), "true");
    EXPECT_FALSE(bc::Boolean_valueOf(false, aotCalleeEnv(env, b::mid::Boolean_valueOf)));
}

TEST_P(CompiledObjectTest, ClassConstantsAndHiddenPrototypes)
{
    struct Length {
        const char* name;
        ClassClosure* cls;
        int32_t value;
    };
    const Length lengths[] = {
        {"Object", toplevel->objectClass(), 1},   {"Class", toplevel->classClass(), 1},
        {"Function", toplevel->functionClass(), 1}, {"Boolean", toplevel->booleanClass(), 1},
        {"Namespace", toplevel->namespaceClass(), 2},
    };
    for (const Length& c : lengths)
        EXPECT_EQ(get(c.cls->atom(), "length"), makeIntAtom(c.value)) << c.name;

    // The prototype functions are there, and a for-in lists none of them.
    struct Prototype {
        const char* name;
        ClassClosure* cls;
        const char* function;
    };
    const Prototype prototypes[] = {
        {"Object", toplevel->objectClass(), "hasOwnProperty"},
        {"Function", toplevel->functionClass(), "apply"},
        {"Namespace", toplevel->namespaceClass(), "valueOf"},
        {"Boolean", toplevel->booleanClass(), "toString"},
    };
    for (const Prototype& c : prototypes) {
        ScriptObject* prototype = atomPtr<ScriptObject>(prototypeOf(c.cls));
        EXPECT_TRUE(isObject(get(prototype->atom(), c.function))) << c.name;
        EXPECT_EQ(prototype->nextNameIndex(0), 0) << c.name << ".prototype lists a name";
    }
}

INSTANTIATE_TEST_SUITE_P(Debugger, CompiledObjectTest, ::testing::Bool(), debuggerName);

} // namespace
} // namespace ovrik::test
