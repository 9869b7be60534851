// Calls of compiled methods from argument areas and value lists: defaults, rest and
// `arguments` words, conversions of arguments and of results.
#include "vm/exec/tests/InvokeTestSupport.h"

#include "vm/exec/ArgArea.h"
#include "vm/exec/TypedValueLists.h"

#include <cmath>

namespace invoketest {
namespace {

using namespace ovrik;

using CompiledInvokerTest = InvokeTest;

TEST_F(CompiledInvokerTest, MissingOptionalParametersGetTheirDefaultsInOrder)
{
    struct Case {
        const char* name;
        std::vector<ArgWord> args;
        int32_t b;
        double c;
        const char* d;
        double e;
    };
    const Case cases[] = {
        {"required only", {wordOfInt(1)}, 7, 2.5, "d", 4.0},
        {"one optional", {wordOfInt(1), wordOfInt(8)}, 8, 2.5, "d", 4.0},
        {"three optionals", {wordOfInt(1), wordOfInt(8), wordOfDouble(0.5), wordOfPointer(str("x"))}, 8, 0.5, "x", 4.0},
    };
    for (const Case& c : cases) {
        recordedCalls().clear();
        callTyped(mid::optionals, c.args);
        ASSERT_EQ(recordedCalls().size(), 1u) << c.name;
        const std::vector<ArgWord>& w = recordedCalls()[0].words;
        ASSERT_EQ(w.size(), 5u) << c.name;
        EXPECT_EQ(intOfWord(w[0]), 1) << c.name;
        EXPECT_EQ(intOfWord(w[1]), c.b) << c.name;
        EXPECT_EQ(doubleOfWord(w[2]), c.c) << c.name;
        EXPECT_EQ(coretest::text(pointerOfWord<String>(w[3])), c.d) << c.name;
        // The default 4 of a Number parameter is an int atom in the pool: it arrives as
        // a double.
        EXPECT_EQ(doubleOfWord(w[4]), c.e) << c.name;
    }
}

TEST_F(CompiledInvokerTest, RestWithoutExtrasGetsAnEmptyArray)
{
    callTyped(mid::restOf, {wordOfInt(3)});
    const std::vector<ArgWord>& w = recordedCalls().at(0).words;
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(intOfWord(w[0]), 3);
    EXPECT_EQ(w[1], 0u) << "no atom copy";
    EXPECT_EQ(w[2], 0u) << "count";
    auto* rest = pointerOfWord<ScriptObject>(w[3]);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(classes.arrayLength(rest), 0u);
}

TEST_F(CompiledInvokerTest, RestCollectsTheExtraArgumentsAsAtoms)
{
    callTyped(mid::restOf, {wordOfInt(3), wordOfAtom(stringAtom("x")), wordOfAtom(intAtom(5))});
    const std::vector<ArgWord>& w = recordedCalls().at(0).words;
    ASSERT_EQ(w[2], 2u);
    const Atom* copy = pointerOfWord<const Atom>(w[1]);
    auto* rest = pointerOfWord<ScriptObject>(w[3]);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], stringAtom("x"));
    EXPECT_EQ(copy[1], intAtom(5));
    EXPECT_EQ(classes.arrayLength(rest), 2u);
    EXPECT_EQ(rest->getUintProperty(1), intAtom(5));
}

TEST_F(CompiledInvokerTest, ArgumentsHoldEveryArgumentButTheReceiver)
{
    callTyped(mid::argumentsOf, {wordOfInt(1), wordOfPointer(str("two")), wordOfAtom(intAtom(3))});
    const std::vector<ArgWord>& w = recordedCalls().at(0).words;
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[3], 3u);
    auto* arguments = pointerOfWord<ScriptObject>(w[4]);
    ASSERT_EQ(classes.arrayLength(arguments), 3u);
    EXPECT_EQ(arguments->getUintProperty(0), intAtom(1));
    EXPECT_EQ(arguments->getUintProperty(1), stringAtom("two"));
    EXPECT_EQ(arguments->getUintProperty(2), intAtom(3));
    const Atom* copy = pointerOfWord<const Atom>(w[2]);
    EXPECT_EQ(copy[2], intAtom(3));

    // The callee, a closure over the environment and the receiver, is not enumerable.
    const Atom callee = ovrik::stringAtom(core.constants().callee);
    const Atom closure = arguments->getAtomProperty(callee);
    ASSERT_TRUE(isObject(closure));
    auto* c = atomPtr<TestClosure>(closure);
    EXPECT_EQ(c->env, env(mid::argumentsOf));
    EXPECT_EQ(c->receiver, global->atom());
    EXPECT_FALSE(arguments->getAtomPropertyIsEnumerable(callee));
    EXPECT_EQ(arguments->nextNameIndex(0), 0) << "for-in lists nothing";
}

