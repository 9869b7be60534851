// Calls, constructions and literals as compiled code makes them: late-bound calls to
// compiled and native twins of one signature, calls through variables and getters,
// calls and constructions of values, value lists long enough for scratch memory, and
// Array and Object literals.
#include "vm/exec/glue/tests/CallNatives.h"
#include "vm/exec/glue/tests/CallsFixture.h"

#include "vm/core/AvmCore.h"
#include "vm/core/VTable.h"
#include "vm/exec/glue/Aot.h"

#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class AotCallsTest : public CallsFixture {
protected:
    AotCallsTest() { lastNativeCall = {}; }

    std::string describe(Atom a)
    {
        if (a == trueAtom || a == falseAtom)
            return a == trueAtom ? "true" : "false";
        if (isUndefined(a))
            return "undefined";
        if (isNull(a))
            return "null";
        if (isInteger(a))
            return std::to_string(atomGetInt(a));
        if (isNumber(a))
            return "double " + describeDouble(atomNumber(a));
        if (isString(a))
            return describeString(atomPtr<String>(a));
        return "object";
    }

    // The result as `describe` prints it, or the error: "TypeError 1006 value", and for
    // an argument count "1063 expected 1".
    std::string outcome(const std::function<Atom()>& action)
    {
        try {
            return describe(action());
        } catch (const coretest::ScriptError& e) {
            if (e.id == errors::kWrongArgumentCount)
                return "1063 expected " + e.arg2;
            return e.kind + " " + std::to_string(e.id) + (e.arg1.empty() ? "" : " " + e.arg1);
        }
    }

    ArgWord word(Atom a) { return wordOfAtom(a); }
    ArgWord word(const char* text) { return wordOfPointer(core.internStringLatin1(text)); }
    int32_t xOf(ScriptObject* p) { return atomGetInt(getSlotAtom(p, gcl::slot::Point_x - 1)); }

    // A type-code text of `count` codes: `first`, then every other code int.
    static std::vector<uint8_t> textOf(std::vector<uint8_t> first, size_t count)
    {
        first.resize(count, uint8_t(TypeCode::Int));
        std::vector<uint8_t> text((count + 2) / 2, 0);
        for (size_t i = 0; i < count; ++i)
            text[i / 2] |= uint8_t(first[i] << (i % 2 == 0 ? 4 : 0));
        return text;
    }
};

TEST_F(AotCallsTest, CompiledAndNativeCalleesGiveTheSameResults)
{
    // Each twin goes its own way: the compiled one through its call shim, the native
    // one through an argument area.
    ASSERT_TRUE(callsPool->methodAt(gcl::mid::isEven)->isCompiled());
    ASSERT_FALSE(callsPool->methodAt(gcl::mid::isEvenNative)->isCompiled());
    const ArgWord g = word(global->atom());
    struct Case {
        const char* what;
        const char* callee;
        uint32_t signature;
        std::vector<ArgWord> values;
        std::string result;
    };
    const Case cases[] = {
        {"a Boolean, true", "isEven", 0x17000000, {g, 4}, "true"},
        {"a Boolean, false", "isEven", 0x17000000, {g, 3}, "false"},
        {"the optional argument left out", "label", 0x17000000, {g, 7}, "\"7!\""},
        {"every argument", "label", 0x17500000, {g, 7, word("?")}, "\"7?\""},
        {"one argument too many", "label", 0x175a0000, {g, 7, word("?"), word(makeIntAtom(1))}, "1063 expected 1"},
        {"one argument too few", "label", 0x10000000, {g}, "1063 expected 1"},
        {"a Number", "half", 0x16000000, {g, wordOfDouble(3)}, "double 1.5"},
        {"an int for a Number", "half", 0x17000000, {g, wordOfInt(-8)}, "-4"},
        {"a void method", "nothing", 0x10000000, {g}, "undefined"},
        {"a rest method without extras", "gather", 0x17000000, {g, 1}, "0"},
        {"a rest method with extras", "gather", 0x17750000, {g, 1, 2, word("x")}, "2"},
    };
    for (const Case& c : cases) {
        for (const std::string& callee : {std::string(c.callee), std::string(c.callee) + "Native"}) {
            const Multiname n = name(callee.c_str());
            EXPECT_EQ(outcome([&] { return aotCallPropertyB(env, &n, global->atom(), c.signature, c.values.data()); }),
                      c.result)
                << c.what << ", " << callee;
        }
    }
    EXPECT_EQ(trueAtom, Atom(13));
    EXPECT_EQ(falseAtom, Atom(5));

    // The extras reach the rest parameter; a call whose result is discarded runs alike.
    for (const char* callee : {"gather", "gatherNative"}) {
        const Multiname n = name(callee);
        const ArgWord values[] = {g, 1, 2, word("x")};
        lastNativeCall = {};
        aotCallProperty(env, &n, global->atom(), 0x17750000, values);
        EXPECT_EQ(lastNativeCall.name, "gather") << callee;
        EXPECT_EQ(lastNativeCall.args, (std::vector<std::string>{"1", "rest int 2 string \"x\" (2)"})) << callee;
        lastNativeCall = {};
        aotCallPushOnObject(env, &n, global, 0x17750000, values);
        EXPECT_EQ(lastNativeCall.args.at(1), "rest int 2 string \"x\" (2)") << callee;
    }
}

