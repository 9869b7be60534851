// The compiled bodies of the Error classes and of method closures in a toplevel over
// the built-in block, with a debugger object and without one: the constructors and the
// names they give, toString, Error.throwError and its placeholder scan, the prototype
// accessors of method closures, and the frame chain the bodies leave behind.
#include "vm/library/tests/CompiledLibraryFixture.h"

#include "vm/core/ErrorMessages.h"
#include "vm/core/MethodFrame.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/MethodClosure.h"

#include "vm/library/CompiledSupport.h"
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;
namespace bc = ovrik::builtin::compiled;

class CompiledErrorTest : public CompiledLibraryTest {
protected:
    ClassClosure* errorClass(const char* name, uint32_t slotId) { return definedClass("", name, slotId); }
    ClassClosure* streamErrorClass(const char* name, uint32_t slotId)
    {
        return definedClass("vello.errors", name, slotId);
    }
};

TEST_P(CompiledErrorTest, ConstructorsStoreMessageNumberAndName)
{
    struct Case {
        const char* name;
        ClassClosure* cls;
        std::vector<Atom> arguments;
        const char* message;
        int32_t id;
        const char* instanceName;
    };
    const Case cases[] = {
        {"new Error()", errorClass("Error", b::slot::Error), {}, "", 0, "Error"},
        {"new Error('m', '12')", errorClass("Error", b::slot::Error), {str("m"), str("12")}, "m", 12, "Error"},
        {"new RangeError('m', 7)", errorClass("RangeError", b::slot::RangeError), {str("m"), makeIntAtom(7)}, "m", 7,
         "RangeError"},
        {"new TypeError('x')", errorClass("TypeError", b::slot::TypeError), {str("x")}, "x", 0, "TypeError"},
        {"new IOError('m', 3)", streamErrorClass("IOError", b::slot::IOError), {str("m"), makeIntAtom(3)}, "m", 3,
         "IOError"},
        {"new EOFError()", streamErrorClass("EOFError", b::slot::EOFError), {}, "", 0, "EOFError"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.cls, nullptr) << c.name;
        std::vector<Atom> argv{nullObjectAtom};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const Atom error = c.cls->construct(int32_t(c.arguments.size()), argv.data());
        EXPECT_EQ(text(get(error, "message")), c.message) << c.name;
        EXPECT_EQ(get(error, "errorID"), makeIntAtom(c.id)) << c.name;
        EXPECT_EQ(text(get(error, "name")), c.instanceName) << c.name;
    }
}

// Every error class of the block names its instances after itself, made by `new` or
// raised by number, and toString reads that name: alone for an empty message, else
// before the message.
TEST_P(CompiledErrorTest, EveryErrorClassNamesItsInstancesAfterItself)
{
    const struct {
        const char* package;
        const char* name;
        uint32_t slotId;
    } classes[] = {
        {"", "Error", b::slot::Error},
        {"", "DefinitionError", b::slot::DefinitionError},
        {"", "EvalError", b::slot::EvalError},
        {"", "RangeError", b::slot::RangeError},
        {"", "ReferenceError", b::slot::ReferenceError},
        {"", "SecurityError", b::slot::SecurityError},
        {"", "SyntaxError", b::slot::SyntaxError},
        {"", "TypeError", b::slot::TypeError},
        {"", "URIError", b::slot::URIError},
        {"", "VerifyError", b::slot::VerifyError},
        {"", "UninitializedError", b::slot::UninitializedError},
        {"", "ArgumentError", b::slot::ArgumentError},
        {"vello.errors", "IOError", b::slot::IOError},
        {"vello.errors", "EOFError", b::slot::EOFError},
        {"vello.errors", "MemoryError", b::slot::MemoryError},
    };
    ClassClosure* error = errorClass("Error", b::slot::Error);
    for (const auto& c : classes) {
        ClassClosure* cls = definedClass(c.package, c.name, c.slotId);
        ASSERT_NE(cls, nullptr) << c.name;
        const Atom unnamed = construct(cls);
        EXPECT_EQ(text(get(unnamed, "name")), c.name);
        EXPECT_EQ(text(callMethod(unnamed, "toString")), c.name);
        EXPECT_EQ(text(callMethod(construct(cls, {str("m")}), "toString")), std::string(c.name) + ": m");
        const Atom thrown = caught([&] { callMethod(error->atom(), "throwError", {cls->atom(), makeIntAtom(2055)}); });
        EXPECT_EQ(text(get(thrown, "name")), c.name) << "raised by number";
        EXPECT_EQ(text(callMethod(thrown, "toString")).rfind(std::string(c.name) + ": Error #2055", 0), 0u)
            << text(callMethod(thrown, "toString"));
    }
}

