// RegExp in a toplevel over the built-in block, with a debugger object and without one:
// construction and the class object's call, the natives through their typed entries, the
// prototype functions and the typed `test`, and the pattern work String's methods hand
// to it (search, match, split, replace), on PCRE.
//
// Every expected value is written here, never computed by the test, and each table says
// where its values come from: ECMA-262's rules applied by hand, PCRE 8.39 itself (a few
// lines of C on libpcre3 printing pcre_exec's offsets for the same pattern, options and
// UTF-8 subject, read back into characters by hand), or the runtime's own rules where they
// differ from ECMAScript.
#include "vm/library/tests/CompiledLibraryFixture.h"

#include "vm/builtins/RegExpClass.h"
#include "vm/builtins/RegExpObject.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/RegExpCache.h"
#include "vm/core/StringTable.h"
#include "vm/exec/MachineTypes.h"

#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"

#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;
namespace bc = ovrik::builtin::compiled;

// What a row does with its pattern and subject, each through the block's own functions:
// exec through RegExp.prototype.exec, the others through String.prototype's.
enum class Op { Exec, Match, Search, Split, Replace };

struct Row {
    const char* pattern;
    const char* flags; // null: none given
    const char* subject;
    Op op;
    const char* replacement; // Replace only
    const char* expected;
};

class CompiledRegExpTest : public CompiledLibraryTest {
protected:
    RegExpClass* regexpClass() { return static_cast<RegExpClass*>(toplevel->builtinClass(BuiltinClassId::RegExp)); }
    Atom regexpPrototype() { return prototypeOf(regexpClass()); }

    // A String of UTF-8 text (the source file's literals are UTF-8).
    Atom utf8(const char* s) { return stringAtom(core.newStringUTF8(s)); }
    Atom units(std::u16string_view s) { return stringAtom(core.newStringUTF16(s.data(), int32_t(s.size()))); }
    // new RegExp(pattern, flags); flags undefined when null.
    Atom re(const char* pattern, const char* flags = nullptr)
    {
        return construct(regexpClass(), {utf8(pattern), flags ? utf8(flags) : undefinedAtom});
    }
    RegExpObject* object(Atom regexp) { return RegExpObject::as(regexp); }
    // The units of a String value.
    std::u16string unitsOf(Atom value)
    {
        if (!isString(value))
            return u"(not a String)";
        const String* s = atomPtr<String>(value);
        std::u16string out;
        for (int32_t i = 0; i < s->length(); ++i)
            out += s->charCodeAt(i);
        return out;
    }

    // An Array as its elements joined by "|", then " @" and its "index" when it has
    // one; "null" for null.
    std::string show(Atom value)
    {
        if (!isObject(value))
            return text(value);
        auto* array = atomPtr<ArrayObject>(value);
        std::string out;
        for (uint32_t i = 0; i < array->getLength(); ++i)
            out += (i ? "|" : "") + text(array->getUintProperty(i));
        const Atom index = get(value, "index");
        if (index != undefinedAtom)
            out += " @" + text(index);
        return out;
    }

    std::string run(const Row& row)
    {
        const Atom regexp = re(row.pattern, row.flags);
        const Atom subject = utf8(row.subject);
        switch (row.op) {
        case Op::Exec:
            return show(callMethod(regexp, "exec", {subject}));
        case Op::Match:
            return show(callMethod(subject, "match", {regexp}));
        case Op::Search:
            return text(callMethod(subject, "search", {regexp}));
        case Op::Split:
            return show(callMethod(subject, "split", {regexp}));
        case Op::Replace:
            return text(callMethod(subject, "replace", {regexp, utf8(row.replacement)}));
        }
        return "";
    }

    void runTable(const Row* rows, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            const Row& row = rows[i];
            EXPECT_EQ(run(row), row.expected) << "/" << row.pattern << "/" << (row.flags ? row.flags : "") << " on \""
                                              << row.subject << "\" (row " << i << ")";
        }
    }

    // Array.prototype.concat, which a replacement called with undefined as receiver
    // answers with the list of its arguments: it records what the replacement was given.
    Atom argumentRecorder() { return get(prototypeOf(toplevel->arrayClass()), "concat"); }

    // Calls the method at dispatch id `disp` of RegExp's instances on `regexp`.
    ArgWord callTyped(uint32_t disp, Atom regexp, std::vector<ArgWord> args = {})
    {
        std::vector<ArgWord> argv = {wordOfPointer(object(regexp))};
        argv.insert(argv.end(), args.begin(), args.end());
        return regexpClass()->ivtable()->methodEnv(disp - 1)->callTyped(int32_t(args.size()), argv.data());
    }

    // Sets the core's native stack limit `bytes` below the caller's frame for the scope.
    struct StackLimitBelow {
        StackLimitBelow(AvmCore& core, uintptr_t bytes)
            : m_core(core)
        {
            const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
            m_core.setMinStack(here - bytes);
            m_core.setStackLimit(here - bytes);
        }
        ~StackLimitBelow()
        {
            m_core.setMinStack(0);
            m_core.setStackLimit(0);
        }
        AvmCore& m_core;
    };
};