TEST_F(AotCallsTest, CallsOfAMethodEnvironmentBoxByTheDeclaredReturnType)
{
    const ArgWord g = word(global->atom());
    struct Case {
        uint32_t dispatchId;
        uint32_t signature;
        std::vector<ArgWord> values;
        Atom result;
    };
    const Case cases[] = {
        {gcl::disp::nothing, 0x10000000, {g}, undefinedAtom},
        {gcl::disp::nothingNative, 0x10000000, {g}, undefinedAtom},
        {gcl::disp::isEven, 0x17000000, {g, 2}, trueAtom},
        {gcl::disp::isEvenNative, 0x17000000, {g, 2}, trueAtom},
        {gcl::disp::isEvenNative, 0x17000000, {g, 5}, falseAtom},
    };
    for (const Case& c : cases) {
        MethodEnv* callee = global->vtable()->methodEnv(c.dispatchId - 1);
        EXPECT_EQ(aotCallMethodEnvBoxed(callee, c.signature, c.values.data()), c.result) << c.dispatchId;
        lastNativeCall = {};
        aotCallMethodEnv(callee, c.signature, c.values.data());
    }
    EXPECT_EQ(lastNativeCall.name, "") << "the last callee records nothing";
    const ArgWord none[] = {g};
    aotCallMethodEnv(global->vtable()->methodEnv(gcl::disp::nothingNative - 1), 0x10000000, none);
    EXPECT_EQ(lastNativeCall.name, "nothing");
    EXPECT_EQ(outcome([&] {
                  return aotCallMethodEnvBoxed(global->vtable()->methodEnv(gcl::disp::labelNative - 1), 0x10000000,
                                               none);
              }),
              "1063 expected 1");
}

TEST_F(AotCallsTest, PropertiesThatAreNotMethodsAreCalledThroughTheirValue)
{
    const ArgWord p = word(point->atom());
    struct Case {
        const char* what;
        const char* property;
        Atom receiver;
        std::string result;
    };
    const Case cases[] = {
        {"a variable holding a function", "held", point->atom(), "42"},
        {"a variable holding null", "empty", point->atom(), "TypeError 1006 value"},
        {"a getter answering a function", "maker", point->atom(), "42"},
        {"a null receiver", "held", nullObjectAtom, "TypeError 1009"},
        {"an undefined receiver", "held", undefinedAtom, "TypeError 1010"},
    };
    for (const Case& c : cases) {
        const Multiname n = name(c.property);
        const ArgWord values[] = {word(c.receiver), 21};
        EXPECT_EQ(outcome([&] { return aotCallPropertyB(env, &n, c.receiver, 0xa7000000, values); }), c.result)
            << c.what;
    }
    const Multiname held = name("held");
    const ArgWord values[] = {p, 21};
    EXPECT_EQ(outcome([&] { return aotCallPropertyObject(env, &held, point, 0x17000000, values); }), "42");
    EXPECT_EQ(outcome([&] { return aotCallPropertyObject(env, &held, nullptr, 0x17000000, values); }),
              "TypeError 1009");
    EXPECT_EQ(outcome([&] {
                  aotCallPushOnObject(env, &held, nullptr, 0x17000000, values);
                  return undefinedAtom;
              }),
              "TypeError 1009");
}

