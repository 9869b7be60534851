// String in a toplevel over the built-in block, with a debugger object and without one:
// the class object's call and construct, the static natives (split, replace,
// fromCharCode, and the text patterns search and match read as regular expressions),
// the natives of Strings, the prototype functions and the typed compiled methods.
#include "vm/library/tests/CompiledLibraryFixture.h"

#include "vm/builtins/StringClass.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/StringTable.h"

#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"

#include <cmath>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;
namespace bc = ovrik::builtin::compiled;

// The dispatch order of String's instance methods: each internal form just before its
// public one, from length to valueOf.
static_assert(b::disp::String_get_length < b::disp::String__indexOf &&
              b::disp::String__indexOf + 1 == b::disp::String_indexOf &&
              b::disp::String__charAt + 2 == b::disp::String_charCodeAt &&
              b::disp::String__slice + 1 == b::disp::String_slice &&
              b::disp::String_slice + 1 == b::disp::String_split &&
              b::disp::String__substr + 1 == b::disp::String_substr &&
              b::disp::String_toLowerCase + 5 == b::disp::String_valueOf);

class CompiledStringTest : public CompiledLibraryTest {
protected:
    StringClass* stringClass() { return static_cast<StringClass*>(toplevel->builtinClass(BuiltinClassId::String)); }
    Atom stringPrototype() { return prototypeOf(stringClass()); }
    Atom number(double d) { return core.doubleToAtom(d); }
    String* string(const char* s) { return core.internStringLatin1(s); }

    // The elements of an Array, each as text, separated by "|"; "(null)" for null.
    std::string pieces(Atom array)
    {
        if (!isObject(array) || isNull(array))
            return "(null)";
        auto* a = atomPtr<ArrayObject>(array);
        std::string out;
        for (uint32_t i = 0; i < a->getLength(); ++i)
            out += (i ? "|" : "") + text(a->getUintProperty(i));
        return out;
    }
    std::string pieces(ScriptObject* array) { return pieces(array ? array->atom() : nullObjectAtom); }

    // object.name(arguments...), by a property call.
    Atom callWith(Atom object, const char* name, const std::vector<Atom>& arguments)
    {
        std::vector<Atom> argv{object};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const Multiname method = publicName(name);
        return toplevel->callProperty(object, &method, int32_t(arguments.size()), argv.data(),
                                      aotReceiverVTable(toplevel, object));
    }
};

TEST_P(CompiledStringTest, CallingAndConstructingGiveStringValues)
{
    Atom none[] = {undefinedAtom};
    EXPECT_EQ(text(stringClass()->call(0, none)), "");
    const Atom five = construct(stringClass(), {makeIntAtom(5)});
    EXPECT_TRUE(isString(five)) << "not a wrapper object";
    EXPECT_EQ(text(five), "5");
    Atom argv[] = {undefinedAtom, nullObjectAtom};
    EXPECT_EQ(text(stringClass()->call(1, argv)), "null");
    EXPECT_EQ(get(stringClass()->atom(), "length"), makeIntAtom(1));
}

