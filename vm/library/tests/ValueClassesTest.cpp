// Calling and constructing Class, Boolean, int, uint and Namespace over the built-in
// block, and the value classes constructed through the support library's entry points.
#include "vm/library/tests/ChosenCoreFixture.h"

#include "vm/builtins/BooleanClass.h"
#include "vm/builtins/ClassClass.h"
#include "vm/builtins/ErrorObject.h"
#include "vm/builtins/IntClass.h"
#include "vm/builtins/NamespaceClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/MathUtils.h"
#include "vm/core/String.h"
#include "vm/exec/glue/Aot.h"

#include <cmath>
#include <algorithm>
#include <iterator>
#include <functional>
#include <limits>
#include <string>

namespace ovrik::test {
namespace {

class ValueClassesTest : public ChosenCoreTest {
protected:
    ValueClassesTest()
        : ChosenCoreTest(false)
    {
    }

    Atom stringAtom(const char* s) { return ovrik::stringAtom(core.newStringLatin1(s)); }

    // `cls(argument)` and `new cls(argument)` (no argument when `argument` is 0), which
    // must agree.
    Atom converted(ClassClosure* cls, const Atom* argument)
    {
        const int32_t argc = argument ? 1 : 0;
        Atom callArgs[2] = {nullObjectAtom, argument ? *argument : undefinedAtom};
        Atom newArgs[2] = {nullObjectAtom, argument ? *argument : undefinedAtom};
        const Atom called = cls->call(argc, callArgs);
        const Atom made = cls->construct(argc, newArgs);
        EXPECT_EQ(atomKind(called), atomKind(made));
        EXPECT_EQ(AvmCore::toNumber(called), AvmCore::toNumber(made));
        return called;
    }

    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

TEST_F(ValueClassesTest, BooleanIsTheTruthValue)
{
    struct Case {
        Atom argument;
        Atom expected;
    };
    const Case cases[] = {
        {stringAtom(""), falseAtom},
        {stringAtom("false"), trueAtom},
        {core.doubleToAtom(std::numeric_limits<double>::quiet_NaN()), falseAtom},
        {toplevel->objectClass()->createInstance()->atom(), trueAtom},
        {makeIntAtom(0), falseAtom},
    };
    ClassClosure* boolean = toplevel->booleanClass();
    for (const Case& c : cases)
        EXPECT_EQ(converted(boolean, &c.argument), c.expected);
    EXPECT_EQ(converted(boolean, nullptr), falseAtom);
}

TEST_F(ValueClassesTest, IntAndUintConvertToIntegersBoxedBeyondTheIntAtoms)
{
    struct Case {
        bool isUint;
        Atom argument;
        double value;
        bool intAtom;
    };
    const Case cases[] = {
        {false, core.doubleToAtom(3.7), 3, true},
        {false, core.doubleToAtom(2147483648.0), -2147483648.0, false},
        {false, stringAtom("12"), 12, true},
        {true, makeIntAtom(-1), 4294967295.0, false},
        {true, makeIntAtom(268435455), 268435455, true},
        {true, core.doubleToAtom(268435456.0), 268435456, false},
    };
    for (const Case& c : cases) {
        const Atom result = converted(c.isUint ? toplevel->uintClass() : toplevel->intClass(), &c.argument);
        EXPECT_EQ(isInteger(result), c.intAtom) << c.value;
        EXPECT_EQ(AvmCore::toNumber(result), c.value);
    }
    EXPECT_EQ(converted(toplevel->intClass(), nullptr), makeIntAtom(0));
    EXPECT_EQ(converted(toplevel->uintClass(), nullptr), makeIntAtom(0));
}

TEST_F(ValueClassesTest, ClassCoercesWhenCalledAndRefusesNew)
{
    ClassClosure* classClass = toplevel->classClass();
    Atom callArgs[2] = {nullObjectAtom, toplevel->objectClass()->atom()};
    EXPECT_EQ(classClass->call(1, callArgs), toplevel->objectClass()->atom());

    Atom newArgs[1] = {nullObjectAtom};
    const Atom thrown = caught([&] { classClass->construct(0, newArgs); });
    auto* error = isObject(thrown) ? dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(thrown)) : nullptr;
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->vtable(), toplevel->typeErrorClass()->ivtable());
    EXPECT_EQ(error->m_slots._errorID, errors::kNamedNotAConstructor);
}

TEST_F(ValueClassesTest, NamespaceKeepsANamespaceAndMakesOneFromAUriOrAPrefixAndUri)
{
    ClassClosure* namespaceClass = toplevel->namespaceClass();
    ASSERT_NE(namespaceClass, nullptr);
    const Atom existing =
        core.newNamespace(core.internStringLatin1("e"), NamespaceKind::Public, core.currentApiMask())->toAtom();
    Atom callArgs[2] = {nullObjectAtom, existing};
    EXPECT_EQ(namespaceClass->call(1, callArgs), existing);

    // The receiver and the arguments; a null prefix is one the namespace does not have.
    struct Case {
        int32_t argc;
        Atom argv[4];
        const char* prefix;
        const char* uri;
    };
    const Case cases[] = {
        {0, {nullObjectAtom}, "", ""},
        {1, {nullObjectAtom, stringAtom("u")}, nullptr, "u"},
        {1, {nullObjectAtom, existing}, nullptr, "e"},
        {2, {nullObjectAtom, stringAtom(""), stringAtom("")}, "", ""},
        {2, {nullObjectAtom, stringAtom("p"), stringAtom("u")}, "p", "u"},
        {3, {nullObjectAtom, stringAtom("p"), stringAtom("u"), stringAtom("ignored")}, "p", "u"},
    };
    for (const Case& c : cases) {
        for (const bool byNew : {false, true}) {
            Atom argv[4];
            std::copy(std::begin(c.argv), std::end(c.argv), argv);
            const Atom made =
                byNew ? namespaceClass->construct(c.argc, argv) : namespaceClass->call(c.argc, argv);
            ASSERT_TRUE(isNamespace(made)) << c.uri;
            const Namespace* ns = atomToNamespace(made);
            EXPECT_TRUE(ns->getURI()->equalsLatin1(c.uri)) << c.uri;
            EXPECT_EQ(ns->hasPrefix(), c.prefix != nullptr) << c.uri;
            if (c.prefix && ns->hasPrefix()) {
                EXPECT_TRUE(atomPtr<String>(ns->getPrefix())->equalsLatin1(c.prefix)) << c.uri;
            }
        }
    }
}

TEST_F(ValueClassesTest, NamespaceRefusesAPrefixForTheEmptyUri)
{
    ClassClosure* namespaceClass = toplevel->namespaceClass();
    ASSERT_NE(namespaceClass, nullptr);
    for (const bool byNew : {false, true}) {
        Atom argv[3] = {nullObjectAtom, stringAtom("p"), stringAtom("")};
        const Atom thrown =
            caught([&] { byNew ? namespaceClass->construct(2, argv) : namespaceClass->call(2, argv); });
        auto* error = isObject(thrown) ? dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(thrown)) : nullptr;
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->vtable(), toplevel->typeErrorClass()->ivtable());
        EXPECT_EQ(error->m_slots._errorID, errors::kXmlIllegalPrefixForNoNamespace);
    }
}