TEST_F(CompiledInvokerTest, ArgumentsOfACallWithOnlyTheRequiredArgument)
{
    callTyped(mid::argumentsOf, {wordOfInt(1)});
    const std::vector<ArgWord>& w = recordedCalls().at(0).words;
    EXPECT_EQ(coretest::text(pointerOfWord<String>(w[1])), "b") << "the default";
    EXPECT_EQ(w[3], 1u);
    EXPECT_EQ(classes.arrayLength(pointerOfWord<ScriptObject>(w[4])), 1u) << "defaults are not arguments";
}

TEST_F(CompiledInvokerTest, IgnoreRestDropsExtraArguments)
{
    method(mid::nothing)->setFlags(method_flag::kIgnoreRest);
    // The flag counts when the signature is built: drop the one the fixture resolved.
    MethodSignature* sig = method(mid::nothing)->buildSignature(nullptr);
    ASSERT_TRUE(sig->acceptsExtraArguments());
    callTyped(mid::nothing, {wordOfAtom(intAtom(1)), wordOfAtom(intAtom(2))});
    ASSERT_EQ(recordedCalls().size(), 1u);
    EXPECT_TRUE(recordedCalls()[0].words.empty());
}

TEST_F(CompiledInvokerTest, ArgumentCountErrorsOfValueLists)
{
    // forms takes nine; nothing takes none.
    struct Case {
        const char* name;
        uint32_t method;
        uint32_t signature;
        const char* expected;
    };
    const Case cases[] = {
        {"forms with one argument", mid::forms, signatureOf({TypeCode::Object, TypeCode::Int}), "9"},
        {"nothing with two", mid::nothing, signatureOf({TypeCode::Object, TypeCode::Int, TypeCode::Int}), "0"},
    };
    const ArgWord values[3] = {wordOfPointer(global), wordOfInt(1), wordOfInt(2)};
    for (const Case& c : cases) {
        MethodEnv* e = env(c.method);
        const auto shim = toCompiledShim(e->method()->implementationWord(kImplementationWord));
        const coretest::ScriptError error = errorOf([&] {
            callWithArgBlock(shim, compiledArgBlockWords(e->method(), e->method()->signature()), marshalTypedValues, e,
                             ValueType::voidType(), c.signature, values);
        });
        EXPECT_EQ(error.id, 1063) << c.name;
        EXPECT_EQ(error.arg2, c.expected) << c.name;
    }
}

// Calls `methodId` with a receiver and one argument through the value-list marshal,
// asking for the result as `requested`.
ArgWord callWithValues(InvokeTest& t, MethodEnv* e, ValueType requested, TypeCode argumentCode, ArgWord argument)
{
    const ArgWord values[2] = {wordOfAtom(t.global->atom()), argument};
    const auto shim = toCompiledShim(e->method()->implementationWord(kImplementationWord));
    return callWithArgBlock(shim, compiledArgBlockWords(e->method(), e->method()->signature()), marshalTypedValues, e,
                            requested, signatureOf({TypeCode::Any, argumentCode}), values);
}

TEST_F(CompiledInvokerTest, ResultsConvertToTheRequestedType)
{
    const ValueType number = ValueType::ofBuiltin(BuiltinType::Number);
    const ValueType intType = ValueType::of(type("int"));
    const ValueType uintType = ValueType::of(type("uint"));
    const ValueType any = ValueType::any();

    // int and uint pass their 32 bits through each other.
    nextResult() = wordOfInt(-1);
    EXPECT_EQ(uintOfWord(callWithValues(*this, env(mid::asInt), uintType, TypeCode::Any, undefinedAtom)), 0xFFFFFFFFu);
    nextResult() = wordOfUint(0xFFFFFFFE);
    EXPECT_EQ(intOfWord(callWithValues(*this, env(mid::asUint), intType, TypeCode::Any, undefinedAtom)), -2);

    // A Number result as an atom: an int atom only when integral and not -0.
    EXPECT_EQ(callWithValues(*this, env(mid::twice), any, TypeCode::Number, wordOfDouble(1.5)), intAtom(3));
    for (double half : {1.75, -0.0}) {
        const Atom a = atomOfWord(callWithValues(*this, env(mid::twice), any, TypeCode::Number, wordOfDouble(half)));
        ASSERT_TRUE(isDouble(a)) << half;
        EXPECT_EQ(atomGetDouble(a), 2 * half);
        EXPECT_EQ(std::signbit(atomGetDouble(a)), std::signbit(half));
    }
    // A Number result as an int.
    EXPECT_EQ(intOfWord(callWithValues(*this, env(mid::twice), intType, TypeCode::Number, wordOfDouble(-1.75))), -3);
    // An int result as a Number.
    nextResult() = wordOfInt(-7);
    EXPECT_EQ(doubleOfWord(callWithValues(*this, env(mid::asInt), number, TypeCode::Any, undefinedAtom)), -7.0);
    // A uint result as an atom.
    nextResult() = wordOfUint(0x10000000);
    EXPECT_TRUE(isDouble(atomOfWord(callWithValues(*this, env(mid::asUint), any, TypeCode::Any, undefinedAtom))));
    // A String result as a Boolean.
    nextResult() = wordOfPointer(str(""));
    EXPECT_EQ(callWithValues(*this, env(mid::asString), ValueType::of(type("Boolean")), TypeCode::Any, undefinedAtom), 0u);
    // Void: the raw word.
    nextResult() = wordOfUint(0xABCD);
    EXPECT_EQ(callWithValues(*this, env(mid::asUint), ValueType::voidType(), TypeCode::Any, undefinedAtom), 0xABCDu);
}

