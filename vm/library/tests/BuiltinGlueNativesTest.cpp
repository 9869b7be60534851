// The natives of the built-in glue, called as compiled code calls them: through the
// typed entries of the method environments in a toplevel over the built-in block,
// which run the generated thunks with the declared defaults.
#include "testsupport/CoreTestSupport.h"

#include "vm/builtins/ErrorObject.h"
#include "vm/builtins/NativeErrorClass.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/StringTable.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/glue/ScriptGlobals.h"
#include "vm/core/Multiname.h"
#include "vm/core/ClassClosure.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/MethodInfo.h"

#include "vm/library/BuiltinStartup.h"
#include "vm/library/builtin_ids.h"
#include "vm/library/tests/ChosenCore.h"

#include "memory/GCRoot.h"

#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;

std::string text(const String* s)
{
    const Utf8StringHolder holder(s);
    return holder.c_str() ? std::string(holder.c_str(), size_t(holder.length())) : std::string("<null>");
}

class BuiltinGlueNativesTest : public coretest::HeapTest {
protected:
    BuiltinGlueNativesTest()
    {
        toplevel = startBuiltinLibrary(core).toplevel;
        global = toplevel->mainScriptEnv()->global();
    }

    // Calls the method at dispatch id `disp` of `vtable` on `receiver` with `args`.
    static ArgWord call(VTable* vtable, uint32_t disp, ArgWord receiver, std::vector<ArgWord> args = {})
    {
        std::vector<ArgWord> argv = {receiver};
        argv.insert(argv.end(), args.begin(), args.end());
        return vtable->methodEnv(disp - 1)->callTyped(int32_t(args.size()), argv.data());
    }
    // Calls the package function of method id `id` on the entry script's global object.
    ArgWord callGlobal(uint32_t id, std::vector<ArgWord> args = {})
    {
        std::vector<ArgWord> argv = {wordOfPointer(global)};
        argv.insert(argv.end(), args.begin(), args.end());
        return packageFunction(id)->callTyped(int32_t(args.size()), argv.data());
    }
    // The environment of a package function of the entry script, as its scope binds it.
    MethodEnv* packageFunction(uint32_t id)
    {
        ScriptEnv* script = toplevel->mainScriptEnv();
        return MethodEnv::create(gc(), script->method()->pool()->methodAt(id), script->scope());
    }
    ArgWord callString(uint32_t disp, String* receiver, std::vector<ArgWord> args = {})
    {
        return call(toplevel->stringClass()->ivtable(), disp, wordOfPointer(receiver), std::move(args));
    }
    // The text a String-valued global function gives for `argument`.
    std::string textOf(uint32_t disp, const char16_t* argument)
    {
        return text(pointerOfWord<String>(callGlobal(disp, {wordOfPointer(string(argument))})));
    }
    // The error a String-valued global function raises for `argument`: its class, number
    // and message; "no error" when it returns.
    std::string errorOf(uint32_t disp, const char16_t* argument)
    {
        TryFrame frame(&core);
        try {
            callGlobal(disp, {wordOfPointer(string(argument))});
            return "no error";
        } catch (const ScriptException&) {
            ExceptionRecord* record = frame.restoreForCatch();
            ScriptObject* object = atomPtr<ScriptObject>(record->atom());
            const std::string kind = typeid(*object) == typeid(URIErrorObject) ? "URIError " : "another error ";
            auto* error = dynamic_cast<ErrorObject*>(object);
            if (!error)
                return "not an error object";
            const std::string message = text(core.atomToString(error->m_slots.message));
            return kind + std::to_string(error->m_slots._errorID) + ": " + message;
        }
    }

    String* string(const char16_t* units) { return core.strings().newStringUTF16(units); }
    String* latin1(const char* s) { return core.strings().newStringLatin1(s); }