TEST_P(CompiledRegExpTest, EcmaScriptSemantics)
{
    // Expected values worked out by hand from ECMA-262 (RegExpBuiltinExec, the global
    // loops of String.prototype.match and replace, GetSubstitution, split by a
    // RegExp); positions count UTF-16 units, which equal characters here (é and 中 are
    // in the 16-bit range).
    const Row rows[] = {
        {"(\\d+)-(\\d+)", nullptr, "ab 12-34 cd", Op::Exec, nullptr, "12-34|12|34 @3"},
        {"cat|dog", nullptr, "hotdog", Op::Exec, nullptr, "dog @3"},
        {"(a)|(b)", nullptr, "b", Op::Exec, nullptr, "b|undefined|b @0"},
        {"ABC", "i", "xabc", Op::Exec, nullptr, "abc @1"},
        {"^b", "m", "a\nb", Op::Exec, nullptr, "b @2"},
        {"^b", nullptr, "a\nb", Op::Exec, nullptr, "null"},
        {"\\d+", "g", "a1b22c333", Op::Match, nullptr, "1|22|333"},
        {"o", nullptr, "foo", Op::Match, nullptr, "o @1"},
        {"O", "gi", "fOo", Op::Match, nullptr, "O|o"},
        {"l+", nullptr, "hello", Op::Search, nullptr, "2"},
        {"z", nullptr, "hello", Op::Search, nullptr, "-1"},
        {"\\d", nullptr, "a1b2c", Op::Split, nullptr, "a|b|c"},
        {"(\\d)", nullptr, "a1b2c", Op::Split, nullptr, "a|1|b|2|c"},
        {"(\\w+)\\s(\\w+)", nullptr, "john smith", Op::Replace, "$2, $1", "smith, john"},
        {"b", nullptr, "abc", Op::Replace, "[$&]", "a[b]c"},
        {"b", nullptr, "abc", Op::Replace, "$`$'", "aacc"},
        {"b", nullptr, "abc", Op::Replace, "$$", "a$c"},
        {"a", "g", "aaa", Op::Replace, "b", "bbb"},
        {"a", nullptr, "aaa", Op::Replace, "b", "baa"},
        {"a", "gi", "aAbA", Op::Replace, "-", "--b-"},
        // Positions after characters of two and three UTF-8 bytes.
        {"b", nullptr, "éa中b", Op::Search, nullptr, "3"},
        {"中(b)", nullptr, "éa中b", Op::Exec, nullptr, "中b|b @2"},
        {"é", "g", "é中é", Op::Match, nullptr, "é|é"},
        {"中", nullptr, "é中é", Op::Split, nullptr, "é|é"},
        {"中", "g", "a中b中", Op::Replace, "[$&]", "a[中]b[中]"},
        {"b", nullptr, "ééééé中中中中b", Op::Search, nullptr, "9"},
        {"中(\\d)", nullptr, "éééééééé中1", Op::Exec, nullptr, "中1|1 @8"},
        {"\\d", "g", "中中中中中中1中中中中中中2", Op::Match, nullptr, "1|2"},
    };
    runTable(rows, std::size(rows));

    // A replacement function gets the match, the groups, the position and the subject.
    struct Call {
        const char* pattern;
        const char* flags;
        const char* subject;
        const char* expected;
    };
    const Call calls[] = {
        {"(\\d)(\\d)", nullptr, "x-12-y", "x-12,1,2,2,x-12-y-y"},
        {"x", nullptr, "中中x", "中中x,2,中中x"},
        {"\\d", "g", "é1é2", "é1,1,é1é2é2,3,é1é2"},
    };
    for (const Call& c : calls) {
        EXPECT_EQ(text(callMethod(utf8(c.subject), "replace", {re(c.pattern, c.flags), argumentRecorder()})),
                  c.expected)
            << c.subject;
    }

    // A global exec goes on from lastIndex, counted in characters, and starts again at 0
    // after a failure.
    struct Steps {
        const char* pattern;
        const char* subject;
        const char* steps[4][2]; // the exec result, then lastIndex
    };
    const Steps globals[] = {
        {"a", "éaa", {{"a @1", "2"}, {"a @2", "3"}, {"null", "0"}, {"a @1", "2"}}},
        {"\\d", "中中中中中中1中中中中中中2", {{"1 @6", "7"}, {"2 @13", "14"}, {"null", "0"}, {"1 @6", "7"}}},
    };
    for (const Steps& g : globals) {
        const Atom regexp = re(g.pattern, "g");
        const Atom subject = utf8(g.subject);
        for (const auto& step : g.steps) {
            EXPECT_EQ(show(callMethod(regexp, "exec", {subject})), step[0]) << g.subject;
            EXPECT_EQ(text(get(regexp, "lastIndex")), step[1]) << g.subject;
        }
    }
}

