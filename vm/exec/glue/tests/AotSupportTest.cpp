// The routines hand-written compiled code calls for values and property access: boxing,
// null checks, coercion, comparisons and concatenation; access by fixed, String, atom and
// namespace names; indexed access on objects, primitives and typed Vectors; and the
// environment's index operations. Over the built-in block and a small block built on it,
// with a toplevel whose primitive classes are test classes.
#include "vm/exec/glue/tests/AotFixture.h"

#include "vm/core/NamespaceSet.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/StringTable.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

using AotSupportTest = AotFixture;

// An action and what it must do, as `outcome` prints it.
struct Case {
    const char* what;
    std::function<Atom()> action;
    const char* expected;
};

// --- Values ---

TEST_F(AotSupportTest, BoxingKeepsTheIntRangeAndTheSignOfZero)
{
    AvmCore* c = &core();
    struct IntCase {
        int32_t value;
        bool intAtom;
    };
    for (const IntCase& k : {IntCase{268435455, true}, IntCase{268435456, false}, IntCase{-268435456, true},
                             IntCase{-268435457, false}}) {
        const Atom a = aotIntToAtom(c, k.value);
        EXPECT_EQ(isInteger(a), k.intAtom) << k.value;
        EXPECT_EQ(atomNumber(a), double(k.value)) << k.value;
    }
    EXPECT_TRUE(isInteger(aotUintToAtom(c, 268435455)));
    EXPECT_TRUE(isDouble(aotUintToAtom(c, 268435456)));
    EXPECT_EQ(atomNumber(aotUintToAtom(c, 4294967295u)), 4294967295.0);

    EXPECT_EQ(aotDoubleToAtom(c, 3.0), makeIntAtom(3));
    const Atom negativeZero = aotDoubleToAtom(c, -0.0);
    ASSERT_TRUE(isDouble(negativeZero));
    EXPECT_TRUE(std::signbit(atomGetDouble(negativeZero)));
    for (double d : {0.5, std::nan(""), 268435456.0, 1e10, -std::numeric_limits<double>::infinity()}) {
        const Atom a = aotDoubleToAtom(c, d);
        ASSERT_TRUE(isDouble(a)) << d;
        EXPECT_EQ(std::memcmp(atomPtr<const double>(a), &d, sizeof d), 0) << d;
    }
}

TEST_F(AotSupportTest, NullChecksRaiseTypeErrorsOrVerifyErrorWithoutTheClass)
{
    for (Atom a : {Atom(0), Atom(1), Atom(2), Atom(3)})
        EXPECT_EQ(outcomeOfVoid([&] { aotNullCheckAtom(env, a); }), "TypeError 1009") << a;
    EXPECT_EQ(outcomeOfVoid([&] { aotNullCheckAtom(env, undefinedAtom); }), "TypeError 1010");
    EXPECT_EQ(outcomeOfVoid([&] { aotNullCheckAtom(env, falseAtom); }), "-> undefined");
    EXPECT_EQ(outcomeOfVoid([&] { aotThrowNullObjectError(toplevel); }), "TypeError 1009");

    // A toplevel that cannot make its TypeError class reports the code as corrupt.
    auto* bare = new (gc()) ScriptErrorToplevel(&core());
    EXPECT_EQ(outcomeOfVoid([&] { aotThrowNullObjectError(bare); }), "VerifyError 1107");
}