    // A debugger makes error messages carry their texts.
    ChosenCore core{gc(), true};
    Toplevel* toplevel = nullptr;
    ScriptObject* global = nullptr;
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

TEST_F(BuiltinGlueNativesTest, IndexOfAndLastIndexOfClampTheirStartPositions)
{
    const double nan = std::nan("");
    struct Case {
        const char* what;
        uint32_t disp;
        std::vector<ArgWord> args;
        int32_t found;
    };
    const Case cases[] = {
        {"indexOf from -5 starts at 0", b::disp::String_indexOf, {wordOfPointer(latin1("a")), wordOfDouble(-5)}, 0},
        {"indexOf of \"\" from 1e10 is the length", b::disp::String_indexOf,
         {wordOfPointer(latin1("")), wordOfDouble(1e10)}, 3},
        {"indexOf from NaN starts at 0", b::disp::String_indexOf, {wordOfPointer(latin1("a")), wordOfDouble(nan)}, 0},
        {"indexOf from 1.9 starts at 1", b::disp::String_indexOf, {wordOfPointer(latin1("a")), wordOfDouble(1.9)}, -1},
        {"indexOf with no argument looks for \"undefined\"", b::disp::String_indexOf, {}, -1},
        {"lastIndexOf from NaN starts at the end", b::disp::String_lastIndexOf,
         {wordOfPointer(latin1("c")), wordOfDouble(nan)}, 2},
        {"lastIndexOf of \"\" by default is the length", b::disp::String_lastIndexOf, {wordOfPointer(latin1(""))}, 3},
        {"lastIndexOf from -1 finds nothing", b::disp::String_lastIndexOf,
         {wordOfPointer(latin1("a")), wordOfDouble(-1)}, -1},
        {"lastIndexOf from -0.5 starts at 0", b::disp::String_lastIndexOf,
         {wordOfPointer(latin1("a")), wordOfDouble(-0.5)}, 0},
        {"a null pattern is \"null\"", b::disp::String_indexOf, {wordOfPointer(nullptr)}, -1},
    };
    String* abc = latin1("abc");
    for (const Case& c : cases)
        EXPECT_EQ(intOfWord(callString(c.disp, abc, c.args)), c.found) << c.what;

    EXPECT_EQ(intOfWord(callString(b::disp::String_indexOf, latin1("x null"), {wordOfPointer(nullptr)})), 2);
}

TEST_F(BuiltinGlueNativesTest, CharCodeAtReadsTheUnitAtATruncatedPositionOrGivesNaN)
{
    struct Case {
        std::vector<ArgWord> args;
        double code; // NaN: NaN
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {{}, 97}, {{wordOfDouble(-0.5)}, 97}, {{wordOfDouble(-1)}, nan}, {{wordOfDouble(3)}, nan},
        {{wordOfDouble(nan)}, 97}, {{wordOfDouble(2.99)}, 99}, {{wordOfDouble(-1e300)}, nan},
    };
    String* abc = latin1("abc");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const double code = doubleOfWord(callString(b::disp::String_charCodeAt, abc, cases[i].args));
        if (std::isnan(cases[i].code))
            EXPECT_TRUE(std::isnan(code)) << "case " << i << " gave " << code;
        else
            EXPECT_EQ(code, cases[i].code) << "case " << i;
    }
    // 16-bit storage, and a String depending on another's buffer.
    EXPECT_EQ(doubleOfWord(callString(b::disp::String_charCodeAt, string(u"x\u4E2D"), {wordOfDouble(1)})), 0x4E2D);
    String* dependent = string(u"hello \u4E2D world")->substring(core.strings(), 6, 9);
    ASSERT_TRUE(dependent->isDependent());
    EXPECT_EQ(doubleOfWord(callString(b::disp::String_charCodeAt, dependent, {wordOfDouble(1)})), double(u' '));
}

TEST_F(BuiltinGlueNativesTest, LengthCountsCodeUnitsOfEveryStorage)
{
    String* wide = string(u"ab\u4E2Dcd");
    ASSERT_TRUE(wide->isWide());
    String* dependent = latin1("a longer text")->substring(core.strings(), 2, 8);
    ASSERT_TRUE(dependent->isDependent());
    EXPECT_EQ(intOfWord(callString(b::disp::String_get_length, latin1("abcde"))), 5);
    EXPECT_EQ(intOfWord(callString(b::disp::String_get_length, wide)), 5);
    EXPECT_EQ(intOfWord(callString(b::disp::String_get_length, dependent)), 6);
}