TEST_P(CompiledRegExpTest, FeaturesPcrePassesThrough)
{
    // Expected values computed once with PCRE 8.39 (libpcre3): a C program compiled each
    // pattern with PCRE_UTF8 and the flags' options and printed pcre_exec's offsets on
    // the UTF-8 subject (its name table too); the offsets are characters here, all
    // subjects but the last being ASCII.
    const Row rows[] = {
        {"(?P<y>\\d{4})-(?P<m>\\d\\d)", nullptr, "on 2024-05 ok", Op::Exec, nullptr, "2024-05|2024|05 @3"},
        {"(?i)abc", nullptr, "xAbC", Op::Exec, nullptr, "AbC @1"},
        {"a++b", nullptr, "aaab", Op::Exec, nullptr, "aaab @0"},
        {"a++a", nullptr, "aaaa", Op::Exec, nullptr, "null"},
        {"(?>a+)b", nullptr, "caaab", Op::Exec, nullptr, "aaab @1"},
        {"(?>a+)ab", nullptr, "aaab", Op::Exec, nullptr, "null"},
        // \A holds at the subject's start only, not where a later match starts.
        {"\\Aa", "g", "aaa", Op::Match, nullptr, "a"},
        {"a\\z", nullptr, "a\n", Op::Exec, nullptr, "null"},
        {"a$", nullptr, "a\n", Op::Exec, nullptr, "a @0"},
        {"a b #comment\nc", "x", "xabc", Op::Exec, nullptr, "abc @1"},
        {"a b #comment\nc", nullptr, "xabc", Op::Exec, nullptr, "null"},
        {"a.c", "s", "a\nc", Op::Exec, nullptr, "a\nc @0"},
        {"a.c", nullptr, "a\nc", Op::Exec, nullptr, "null"},
        {"\\s", nullptr, "a\tb\fc d\ve", Op::Split, nullptr, "a|b|c|d|e"},
        // Without Unicode properties \s is ASCII white space only: no break at U+00A0.
        {"\\s", nullptr, "a\u00A0b", Op::Split, nullptr, "a\u00A0b"},
    };
    runTable(rows, std::size(rows));

    // The named groups are properties of the match (PCRE's name table: y group 1, m 2).
    const Atom date = callMethod(re("(?P<y>\\d{4})-(?P<m>\\d\\d)"), "exec", {utf8("on 2024-05 ok")});
    EXPECT_EQ(text(get(date, "y")), "2024");
    EXPECT_EQ(text(get(date, "m")), "05");
    EXPECT_EQ(text(get(date, "input")), "on 2024-05 ok");
}