TEST_F(CompiledInvokerTest, ValueListArgumentsConvertToTheDeclaredTypes)
{
    // An int given to a Number parameter arrives as a double; a Number given to an int
    // parameter as its ToInt32.
    callWithValues(*this, env(mid::twice), ValueType::voidType(), TypeCode::Int, wordOfInt(-4));
    EXPECT_EQ(doubleOfWord(recordedCalls().back().words[0]), -4.0);
    const ArgWord values[3] = {wordOfAtom(global->atom()), wordOfDouble(4294967297.5), wordOfDouble(-3.5)};
    MethodEnv* e = env(mid::optionals);
    callWithArgBlock(toCompiledShim(e->method()->implementationWord(kImplementationWord)),
                     compiledArgBlockWords(e->method(), e->method()->signature()), marshalTypedValues, e,
                     ValueType::voidType(), signatureOf({TypeCode::Any, TypeCode::Number, TypeCode::Number}), values);
    const std::vector<ArgWord>& w = recordedCalls().back().words;
    EXPECT_EQ(intOfWord(w[0]), 1);
    EXPECT_EQ(intOfWord(w[1]), -3);
    EXPECT_EQ(doubleOfWord(w[2]), 2.5) << "the default after them";
}

TEST_F(CompiledInvokerTest, CallBlocksHoldTheParametersTheExtrasAndTheEnvironment)
{
    struct Case {
        uint32_t method;
        size_t words;
    };
    // Receiver, parameters, three words for rest or arguments, environment.
    const Case cases[] = {{mid::nothing, 2}, {mid::twice, 3}, {mid::restOf, 6}, {mid::argumentsOf, 7}, {mid::forms, 11}};
    for (const Case& c : cases)
        EXPECT_EQ(compiledArgBlockWords(method(c.method), method(c.method)->signature()), c.words) << c.method;
}

TEST_F(CompiledInvokerTest, ShimsPassEveryMachineFormThrough)
{
    Namespace* ns = core.namespaces().newNamespace(str("urn:y"), NamespaceKind::Public, 1);
    ScriptObject* thing = newThing("Thing");
    callTyped(mid::forms, {wordOfInt(-5), wordOfUint(0xFFFFFFF0), wordOfDouble(-0.25), wordOfBool(true),
                           wordOfPointer(str("s")), wordOfAtom(trueAtom), wordOfAtom(undefinedAtom), wordOfPointer(ns),
                           wordOfPointer(thing)});
    const std::vector<ArgWord>& w = recordedCalls().at(0).words;
    EXPECT_EQ(intOfWord(w[0]), -5);
    EXPECT_EQ(uintOfWord(w[1]), 0xFFFFFFF0u);
    EXPECT_EQ(doubleOfWord(w[2]), -0.25);
    EXPECT_EQ(w[3], 1u);
    EXPECT_EQ(coretest::text(pointerOfWord<String>(w[4])), "s");
    EXPECT_EQ(atomOfWord(w[5]), trueAtom);
    EXPECT_EQ(atomOfWord(w[6]), undefinedAtom);
    EXPECT_EQ(pointerOfWord<Namespace>(w[7]), ns);
    EXPECT_EQ(pointerOfWord<ScriptObject>(w[8]), thing);
    EXPECT_EQ(recordedCalls()[0].env, env(mid::forms));
}

} // namespace
} // namespace invoketest