TEST_P(CompiledStringTest, SplitByATextWithItsLimit)
{
    struct Case {
        const char* name;
        const char* subject;
        std::vector<Atom> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"'a,b,c'.split(',', 2)", "a,b,c", {str(","), makeIntAtom(2)}, "a|b"},
        {"limit 3000000000", "a,b,c", {str(","), number(3000000000.0)}, "a|b|c"},
        {"limit null", "a,b,c", {str(","), nullObjectAtom}, "a|b|c"},
        {"limit NaN", "a,b,c", {str(","), number(std::nan(""))}, ""},
        {"limit 2.7", "a,b,c", {str(","), number(2.7)}, "a|b"},
        {"limit -1", "a,b,c", {str(","), makeIntAtom(-1)}, "a|b|c"},
        {"''.split(',')", "", {str(",")}, ""},
        {"'abc'.split(',', 0)", "abc", {str(","), makeIntAtom(0)}, ""},
        {"'abc'.split('')", "abc", {str("")}, "a|b|c"},
        {"'abc'.split('', 2)", "abc", {str(""), makeIntAtom(2)}, "a|b"},
        {"'abc'.split()", "abc", {}, "abc"},
        {"'a,b,'.split(',')", "a,b,", {str(",")}, "a|b|"},
        {"'a--b'.split('--')", "a--b", {str("--")}, "a|b"},
        {"'xundefinedy'.split()", "xundefinedy", {}, "x|y"},
    };
    MethodEnv* split = aotCalleeEnv(someEnv(), b::mid::String_split);
    for (const Case& c : cases) {
        EXPECT_EQ(pieces(callWith(str(c.subject), "split", c.arguments)), c.expected) << c.name;
        const Atom delimiter = c.arguments.size() > 0 ? c.arguments[0] : undefinedAtom;
        const Atom limit = c.arguments.size() > 1 ? c.arguments[1] : number(4294967295.0);
        EXPECT_EQ(pieces(bc::String_split(string(c.subject), delimiter, limit, split)), c.expected)
            << c.name << " (AS3)";
    }
    // The empty subject gives one empty piece.
    ArrayObject* empty = stringClass()->_split(string(""), str(","), 4294967295u);
    EXPECT_EQ(empty->getLength(), 1u);

    // Pieces share the subject's buffer; one ASCII unit comes from the table.
    String* subject = core.newStringLatin1("hello,world,x");
    ArrayObject* parts = stringClass()->_split(subject, str(","), 4294967295u);
    String* first = atomPtr<String>(parts->getUintProperty(0));
    EXPECT_TRUE(first->isDependent());
    EXPECT_EQ(first->getMasterString(), subject);
    EXPECT_EQ(atomPtr<String>(parts->getUintProperty(2)), core.strings().oneCharString(u'x'));

    EXPECT_EQ(raised([&] { bc::String_split(nullptr, str(","), undefinedAtom, split); }).id, errors::kNullObject);
}

TEST_P(CompiledStringTest, ReplaceByATextReplacesTheFirstOccurrenceLiterally)
{
    struct Case {
        const char* subject;
        const char* pattern;
        const char* replacement;
        const char* expected;
    };
    const Case cases[] = {
        {"xax", "a", "$&", "x$&x"},
        {"aa", "a", "b", "ba"},
        {"abc", "", "X", "Xabc"},
        {"abc", "c", "", "ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(callMethod(str(c.subject), "replace", {str(c.pattern), str(c.replacement)})), c.expected)
            << c.subject << " " << c.pattern;
    }
    String* subject = core.newStringLatin1("abc");
    EXPECT_EQ(stringClass()->_replace(subject, str("z"), str("X")), subject) << "no match gives the subject itself";
    MethodEnv* replace = aotCalleeEnv(someEnv(), b::mid::String_replace);
    EXPECT_EQ(bc::String_replace(subject, str("z"), str("X"), replace), subject);

    // A function is called once with undefined as receiver (which a function sees as its
    // global object, not the subject) and (match, position, subject).
    const Atom valueOf = get(prototypeOf(toplevel->objectClass()), "valueOf");
    EXPECT_EQ(text(callMethod(str("abc"), "replace", {str("b"), valueOf})), "a[object global]c");
    const Atom concat = get(prototypeOf(toplevel->arrayClass()), "concat");
    EXPECT_EQ(text(callMethod(str("abc"), "replace", {str("b"), concat})), "ab,1,abcc");
}

TEST_P(CompiledStringTest, FromCharCodeKeepsTheLowSixteenBits)
{
    struct Case {
        std::vector<Atom> codes;
        const char* expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{makeIntAtom(72), makeIntAtom(105)}, "Hi"},
        {{makeIntAtom(65601)}, "A"},
        {{number(65.9), makeIntAtom(-65471)}, "AA"},
    };
    const Atom publicFunction = get(stringClass()->atom(), "fromCharCode");
    ASSERT_TRUE(isObject(publicFunction));
    for (const Case& c : cases) {
        EXPECT_EQ(coretest::text(stringClass()->fromCharCode(c.codes.data(), uint32_t(c.codes.size()))), c.expected);
        std::vector<Atom> argv{stringClass()->atom()};
        argv.insert(argv.end(), c.codes.begin(), c.codes.end());
        EXPECT_EQ(text(atomPtr<ScriptObject>(publicFunction)->call(int32_t(c.codes.size()), argv.data())), c.expected);
    }
    const Atom wide = makeIntAtom(0x263A);
    String* smile = stringClass()->fromCharCode(&wide, 1);
    ASSERT_EQ(smile->length(), 1);
    EXPECT_EQ(smile->charCodeAt(0), u'\u263A');
}