TEST_P(CompiledRegExpTest, WhereTheRuntimeDiffersFromEcmaScript)
{
    // The runtime's own rules, where ECMAScript (worked out by hand from ECMA-262, given
    // in each comment) answers otherwise; values derived from those rules by hand.
    const Row rows[] = {
        // A global match repeats from where the last one ended and stops at an empty
        // match there (ECMAScript: "", "", "", ""); none at all is an empty Array
        // (ECMAScript: null).
        {"x*", "g", "abc", Op::Match, nullptr, ""},
        {"x", "g", "abc", Op::Match, nullptr, ""},
        // A first match that is empty ends the split (ECMAScript: a|b|c); the empty
        // source splits into characters.
        {"x*", nullptr, "abc", Op::Split, nullptr, "abc"},
        {"", nullptr, "abc", Op::Split, nullptr, "a|b|c"},
        // "$" with digits and one group: $2 stays, $01 is group 1 and "1" (ECMAScript:
        // "b"), $10 group 1 and "0", a final "$" stays, $0 stays.
        {"(b)", nullptr, "abc", Op::Replace, "[$2]", "a[$2]c"},
        {"(b)", nullptr, "abc", Op::Replace, "[$01]", "a[b1]c"},
        {"(b)", nullptr, "abc", Op::Replace, "[$10]", "a[b0]c"},
        {"(b)", nullptr, "abc", Op::Replace, "x$", "ax$c"},
        {"(b)", nullptr, "abc", Op::Replace, "$0", "a$0c"},
        // Groups after the last one that took part are neither elements (ECMAScript:
        // a|a|undefined) nor "$" numbers (ECMAScript: "[]").
        {"(a)|(b)", nullptr, "a", Op::Exec, nullptr, "a|a @0"},
        {"(a)|(b)", nullptr, "a", Op::Replace, "[$2]", "[$2]"},
        // The empty subject with a pattern matching the empty text gets the replacement.
        {"x*", nullptr, "", Op::Replace, "T", "T"},
        // A character outside the 16-bit range is one position (ECMAScript: 2).
        {"a", nullptr, "😀a", Op::Search, nullptr, "1"},
        {"a", nullptr, "😀a", Op::Exec, nullptr, "a @1"},
    };
    runTable(rows, std::size(rows));
    // A pattern text is read up to a U+0000, which ends it.
    const Atom cut = construct(regexpClass(), {units(std::u16string_view(u"a\0b", 3))});
    EXPECT_EQ(show(callMethod(cut, "exec", {utf8("xac")})), "a @1") << "the pattern ends at U+0000";

    // Without flags a "/pattern/flags" text brings its own, and the whole text stays the
    // source and the program; an escaped slash is not counted, nor a lone one.
    struct Flags {
        const char* pattern;
        const char* expected; // global, ignoreCase, multiline, dotall, extended as 0/1
    };
    const Flags flags[] = {
        {"/ab/gi", "11000"}, {"a/b", "00000"}, {"\\/a/g", "00000"}, {"/a/msxq", "00111"}, {"/a/g/i", "11000"},
    };
    for (const Flags& f : flags) {
        const Atom regexp = re(f.pattern);
        std::string got;
        for (const char* getter : {"global", "ignoreCase", "multiline", "dotall", "extended"})
            got += get(regexp, getter) == trueAtom ? "1" : "0";
        EXPECT_EQ(got, f.expected) << f.pattern;
        EXPECT_EQ(text(get(regexp, "source")), f.pattern);
    }
    const Atom slashed = re("/ab/gi");
    EXPECT_EQ(show(callMethod(slashed, "exec", {utf8("x/AB/gi")})), "/AB/gi @1") << "the slashes are literal";
    EXPECT_EQ(show(callMethod(slashed, "exec", {utf8("ab")})), "null");

    // A pattern PCRE refuses raises nothing and never matches.
    const Atom bad = re("(");
    const Atom abc = utf8("abc");
    EXPECT_EQ(show(callMethod(bad, "exec", {abc})), "null");
    EXPECT_EQ(text(callMethod(abc, "search", {bad})), "-1");
    EXPECT_EQ(callMethod(bad, "test", {abc}), falseAtom);
    EXPECT_EQ(show(callMethod(abc, "split", {bad})), "abc");
    EXPECT_EQ(text(callMethod(abc, "replace", {bad, str("x")})), "abc");

    // A global exec from beyond the subject fails and goes back to 0; a non-global exec
    // leaves lastIndex alone. The same holds past the last character of a subject whose
    // copy is longer than its characters.
    for (const char* subject : {"abc", "ééé"}) {
        const Atom global = re(".", "g");
        set(global, "lastIndex", makeIntAtom(5));
        EXPECT_EQ(show(callMethod(global, "exec", {utf8(subject)})), "null") << subject;
        EXPECT_EQ(get(global, "lastIndex"), makeIntAtom(0)) << subject;
    }
    const Atom once = re("b");
    set(once, "lastIndex", makeIntAtom(7));
    EXPECT_EQ(show(callMethod(once, "exec", {abc})), "b @1");
    EXPECT_EQ(get(once, "lastIndex"), makeIntAtom(7));

    // A global match of "a" over "aaa" from lastIndex 0 leaves lastIndex at 1.
    const Atom as = re("a", "g");
    EXPECT_EQ(show(callMethod(utf8("aaa"), "match", {as})), "a|a|a");
    EXPECT_EQ(get(as, "lastIndex"), makeIntAtom(1));

    // A limit stops the split inside a match's groups.
    EXPECT_EQ(show(callMethod(utf8("a,b"), "split", {re("(,)"), makeIntAtom(2)})), "a|,");

    // With the empty subject a replacement function is not called (this one would raise
    // TypeError 1009 on its undefined receiver).
    EXPECT_EQ(text(callMethod(utf8(""), "replace", {re("x*"), get(regexpPrototype(), "toString")})), "");
    // A global empty match at the end gets a replacement text (as in ECMAScript) but no
    // call of a function (ECMAScript: a second call with "", 1 and "x").
    EXPECT_EQ(text(callMethod(utf8("x"), "replace", {re("x*", "g"), str("-")})), "--");
    EXPECT_EQ(text(callMethod(utf8("x"), "replace", {re("x*", "g"), argumentRecorder()})), "x,0,x");

    // A named group that did not take part is the empty string while its element is
    // undefined; a source without "(?P<" has no named properties, even when PCRE
    // reads a name in it.
    const Atom named = callMethod(re("(?P<a>x)|(?P<b>y)"), "exec", {utf8("y")});
    EXPECT_EQ(show(named), "y|undefined|y @0");
    EXPECT_EQ(text(get(named, "a")), "");
    EXPECT_EQ(text(get(named, "b")), "y");
    const Atom perl = callMethod(re("(?<n>x)"), "exec", {utf8("x")});
    EXPECT_EQ(show(perl), "x|x @0");
    EXPECT_EQ(get(perl, "n"), undefinedAtom);

    // The empty source's text is "//" (ECMAScript: "/(?:)/").
    EXPECT_EQ(text(callMethod(construct(regexpClass()), "toString")), "//");
}

