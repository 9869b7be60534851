// Property access by name through a running program's toplevel: reads, writes and tests
// through every kind of binding and through dynamic properties, with the error each
// refusal raises and its arguments; method reads as closures bound to the receiver; the
// binding with its declaring type; and the types of values.
#include "testsupport/ClassesTestSupport.h"

#include "vm/abc/BindingTable.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/core/CodeContext.h"
#include "vm/core/Multiname.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/tests/props_ids.h"

#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace mid = props_block::mid;

// What the test's methods received, in order: "set/target/9" is a setter call whose
// receiver was the Sealed object and whose argument was 9.
std::vector<std::string>* g_received = nullptr;
std::function<std::string(Atom)> g_label;

void receive(const char* what, int32_t argc, const Atom* argv)
{
    std::string text = std::string(what) + "/" + g_label(argv[0]);
    for (int32_t i = 1; i <= argc; ++i)
        text += "/" + g_label(argv[i]);
    g_received->push_back(text);
}

Atom invokeRun(MethodEnv*, int32_t argc, Atom* argv)
{
    receive("run", argc, argv);
    return makeIntAtom(44);
}

Atom invokeGetter(MethodEnv*, int32_t argc, Atom* argv)
{
    receive("get", argc, argv);
    return makeIntAtom(42);
}

Atom invokeSetter(MethodEnv*, int32_t argc, Atom* argv)
{
    receive("set", argc, argv);
    return undefinedAtom;
}

class ExecToplevelTest : public CoreClassesTest {
protected:
    ExecToplevelTest()
        : CoreClassesTest({props_block::abcData, props_block::abcLength})
    {
        g_received = &received;
        g_label = [this](Atom a) { return label(a); };
        sealedVT = linked(defs["Sealed"], objectVT);
        derivedVT = linked(defs["Derived"], sealedVT);
        openVT = linked(defs["Open"], objectVT);
        sealed = ScriptObject::create(gc(), sealedVT, objectPrototype);
        open = ScriptObject::create(gc(), openVT, objectPrototype);
        method(mid::Sealed_run)->m_invoker = invokeRun;
        method(mid::Sealed_get_both)->m_invoker = invokeGetter;
        method(mid::Sealed_get_readOnly)->m_invoker = invokeGetter;
        method(mid::Sealed_set_both)->m_invoker = invokeSetter;
        method(mid::Sealed_set_writeOnly)->m_invoker = invokeSetter;
        objectPrototype->setAtomProperty(string("shared"), string("from Object.prototype"));
        prototypeOf(BuiltinClassId::String)->setAtomProperty(string("shout"), makeIntAtom(5));
    }
    ~ExecToplevelTest() override
    {
        g_received = nullptr;
        g_label = nullptr;
    }

    Atom string(const char* text) { return stringAtom(interned(text)); }
    Multiname name(const char* text) { return Multiname(publicNamespace(), interned(text)); }
    VTable* vtableOf(Atom receiver) { return isNullOrUndefined(receiver) ? sealedVT : vtableOfAtom(toplevel, receiver); }

    Atom get(Atom receiver, const char* property)
    {
        const Multiname mn = name(property);
        return toplevel->getProperty(receiver, &mn, vtableOf(receiver));
    }
    void set(Atom receiver, const char* property, Atom value)
    {
        const Multiname mn = name(property);
        toplevel->setProperty(receiver, &mn, value, vtableOf(receiver));
    }

    std::string outcome(const std::function<Atom()>& action)
    {
        return outcomeOf(received, action, [this](Atom a) { return label(a); });
    }

    std::string label(Atom a)
    {
        if (a == sealed->atom())
            return "sealed";
        if (isUndefined(a))
            return "undefined";
        if (isNull(a))
            return "null";
        if (isBoolean(a))
            return a == trueAtom ? "true" : "false";
        if (isNumber(a))
            return coretest::text(core().atomToString(a));
        if (isString(a))
            return "\"" + coretest::text(atomPtr<String>(a)) + "\"";
        if (isObject(a) && atomPtr<ScriptObject>(a)->isMethodClosure())
            return "closure";
        return "object";
    }

    std::vector<std::string> received;
    VTable* sealedVT = nullptr;
    VTable* derivedVT = nullptr;
    VTable* openVT = nullptr;
    ScriptObject* sealed = nullptr;
    ScriptObject* open = nullptr;
};

