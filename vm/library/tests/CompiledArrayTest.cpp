// The compiled bodies of Array in a toplevel over the built-in block, with a debugger
// object and without one: the constructor, `_join` through `join` and `toString`, the
// closures that work on any object (`push`, `unshift`, `toLocaleString`), the defaults
// of the AS3 methods and the class constants.
#include "vm/library/tests/CompiledLibraryFixture.h"

#include "vm/core/ErrorMessages.h"

#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"

#include <cmath>
#include <limits>
#include <string>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;
namespace bc = ovrik::builtin::compiled;

// The dispatch ids other code relies on: the instance's length accessors, then the AS3
// methods from join to some; the class's statics from _join to _some.
static_assert(b::disp::Array_get_length == 4 && b::disp::Array_set_length == 5);
static_assert(b::disp::Array_join == 6 && b::disp::Array_splice == 14 && b::disp::Array_some == 23);
static_assert(b::disp::Array_static__join == 6 && b::disp::Array_static__some == 22);

class CompiledArrayTest : public CompiledLibraryTest {
protected:
    ClassClosure* arrayClass() { return toplevel->arrayClass(); }
    Atom arrayPrototype() { return prototypeOf(arrayClass()); }
    Atom number(double d) { return core.doubleToAtom(d); }
    uint32_t lengthOf(Atom o) { return uint32_t(AvmCore::toInt32(get(o, "length"))); }

    // The elements of `o` below its length, each as text, separated by "|".
    std::string elements(Atom o)
    {
        std::string out;
        const uint32_t n = lengthOf(o);
        for (uint32_t i = 0; i < n; ++i) {
            const Atom x = atomPtr<ScriptObject>(o)->getUintProperty(i);
            out += (i ? "|" : "") + text(x);
        }
        return out;
    }
};

TEST_P(CompiledArrayTest, TheConstructorTakesALengthOrTheElements)
{
    const Atom three = construct(arrayClass(), {makeIntAtom(3)});
    EXPECT_EQ(lengthOf(three), 3u);
    EXPECT_FALSE(atomPtr<ScriptObject>(three)->hasUintProperty(0)) << "no elements are created";
    EXPECT_EQ(lengthOf(construct(arrayClass(), {number(4294967295.0)})), 4294967295u);

    const Atom oneString = construct(arrayClass(), {str("3")});
    EXPECT_EQ(lengthOf(oneString), 1u);
    EXPECT_EQ(elements(oneString), "3");
    EXPECT_EQ(elements(construct(arrayClass(), {makeIntAtom(1), str("b")})), "1|b");
    EXPECT_EQ(lengthOf(construct(arrayClass())), 0u);

    // Calling Array constructs.
    Atom argv[] = {undefinedAtom, makeIntAtom(2)};
    const Atom called = arrayClass()->call(1, argv);
    EXPECT_EQ(lengthOf(called), 2u);
    EXPECT_FALSE(atomPtr<ScriptObject>(called)->hasUintProperty(0));

    struct Case {
        double argument;
        const char* text;
    };
    const Case refused[] = {{3.5, "3.5"}, {-1, "-1"}, {std::nan(""), "NaN"}, {4294967296.0, "4294967296"}};
    for (const Case& c : refused) {
        const Raised r = raised([&] { construct(arrayClass(), {number(c.argument)}); });
        EXPECT_EQ(r.cls, toplevel->rangeErrorClass()) << c.text;
        EXPECT_EQ(r.id, errors::kArrayIndexNotInteger) << c.text;
        EXPECT_EQ(r.message, withDebugger() ? std::string("Error #1005: Array index is not a positive integer (") +
                                                  c.text + ")."
                                            : std::string("Error #1005"))
            << c.text;
    }
}