TEST_P(CompiledStringTest, PositionsOfThePrototypeFunctions)
{
    const Atom aba = str("aba");
    const double nan = std::nan("");
    EXPECT_EQ(callMethod(aba, "indexOf", {str("a"), number(nan)}), makeIntAtom(0));
    EXPECT_EQ(callMethod(aba, "lastIndexOf", {str("a"), number(nan)}), makeIntAtom(2));
    EXPECT_EQ(callMethod(aba, "indexOf", {str("a"), makeIntAtom(-5)}), makeIntAtom(0));
    EXPECT_EQ(callMethod(aba, "lastIndexOf", {str("a"), makeIntAtom(-5)}), makeIntAtom(-1));
    EXPECT_EQ(callMethod(aba, "charCodeAt", {number(nan)}), makeIntAtom(97));
    EXPECT_TRUE(std::isnan(AvmCore::toNumber(callMethod(aba, "charCodeAt", {makeIntAtom(3)}))));
    EXPECT_TRUE(std::isnan(AvmCore::toNumber(callMethod(aba, "charCodeAt", {makeIntAtom(-1)}))));

    struct Case {
        const char* function;
        std::vector<Atom> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"slice", {makeIntAtom(-2)}, "ef"},
        {"slice", {makeIntAtom(1), makeIntAtom(-1)}, "bcde"},
        {"slice", {makeIntAtom(4), makeIntAtom(1)}, ""},
        {"substring", {makeIntAtom(4), makeIntAtom(1)}, "bcd"},
        {"substring", {makeIntAtom(-3), number(nan)}, ""},
        {"substring", {makeIntAtom(2)}, "cdef"},
        {"substr", {makeIntAtom(-3), makeIntAtom(2)}, "de"},
        {"substr", {makeIntAtom(1), makeIntAtom(-2)}, ""},
        {"substr", {makeIntAtom(4)}, "ef"},
        {"charAt", {makeIntAtom(9)}, ""},
        {"charAt", {}, "a"},
        {"charAt", {number(1.7)}, "b"},
        {"concat", {makeIntAtom(1), nullObjectAtom}, "abcdef1null"},
        {"toUpperCase", {}, "ABCDEF"},
        {"toLocaleUpperCase", {}, "ABCDEF"},
    };
    for (const Case& c : cases) {
        const Atom function = get(stringPrototype(), c.function);
        std::vector<Atom> argv{str("abcdef")};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(text(atomPtr<ScriptObject>(function)->call(int32_t(c.arguments.size()), argv.data())), c.expected)
            << c.function;
    }
    // The natives of Strings themselves, int forms included.
    String* s = string("abcdef");
    EXPECT_EQ(coretest::text(s->_slice(&core, -2, 2147483647)), "ef");
    EXPECT_EQ(coretest::text(s->_substring(&core, 4, 1)), "bcd");
    EXPECT_EQ(coretest::text(s->_substr(&core, -3, 2)), "de");
    EXPECT_EQ(coretest::text(s->_charAt(&core, -1)), "");
    EXPECT_EQ(s->_charAt(&core, 2), core.strings().oneCharString(u'c'));
    EXPECT_LT(s->localeCompare(&core, str("b")), 0);
    EXPECT_EQ(s->localeCompare(&core, str("abcdef")), 0);
    EXPECT_GT(string("b")->localeCompare(&core, str("abcdef")), 0);
    EXPECT_EQ(s->indexOf(nullptr), -1) << "a null pattern is the text null";

    EXPECT_EQ(call(get(stringPrototype(), "localeCompare"), str("a"), {str("a")}), makeIntAtom(0));
}

