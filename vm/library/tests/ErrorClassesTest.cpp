// The Error classes in a toplevel over the built-in block: numbered errors raised before
// anything names their class, the thrower's messages and numbers with and without a
// debugger, the natives getErrorMessage and getStackTrace, the text of stack traces,
// and the vello.errors classes, whose class objects have no native row of their own.
#include "vm/library/tests/ChosenCoreFixture.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/FunctionClass.h"
#include "vm/builtins/NativeErrorClass.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/StackTrace.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/ScriptEnv.h"

#include "vm/library/builtin_module.h"

#include <string>
#include <typeinfo>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;

// An error raised by number with two arguments (null when not given), and its message.
struct ThrowCase {
    int32_t id;
    const char* arg1;
    const char* arg2;
    const char* message;
};

class ErrorClassesTest : public ChosenCoreTest {
protected:
    explicit ErrorClassesTest(bool withDebugger = false)
        : ChosenCoreTest(withDebugger)
    {
    }

    static ErrorObject* errorOf(Atom atom)
    {
        EXPECT_TRUE(isObject(atom));
        auto* error = isObject(atom) ? dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(atom)) : nullptr;
        EXPECT_NE(error, nullptr) << "not an error object";
        return error;
    }

    static std::string text(const String* s) { return coretest::text(s); }
    std::string messageOf(ErrorObject* error) { return text(core.atomToString(error->m_slots.message)); }
    Atom stringAtom(const char* s) { return ovrik::stringAtom(core.newStringLatin1(s)); }

    // The global object of the script that defines Error, null while it has not run.
    ScriptObject* errorScriptGlobal()
    {
        Traits* errorTraits = core.builtinPool()->classTraitsAt(b::cid::Error)->itraits();
        const Multiname name(errorTraits->ns(), errorTraits->name());
        AbcEnv* abcEnv = toplevel->abcEnv();
        return abcEnv->domainEnv()->findScriptEnv(*core.domainMgr(), abcEnv, name)->global();
    }

    // Raises `c` as an instance of `cls`: the thrown object is one of the class with the
    // case's message and number.
    void expectRaised(ClassClosure* cls, const ThrowCase& c)
    {
        String* a1 = c.arg1 ? core.newStringLatin1(c.arg1) : nullptr;
        String* a2 = c.arg2 ? core.newStringLatin1(c.arg2) : nullptr;
        ErrorObject* error = errorOf(caught([&] { ErrorClass::throwError(cls, c.id, a1, a2); }));
        ASSERT_NE(error, nullptr) << c.id;
        EXPECT_EQ(error->vtable(), cls->ivtable()) << c.id;
        EXPECT_EQ(messageOf(error), c.message) << c.id;
        EXPECT_EQ(error->m_slots._errorID, c.id) << "a number beyond the int atoms arrives as a double";
    }

    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

class ErrorClassesWithDebuggerTest : public ErrorClassesTest {
protected:
    ErrorClassesWithDebuggerTest()
        : ErrorClassesTest(true)
    {
    }
};

TEST_F(ErrorClassesTest, ANumberedErrorMakesItsClassThroughTheToplevelOnce)
{
    ASSERT_EQ(toplevel->builtinClassIfMade(BuiltinClassId::TypeError), nullptr);
    ASSERT_EQ(errorScriptGlobal(), nullptr) << "the Error classes exist before anything names them";

    ErrorObject* first = errorOf(caught([&] { toplevel->throwTypeError(errors::kNullObject); }));
    ASSERT_NE(first, nullptr);
    ClassClosure* typeError = toplevel->builtinClassIfMade(BuiltinClassId::TypeError);
    ASSERT_NE(typeError, nullptr) << "the class is kept in the toplevel";
    EXPECT_TRUE(typeid(*typeError) == typeid(TypeErrorClass));
    EXPECT_TRUE(typeid(*first) == typeid(TypeErrorObject));
    EXPECT_EQ(first->vtable(), typeError->ivtable());
    EXPECT_EQ(messageOf(first), "Error #1009");
    EXPECT_EQ(first->m_slots._errorID, 1009);
    ScriptObject* global = errorScriptGlobal();
    ASSERT_NE(global, nullptr);

    ErrorObject* second = errorOf(caught([&] { toplevel->throwTypeError(errors::kNullObject); }));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->vtable(), typeError->ivtable()) << "the script ran again and made a new class";
    EXPECT_EQ(toplevel->builtinClassIfMade(BuiltinClassId::TypeError), typeError);
    EXPECT_EQ(errorScriptGlobal(), global);

    // Another class of the same script comes from the script's global, without a new run.
    ClassClosure* referenceError = toplevel->referenceErrorClass();
    ASSERT_NE(referenceError, nullptr);
    EXPECT_TRUE(typeid(*referenceError) == typeid(ReferenceErrorClass));
    EXPECT_EQ(errorScriptGlobal(), global);
}