TEST_F(AotCallsTest, CallsAndConstructionsOfValues)
{
    const ArgWord args[] = {word(undefinedAtom), 5};
    EXPECT_EQ(outcome([&] { return aotCallValue(env, twice, 0xa7000000, args); }), "10");
    EXPECT_EQ(outcome([&] { return aotCallValueAtom(env, twice->atom(), 0xa7000000, args); }), "10");
    EXPECT_EQ(outcome([&] { return aotCallValueAtom(env, Atom(5), 0xa7000000, args); }), "TypeError 1006 value");
    EXPECT_EQ(outcome([&] { return aotCallValueAtom(env, nullObjectAtom, 0xa7000000, args); }),
              "TypeError 1006 value");
    EXPECT_EQ(outcome([&] { return aotCallValue(env, nullptr, 0xa7000000, args); }), "TypeError 1006 value");
    EXPECT_EQ(outcome([&] { return aotConstruct(env, Atom(5), 0xa7000000, args); }), "TypeError 1007");

    // A class as an atom and as an untagged pointer.
    for (const Atom constructor : {pointClass->atom(), Atom(reinterpret_cast<uintptr_t>(pointClass))}) {
        const ArgWord values[] = {word(constructor), 3};
        const Atom made = aotConstruct(env, constructor, 0xa7000000, values);
        ASSERT_TRUE(isObject(made));
        EXPECT_EQ(atomPtr<ScriptObject>(made)->vtable(), point->vtable());
        EXPECT_EQ(xOf(atomPtr<ScriptObject>(made)), 3);
    }
    const Atom made = aotConstructWithUint(env, pointClass->atom(), 4);
    ASSERT_TRUE(isObject(made));
    EXPECT_EQ(xOf(atomPtr<ScriptObject>(made)), 4);
}

TEST_F(AotCallsTest, ConstructingAProperty)
{
    const Multiname pointName = name("Point");
    lastNativeCall = {};
    const Atom made = aotConstructPropertyNoArgs(env, &pointName, global->atom());
    ASSERT_TRUE(isObject(made));
    EXPECT_EQ(atomPtr<ScriptObject>(made)->vtable(), point->vtable());
    EXPECT_EQ(lastNativeCall.name, "Point");
    EXPECT_EQ(lastNativeCall.args, (std::vector<std::string>{"0", "0"})) << "run with no arguments";

    const ArgWord g = word(global->atom());
    const ArgWord withX[] = {g, 9};
    for (auto* construct : {&aotConstructProperty, &aotConstructPropertyB, &aotConstructStringProperty}) {
        ScriptObject* p = construct(env, &pointName, 0x17000000, withX);
        EXPECT_EQ(xOf(p), 9);
    }

    const Multiname isEven = name("isEven");
    struct Case {
        const char* what;
        const Multiname* property;
        Atom receiver;
        std::string result;
    };
    const Case cases[] = {
        {"a method", &isEven, global->atom(), "TypeError 1064 global/isEven"},
        {"on null", &pointName, nullObjectAtom, "TypeError 1009"},
        {"on undefined", &pointName, undefinedAtom, "TypeError 1010"},
    };
    for (const Case& c : cases) {
        const ArgWord values[] = {word(c.receiver)};
        EXPECT_EQ(outcome([&] { return aotConstructProperty(env, c.property, 0xa0000000, values)->atom(); }),
                  c.result)
            << c.what;
    }
    EXPECT_EQ(aotNewQName(env, &pointName, global->atom(), publicNamespace(), core.internStringLatin1("q")),
              nullptr)
        << "a Point is not a QName";
}