TEST_P(CompiledArrayTest, JoinSkipsNullAndUndefinedAndDefaultsToAComma)
{
    const Atom mixed = newArray({makeIntAtom(1), nullObjectAtom, undefinedAtom, makeIntAtom(2)})->atom();
    const Atom pair = newArray({makeIntAtom(1), makeIntAtom(2)})->atom();
    const Atom empty = newArray({})->atom();
    struct Case {
        const char* name;
        Atom array;
        std::vector<Atom> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"[1,null,undefined,2].join('-')", mixed, {str("-")}, "1---2"},
        {"[].join()", empty, {}, ""},
        {"[1,2].join(undefined)", pair, {undefinedAtom}, "1,2"},
        {"[1,2].join(null)", pair, {nullObjectAtom}, "1null2"},
        {"[1,2].join()", pair, {}, "1,2"},
    };
    MethodEnv* join = aotCalleeEnv(someEnv(), b::mid::Array_join);
    for (const Case& c : cases) {
        const Atom function = get(arrayPrototype(), "join");
        std::vector<Atom> argv{c.array};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const Atom viaPrototype = atomPtr<ScriptObject>(function)->call(int32_t(c.arguments.size()), argv.data());
        EXPECT_EQ(text(viaPrototype), c.expected) << c.name;
        const Atom separator = c.arguments.empty() ? undefinedAtom : c.arguments[0];
        EXPECT_EQ(coretest::text(bc::Array_join(atomPtr<ScriptObject>(c.array), separator, join)), c.expected)
            << c.name << " (AS3)";
    }
    EXPECT_EQ(text(callMethod(mixed, "toString")), "1,,,2");

    // On an array-like object, through its length.
    ScriptObject* like = newObject();
    like->setUintProperty(0, str("x"));
    like->setUintProperty(2, str("z"));
    set(like->atom(), "length", makeIntAtom(3));
    EXPECT_EQ(text(call(get(arrayPrototype(), "join"), like->atom(), {str("+")})), "x++z");
    MethodEnv* staticJoin = aotCalleeEnv(someEnv(), b::mid::Array_static__join);
    EXPECT_EQ(raised([&] { bc::Array_static__join(arrayClass(), nullObjectAtom, undefinedAtom, staticJoin); }).id,
              errors::kNullObject);
    EXPECT_EQ(raised([&] { bc::Array_static__join(arrayClass(), undefinedAtom, undefinedAtom, staticJoin); }).id,
              errors::kUndefinedTerm);
}

TEST_P(CompiledArrayTest, ToStringAndToLocaleStringTakeOnlyArrays)
{
    const Raised r = raised([&] { call(get(arrayPrototype(), "toString"), newObject()->atom()); });
    EXPECT_EQ(r.cls, toplevel->typeErrorClass());
    EXPECT_EQ(r.id, errors::kCheckTypeFailed);
    EXPECT_EQ(raised([&] { call(get(arrayPrototype(), "toLocaleString"), newObject()->atom()); }).id,
              errors::kCheckTypeFailed);

    // Each element that is not null by its own toLocaleString, comma-separated.
    ScriptObject* local = newObject();
    set(local->atom(), "toLocaleString", get(prototypeOf(toplevel->objectClass()), "toString"));
    const Atom array = newArray({local->atom(), local->atom(), nullObjectAtom})->atom();
    EXPECT_EQ(text(callMethod(array, "toLocaleString")), "[object Object],[object Object],");
}

TEST_P(CompiledArrayTest, PushAndUnshiftWorkOnAnyObject)
{
    ScriptObject* o = newObject();
    EXPECT_EQ(call(get(arrayPrototype(), "push"), o->atom(), {makeIntAtom(5)}), makeIntAtom(1));
    EXPECT_EQ(o->getUintProperty(0), makeIntAtom(5));
    EXPECT_EQ(lengthOf(o->atom()), 1u);

    ScriptObject* like = newObject();
    like->setUintProperty(0, str("a"));
    set(like->atom(), "length", makeIntAtom(1));
    EXPECT_EQ(call(get(arrayPrototype(), "unshift"), like->atom(), {makeIntAtom(1), makeIntAtom(2)}), makeIntAtom(3));
    EXPECT_EQ(elements(like->atom()), "1|2|a");

    // Holes move as holes: the destination is deleted.
    ScriptObject* holes = newObject();
    holes->setUintProperty(1, str("b"));
    holes->setUintProperty(2, str("stale"));
    set(holes->atom(), "length", makeIntAtom(2));
    call(get(arrayPrototype(), "unshift"), holes->atom(), {str("n")});
    EXPECT_FALSE(holes->hasUintProperty(1));
    EXPECT_EQ(holes->getUintProperty(2), str("b"));
    EXPECT_EQ(lengthOf(holes->atom()), 3u);

    // A length of 0 moves nothing and stores 0.
    ScriptObject* none = newObject();
    EXPECT_EQ(call(get(arrayPrototype(), "unshift"), none->atom()), makeIntAtom(0));
    EXPECT_EQ(lengthOf(none->atom()), 0u);

    // Arrays go to the native.
    const Atom array = newArray({str("c")})->atom();
    EXPECT_EQ(call(get(arrayPrototype(), "unshift"), array, {str("a"), str("b")}), makeIntAtom(3));
    EXPECT_EQ(elements(array), "a|b|c");
    EXPECT_EQ(call(get(arrayPrototype(), "push"), array, {str("d")}), makeIntAtom(4));
    EXPECT_EQ(elements(array), "a|b|c|d");
}