TEST_F(ExecToplevelTest, ReadsThroughEachKindOfBindingThenDynamicProperties)
{
    set(sealed->atom(), "held", string("x"));
    set(sealed->atom(), "count", makeIntAtom(3));
    set(sealed->atom(), "ratio", core().doubleToAtom(2.5));
    set(sealed->atom(), "flag", trueAtom);
    set(open->atom(), "extra", makeIntAtom(8));
    struct Case {
        const char* what;
        Atom receiver;
        const char* property;
        const char* expected;
    };
    const Case cases[] = {
        {"an untyped slot", sealed->atom(), "held", "-> \"x\""},
        {"an int slot", sealed->atom(), "count", "-> 3"},
        {"a Number slot", sealed->atom(), "ratio", "-> 2.5"},
        {"a Boolean slot", sealed->atom(), "flag", "-> true"},
        {"an empty String slot", sealed->atom(), "label", "-> null"},
        {"an empty class-typed slot", sealed->atom(), "typed", "-> null"},
        {"a getter with a setter", sealed->atom(), "both", "get/sealed -> 42"},
        {"a getter alone", sealed->atom(), "readOnly", "get/sealed -> 42"},
        {"a method is its closure", sealed->atom(), "run", "-> closure"},
        {"a setter alone", sealed->atom(), "writeOnly", "ReferenceError 1077 writeOnly on Sealed"},
        {"a sealed object along its prototype chain", sealed->atom(), "shared", "-> \"from Object.prototype\""},
        {"a name a sealed object lacks", sealed->atom(), "missing", "ReferenceError 1069 missing on Sealed"},
        {"a dynamic property", open->atom(), "extra", "-> 8"},
        {"a name a dynamic object lacks", open->atom(), "missing", "-> undefined"},
        {"a string through String.prototype", string("abc"), "shout", "-> 5"},
        {"a name a string lacks", string("abc"), "missing", "ReferenceError 1069 missing on String"},
        {"null", nullObjectAtom, "held", "TypeError 1009"},
        {"undefined", undefinedAtom, "held", "TypeError 1010"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome([&] { return get(c.receiver, c.property); }), c.expected) << c.what;
}

TEST_F(ExecToplevelTest, WritesThroughEachKindOfBindingThenDynamicProperties)
{
    struct Case {
        const char* what;
        Atom receiver;
        const char* property;
        Atom value;
        // The outcome of the write, then of reading the property back ("" to skip).
        const char* written;
        const char* readBack;
    };
    const Case cases[] = {
        {"an untyped slot", sealed->atom(), "held", string("y"), "-> undefined", "-> \"y\""},
        {"an int slot converts", sealed->atom(), "count", string("12"), "-> undefined", "-> 12"},
        {"a Number slot converts", sealed->atom(), "ratio", makeIntAtom(3), "-> undefined", "-> 3"},
        {"a Boolean slot converts", sealed->atom(), "flag", makeIntAtom(0), "-> undefined", "-> false"},
        {"a String slot converts", sealed->atom(), "label", makeIntAtom(5), "-> undefined", "-> \"5\""},
        {"a class-typed slot takes its type", sealed->atom(), "typed", sealed->atom(), "-> undefined", "-> sealed"},
        {"a class-typed slot refuses another", sealed->atom(), "typed", string("s"),
         "TypeError 1034 \"s\" on Sealed", "-> sealed"},
        {"a setter with a getter", sealed->atom(), "both", makeIntAtom(9), "set/sealed/9 -> undefined", ""},
        {"a setter alone", sealed->atom(), "writeOnly", makeIntAtom(1), "set/sealed/1 -> undefined", ""},
        {"a getter alone", sealed->atom(), "readOnly", makeIntAtom(1), "ReferenceError 1074 readOnly on Sealed", ""},
        {"a constant", sealed->atom(), "fixed", makeIntAtom(1), "ReferenceError 1074 fixed on Sealed", "-> 0"},
        {"a method", sealed->atom(), "run", makeIntAtom(1), "ReferenceError 1037 run on Sealed", "-> closure"},
        {"a new name on a sealed object", sealed->atom(), "missing", makeIntAtom(1),
         "ReferenceError 1056 missing on Sealed", ""},
        {"a new name on a dynamic object", open->atom(), "added", makeIntAtom(4), "-> undefined", "-> 4"},
        {"a name on a string", string("abc"), "added", makeIntAtom(4), "ReferenceError 1056 added on String", ""},
        {"null", nullObjectAtom, "held", makeIntAtom(1), "TypeError 1009", ""},
        {"undefined", undefinedAtom, "held", makeIntAtom(1), "TypeError 1010", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&] {
                      set(c.receiver, c.property, c.value);
                      return undefinedAtom;
                  }),
                  c.written)
            << c.what;
        if (*c.readBack) {
            EXPECT_EQ(outcome([&] { return get(c.receiver, c.property); }), c.readBack) << c.what;
        }
    }
}

TEST_F(ExecToplevelTest, AMethodReadsAsTheSameClosureBoundToItsReceiver)
{
    const Atom first = get(sealed->atom(), "run");
    ASSERT_TRUE(isObject(first));
    auto* closure = static_cast<MethodClosure*>(atomPtr<ScriptObject>(first));
    EXPECT_TRUE(closure->isMethodClosure());
    EXPECT_EQ(closure->receiver(), sealed->atom());
    EXPECT_EQ(closure->getCallMethodEnv(), sealedVT->methodEnv(bindingIndex(bindingOf(defs["Sealed"], "run"))));
    EXPECT_EQ(get(sealed->atom(), "run"), first) << "a second read answers the cached closure";

    ScriptObject* other = ScriptObject::create(gc(), sealedVT, objectPrototype);
    const Atom second = get(other->atom(), "run");
    EXPECT_NE(second, first) << "another receiver gets its own closure";

    // Called with any receiver, the closure runs on the one it is bound to.
    Atom argv[2] = {undefinedAtom, makeIntAtom(6)};
    EXPECT_EQ(outcome([&] { return closure->call(1, argv); }), "run/sealed/6 -> 44");
}