TEST_P(CompiledRegExpTest, ConstructionCallsAndCopies)
{
    const Atom original = re("a(b)", "g");
    set(original, "lastIndex", makeIntAtom(3));

    // A RegExp from a RegExp is a copy at lastIndex 0 sharing the program; with flags it
    // is TypeError 1100.
    const Atom copy = construct(regexpClass(), {original});
    ASSERT_NE(copy, original);
    EXPECT_EQ(object(copy)->compiled(), object(original)->compiled());
    EXPECT_EQ(get(copy, "lastIndex"), makeIntAtom(0));
    EXPECT_EQ(get(copy, "global"), trueAtom);
    EXPECT_EQ(get(copy, "source"), get(original, "source"));
    const Raised flags = raised([&] { construct(regexpClass(), {original, str("g")}); });
    EXPECT_EQ(flags.cls, toplevel->typeErrorClass());
    EXPECT_EQ(flags.id, errors::kRegExpFlagsArgument);

    // Calling the class answers a RegExp itself when no flags come with it.
    Atom once[] = {nullObjectAtom, original};
    EXPECT_EQ(regexpClass()->call(1, once), original);
    Atom undefinedFlags[] = {nullObjectAtom, original, undefinedAtom};
    EXPECT_EQ(regexpClass()->call(2, undefinedFlags), original);
    Atom withFlags[] = {nullObjectAtom, original, str("i")};
    EXPECT_EQ(raised([&] { regexpClass()->call(2, withFlags); }).id, errors::kRegExpFlagsArgument);
    Atom pattern[] = {nullObjectAtom, str("x+")};
    const Atom made = regexpClass()->call(1, pattern);
    ASSERT_NE(object(made), nullptr);
    EXPECT_EQ(text(get(made, "source")), "x+");

    // Calling a RegExp execs ToString of the argument, the empty string without one.
    Atom subject[] = {original, makeIntAtom(12)};
    EXPECT_EQ(show(atomPtr<ScriptObject>(re("\\d$"))->call(1, subject)), "2 @1");
    EXPECT_EQ(show(atomPtr<ScriptObject>(re("^$"))->call(0, subject)), " @0");

    // The instances of subclasses start as the empty source.
    ScriptObject* instance = regexpClass()->createInstance(regexpClass()->ivtable(), regexpClass()->prototypePtr());
    ASSERT_NE(RegExpObject::as(instance->atom()), nullptr);
    EXPECT_EQ(show(callMethod(instance->atom(), "exec", {str("zz")})), " @0");

    // The prototype is a RegExp of "(?:)", whose prototype functions are hidden.
    EXPECT_EQ(text(get(regexpPrototype(), "source")), "(?:)");
    EXPECT_EQ(atomPtr<ScriptObject>(regexpPrototype())->nextNameIndex(0), 0) << "no prototype function enumerates";
    EXPECT_EQ(get(regexpClass()->atom(), "length"), makeIntAtom(1));
}