TEST_P(CompiledStringTest, ToStringAndValueOfTakeOnlyStrings)
{
    for (const char* name : {"toString", "valueOf"}) {
        const Atom function = get(stringPrototype(), name);
        EXPECT_EQ(text(call(function, stringPrototype())), "") << name;
        const Atom abc = str("abc");
        EXPECT_EQ(call(function, abc), abc) << name;
        const Raised r = raised([&] { call(function, makeIntAtom(5)); });
        EXPECT_EQ(r.cls, toplevel->typeErrorClass()) << name;
        EXPECT_EQ(r.id, errors::kInvokeOnIncompatibleObject) << name;
        const std::string method = std::string("String.prototype.") + name;
        const std::string full = "Error #1004: Method " + method + " was invoked on an incompatible object.";
        EXPECT_EQ(r.message, withDebugger() ? full : std::string("Error #1004"));
    }
    MethodEnv* env = someEnv();
    String* abc = string("abc");
    EXPECT_EQ(bc::String_toString(abc, aotCalleeEnv(env, b::mid::String_toString)), abc);
    EXPECT_EQ(bc::String_valueOf(abc, aotCalleeEnv(env, b::mid::String_valueOf)), abc);
    EXPECT_EQ(coretest::text(bc::String_toLocaleUpperCase(abc, aotCalleeEnv(env, b::mid::String_toLocaleUpperCase))),
              "ABC");
    EXPECT_EQ(raised([&] { bc::String_valueOf(nullptr, aotCalleeEnv(env, b::mid::String_valueOf)); }).id,
              errors::kNullObject);
    const Atom rest[] = {makeIntAtom(1), str("d")};
    EXPECT_EQ(coretest::text(bc::String_concat(abc, rest, 2, nullptr, aotCalleeEnv(env, b::mid::String_concat))),
              "abc1d");
}

TEST_P(CompiledStringTest, ThePrototypeHoldsOneFunctionPerCaseMappingAndHidesThemAll)
{
    EXPECT_EQ(get(stringPrototype(), "toLowerCase"), get(stringPrototype(), "toLocaleLowerCase"));
    EXPECT_EQ(get(stringPrototype(), "toUpperCase"), get(stringPrototype(), "toLocaleUpperCase"));
    EXPECT_NE(get(stringPrototype(), "toLowerCase"), get(stringPrototype(), "toUpperCase"));
    EXPECT_EQ(atomPtr<ScriptObject>(stringPrototype())->nextNameIndex(0), 0) << "no prototype function enumerates";
    EXPECT_EQ(text(callMethod(str("AbC"), "toLocaleLowerCase")), "abc");
}

TEST_P(CompiledStringTest, PatternTextsOfSearchAndMatchAreRegularExpressions)
{
    // search and match make a RegExp of a text pattern, with the empty flags: "." finds
    // position 0 in any non-empty subject, and a "/a/g" text is taken literally.
    EXPECT_EQ(callMethod(str("xyz"), "search", {str(".")}), makeIntAtom(0));
    EXPECT_EQ(callMethod(str("a/a/g"), "search", {str("/a/g")}), makeIntAtom(1));
    EXPECT_EQ(callMethod(str("aa"), "search", {str("/a/g")}), makeIntAtom(-1));
    EXPECT_EQ(pieces(callMethod(str("x1y22"), "match", {str("\\d+")})), "1");
    EXPECT_EQ(pieces(callMethod(str("xyz"), "match", {str("q")})), "(null)");
    // undefined is the text "undefined".
    EXPECT_EQ(callMethod(str("an undefined"), "search", {undefinedAtom}), makeIntAtom(3));

    // The empty subject splits into one empty piece by a regular expression too; the
    // limit 0 into none.
    const Atom regexp = construct(toplevel->builtinClass(BuiltinClassId::RegExp), {str(",")});
    EXPECT_EQ(stringClass()->_split(string(""), regexp, 4294967295u)->getLength(), 1u);
    EXPECT_EQ(stringClass()->_split(string("a,b"), regexp, 0)->getLength(), 0u);
    EXPECT_EQ(pieces(stringClass()->_split(string("a,b"), regexp, 4294967295u)), "a|b");

    // The typed methods reach the same natives.
    MethodEnv* env = someEnv();
    EXPECT_EQ(bc::String_search(string("abc"), str("c"), aotCalleeEnv(env, b::mid::String_search)), 2);
    EXPECT_EQ(pieces(bc::String_match(string("abc"), str("b|c"), aotCalleeEnv(env, b::mid::String_match))),
              "b");
    EXPECT_EQ(coretest::text(bc::String_replace(string("abc"), regexp, str("x"),
                                                aotCalleeEnv(env, b::mid::String_replace))),
              "abc");
}

INSTANTIATE_TEST_SUITE_P(Debugger, CompiledStringTest, ::testing::Bool(), debuggerName);

} // namespace
} // namespace ovrik::test