TEST_F(ErrorClassesTest, TheThrowerFillsTheMessageAndNumberWithoutADebugger)
{
    const ThrowCase cases[] = {
        {errors::kNullObject, nullptr, nullptr, "Error #1009"},
        {errors::kCheckTypeFailed, "a", "b", "Error #1034"},
        {(1 << 29) + 5, nullptr, nullptr, "Error #536870917"},
        {-(1 << 29) - 1, nullptr, nullptr, "Error #-536870913"},
        {99999, nullptr, nullptr, "Error #99999"},
    };
    ClassClosure* rangeError = toplevel->rangeErrorClass();
    ASSERT_NE(rangeError, nullptr);
    for (const ThrowCase& c : cases)
        expectRaised(rangeError, c);
}

TEST_F(ErrorClassesWithDebuggerTest, WithADebuggerTheMessageHasTheCataloguesTextWithItsArguments)
{
    const ThrowCase cases[] = {
        {errors::kNullObject, nullptr, nullptr,
         "Error #1009: Cannot access a property or method of a null object reference."},
        {errors::kCheckTypeFailed, "a", "b", "Error #1034: Type Coercion failed: cannot convert a to b."},
        {errors::kCheckTypeFailed, nullptr, "b", "Error #1034: Type Coercion failed: cannot convert  to b."},
        {99999, nullptr, nullptr, "Error #99999"},
    };
    for (const ThrowCase& c : cases)
        expectRaised(toplevel->typeErrorClass(), c);
}

TEST_F(ErrorClassesTest, GetErrorMessageIsTheBareNumberWithoutADebugger)
{
    auto* error = static_cast<ErrorClass*>(toplevel->errorClass());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(text(error->getErrorMessage(errors::kNullObject)), "Error #1009");
    EXPECT_EQ(text(error->getErrorMessage(errors::kCheckTypeFailed)), "Error #1034");
}

TEST_F(ErrorClassesWithDebuggerTest, GetErrorMessageKeepsThePlaceholdersWithADebugger)
{
    auto* error = static_cast<ErrorClass*>(toplevel->errorClass());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(text(error->getErrorMessage(errors::kCheckTypeFailed)),
              "Error #1034: Type Coercion failed: cannot convert %1 to %2.");
}

TEST_F(ErrorClassesTest, CallingAnErrorClassConstructsAsNewDoes)
{
    for (ClassClosure* cls : {toplevel->errorClass(), toplevel->typeErrorClass()}) {
        ASSERT_NE(cls, nullptr);
        Atom argv[3] = {nullObjectAtom, stringAtom("x"), makeIntAtom(7)};
        ErrorObject* error = errorOf(cls->call(2, argv));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->vtable(), cls->ivtable());
        EXPECT_EQ(error->getDelegate(), cls->prototypePtr());
        EXPECT_EQ(messageOf(error), "x");
        EXPECT_EQ(error->m_slots._errorID, 7);
    }
}

TEST_F(ErrorClassesTest, ErrorsPrototypeIsAnErrorOverObjectsPrototype)
{
    ClassClosure* error = toplevel->errorClass();
    ASSERT_NE(error, nullptr);
    ScriptObject* prototype = error->prototypePtr();
    EXPECT_TRUE(typeid(*prototype) == typeid(ErrorObject));
    EXPECT_EQ(prototype->getDelegate(), toplevel->objectClass()->prototypePtr());
    EXPECT_EQ(static_cast<ErrorObject*>(prototype)->getStackTrace(), nullptr);
}

TEST_F(ErrorClassesWithDebuggerTest, WithADebuggerErrorsPrototypeHasATrace)
{
    auto* prototype = static_cast<ErrorObject*>(toplevel->errorClass()->prototypePtr());
    EXPECT_NE(prototype->getStackTrace(), nullptr);
}

TEST_F(ErrorClassesTest, GetStackTraceIsNullWithoutADebuggerEvenForACaughtError)
{
    ErrorObject* error = errorOf(caught([&] { toplevel->throwTypeError(errors::kNullObject); }));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->stackTraceText(), nullptr);
}

// The stream errors of vello.errors are script classes over Error: their instances are
// full error objects of their own type.
struct StreamError {
    const char* name;
    uint32_t slotId;
};
const StreamError kStreamErrors[] = {
    {"IOError", b::slot::IOError},
    {"EOFError", b::slot::EOFError},
    {"MemoryError", b::slot::MemoryError},
};