TEST_F(BuiltinGlueNativesTest, NamespaceAccessorsGiveThePrefixAndTheUriWithoutTagBits)
{
    String* uri = core.internString(latin1("http://x"));
    Namespace* ns = Namespace::create(gc(), stringAtom(core.internString(latin1("p"))), uri, NamespaceKind::Public,
                                      core.currentApiMask());
    VTable* vtable = toplevel->namespaceClass()->ivtable();
    EXPECT_EQ(pointerOfWord<String>(call(vtable, b::disp::Namespace_get_uri, wordOfPointer(ns))), uri);
    EXPECT_EQ(text(atomPtr<String>(atomOfWord(call(vtable, b::disp::Namespace_get_prefix, wordOfPointer(ns))))), "p");
}

TEST_F(BuiltinGlueNativesTest, ParseIntAndParseFloatReadNullAsTheTextNull)
{
    struct Case {
        const char* what;
        uint32_t disp;
        std::vector<ArgWord> args;
        double value; // NaN: NaN
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"parseInt(null)", b::mid::parseInt, {wordOfPointer(nullptr)}, nan},
        {"parseFloat(null)", b::mid::parseFloat, {wordOfPointer(nullptr)}, nan},
        {"parseInt()", b::mid::parseInt, {}, nan},
        {"parseFloat()", b::mid::parseFloat, {}, nan},
        {"parseInt(\"0x1F\")", b::mid::parseInt, {wordOfPointer(latin1("0x1F"))}, 31},
        {"parseInt(\"12\", 3)", b::mid::parseInt, {wordOfPointer(latin1("12")), wordOfInt(3)}, 5},
        {"parseInt(\" 42px\")", b::mid::parseInt, {wordOfPointer(latin1(" 42px"))}, 42},
        {"parseFloat(\"2.5e1x\")", b::mid::parseFloat, {wordOfPointer(latin1("2.5e1x"))}, 25},
        {"parseFloat(\"x\")", b::mid::parseFloat, {wordOfPointer(latin1("x"))}, nan},
    };
    for (const Case& c : cases) {
        const double value = doubleOfWord(callGlobal(c.disp, c.args));
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value)) << c.what << " gave " << value;
        else
            EXPECT_EQ(value, c.value) << c.what;
    }
}

// The argument arrives converted (compiled code passes isFinite("12") the Number 12); an
// absent one is the declared default undefined, NaN for the number tests.
TEST_F(BuiltinGlueNativesTest, NumberTestsAndXmlNameTestReadTheirDefaults)
{
    struct Case {
        const char* what;
        uint32_t disp;
        std::vector<ArgWord> args;
        bool result;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"isNaN()", b::mid::isNaN, {}, true},
        {"isNaN(NaN)", b::mid::isNaN, {wordOfDouble(std::nan(""))}, true},
        {"isNaN(1)", b::mid::isNaN, {wordOfDouble(1)}, false},
        {"isNaN(Infinity)", b::mid::isNaN, {wordOfDouble(inf)}, false},
        {"isFinite()", b::mid::isFinite, {}, false},
        {"isFinite(Infinity)", b::mid::isFinite, {wordOfDouble(inf)}, false},
        {"isFinite(-Infinity)", b::mid::isFinite, {wordOfDouble(-inf)}, false},
        {"isFinite(\"12\")", b::mid::isFinite, {wordOfDouble(12)}, true},
        {"isXMLName()", b::mid::isXMLName, {}, false},
        {"isXMLName(null)", b::mid::isXMLName, {wordOfAtom(nullObjectAtom)}, false},
        {"isXMLName(\"a-b\")", b::mid::isXMLName, {wordOfAtom(stringAtom(latin1("a-b")))}, true},
        {"isXMLName(\"1a\")", b::mid::isXMLName, {wordOfAtom(stringAtom(latin1("1a")))}, false},
        {"isXMLName(\"_x.y\")", b::mid::isXMLName, {wordOfAtom(stringAtom(latin1("_x.y")))}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callGlobal(c.disp, c.args) != 0, c.result) << c.what;
}