TEST_F(AotCallsTest, LongTextListsTakeScratchMemoryAndGiveItBack)
{
    Gelmo::GC* collector = gc();
    const Multiname pointName = name("Point");
    struct Case {
        size_t codes;
        int32_t x;
        bool inScratch;
        std::string result;
    };
    const Case cases[] = {
        {500, 1, false, "object"},
        {501, 1, true, "object"},
        {600, -1, true, "TypeError 1034"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> text = textOf({uint8_t(TypeCode::Object)}, c.codes);
        std::vector<ArgWord> values(c.codes, 1);
        values[0] = word(global->atom());
        values[1] = wordOfInt(c.x);
        void* const before = collector->scratchTop();
        pointScratchTop = nullptr;
        const std::string result = outcome(
            [&] { return aotConstructPropertyText(env, &pointName, text.data(), values.data())->atom(); });
        EXPECT_EQ(result, c.result)
            << c.codes;
        EXPECT_EQ(lastNativeCall.args.at(1), std::to_string(c.codes - 2)) << c.codes;
        EXPECT_EQ(pointScratchTop != before, c.inScratch) << c.codes;
        EXPECT_EQ(collector->scratchTop(), before) << c.codes;
    }

    // 300 pairs of an Object literal.
    std::vector<uint8_t> codes;
    std::vector<ArgWord> values;
    for (int i = 0; i < 300; ++i) {
        codes.insert(codes.end(), {uint8_t(TypeCode::String), uint8_t(TypeCode::Int)});
        values.insert(values.end(), {word(("p" + std::to_string(i)).c_str()), wordOfInt(i)});
    }
    const std::vector<uint8_t> text = textOf(codes, codes.size());
    void* const before = collector->scratchTop();
    const Atom object = aotNewObjectText(env, text.data(), values.data());
    EXPECT_EQ(collector->scratchTop(), before);
    const Multiname last = name("p299");
    EXPECT_EQ(atomPtr<ScriptObject>(object)->getMultinameProperty(&last), makeIntAtom(299));
}

TEST_F(AotCallsTest, ObjectLiterals)
{
    // Names as compiled code has them: Strings not interned yet.
    auto fresh = [&](const char* text) { return wordOfPointer(core.newStringLatin1(text)); };
    struct Case {
        const char* what;
        uint32_t signature;
        std::vector<ArgWord> values;
        std::vector<std::pair<const char*, Atom>> properties;
    };
    const Case cases[] = {
        {"two names", 0x57570000, {fresh("a"), 1, fresh("b"), 2}, {{"a", makeIntAtom(1)}, {"b", makeIntAtom(2)}}},
        {"one name twice", 0x57570000, {fresh("x"), 1, fresh("x"), 2}, {{"x", makeIntAtom(1)}}},
        {"no pairs", 0, {}, {}},
    };
    for (const Case& c : cases) {
        for (bool asText : {false, true}) {
            const uint8_t text[] = {uint8_t(c.signature >> 24), uint8_t(c.signature >> 16), 0};
            const Atom made = asText ? aotNewObjectText(env, text, c.values.data())
                                     : aotNewObject(env, c.signature, c.values.data());
            ASSERT_TRUE(isObject(made)) << c.what;
            ScriptObject* object = atomPtr<ScriptObject>(made);
            EXPECT_EQ(object->vtable(), toplevel.objectIVTable()) << c.what;
            size_t count = 0;
            for (int32_t i = object->nextNameIndex(0); i != 0; i = object->nextNameIndex(i)) {
                const Atom n = object->nextName(i);
                ASSERT_TRUE(isString(n)) << c.what;
                EXPECT_TRUE(atomPtr<String>(n)->isInterned()) << c.what;
                ++count;
            }
            EXPECT_EQ(count, c.properties.size()) << c.what;
            for (const auto& [property, value] : c.properties)
                EXPECT_EQ(object->getAtomProperty(stringAtom(property)), value) << c.what << " " << property;
        }
    }
}

TEST_F(AotCallsTest, ArrayLiteralsHoldTheirValuesInOrder)
{
    const ArgWord mixed[] = {wordOfInt(-3), word("s"), wordOfDouble(0.5), word(trueAtom)};
    const ArgWord eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const ArgWord textual[] = {word("t"), word(nullObjectAtom), wordOfInt(9)};
    struct Case {
        const char* what;
        uint32_t signature;
        std::vector<uint8_t> text;
        const ArgWord* values;
        std::vector<std::string> elements;
    };
    const Case cases[] = {
        {"mixed", 0x756a0000, {0x75, 0x6a, 0}, mixed, {"-3", "\"s\"", "double 0.5", "true"}},
        {"eight codes, no end code", 0x77777777, {0x77, 0x77, 0x77, 0x77, 0}, eight,
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"an end code in a low half", 0x5a700000, {0x5a, 0x70, 0}, textual, {"\"t\"", "null", "9"}},
        {"empty", 0, {0}, nullptr, {}},
    };
    for (const Case& c : cases) {
        ScriptObject* const arrays[] = {aotNewArray(env, c.signature, c.values),
                                        aotNewArrayText(env, c.text.data(), c.values)};
        for (ScriptObject* array : arrays) {
            std::vector<std::string> elements;
            for (uint32_t i = 0; i < classes.arrayLength(array); ++i)
                elements.push_back(describe(array->getUintProperty(i)));
            EXPECT_EQ(elements, c.elements) << c.what;
        }
    }
}

} // namespace
} // namespace ovrik::test