TEST_F(AotSupportTest, CoercionToObjectTypes)
{
    ScriptObject* derived = ScriptObject::create(gc(), derivedVT, objectPrototype);
    EXPECT_EQ(aotCoerceObject(env, nullptr, undefinedAtom), nullptr) << "undefined is null, even untyped";
    EXPECT_EQ(aotCoerceObject(env, defs["Sealed"], nullObjectAtom), nullptr);
    EXPECT_EQ(aotCoerceObject(env, defs["Sealed"], derived->atom()), derived);
    const Atom s = string("s");
    EXPECT_EQ(aotCoerceObject(env, builtin(BuiltinType::String), s), atomPtr<ScriptObject>(s));
    EXPECT_EQ(aotCoerceObject(env, builtin(BuiltinType::Object), s), atomPtr<ScriptObject>(s));

    const std::string untyped = outcome([&] { return aotCoerceObject(env, nullptr, sealed->atom())->atom(); });
    EXPECT_EQ(untyped.rfind("TypeError 1034 ", 0), 0u) << untyped;
    EXPECT_EQ(untyped.find(" on "), std::string::npos) << "no type is named: " << untyped;
    // The value's debug string names its address: compare what comes before and after.
    const auto refused = [&](const std::function<ScriptObject*()>& coerce, const char* value, const char* type) {
        const std::string text = outcome([&] { return coerce()->atom(); });
        EXPECT_EQ(text.rfind(std::string("TypeError 1034 ") + value + "@", 0), 0u) << text;
        EXPECT_NE(text.find(std::string(" on ") + type), std::string::npos) << text;
    };
    refused([&] { return aotCoerceObject(env, defs["Derived"], open->atom()); }, "Open", "Derived");
    // The type words of the two bound forms: Array and Function.
    refused([&] { return aotCoerceToGlobalType(env, sealed->atom()); }, "Sealed", "Array");
    refused([&] { return aotCoerceToGlobalTypeB(env, sealed->atom()); }, "Sealed", "Function");

    EXPECT_TRUE(aotTagIsOfBuiltinType(makeIntAtom(1), uint32_t(BuiltinType::Number)));
    EXPECT_FALSE(aotTagIsOfBuiltinType(makeIntAtom(1), uint32_t(BuiltinType::Int)));
    EXPECT_TRUE(aotTagIsOfBuiltinType(nullObjectAtom, uint32_t(BuiltinType::Null)));
    EXPECT_FALSE(aotTagIsOfBuiltinType(makeIntAtom(1), 32 + uint32_t(BuiltinType::Number)));
}

TEST_F(AotSupportTest, ComparisonsAndConcatenation)
{
    const Atom nan = core().doubleToAtom(std::nan(""));
    EXPECT_EQ(aotIntLessThanAtom(env, nan, 1), 0);
    EXPECT_EQ(aotAtomLessThanInt(env, nan, 1), 0);
    EXPECT_EQ(aotIntLessThanAtom(env, makeIntAtom(5), 3), 1);
    EXPECT_EQ(aotIntLessThanAtomB(env, 3, makeIntAtom(5)), 1);
    EXPECT_EQ(aotAtomLessThanInt(env, makeIntAtom(5), 3), 0);
    EXPECT_EQ(aotUintLessThanAtom(env, 4294967295u, core().doubleToAtom(5e9)), 1);
    EXPECT_EQ(aotAtomEqualsInt(env, string("1"), 1), 1);
    EXPECT_EQ(aotAtomStrictEqualsInt(env, string("1"), 1), 0);
    EXPECT_EQ(aotAtomStrictEqualsDouble(env, makeIntAtom(3), 3.0), 1);
    EXPECT_EQ(aotAtomStrictEqualsUint(env, core().doubleToAtom(4294967295.0), 4294967295u), 1);

    EXPECT_EQ(coretest::text(aotConcatStringDouble(&core(), toplevel, interned("a"), 1.5)), "a1.5");
    EXPECT_EQ(label(aotAddStringDouble(&core(), toplevel, interned("a"), -0.0)), "\"a0\"");
    EXPECT_EQ(label(aotAddStringUint(&core(), toplevel, interned("a"), 4294967295u)), "\"a4294967295\"");
}

// --- Access by name ---