TEST_F(ExecToplevelTest, HasPropertyAsksTheBindingsThenTheChain)
{
    set(open->atom(), "extra", makeIntAtom(1));
    struct Case {
        const char* what;
        Atom receiver;
        const char* property;
        const char* expected;
    };
    const Case cases[] = {
        {"a slot", sealed->atom(), "count", "-> true"},
        {"a method", sealed->atom(), "run", "-> true"},
        {"a setter alone", sealed->atom(), "writeOnly", "-> true"},
        {"along the prototype chain", sealed->atom(), "shared", "-> true"},
        {"a name a sealed object lacks", sealed->atom(), "missing", "-> false"},
        {"a dynamic property", open->atom(), "extra", "-> true"},
        {"a name a dynamic object lacks", open->atom(), "missing", "-> false"},
        {"a string through String.prototype", string("abc"), "shout", "-> true"},
        {"a name a string lacks", string("abc"), "missing", "-> false"},
        {"null", nullObjectAtom, "count", "TypeError 1009"},
        {"undefined", undefinedAtom, "count", "TypeError 1010"},
    };
    for (const Case& c : cases) {
        const std::string result = outcome([&] {
            const Multiname mn = name(c.property);
            return booleanAtom(toplevel->hasProperty(c.receiver, &mn, vtableOf(c.receiver)));
        });
        EXPECT_EQ(result, c.expected) << c.what;
    }
}

TEST_F(ExecToplevelTest, CheckedBindingNamesItsDeclarerAndRefusesAmbiguousNames)
{
    Traits* declarer = nullptr;
    const Multiname count = name("count");
    EXPECT_TRUE(isSlotBinding(toplevel->getBindingChecked(defs["Derived"], &count, declarer)));
    EXPECT_EQ(declarer, defs["Sealed"]) << "an inherited slot is declared by the base";
    const Multiname missing = name("missing");
    EXPECT_EQ(toplevel->getBindingChecked(defs["Derived"], &missing, declarer), kBindingNone);
    EXPECT_EQ(declarer, nullptr);

    // twin is bound publicly and in the namespace `twins`: a set of both is ambiguous.
    BindingTable* table = getTraitsBindings(*defs["Sealed"])->table();
    Namespace* twins = nullptr;
    for (uint32_t at = table->nextIndex(0); at != 0; at = table->nextIndex(at)) {
        const BindingTable::Entry& entry = table->entryAt(at);
        if (entry.name == interned("twin") && entry.ns != publicNamespace())
            twins = entry.ns;
    }
    ASSERT_NE(twins, nullptr);
    NamespaceSet* both = NamespaceSet::create(gc(), 2);
    both->setNamespaceAt(0, publicNamespace());
    both->setNamespaceAt(1, twins);
    const Multiname twin(both, interned("twin"));
    EXPECT_EQ(outcome([&] { return Atom(toplevel->getBindingChecked(defs["Derived"], &twin, declarer)); }),
              "ReferenceError 1008 {public, urn:props:twins}::twin");
}

TEST_F(ExecToplevelTest, TheTypesOfValues)
{
    struct TraitsCase {
        const char* what;
        Atom value;
        Traits* expected;
    };
    const TraitsCase traitsCases[] = {
        {"an object", sealed->atom(), defs["Sealed"]},
        {"a string", string("s"), builtin(BuiltinType::String)},
        {"an int reads Number's bindings", makeIntAtom(1), builtin(BuiltinType::Number)},
        {"a double", core().doubleToAtom(1.5), builtin(BuiltinType::Number)},
        {"a boolean", trueAtom, builtin(BuiltinType::Boolean)},
        {"null", nullObjectAtom, nullptr},
        {"undefined", undefinedAtom, nullptr},
    };
    for (const TraitsCase& c : traitsCases)
        EXPECT_EQ(toplevel->traitsOfAtom(c.value), c.expected) << c.what;

    ClassClosure* stringClass = toplevel->stringClass();
    EXPECT_EQ(toplevel->toClassITraits(stringClass->atom()), builtin(BuiltinType::String));
    struct ErrorCase {
        const char* what;
        Atom value;
        const char* expected;
    };
    const ErrorCase errorCases[] = {
        {"a plain object", sealed->atom(), "TypeError 1041"},
        {"a string", string("String"), "TypeError 1041"},
        {"null", nullObjectAtom, "TypeError 1009"},
        {"undefined", undefinedAtom, "TypeError 1010"},
    };
    for (const ErrorCase& c : errorCases)
        EXPECT_EQ(outcome([&] { return Atom(toplevel->toClassITraits(c.value) != nullptr); }), c.expected) << c.what;
}

} // namespace
} // namespace ovrik::test