TEST_F(BuiltinGlueNativesTest, BugCompatFollowsTheInnermostContentCodeSkippingBuiltInFrames)
{
    constexpr Gelmo::GCAllocFlags kFlags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;
    auto bugCompat = [&](int32_t n) { return callGlobal(b::mid::bugCompat, {wordOfInt(n)}) != 0; };
    // With no content running, the core's default record answers. Built-in code has no
    // record of its own, so answering from it would give that default too: content at
    // level 0 tells the two apart.
    ASSERT_TRUE(core.defaultCompatibilityFlags()->isSet(CompatibilityFlag::ConcatOrder));
    EXPECT_TRUE(bugCompat(504525));
    MethodEnv* builtinCode = packageFunction(b::mid::bugCompat);

    for (const bool current : {true, false}) {
        CompatibilityFlags* flags = CompatibilityFlags::create(gc(), current ? CompatibilityFlags::kCurrentLevel : 0);
        auto* content = new (gc(), kFlags) CodeContext(nullptr, flags);
        MethodFrame outer;
        outer.enter(&core, content);
        EXPECT_EQ(bugCompat(504525), current) << "content at level " << current;
        EXPECT_FALSE(bugCompat(0));
        MethodFrame inner;
        inner.enter(&core, builtinCode);
        EXPECT_EQ(bugCompat(504525), current) << "built-in code called from content at level " << current;
        EXPECT_FALSE(bugCompat(504524));
        inner.exit(&core);
        outer.exit(&core);
    }
}

TEST_F(BuiltinGlueNativesTest, EscapeAndTheUriFunctionsEncodeAndDecode)
{
    struct Case {
        uint32_t disp;
        const char16_t* input;
        const char* output; // UTF-8
    };
    const Case cases[] = {
        {b::mid::escape, u"a b+\u00E9", "a%20b+%E9"},
        {b::mid::escape, u"\u4E2D", "%u4E2D"},
        {b::mid::escape, u"@*_+-./~", "@*_+-./%7E"},
        {b::mid::unescape, u"%u4E2D%41", "\u4E2DA"},
        {b::mid::unescape, u"%zz%u12%4", "%zz%u12%4"},
        {b::mid::encodeURIComponent, u"a b/\u00E9", "a%20b%2F%C3%A9"},
        {b::mid::encodeURIComponent, u"-_.!~*'()\U0001F600", "-_.!~*'()%F0%9F%98%80"},
        {b::mid::encodeURI, u"http://x/a b?c=d#e", "http://x/a%20b?c=d#e"},
        {b::mid::encodeURI, u";/?:@&=+$,#[", ";/?:@&=+$,#%5B"},
        {b::mid::decodeURI, u"%2F", "%2F"},
        {b::mid::decodeURI, u"%23%41%c3%a9", "%23A\u00E9"},
        {b::mid::decodeURIComponent, u"%C3%A9", "\u00E9"},
        {b::mid::decodeURIComponent, u"%2F%F0%9F%98%80", "/\U0001F600"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.disp, c.input), c.output) << text(string(c.input));
    // The default argument is the text "undefined".
    EXPECT_EQ(text(pointerOfWord<String>(callGlobal(b::mid::escape))), "undefined");
}

TEST_F(BuiltinGlueNativesTest, MalformedUrisRaiseURIError1052NamingTheFunction)
{
    struct Case {
        uint32_t disp;
        const char16_t* input;
        const char* function;
    };
    const Case cases[] = {
        {b::mid::decodeURIComponent, u"%E0%A4%A", "decodeURIComponent"},
        {b::mid::decodeURIComponent, u"%", "decodeURIComponent"},
        {b::mid::decodeURI, u"%G1", "decodeURI"},
        {b::mid::decodeURI, u"%C3%41", "decodeURI"},   // not a continuation byte
        {b::mid::decodeURI, u"%C0%AF", "decodeURI"},   // overlong
        {b::mid::decodeURI, u"%ED%A0%80", "decodeURI"}, // a surrogate
        {b::mid::decodeURI, u"%80", "decodeURI"},      // a continuation byte first
        {b::mid::encodeURIComponent, u"\xD800", "encodeURIComponent"},
        {b::mid::encodeURIComponent, u"\xDC00x", "encodeURIComponent"},
        {b::mid::encodeURI, u"a\xD800z", "encodeURI"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(c.disp, c.input),
                  "URIError 1052: Error #1052: Invalid URI passed to " + std::string(c.function) + " function.")
            << text(string(c.input));
    }
}

} // namespace
} // namespace ovrik::test