TEST_F(AotSupportTest, FixedNamesFindTheReceiverTableByTag)
{
    const Multiname numberOnly = name("numberOnly");
    const Multiname booleanOnly = name("booleanOnly");
    const Multiname count = name("count");
    EXPECT_EQ(outcome([&] { return aotGetPropertyOnAtom(toplevel, &numberOnly, makeIntAtom(5)); }), "-> 12");
    EXPECT_EQ(outcome([&] { return aotGetPropertyOnAtomB(toplevel, &booleanOnly, trueAtom); }), "-> 13");
    EXPECT_EQ(outcome([&] { return aotGetPropertyOnAtom(toplevel, &numberOnly, trueAtom); }),
              "ReferenceError 1069 numberOnly on Boolean");
    // Null, undefined, and any word tagged 0 or 4 above 4.
    for (Atom receiver : {Atom(0), Atom(2), Atom(8), Atom(12)})
        EXPECT_EQ(outcome([&] { return aotGetPropertyOnAtom(toplevel, &count, receiver); }), "TypeError 1009")
            << receiver;
    EXPECT_EQ(outcome([&] { return aotGetPropertyOnAtom(toplevel, &count, undefinedAtom); }), "TypeError 1010");

    aotSetPropertyOnAtom(toplevel, &count, sealed->atom(), core().doubleToAtom(-3.75));
    EXPECT_EQ(aotGetPropertyOnAtomInt(toplevel, &count, sealed->atom()), -3);
    const Multiname label = name("label");
    aotSetPropertyOnAtomString(toplevel, &label, sealed->atom(), interned("text"));
    EXPECT_EQ(outcome([&] { return aotGetPropertyOnAtom(toplevel, &label, sealed->atom()); }), "-> \"text\"");
    const Multiname held = name("held");
    aotSetPropertyOnAtomObject(toplevel, &held, sealed->atom(), sealed);
    EXPECT_EQ(outcome([&] { return aotGetPropertyOnAtom(toplevel, &held, sealed->atom()); }), "-> sealed");
    aotSetPropertyOnAtom(toplevel, &held, sealed->atom(), core().doubleToAtom(4294967296.0 + 7.9));
    EXPECT_EQ(aotGetPropertyOnAtomInt(toplevel, &held, sealed->atom()), 7) << "ToInt32 wraps modulo 2^32";
    aotSetPropertyOnAtom(toplevel, &held, sealed->atom(), string("12"));
    EXPECT_EQ(aotGetPropertyOnAtomInt(toplevel, &held, sealed->atom()), 12);
}

TEST_F(AotSupportTest, ConstantsAreInitialisedOnlyByTheirTypesInitialiser)
{
    const Multiname fixed = name("fixed");
    EXPECT_EQ(outcomeOfVoid([&] { aotInitProperty(env, sealed->atom(), &fixed, makeIntAtom(1), sealedVT); }),
              "ReferenceError 1074 fixed on Sealed");
    EXPECT_EQ(outcomeOfVoid([&] { aotInitProperty(initEnv, sealed->atom(), &fixed, makeIntAtom(2), sealedVT); }),
              "-> undefined");
    EXPECT_EQ(outcome([&] { return aotGetPropertyOnAtom(toplevel, &fixed, sealed->atom()); }), "-> 2");
    EXPECT_EQ(outcomeOfVoid([&] { aotInitProperty(env, sealed->atom(), &fixed, makeIntAtom(3), sealedVT); }),
              "ReferenceError 1074 fixed on Sealed");
    EXPECT_EQ(outcomeOfVoid([&] { aotSetPropertyOnAtom(toplevel, &fixed, sealed->atom(), makeIntAtom(3)); }),
              "ReferenceError 1074 fixed on Sealed")
        << "the binding stays constant";

    const Multiname held = name("held");
    EXPECT_EQ(outcomeOfVoid([&] { aotInitPropertyObjects(env, &held, nullptr, sealed); }), "TypeError 1009");
    aotInitPropertyObjects(env, &held, sealed, sealed);
    EXPECT_EQ(outcome([&] { return aotGetPropertyOnAtom(toplevel, &held, sealed->atom()); }), "-> sealed");

    NamespaceSet* both = NamespaceSet::create(gc(), 2);
    both->setNamespaceAt(0, publicNamespace());
    both->setNamespaceAt(1, otherNamespace(defs["Sealed"], "twin"));
    const Multiname twin(both, interned("twin"));
    EXPECT_EQ(outcomeOfVoid([&] { aotInitProperty(initEnv, sealed->atom(), &twin, makeIntAtom(1), sealedVT); }),
              "ReferenceError 1008 {public, urn:aot:twins}::twin");
}