TEST_F(ErrorClassesTest, TheStreamErrorsMakeFullErrorObjects)
{
    for (const StreamError& c : kStreamErrors) {
        ClassClosure* cls = definedClass("vello.errors", c.name, c.slotId);
        ASSERT_NE(cls, nullptr) << c.name;
        Traits* type = cls->ivtable()->traits();
        for (int32_t argc : {1, 2}) {
            Atom argv[3] = {nullObjectAtom, stringAtom("x"), makeIntAtom(2030)};
            ErrorObject* error = errorOf(cls->construct(argc, argv));
            ASSERT_NE(error, nullptr) << c.name;
            EXPECT_EQ(error->vtable(), cls->ivtable()) << c.name;
            EXPECT_EQ(error->getDelegate(), cls->prototypePtr()) << c.name;
            EXPECT_GE(Gelmo::GC::itemSize(error), type->m_totalSize) << c.name;
            EXPECT_EQ(messageOf(error), "x") << c.name;
            EXPECT_EQ(error->m_slots._errorID, argc == 2 ? 2030 : 0) << c.name;
            // The type's slots read the fields the object holds.
            EXPECT_EQ(getSlotAtom(error, b::slot::Error_message - 1), error->m_slots.message) << c.name;
            EXPECT_EQ(error->getStackTrace(), nullptr) << c.name;
        }
    }
}

TEST_F(ErrorClassesWithDebuggerTest, WithADebuggerGetStackTraceEndsWithTheCapturedTrace)
{
    for (const StreamError& c : kStreamErrors) {
        ClassClosure* cls = definedClass("vello.errors", c.name, c.slotId);
        ASSERT_NE(cls, nullptr) << c.name;
        Atom argv[2] = {nullObjectAtom, stringAtom("x")};
        ErrorObject* error = errorOf(cls->construct(1, argv));
        ASSERT_NE(error, nullptr) << c.name;
        StackTrace* trace = error->getStackTrace();
        ASSERT_NE(trace, nullptr) << c.name;
        // Error.prototype.toString is compiled library code without a body: the
        // object's String comes from an own toString, an empty function.
        ScriptObject* empty = static_cast<FunctionClass*>(toplevel->functionClass())->createEmptyFunction();
        error->setAtomProperty(stringAtom("toString"), empty->atom());
        const std::string expected = "undefined\n" + text(trace->format(&core));
        EXPECT_EQ(text(error->stackTraceText()), expected) << c.name;
    }
}

// --- Stack trace text ---

class StackTraceFormatTest : public ErrorClassesTest {
protected:
    MethodInfo* method() const { return core.builtinPool()->methodAt(b::mid::Error_iinit); }
    std::string methodName() { return text(core.methodToErrorString(method())); }

    StackTrace* trace(int32_t depth)
    {
        StackTrace* t = StackTrace::create(gc(), depth);
        for (int32_t i = 0; i < depth; ++i)
            t->element(i).method = method();
        return t;
    }
    std::string format(StackTrace* t) { return text(t->format(&core)); }
};

TEST_F(StackTraceFormatTest, FileNamesJoinTheirPartsWithTheSeparator)
{
    struct Case {
        const char* file;
        int32_t line;
        const char* shown;
    };
    const Case cases[] = {
        {"a;b;c", 12, "[a/b/c:12]"},
        {"a;;b", 1, "[a/b:1]"},
        {"a/;b", 1, "[a/b:1]"},
        {"C:\\src;pkg;F.as", 7, "[C:\\src\\pkg\\F.as:7]"},
        {"x\\;y", 3, "[x\\y:3]"},
        {"plain.as", -2147483647 - 1, "[plain.as:-2147483648]"},
        {"\xC3\xA9t\xC3\xA9;f", 5, "[\xC3\xA9t\xC3\xA9/f:5]"},
    };
    for (const Case& c : cases) {
        StackTrace* t = trace(1);
        t->element(0).fileName = core.newStringUTF8(c.file);
        t->element(0).line = c.line;
        EXPECT_EQ(format(t), "\tat " + methodName() + c.shown) << c.file;
    }
}

TEST_F(StackTraceFormatTest, ElementsAreLinesInnermostFirstAtMostSixtyFour)
{
    StackTrace* shallow = trace(2);
    EXPECT_EQ(format(shallow), "\tat " + methodName() + "\n\tat " + methodName()) << "an element without a file";

    StackTrace* deep = trace(70);
    std::string expected;
    for (int32_t i = 0; i < StackTrace::kMaxFormattedFrames; ++i)
        expected += (i ? "\n\tat " : "\tat ") + methodName();
    EXPECT_EQ(format(deep), expected);
}

TEST_F(StackTraceFormatTest, ElementsWithoutAMethodAreSkipped)
{
    StackTrace* t = trace(3);
    t->element(0).method = nullptr;
    t->element(2).identifier = 9;
    EXPECT_EQ(format(t), "\n\tat " + methodName()) << "a skipped first element leaves the leading line break";
}

TEST_F(StackTraceFormatTest, TheTextIsMadeOnceAndKept)
{
    StackTrace* t = trace(1);
    String* first = t->format(&core);
    EXPECT_EQ(t->cachedText(), first);
    t->element(0).method = nullptr;
    EXPECT_EQ(t->format(&core), first);
}

} // namespace
} // namespace ovrik::test