TEST_P(CompiledErrorTest, PrototypesCarryTheirNamesAndAHiddenToString)
{
    ClassClosure* error = errorClass("Error", b::slot::Error);
    struct Case {
        const char* name;
        ClassClosure* cls;
        const char* property;
        const char* value;
    };
    const Case cases[] = {
        {"Error.prototype.name", error, "name", "Error"},
        {"Error.prototype.message", error, "message", "Error"},
        {"ArgumentError.prototype.name", errorClass("ArgumentError", b::slot::ArgumentError), "name", "ArgumentError"},
        {"IOError.prototype.name", streamErrorClass("IOError", b::slot::IOError), "name", "IOError"},
        {"MemoryError.prototype.name", streamErrorClass("MemoryError", b::slot::MemoryError), "name", "MemoryError"},
        {"EOFError.prototype.name", streamErrorClass("EOFError", b::slot::EOFError), "name", "EOFError"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(get(prototypeOf(c.cls), c.property)), c.value) << c.name;
    EXPECT_EQ(get(error->atom(), "length"), makeIntAtom(1));

    // toString is there but not listed by a for-in.
    ScriptObject* prototype = atomPtr<ScriptObject>(prototypeOf(error));
    EXPECT_TRUE(isObject(get(prototype->atom(), "toString")));
    for (int32_t i = prototype->nextNameIndex(0); i != 0; i = prototype->nextNameIndex(i))
        EXPECT_NE(text(prototype->nextName(i)), "toString");
}

TEST_P(CompiledErrorTest, ToStringJoinsNameAndMessage)
{
    struct Case {
        const char* name;
        ClassClosure* cls;
        const char* message;
        const char* expected;
    };
    const Case cases[] = {
        {"new TypeError('x')", errorClass("TypeError", b::slot::TypeError), "x", "TypeError: x"},
        {"new Error('')", errorClass("Error", b::slot::Error), "", "Error"},
        {"new Error('m')", errorClass("Error", b::slot::Error), "m", "Error: m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(callMethod(construct(c.cls, {str(c.message)}), "toString")), c.expected) << c.name;

    // Applied to what is not an error: TypeError 1034.
    const Atom toString = get(prototypeOf(errorClass("Error", b::slot::Error)), "toString");
    const Raised r = raised([&] { call(toString, makeIntAtom(5)); });
    EXPECT_EQ(r.id, errors::kCheckTypeFailed);
}

TEST_P(CompiledErrorTest, ThrowErrorRaisesTheClassWithTheFilledMessage)
{
    ClassClosure* error = errorClass("Error", b::slot::Error);
    ClassClosure* rangeError = errorClass("RangeError", b::slot::RangeError);
    const Raised r =
        raised([&] { callMethod(error->atom(), "throwError", {rangeError->atom(), makeIntAtom(1125), makeIntAtom(5),
                                                               makeIntAtom(3)}); });
    EXPECT_EQ(r.cls, toplevel->rangeErrorClass());
    EXPECT_EQ(r.id, 1125);
    EXPECT_EQ(r.message, withDebugger() ? "Error #1125: The index 5 is out of range 3." : "Error #1125");
}

TEST_P(CompiledErrorTest, PlaceholderScan)
{
    ScriptObject* object = newObject();
    struct Case {
        const char* name;
        const char* message;
        std::vector<Atom> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"two in order", "%1%2", {str("a"), str("b")}, "ab"},
        {"no argument to take", "x%0y%7z%3", {str("a"), str("b")}, "xyz"},
        {"the first % stays", "%%1", {str("a")}, "%a"},
        {"a % at the end", "100%", {}, "100%"},
        {"null", "<%1>", {nullObjectAtom}, "<null>"},
        {"undefined", "<%1>", {undefinedAtom}, "<undefined>"},
        {"an object", "<%1>", {object->atom()}, "<[object Object]>"},
        {"a number", "%2 of %1", {makeIntAtom(3), makeIntAtom(5)}, "5 of 3"},
        {"not scanned again", "%1%2", {str("%2"), str("b")}, "%2b"},
        {"the sixth and past it", "%6%7", {str("1"), str("2"), str("3"), str("4"), str("5"), str("6"), str("7")}, "6"},
    };
    MethodEnv* env = someEnv();
    for (const Case& c : cases) {
        ArrayObject* arguments =
            static_cast<ArrayClass*>(toplevel->arrayClass())
                ->newArrayFromAtoms(c.arguments.data(), uint32_t(c.arguments.size()));
        String* result = bc::substituteErrorArguments(env, core.internStringLatin1(c.message), arguments);
        EXPECT_EQ(coretest::text(result), c.expected) << c.name;
    }

    // Without arguments, only a placeholder that wants one raises.
    EXPECT_EQ(coretest::text(bc::substituteErrorArguments(env, core.internStringLatin1("%0%9"), nullptr)), "");
    const Raised r = raised([&] { bc::substituteErrorArguments(env, core.internStringLatin1("%1"), nullptr); });
    EXPECT_EQ(r.id, errors::kNullObject);
}

TEST_P(CompiledErrorTest, MethodClosurePrototypeReadsNullAndRefusesWrites)
{
    ClassClosure* closures = toplevel->methodClosureClass();
    ASSERT_NE(closures, nullptr);
    ScriptObject* object = newObject();
    MethodEnv* method = aotCalleeEnv(someEnv(), b::mid::Object_hasOwnProperty);
    MethodClosure* closure = MethodClosureClass::create(closures, method, object->atom());

    EXPECT_EQ(get(closure->atom(), "prototype"), nullObjectAtom);
    const Raised r = raised([&] { set(closure->atom(), "prototype", newObject()->atom()); });
    EXPECT_EQ(r.cls, toplevel->referenceErrorClass());
    EXPECT_EQ(r.id, errors::kWriteReadOnly);
    EXPECT_EQ(r.message, withDebugger() ? "Error #1074: Illegal write to read-only property prototype on MethodClosure."
                                        : "Error #1074");
}

// A compiled caller of a compiled callee that throws: the frame it links, then the call.
template <class Call>
Atom compiledCaller(MethodEnv* env, Call callee)
{
    CompiledMethodFrame frame(env);
    return callee();
}

TEST_P(CompiledErrorTest, TheFrameChainIsTheCallersAfterAReturnAndTheCatchersAfterAThrow)
{
    MethodEnv* env = someEnv();
    Namespace* ns = core.findPublicNamespace();
    MethodFrame* const head = core.currentMethodFrame();

    // A return, one and two calls deep.
    bc::Namespace_valueOf(ns, aotCalleeEnv(env, b::mid::Namespace_valueOf));
    EXPECT_EQ(core.currentMethodFrame(), head);
    compiledCaller(env, [&] {
        MethodFrame* const caller = core.currentMethodFrame();
        bc::Namespace_toString(ns, aotCalleeEnv(env, b::mid::Namespace_toString));
        EXPECT_EQ(core.currentMethodFrame(), caller);
        return undefinedAtom;
    });
    EXPECT_EQ(core.currentMethodFrame(), head);

    // Throws caught two calls up: from a receiver check, and from Error.throwError under
    // a prototype function.
    struct Case {
        const char* name;
        std::function<Atom()> callee;
    };
    const Atom booleanToString = get(prototypeOf(toplevel->booleanClass()), "toString");
    const Case cases[] = {
        {"a receiver check",
         [&] { return stringAtom(bc::Namespace_valueOf(nullptr, aotCalleeEnv(env, b::mid::Namespace_valueOf))); }},
        {"Error.throwError", [&] { return call(booleanToString, makeIntAtom(5)); }},
    };
    for (const Case& c : cases) {
        TryFrame frame(&core);
        MethodFrame* const catcher = core.currentMethodFrame();
        bool thrown = false;
        try {
            compiledCaller(env, c.callee);
        } catch (const ScriptException&) {
            frame.restoreForCatch();
            thrown = true;
        }
        EXPECT_TRUE(thrown) << c.name;
        EXPECT_EQ(core.currentMethodFrame(), catcher) << c.name;
    }
    EXPECT_EQ(core.currentMethodFrame(), head);
}

INSTANTIATE_TEST_SUITE_P(Debugger, CompiledErrorTest, ::testing::Bool(), debuggerName);

} // namespace
} // namespace ovrik::test