TEST_F(AotSupportTest, RuntimeNamesAsStringsAndAtoms)
{
    open->setAtomProperty(string("5"), makeIntAtom(50));
    open->setAtomProperty(string("2.5"), makeIntAtom(25));
    open->setAtomProperty(string("null"), makeIntAtom(99));
    log.clear();
    const Case cases[] = {
        {"a String name", [&] { return aotGetPropertyRuntimeName(env, &runtimeName, interned("5"), open->atom()); },
         "atom \"5\" -> 50"},
        {"a String name not interned",
         [&] { return aotGetPropertyRuntimeNameStatic(env, core().newStringLatin1("2.5"), open->atom()); },
         "atom \"2.5\" -> 25"},
        {"a null receiver",
         [&] { return aotGetPropertyRuntimeNameObject(env, &runtimeName, interned("5"), nullptr); },
         "TypeError 1009"},
        {"a null String name",
         [&] { return aotGetPropertyRuntimeNameOnObject(env, &runtimeName, nullptr, open); },
         "atom \"null\" -> 99"},
        {"an int atom is an index", [&] { return aotGetIndexByAtom(env, &runtimeName, makeIntAtom(5), open->atom()); },
         "uint 5 -> 50"},
        {"a string atom is a name", [&] { return aotGetIndexByAtom(env, &runtimeName, string("5"), open->atom()); },
         "atom \"5\" -> 50"},
        {"a double 2.5 is a name",
         [&] { return aotGetIndexByAtom(env, &runtimeName, core().doubleToAtom(2.5), open->atom()); },
         "atom \"2.5\" -> 25"},
        {"an integral double is an index",
         [&] { return aotGetIndexByAtom(env, &runtimeName, core().doubleToAtom(6e8), open->atom()); },
         "uint 600000000 -> undefined"},
        {"a name on a string", [&] { return aotGetIndexByAtom(env, &runtimeName, makeIntAtom(1), string("abc")); },
         "ReferenceError 1069 1 on String"},
        {"through the environment", [&] { return aotGetPropertyByAtomName(env, open->atom(), &runtimeName, openVT,
                                                                            makeIntAtom(-1)); },
         "atom \"-1\" -> undefined"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.action), c.expected) << c.what;

    aotSetPropertyRuntimeName(env, &runtimeName, interned("put"), open->atom(), makeIntAtom(1));
    aotSetPropertyRuntimeNameString(env, nullptr, open->atom(), interned("text"));
    aotSetIndexByAtomEntry(env, &runtimeName, makeIntAtom(7), open->atom(), makeIntAtom(70));
    aotSetIndexByAtom(env, open->atom(), &runtimeName, makeIntAtom(-2), openVT, core().doubleToAtom(-2.0));
    aotSetPropertyRuntimeNameFunction(env, interned("fn"), open, nullptr);
    EXPECT_EQ(label(open->getAtomProperty(string("put"))), "1");
    EXPECT_EQ(label(open->getAtomProperty(string("null"))), "\"text\"");
    EXPECT_EQ(label(open->getAtomProperty(string("-2"))), "-2");
    EXPECT_EQ(label(open->getAtomProperty(string("fn"))), "null");
    EXPECT_EQ(outcomeOfVoid([&] { aotSetPropertyRuntimeNameFunction(env, interned("fn"), nullptr, nullptr); }),
              "TypeError 1009");
    EXPECT_EQ(outcomeOfVoid([&] {
                  aotSetPropertyRuntimeName(env, &runtimeName, interned("put"), string("abc"), makeIntAtom(1));
              }),
              "ReferenceError 1056 put on String");
}

TEST_F(AotSupportTest, BadReceiversFailBeforeAnythingIsInterned)
{
    const uint32_t live = core().strings().liveCount();
    const uint32_t deleted = core().strings().deletedCount();
    String* fresh = core().newStringLatin1("never interned before");
    const Atom freshAtom = stringAtom(fresh);
    struct ReceiverCase {
        Atom receiver;
        const char* expected;
    };
    // Null, undefined, and a word tagged 0 above 4.
    const ReceiverCase cases[] = {
        {nullObjectAtom, "TypeError 1009"}, {undefinedAtom, "TypeError 1010"}, {Atom(16), "TypeError 1009"}};
    for (const ReceiverCase& c : cases) {
        EXPECT_EQ(outcome([&] { return aotGetPropertyRuntimeName(env, &runtimeName, fresh, c.receiver); }),
                  c.expected);
        EXPECT_EQ(outcome([&] { return aotGetIndexByAtom(env, &runtimeName, freshAtom, c.receiver); }), c.expected);
    }
    EXPECT_EQ(core().strings().liveCount(), live);
    EXPECT_EQ(core().strings().deletedCount(), deleted);
    EXPECT_FALSE(fresh->isInterned());
}