TEST_P(CompiledArrayTest, MethodsForwardWithTheirDefaults)
{
    ArrayObject* array = newArray({makeIntAtom(1), makeIntAtom(2), makeIntAtom(3)});
    const Atom a = array->atom();
    // splice without arguments: undefined, nothing removed.
    EXPECT_EQ(callMethod(a, "splice"), undefinedAtom);
    EXPECT_EQ(bc::Array_splice(array, nullptr, 0, nullptr, aotCalleeEnv(someEnv(), b::mid::Array_splice)),
              undefinedAtom);
    EXPECT_EQ(elements(a), "1|2|3");
    EXPECT_EQ(elements(callMethod(a, "splice", {makeIntAtom(1), makeIntAtom(1)})), "2");
    EXPECT_EQ(elements(a), "1|3");

    const Atom longer = newArray({str("a"), str("b"), str("c"), str("b")})->atom();
    EXPECT_EQ(elements(callMethod(longer, "slice")), "a|b|c|b");
    EXPECT_EQ(elements(callMethod(longer, "slice", {makeIntAtom(-2)})), "c|b");
    EXPECT_EQ(callMethod(longer, "indexOf", {str("b")}), makeIntAtom(1));
    EXPECT_EQ(callMethod(longer, "lastIndexOf", {str("b")}), makeIntAtom(3));
    EXPECT_EQ(callMethod(longer, "indexOf", {str("b"), number(2.9)}), makeIntAtom(3));
    EXPECT_EQ(elements(callMethod(longer, "concat", {str("d")})), "a|b|c|b|d");
    EXPECT_EQ(elements(callMethod(longer, "reverse")), "b|c|b|a");
    EXPECT_EQ(callMethod(longer, "shift"), str("b"));
    EXPECT_EQ(callMethod(longer, "pop"), str("a"));
    EXPECT_EQ(elements(callMethod(longer, "sort")), "b|c");

    // The AS3 methods refuse a null receiver.
    MethodEnv* env = aotCalleeEnv(someEnv(), b::mid::Array_reverse);
    EXPECT_EQ(raised([&] { bc::Array_reverse(nullptr, env); }).id, errors::kNullObject);
    ScriptObject* copy =
        bc::Array_slice(array, makeIntAtom(0), number(4294967295.0), aotCalleeEnv(someEnv(), b::mid::Array_slice));
    EXPECT_NE(copy, array);
    EXPECT_EQ(elements(copy->atom()), "1|3");
}

TEST_P(CompiledArrayTest, ClassConstantsAndAHiddenPrototype)
{
    const Atom cls = arrayClass()->atom();
    EXPECT_EQ(get(cls, "length"), makeIntAtom(1));
    EXPECT_EQ(AvmCore::toInt32(get(cls, "NUMERIC")) | AvmCore::toInt32(get(cls, "DESCENDING")), 18);
    const char* constants[] = {"CASEINSENSITIVE", "DESCENDING", "UNIQUESORT", "RETURNINDEXEDARRAY", "NUMERIC"};
    int32_t expected = 1;
    for (const char* name : constants) {
        EXPECT_EQ(AvmCore::toInt32(get(cls, name)), expected) << name;
        expected *= 2;
    }
    const char* closures[] = {"join", "pop", "toString", "toLocaleString", "push", "reverse", "concat",
                              "shift", "slice", "unshift", "splice", "sort", "sortOn", "indexOf",
                              "lastIndexOf", "every", "filter", "forEach", "map", "some"};
    for (const char* name : closures)
        EXPECT_TRUE(isObject(get(arrayPrototype(), name))) << name;
    EXPECT_EQ(atomPtr<ScriptObject>(arrayPrototype())->nextNameIndex(0), 0) << "no prototype function enumerates";
}

INSTANTIATE_TEST_SUITE_P(Debugger, CompiledArrayTest, ::testing::Bool(), debuggerName);

} // namespace
} // namespace ovrik::test