TEST_P(CompiledRegExpTest, TypedEntriesAndPrototypeFunctions)
{
    const Atom all = re("ab", "gimsx");
    EXPECT_EQ(coretest::text(pointerOfWord<String>(callTyped(b::disp::RegExp_get_source, all))), "ab");
    for (const uint32_t getter : {b::disp::RegExp_get_global, b::disp::RegExp_get_ignoreCase,
                                  b::disp::RegExp_get_multiline, b::disp::RegExp_get_dotall,
                                  b::disp::RegExp_get_extended})
        EXPECT_EQ(callTyped(getter, all), 1u) << "getter " << getter;
    const Atom none = re("ab");
    EXPECT_EQ(callTyped(b::disp::RegExp_get_global, none), 0u);
    EXPECT_EQ(callTyped(b::disp::RegExp_get_extended, none), 0u);
    callTyped(b::disp::RegExp_set_lastIndex, none, {wordOfInt(-4)});
    EXPECT_EQ(intOfWord(callTyped(b::disp::RegExp_get_lastIndex, none)), -4) << "stored without a check";
    // exec's default is the empty string.
    EXPECT_EQ(show(atomOfWord(callTyped(b::disp::RegExp_exec, re("^$")))), " @0");
    EXPECT_EQ(show(atomOfWord(callTyped(b::disp::RegExp_exec, none, {wordOfPointer(core.newStringLatin1("cab"))}))),
              "ab @1");

    // toString: the flags in the order g, i, m, s, x, each read through its getter.
    EXPECT_EQ(text(callMethod(all, "toString")), "/ab/gimsx");
    EXPECT_EQ(text(callMethod(re("a/b", "xg"), "toString")), "/a/b/gx");
    EXPECT_EQ(text(callMethod(none, "toString")), "/ab/");
    const Atom toString = get(regexpPrototype(), "toString");
    const Raised plain = raised([&] { call(toString, newObject()->atom()); });
    EXPECT_EQ(plain.cls, toplevel->typeErrorClass());
    EXPECT_EQ(plain.id, errors::kCheckTypeFailed);
    // Called as a function, a null receiver arrives as the global object; the body
    // itself refuses null.
    EXPECT_EQ(raised([&] { call(toString, nullObjectAtom); }).id, errors::kCheckTypeFailed);
    MethodEnv* toStringEnv = aotCalleeEnv(someEnv(), b::mid::RegExp_cinit_toString);
    EXPECT_EQ(raised([&] { bc::RegExp_cinit_toString(nullObjectAtom, toStringEnv); }).id, errors::kNullObject);

    // test advances lastIndex exactly as exec does; both take ToString of any argument.
    const Atom digits = re("\\d", "g");
    const Atom test = get(regexpPrototype(), "test");
    const Atom exec = get(regexpPrototype(), "exec");
    EXPECT_EQ(call(test, digits, {makeIntAtom(42)}), trueAtom);
    EXPECT_EQ(get(digits, "lastIndex"), makeIntAtom(1));
    EXPECT_EQ(show(call(exec, digits, {makeIntAtom(42)})), "2 @1");
    EXPECT_EQ(get(digits, "lastIndex"), makeIntAtom(2));
    EXPECT_EQ(call(test, digits, {makeIntAtom(42)}), falseAtom);
    EXPECT_EQ(get(digits, "lastIndex"), makeIntAtom(0));
    EXPECT_EQ(call(test, re("^undefined$"), {undefinedAtom}), trueAtom);
    EXPECT_EQ(call(test, re("^$")), trueAtom) << "the default is the empty string";
    EXPECT_EQ(raised([&] { call(exec, makeIntAtom(3), {str("3")}); }).id, errors::kCheckTypeFailed);

    // The typed test: true exactly when exec answers neither null nor undefined.
    MethodEnv* testEnv = aotCalleeEnv(someEnv(), b::mid::RegExp_test);
    EXPECT_TRUE(bc::RegExp_test(object(re("b")), core.newStringLatin1("abc"), testEnv));
    EXPECT_FALSE(bc::RegExp_test(object(re("z")), core.newStringLatin1("abc"), testEnv));
    EXPECT_EQ(raised([&] { bc::RegExp_test(nullptr, core.newStringLatin1("abc"), testEnv); }).id,
              errors::kNullObject);
    EXPECT_EQ(callMethod(regexpPrototype(), "test", {str("")}), trueAtom) << "(?:) matches anything";
}