TEST_F(AotSupportTest, ReceiversHoldingTheirTableThroughAPointerGetTheNameAtom)
{
    const Atom double25 = core().doubleToAtom(2.5);
    EXPECT_EQ(outcome([&] { return aotGetPropertyByAtomName(env, heldObject->atom(), &runtimeName, heldVT,
                                                            double25); }),
              "atom double 2.5 -> undefined");
    EXPECT_EQ(outcome([&] { return aotGetIndexByAtom(env, &runtimeName, open->atom(), heldObject->atom()); }),
              "atom object -> undefined");
    EXPECT_EQ(outcomeOfVoid([&] { aotSetPropertyByObjectName(env, open, heldObject->atom(), sealed); }),
              "set atom object -> undefined");
    EXPECT_EQ(outcome([&] { return aotGetIndexByAtom(env, &runtimeName, makeIntAtom(3), heldObject->atom()); }),
              "uint 3 -> undefined");
    // A template with a runtime namespace does not take atom names.
    Multiname withNamespace = runtimeName;
    withNamespace.setFlags(withNamespace.flags() | Multiname::kRuntimeNamespace);
    EXPECT_EQ(outcome([&] { return aotGetPropertyByAtomName(env, heldObject->atom(), &withNamespace, heldVT,
                                                            string("x")); }),
              "atom \"x\" -> undefined")
        << "the name goes by its String, through the property table";
}

TEST_F(AotSupportTest, RuntimeNamespaces)
{
    Namespace* inner = otherNamespace(defs["Sealed"], "hidden");
    ASSERT_NE(inner, nullptr);
    const Multiname hidden(inner, interned("hidden"), true);
    aotSetPropertyOnAtom(toplevel, &hidden, sealed->atom(), makeIntAtom(31));
    Multiname templ(publicNamespace(), interned("hidden"), true);
    templ.setFlags(templ.flags() | Multiname::kRuntimeNamespace);
    EXPECT_EQ(outcome([&] { return aotGetPropertyRuntimeNamespace(env, &templ, inner, sealed); }), "-> 31");
    EXPECT_EQ(outcome([&] { return aotGetPropertyRuntimeNamespace(env, &templ, publicNamespace(), sealed); }),
              "ReferenceError 1069 hidden on Sealed");

    aotStaticTemplates().runtimeNamespace = &templ;
    EXPECT_EQ(outcome([&] { return aotGetPropertyRuntimeNamespaceStatic(env, nullptr, nullptr); }), "TypeError 1080");
    EXPECT_EQ(outcome([&] { return aotGetPropertyRuntimeNamespaceStatic(env, inner, nullptr); }), "TypeError 1009");
    EXPECT_EQ(outcome([&] { return aotGetPropertyRuntimeNamespaceStatic(env, inner, sealed); }), "-> 31");
    aotStaticTemplates().runtimeNamespace = nullptr;
}

// --- Indexed access ---