// Classes that answer a primitive when constructed: the atom forms hand the value back
// as it is, the forms that answer an object pointer refuse it.
TEST_F(ValueClassesTest, ConstructEntryPointsAnswerPrimitivesAsAtomsAndRefuseThemAsPointers)
{
    MethodEnv* env = toplevel->objectClass()->ivtable()->init();
    auto text = [&](Atom a) { return coretest::text(core.atomToString(a)); };
    auto typeOf = [&](Atom a) { return coretest::text(core.typeOf(a)); };
    String* const a = core.internStringLatin1("a");
    String* const s = core.internStringLatin1("s");
    struct Case {
        const char* cls;
        TypeCode code;
        ArgWord argument;
        const char* text;
        const char* type;
        // With no argument, and with the uint 3.
        const char* plainText;
        const char* uintText;
        const char* uintType;
    };
    const Case cases[] = {
        {"Number", TypeCode::Int, wordOfInt(5), "5", "number", "0", "3", "number"},
        {"String", TypeCode::String, wordOfPointer(a), "a", "string", "", "3", "string"},
        {"Boolean", TypeCode::Boolean, wordOfBool(false), "false", "boolean", "false", "true", "boolean"},
        {"int", TypeCode::Int, wordOfInt(3), "3", "number", "0", "3", "number"},
        {"Object", TypeCode::String, wordOfPointer(s), "s", "string", "[object Object]", "3", "number"},
    };
    for (const Case& c : cases) {
        const Multiname name(core.findPublicNamespace(), core.internStringLatin1(c.cls));
        ScriptObject* global = aotFindDefinition(toplevel->mainScriptEnv(), &name);
        ASSERT_NE(global, nullptr) << c.cls;
        const Atom cls = aotGetPropertyOnAtom(toplevel, &name, global->atom());
        const uint32_t signature = 0x10000000u | uint32_t(c.code) << 24;
        const ArgWord onGlobal[] = {wordOfAtom(global->atom()), c.argument};
        const uint8_t codes[] = {uint8_t(0x10 | uint8_t(c.code)), 0};

        const ArgWord onClass[] = {wordOfAtom(cls), c.argument};
        const Atom made = aotConstruct(env, cls, 0xa0000000u | uint32_t(c.code) << 24, onClass);
        EXPECT_EQ(text(made), c.text) << c.cls << " by aotConstruct";
        EXPECT_EQ(typeOf(made), c.type) << c.cls << " by aotConstruct";
        const Atom plain = aotConstructPropertyNoArgs(env, &name, global->atom());
        EXPECT_EQ(text(plain), c.plainText) << c.cls << " by aotConstructPropertyNoArgs";
        const Atom fromUint = aotConstructWithUint(env, cls, 3);
        EXPECT_EQ(text(fromUint), c.uintText) << c.cls << " by aotConstructWithUint";
        EXPECT_EQ(typeOf(fromUint), c.uintType) << c.cls << " by aotConstructWithUint";
        EXPECT_EQ(aotNewQName(env, &name, global->atom(), core.findPublicNamespace(), a), nullptr) << c.cls;

        const struct {
            const char* entry;
            std::function<ScriptObject*()> construct;
        } pointerForms[] = {
            {"aotConstructProperty", [&] { return aotConstructProperty(env, &name, signature, onGlobal); }},
            {"aotConstructPropertyB", [&] { return aotConstructPropertyB(env, &name, signature, onGlobal); }},
            {"aotConstructStringProperty", [&] { return aotConstructStringProperty(env, &name, signature, onGlobal); }},
            {"aotConstructPropertyText", [&] { return aotConstructPropertyText(env, &name, codes, onGlobal); }},
        };
        for (const auto& form : pointerForms) {
            const Atom thrown = caught([&] { form.construct(); });
            auto* error = isObject(thrown) ? dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(thrown)) : nullptr;
            ASSERT_NE(error, nullptr) << c.cls << " by " << form.entry;
            EXPECT_EQ(error->vtable(), toplevel->typeErrorClass()->ivtable()) << c.cls << " by " << form.entry;
            EXPECT_EQ(error->m_slots._errorID, errors::kCheckTypeFailed) << c.cls << " by " << form.entry;
        }
    }
    // An object is answered as itself.
    const Multiname object(core.findPublicNamespace(), core.internStringLatin1("Object"));
    ScriptObject* global = aotFindDefinition(toplevel->mainScriptEnv(), &object);
    const ArgWord receiver[] = {wordOfAtom(global->atom())};
    EXPECT_EQ(typeOf(aotConstructProperty(env, &object, 0x10000000u, receiver)->atom()), "object");
}

} // namespace
} // namespace ovrik::test