TEST_P(CompiledRegExpTest, RunawayPatternsEndWithoutHarm)
{
    // Backtracking that never ends in time stops at PCRE's match limit: no match.
    const std::string thirty = std::string(30, 'a') + "cb";
    EXPECT_EQ(show(callMethod(re("(a+)+b"), "exec", {utf8(thirty.c_str())})), "null");

    // A recursion deeper than the native stack holds raises the stack-overflow error
    // once PCRE has returned, and the next match works. 20,000 repetitions of a group
    // overflow an 8 MB stack under PCRE's own limits; here the core allows 1 MB.
    const Atom repeated = re("(a|b)*c");
    const std::string many(20000, 'a');
    {
        StackLimitBelow limit(core, 1024 * 1024);
        const Raised overflow = raised([&] { callMethod(repeated, "exec", {utf8(many.c_str())}); });
        EXPECT_EQ(overflow.id, errors::kStackOverflow);
        EXPECT_EQ(show(callMethod(repeated, "exec", {utf8("abc")})), "abc|b @0");
    }
    // A pattern nested deeper than PCRE compiles fails to compile, quietly.
    const std::string nested = std::string(300, '(') + "a" + std::string(300, ')');
    const Atom deep = re(nested.c_str());
    EXPECT_EQ(show(callMethod(deep, "exec", {utf8("a")})), "null");

    // So does a pattern compiled with little native stack left; it is not remembered, so
    // the same source compiles once there is room again.
    const Atom source = str("(x)(y)");
    const Atom flags = str("g");
    Atom starved = undefinedAtom;
    {
        StackLimitBelow limit(core, 8 * 1024);
        starved = construct(regexpClass(), {source, flags});
    }
    EXPECT_EQ(show(callMethod(starved, "exec", {str("xy")})), "null");
    EXPECT_EQ(show(callMethod(construct(regexpClass(), {source, flags}), "exec", {str("xy")})), "xy|x|y @0");
}

TEST_P(CompiledRegExpTest, UnpairedSurrogatesComeBackAsTheyWere)
{
    // "\uD800xa".replace(/a/, "b") keeps the unpaired unit.
    const Atom replaced = callMethod(units(u"\xD800xa"), "replace", {re("a"), str("b")});
    EXPECT_EQ(unitsOf(replaced), u"\xD800xb");
    // A match over one: the element's units are the subject's; PCRE read U+FFFD there.
    const Atom match = callMethod(re("(.)x"), "exec", {units(u"z\xDC00x")});
    EXPECT_EQ(text(get(match, "index")), "1");
    EXPECT_EQ(unitsOf(atomPtr<ArrayObject>(match)->getUintProperty(0)), u"\xDC00x");
    EXPECT_EQ(unitsOf(atomPtr<ArrayObject>(match)->getUintProperty(1)), u"\xDC00");
    // Split pieces and a replacement text with unpaired units keep them too.
    const Atom pieces = callMethod(units(u"\xD800,\xDBFF"), "split", {re(",")});
    EXPECT_EQ(unitsOf(atomPtr<ArrayObject>(pieces)->getUintProperty(0)), u"\xD800");
    EXPECT_EQ(unitsOf(atomPtr<ArrayObject>(pieces)->getUintProperty(1)), u"\xDBFF");
    const Atom inserted = callMethod(str("a-b"), "replace", {re("-"), units(u"\xDFFF")});
    EXPECT_EQ(unitsOf(inserted), u"a\xDFFF" u"b");
    // A pattern with one matches the subject's unpaired units (both read as U+FFFD).
    EXPECT_EQ(text(callMethod(units(u"ab\xDBFF"), "search", {construct(regexpClass(), {units(u"\xD800")})})), "2");
}