TEST_F(AotSupportTest, IndexesOnObjectsAndTheirNameFallback)
{
    open->setAtomProperty(string("-1"), makeIntAtom(-10));
    open->setAtomProperty(string("1.5"), makeIntAtom(15));
    open->setAtomProperty(string("4294967295"), makeIntAtom(42));
    open->setUintProperty(2, makeIntAtom(20));
    open->setUintProperty(6, sealed->atom());
    open->setAtomProperty(string("4294967294"), sealed->atom());
    log.clear();
    const Case cases[] = {
        {"int -1 names \"-1\"", [&] { return aotGetIndexByInt(env, &runtimeName, -1, open->atom()); },
         "atom \"-1\" -> -10"},
        {"int 2", [&] { return aotGetIndexByIntB(env, &runtimeName, 2, open->atom()); }, "uint 2 -> 20"},
        {"double 1.5", [&] { return aotGetIndexByDouble(env, &runtimeName, 1.5, open); }, "atom \"1.5\" -> 15"},
        {"double 2.0", [&] { return aotGetIndexByDouble(env, &runtimeName, 2.0, open); }, "uint 2 -> 20"},
        {"double -1.0 names \"-1\"", [&] { return aotGetIndexByDouble(env, &runtimeName, -1.0, open); },
         "atom \"-1\" -> -10"},
        {"double on null", [&] { return aotGetIndexByDouble(env, &runtimeName, 2.0, nullptr); }, "TypeError 1009"},
        {"checked, null", [&] { return aotGetIndexChecked(env, &runtimeName, 2, nullptr); }, "TypeError 1009"},
        {"checked, null, a named index",
         [&] { return aotGetIndexChecked(env, &runtimeName, 4294967295u, nullptr); }, "TypeError 1009"},
        {"checked, 2^32 - 1 is a name",
         [&] { return aotGetIndexChecked(env, &runtimeName, 4294967295u, open); },
         "atom \"4294967295\" -> 42"},
        {"unchecked", [&] { return aotGetIndex(env, &runtimeName, 2, open); }, "uint 2 -> 20"},
        {"uint on a string", [&] { return aotGetIndexByUint(env, &runtimeName, 1, string("abc")); },
         "ReferenceError 1069 1 on String"},
        {"uint on undefined", [&] { return aotGetIndexByUint(env, &runtimeName, 1, undefinedAtom); },
         "TypeError 1010"},
        {"object result", [&] { return aotGetIndexObjectResult(env, &runtimeName, 6, open)->atom(); },
         "uint 6 -> sealed"},
        {"object result, static", [&] { return aotGetIndexObjectStatic(env, 4294967294u, open)->atom(); },
         "atom \"4294967294\" -> sealed"},
        {"int on a number reads its prototype chain", [&] { return env->getIntProperty(makeIntAtom(1), -1); },
         "-> undefined"},
        {"env int on null", [&] { return env->getIntProperty(nullObjectAtom, 1); }, "TypeError 1009"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.action), c.expected) << c.what;
}

TEST_F(AotSupportTest, IndexStores)
{
    struct StoreCase {
        const char* what;
        std::function<void()> action;
        const char* expected;
    };
    const StoreCase cases[] = {
        {"uint on an object", [&] { aotSetIndexByUint(env, &runtimeName, 3, open->atom(), makeIntAtom(1)); },
         "set uint 3 -> undefined"},
        {"uint 2^31 is a name",
         [&] { aotSetIndexByUint(env, &runtimeName, 2147483648u, open->atom(), makeIntAtom(1)); },
         "set atom \"2147483648\" -> undefined"},
        {"double 4.0", [&] { aotSetIndexByDouble(env, 4.0, open->atom(), makeIntAtom(1)); },
         "set uint 4 -> undefined"},
        {"double -1.0 names \"-1\"", [&] { aotSetIndexByDouble(env, -1.0, open->atom(), makeIntAtom(1)); },
         "set atom \"-1\" -> undefined"},
        {"object value", [&] { aotSetIndexObjectValue(env, 5, open, sealed); }, "set uint 5 -> undefined"},
        {"object value, negative", [&] { aotSetIndexObjectValue(env, -5, open, sealed); },
         "set atom \"-5\" -> undefined"},
        {"index 3 of a string", [&] { aotSetIndexByUint(env, &runtimeName, 3, string("abc"), makeIntAtom(1)); },
         "ReferenceError 1056 3 on String"},
        {"env uint on a string", [&] { env->setUintProperty(string("abc"), 3, makeIntAtom(1)); },
         "ReferenceError 1056 3 on String"},
        {"env int, smallest, on a Boolean", [&] { env->setIntProperty(trueAtom, INT32_MIN, makeIntAtom(1)); },
         "ReferenceError 1056 -2147483648 on Boolean"},
        {"env int on null", [&] { env->setIntProperty(nullObjectAtom, 1, makeIntAtom(1)); }, "TypeError 1009"},
        {"env int on undefined", [&] { env->setIntProperty(undefinedAtom, 1, makeIntAtom(1)); }, "TypeError 1010"},
        {"env int negative on an object", [&] { env->setIntProperty(open->atom(), -7, makeIntAtom(1)); },
         "set atom \"-7\" -> undefined"},
    };
    for (const StoreCase& c : cases)
        EXPECT_EQ(outcomeOfVoid(c.action), c.expected) << c.what;
    EXPECT_EQ(label(open->getAtomProperty(string("2147483648"))), "1");
    EXPECT_EQ(label(open->getAtomProperty(string("-1"))), "1");
    EXPECT_EQ(label(open->getAtomProperty(string("-5"))), "sealed");
}

TEST_F(AotSupportTest, TypedVectorReadsCheckTheirBound)
{
    std::vector<int32_t> ints = {-5, 268435456, 7};
    std::vector<uint32_t> uints;
    std::vector<double> doubles = {1.5, 3.0};
    ScriptObject* intVector = vectorOf(BuiltinType::VectorInt, ints);
    ScriptObject* uintVector = vectorOf(BuiltinType::VectorUint, uints);
    ScriptObject* doubleVector = vectorOf(BuiltinType::VectorDouble, doubles);
    const Case cases[] = {
        {"int element", [&] { return aotGetVectorElementByInt(env, &runtimeName, 0, intVector); }, "-> -5"},
        {"int element boxed", [&] { return aotGetVectorElementByUint(env, &runtimeName, 1, intVector); },
         "-> double 268435456"},
        {"int at -1", [&] { return aotGetVectorElementByInt(env, &runtimeName, -1, intVector); },
         "RangeError 1125 -1 on 3"},
        {"int at the length", [&] { return aotGetVectorElementByUint(env, &runtimeName, 3, intVector); },
         "RangeError 1125 3 on 3"},
        {"empty uint at 0", [&] { return aotGetVectorElementByInt(env, &runtimeName, 0, uintVector); },
         "RangeError 1125 0 on 0"},
        {"Number element", [&] { return aotGetVectorElementByAtom(env, makeIntAtom(0), doubleVector); },
         "-> double 1.5"},
        {"Number element with an int value", [&] { return aotGetVectorElementByAtom(env, core().doubleToAtom(1.0),
                                                                                    doubleVector); },
         "-> 3"},
        {"Number at 2^31 is a name, unchecked",
         [&] { return aotGetVectorElementByUint(env, &runtimeName, 2147483648u, doubleVector); },
         "ReferenceError 1069 2147483648 on Vector.<Number>"},
        {"a string index is a name", [&] { return aotGetVectorElementByAtom(env, string("x"), doubleVector); },
         "ReferenceError 1069 x on Vector.<Number>"},
        {"another Vector uses its element read",
         [&] { return aotGetVectorElementByInt(env, &runtimeName, 0, open); }, "uint 0 -> undefined"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.action), c.expected) << c.what;
}

TEST_F(AotSupportTest, IntegralBoxingNullChecksAndSmallIndexesAllocateNothing)
{
    ScriptObject* plain = ScriptObject::create(gc(), openVT, objectPrototype);
    aotSetIndexByUint(env, &runtimeName, 5, plain->atom(), makeIntAtom(1));
    const size_t before = gc()->bytesInUse();
    Atom sink = 0;
    for (int32_t i = 0; i < 1000; ++i) {
        sink ^= aotIntToAtom(&core(), i * 1000);
        sink ^= aotUintToAtom(&core(), uint32_t(i));
        sink ^= aotDoubleToAtom(&core(), double(i));
        aotNullCheckAtom(env, sealed->atom());
        sink ^= aotGetIndexByInt(env, &runtimeName, 5, plain->atom());
        aotSetIndexByUint(env, &runtimeName, 5, plain->atom(), makeIntAtom(i));
        sink ^= aotGetIndexByAtom(env, &runtimeName, makeIntAtom(5), plain->atom());
    }
    EXPECT_EQ(gc()->bytesInUse(), before);
    EXPECT_NE(sink, Atom(0));
}

} // namespace
} // namespace ovrik::test