TEST_P(CompiledRegExpTest, PartsOfLongerStringsEndAtTheirOwnLength)
{
    // An ASCII subject is matched in its own units, and a part of a longer String has
    // the rest of that String after its end: nothing past its length may count. Values
    // from ECMA-262's rules by hand ($' is the text after the match).
    String* whole = core.newStringUTF8("a-b-c-d");
    String* part = whole->substring(core.strings(), 0, 5);
    ASSERT_TRUE(part->isDependent());
    const Atom subject = stringAtom(part);
    EXPECT_EQ(text(callMethod(subject, "replace", {re("-"), str("[$']")})), "a[b-c]b-c");
    EXPECT_EQ(text(callMethod(subject, "search", {re("c$")})), "4");
    EXPECT_EQ(show(callMethod(subject, "match", {re("\\w+", "g")})), "a|b|c");
    EXPECT_EQ(show(callMethod(subject, "split", {re("-")})), "a|b|c");
    // A pattern that is part of a longer String compiles only its own units.
    String* pattern = core.newStringUTF8("a-bc")->substring(core.strings(), 0, 3);
    ASSERT_TRUE(pattern->isDependent());
    const Atom regexp = construct(regexpClass(), {stringAtom(pattern), undefinedAtom});
    EXPECT_EQ(show(callMethod(regexp, "exec", {str("xa-bcx")})), "a-b @1");
}

TEST_P(CompiledRegExpTest, AGlobalMatchKeepsEveryMatchWhateverTheirDensity)
{
    // A global match sizes its list of matches from the first ones: dense ones first and
    // sparse ones after, and the other way round, still give every match in order
    // (counts and texts from the subjects as built here).
    std::string denseFirst;
    std::string sparseFirst;
    for (int i = 0; i < 100; ++i)
        denseFirst += "a ";
    for (int i = 0; i < 100; ++i) {
        denseFirst += "bbbbbbbbbbbbbbbbbbbb" + std::to_string(i) + " ";
        sparseFirst += "                    c" + std::to_string(i);
    }
    for (int i = 0; i < 300; ++i)
        sparseFirst += " d";
    const Atom regexp = re("\\w+", "g");
    auto* dense = atomPtr<ArrayObject>(callMethod(utf8(denseFirst.c_str()), "match", {regexp}));
    ASSERT_EQ(dense->getLength(), 200u);
    EXPECT_EQ(text(dense->getUintProperty(99)), "a");
    EXPECT_EQ(text(dense->getUintProperty(100)), "bbbbbbbbbbbbbbbbbbbb0");
    EXPECT_EQ(text(dense->getUintProperty(199)), "bbbbbbbbbbbbbbbbbbbb99");
    auto* sparse = atomPtr<ArrayObject>(callMethod(utf8(sparseFirst.c_str()), "match", {regexp}));
    ASSERT_EQ(sparse->getLength(), 400u);
    EXPECT_EQ(text(sparse->getUintProperty(0)), "c0");
    EXPECT_EQ(text(sparse->getUintProperty(99)), "c99");
    EXPECT_EQ(text(sparse->getUintProperty(100)), "d");
    EXPECT_EQ(text(sparse->getUintProperty(399)), "d");
}

TEST_P(CompiledRegExpTest, OneSourceAndFlagsCompileOnce)
{
    RegExpCache& cache = core.regexpCache();
    // Made now: the prototype's "(?:)" is the cache's first entry.
    RegExpClass* regexps = regexpClass();
    const uint64_t clock = cache.clock();
    const uint64_t singleUse = cache.singleUseEvictions();
    const uint64_t extra = cache.extraUsesOfEvicted();
    const Atom source = str("a+b");
    const Atom flags = str("g");
    RegExpObject* first = object(construct(regexps, {source, flags}));
    ASSERT_NE(first, nullptr);
    for (int i = 1; i < 1000; ++i) {
        RegExpObject* again = object(construct(regexps, {source, flags}));
        ASSERT_EQ(again->compiled(), first->compiled()) << "compiled again at " << i;
        ASSERT_TRUE(again->get_global());
    }
    EXPECT_EQ(cache.clock() - clock, 1000u) << "one lookup each";

    // The prototype's pattern used once more leaves "a+b" the least recently used: the
    // third of three other patterns pushes it out, and its 999 repeat uses are counted.
    const Atom prototypePattern = construct(regexps, {str("(?:)"), stringAtom(core.constants().empty)});
    EXPECT_EQ(object(prototypePattern)->compiled(), object(regexpPrototype())->compiled());
    for (const char* other : {"p", "q", "r"})
        construct(regexps, {str(other), flags});
    EXPECT_EQ(cache.extraUsesOfEvicted() - extra, 999u);
    EXPECT_EQ(cache.singleUseEvictions() - singleUse, 0u);
    EXPECT_TRUE(cache.isOn());
    EXPECT_NE(object(construct(regexps, {source, flags}))->compiled(), first->compiled()) << "compiled anew";
}

INSTANTIATE_TEST_SUITE_P(Debugger, CompiledRegExpTest, ::testing::Bool(), debuggerName);

} // namespace
} // namespace ovrik::test
