#include "testsupport/CoreTestSupport.h"

#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/Namespace.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using ovrik::Atom;
using ovrik::AvmCore;
using ovrik::BuiltinType;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// An object whose conversions to a primitive answer fixed values: `value` with the number
// hint, `text` with the string hint.
class PrimitiveObject final : public ovrik::ScriptObject {
public:
    PrimitiveObject(ovrik::VTable* vtable, Atom value, Atom text)
        : ScriptObject(vtable, nullptr)
    {
        ovrik::atomWriteBarrierInit(gc(), this, &m_value, value);
        ovrik::atomWriteBarrierInit(gc(), this, &m_text, text);
    }
    ~PrimitiveObject() override
    {
        ovrik::releaseAtomField(&m_value);
        ovrik::releaseAtomField(&m_text);
    }

    Atom defaultValue() override { return m_value; }
    Atom toString() override { return m_text; }

private:
    Atom m_value = 0;
    Atom m_text = 0;
};

class ConversionsTest : public coretest::ObjectModelTest {
protected:
    ConversionsTest()
    {
        primitiveVTable = vtableOf(sealedTraits("Primitive", sizeof(PrimitiveObject)));
        plainObject = object(s("[object Object]"), s("[object Object]"));
    }

    Atom s(const char* text) { return stringAtom(core.newStringUTF8(text)); }
    Atom d(double value) { return core.doubleToAtom(value); }
    Atom i(int32_t value) { return ovrik::makeIntAtom(value); }
    Atom ns(const char* uri)
    {
        return core.newNamespace(core.internStringLatin1(uri), ovrik::NamespaceKind::Public, core.currentApiMask())
            ->toAtom();
    }
    Atom object(Atom value, Atom text)
    {
        auto* o = new (gc(), primitiveVTable) PrimitiveObject(primitiveVTable, value, text);
        return o->atom();
    }
    // An object of a new type of built-in kind `builtin`, derived from `base`.
    Atom objectOfType(BuiltinType builtin, ovrik::Traits* base = nullptr)
    {
        coretest::FakeTraits* traits = sealedTraits("T");
        traits->m_builtinType = builtin;
        traits->m_base = base;
        return newObject(nullptr, vtableOf(traits))->atom();
    }
    coretest::FakeTraits* builtinTraits(BuiltinType builtin)
    {
        coretest::FakeTraits* traits = sealedTraits("B");
        traits->m_builtinType = builtin;
        return traits;
    }
    std::string str(Atom atom) { return coretest::text(core.atomToString(atom)); }

    ovrik::VTable* primitiveVTable = nullptr;
    Atom plainObject = 0;
};

bool sameNumber(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

TEST_F(ConversionsTest, ToNumber)
{
    struct Case {
        const char* name;
        Atom value;
        double number;
    };
    const Case cases[] = {
        {"\" 12 \"", s(" 12 "), 12},
        {"\"0x1A\"", s("0x1A"), 26},
        {"\"1e3\"", s("1e3"), 1000},
        {"\"\"", s(""), 0},
        {"white space", s(" \t\n"), 0},
        {"\"abc\"", s("abc"), kNaN},
        {"\"12abc\"", s("12abc"), kNaN},
        {"\"-Infinity\"", s("-Infinity"), -kInfinity},
        {"\"-0\"", s("-0"), -0.0},
        {"null", ovrik::nullObjectAtom, 0},
        {"null String", ovrik::nullStringAtom, 0},
        {"undefined", ovrik::undefinedAtom, kNaN},
        {"true", ovrik::trueAtom, 1},
        {"false", ovrik::falseAtom, 0},
        {"int", i(-7), -7},
        {"double", d(2.5), 2.5},
        {"Namespace", ns("42"), 42},
        {"object with a number", object(d(4.5), s("x")), 4.5},
        {"object with a String", object(s(" 8 "), s("x")), 8},
        {"plain object", plainObject, kNaN},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(sameNumber(AvmCore::toNumber(c.value), c.number))
            << c.name << " gave " << AvmCore::toNumber(c.value);
}

TEST_F(ConversionsTest, NumberAtomKeepsIntsAndSharesTheNaNOfUndefined)
{
    EXPECT_EQ(core.numberAtom(s("12")), i(12));
    EXPECT_EQ(core.numberAtom(i(3)), i(3));
    const Atom half = d(0.5);
    EXPECT_EQ(core.numberAtom(half), half);
    EXPECT_EQ(core.numberAtom(ovrik::undefinedAtom), core.nanAtom());
    // Negative zero and values past 29 bits need a boxed double.
    const Atom negativeZero = core.numberAtom(s("-0"));
    ASSERT_TRUE(ovrik::isDouble(negativeZero));
    EXPECT_TRUE(std::signbit(ovrik::atomGetDouble(negativeZero)));
    EXPECT_TRUE(ovrik::isDouble(core.numberAtom(s("268435456"))));
    EXPECT_EQ(core.numberAtom(s("268435455")), i(268435455));
}

TEST_F(ConversionsTest, ToInt32AndToUint32)
{
    struct Case {
        const char* name;
        Atom value;
        int32_t int32;
    };
    const Case cases[] = {
        {"2^32 + 5", d(4294967296.0 + 5), 5},
        {"-1.5", d(-1.5), -1},
        {"1.9", d(1.9), 1},
        {"NaN", d(kNaN), 0},
        {"Infinity", d(kInfinity), 0},
        {"-Infinity", d(-kInfinity), 0},
        {"2^31", d(2147483648.0), -2147483647 - 1},
        {"-2^31 - 1", d(-2147483649.0), 2147483647},
        {"2^32 - 1", d(4294967295.0), -1},
        {"-2^32 - 3.5", d(-4294967299.5), -3},
        {"2^53", d(9007199254740992.0), 0},
        {"1e20", d(1e20), 1661992960},
        {"int atom", i(-268435456), -268435456},
        {"true", ovrik::trueAtom, 1},
        {"undefined", ovrik::undefinedAtom, 0},
        {"\"0x10\"", s("0x10"), 16},
        {"object", object(d(-2.7), s("x")), -2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AvmCore::toInt32(c.value), c.int32) << c.name;
        EXPECT_EQ(AvmCore::toUint32(c.value), uint32_t(c.int32)) << c.name;
    }
}

TEST_F(ConversionsTest, ToBoolean)
{
    struct Case {
        const char* name;
        Atom value;
        bool result;
    };
    const Case cases[] = {
        {"undefined", ovrik::undefinedAtom, false},  {"null", ovrik::nullObjectAtom, false},
        {"null String", ovrik::nullStringAtom, false}, {"false", ovrik::falseAtom, false},
        {"0", i(0), false},                          {"-0", d(-0.0), false},
        {"NaN", d(kNaN), false},                     {"\"\"", s(""), false},
        {"true", ovrik::trueAtom, true},             {"-1", i(-1), true},
        {"0.5", d(0.5), true},                       {"\"0\"", s("0"), true},
        {"\"false\"", s("false"), true},             {"\" \"", s(" "), true},
        {"Namespace", ns(""), true},                 {"object", plainObject, true},
        // An object is true whatever its value.
        {"object of 0", object(i(0), s("")), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvmCore::toBoolean(c.value), c.result) << c.name;
}

TEST_F(ConversionsTest, AtomToString)
{
    struct Case {
        Atom value;
        const char* text;
    };
    const Case cases[] = {
        {ovrik::nullObjectAtom, "null"},
        {ovrik::undefinedAtom, "undefined"},
        {ovrik::trueAtom, "true"},
        {ovrik::falseAtom, "false"},
        {i(-5), "-5"},
        {d(0.1), "0.1"},
        {d(-0.0), "0"},
        {d(1e21), "1e+21"},
        {d(123456789012345680000.0), "123456789012345680000"},
        {d(kNaN), "NaN"},
        {d(-kInfinity), "-Infinity"},
        {d(4294967296.0), "4294967296"},
        {ns("http://x"), "http://x"},
        {object(i(1), s("text form")), "text form"},
        {object(i(1), i(42)), "42"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(c.value), c.text);
    // A String is its own string form.
    const Atom text = s("same");
    EXPECT_EQ(core.atomToString(text), ovrik::atomPtr<ovrik::String>(text));
}

TEST_F(ConversionsTest, EqualsMatrix)
{
    const Atom values[] = {ovrik::nullObjectAtom, ovrik::undefinedAtom, i(0), s("0"), ovrik::falseAtom,
                           d(kNaN),               s(""),                plainObject};
    const char* names[] = {"null", "undefined", "0", "\"0\"", "false", "NaN", "\"\"", "object"};
    // Row == column, as ActionScript answers it.
    const bool expected[8][8] = {
        //        null undef  0      "0"    false  NaN    ""     object
        /*null*/ {true, true, false, false, false, false, false, false},
        /*undf*/ {true, true, false, false, false, false, false, false},
        /*0*/ {false, false, true, true, true, false, true, false},
        /*"0"*/ {false, false, true, true, true, false, false, false},
        /*false*/ {false, false, true, true, true, false, true, false},
        /*NaN*/ {false, false, false, false, false, false, false, false},
        /*""*/ {false, false, true, false, true, false, true, false},
        /*obj*/ {false, false, false, false, false, false, false, true},
    };
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(core.equals(values[r], values[c]), ovrik::booleanAtom(expected[r][c]))
                << names[r] << " == " << names[c];
            // Strict equality holds only between a value and itself, NaN excepted.
            const bool strict = r == c && r != 5;
            EXPECT_EQ(AvmCore::strictEquals(values[r], values[c]), ovrik::booleanAtom(strict))
                << names[r] << " === " << names[c];
        }
    }
}

TEST_F(ConversionsTest, EqualityAcrossRepresentations)
{
    struct Case {
        const char* name;
        Atom a;
        Atom b;
        bool equals;
        bool strictEquals;
    };
    const Case cases[] = {
        {"int and double of one value", i(1), d(1.0), true, true},
        {"null of two kinds", ovrik::nullObjectAtom, ovrik::nullStringAtom, true, true},
        {"two Strings of one text", s("abc"), s("abc"), true, true},
        {"Strings differ in case", s("abc"), s("ABC"), false, false},
        {"true and 1", ovrik::trueAtom, i(1), true, false},
        {"true and \"1\"", ovrik::trueAtom, s("1"), true, false},
        {"true and 2", ovrik::trueAtom, i(2), false, false},
        {"\"1e3\" and 1000", s("1e3"), i(1000), true, false},
        {"\" 12 \" and 12", s(" 12 "), d(12), true, false},
        {"object and its number", object(i(7), s("seven")), i(7), true, false},
        {"object and its String", object(s("seven"), s("seven")), s("seven"), true, false},
        {"object and its value as true", object(i(1), s("x")), ovrik::trueAtom, true, false},
        {"objects of one value", object(i(7), s("x")), object(i(7), s("x")), false, false},
        {"Namespaces of one URI", ns("u"), ns("u"), true, false},
        {"Namespace and its URI", ns("u"), s("u"), true, false},
        {"Namespaces of two URIs", ns("u"), ns("v"), false, false},
        {"Namespace and null", ns("null"), ovrik::nullObjectAtom, false, false},
        {"undefined and \"undefined\"", ovrik::undefinedAtom, s("undefined"), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core.equals(c.a, c.b), ovrik::booleanAtom(c.equals)) << c.name;
        EXPECT_EQ(core.equals(c.b, c.a), ovrik::booleanAtom(c.equals)) << c.name << " (swapped)";
        EXPECT_EQ(AvmCore::strictEquals(c.a, c.b), ovrik::booleanAtom(c.strictEquals)) << c.name;
    }
}

TEST_F(ConversionsTest, CompareAnswersUndefinedForNaN)
{
    struct Case {
        const char* name;
        Atom x;
        Atom y;
        Atom result;
    };
    const Case cases[] = {
        {"1 < 2", i(1), i(2), ovrik::trueAtom},
        {"2 < 1", i(2), i(1), ovrik::falseAtom},
        {"1 < 1", i(1), i(1), ovrik::falseAtom},
        {"1 < 1.5", i(1), d(1.5), ovrik::trueAtom},
        {"NaN < 1", d(kNaN), i(1), ovrik::undefinedAtom},
        {"1 < NaN", i(1), d(kNaN), ovrik::undefinedAtom},
        {"undefined < 1", ovrik::undefinedAtom, i(1), ovrik::undefinedAtom},
        {"null < 1", ovrik::nullObjectAtom, i(1), ovrik::trueAtom},
        {"true < 2", ovrik::trueAtom, i(2), ovrik::trueAtom},
        {"\"a\" < \"b\"", s("a"), s("b"), ovrik::trueAtom},
        {"\"b\" < \"a\"", s("b"), s("a"), ovrik::falseAtom},
        {"\"a\" < \"ab\"", s("a"), s("ab"), ovrik::trueAtom},
        {"\"ab\" < \"a\"", s("ab"), s("a"), ovrik::falseAtom},
        {"\"\" < \"a\"", s(""), s("a"), ovrik::trueAtom},
        {"\"10\" < \"9\" by units", s("10"), s("9"), ovrik::trueAtom},
        {"\"10\" < 9 by numbers", s("10"), i(9), ovrik::falseAtom},
        {"\"abc\" < 1", s("abc"), i(1), ovrik::undefinedAtom},
        {"-Infinity < -1e308", d(-kInfinity), d(-1e308), ovrik::trueAtom},
        {"object < object", object(i(1), s("b")), object(i(2), s("a")), ovrik::trueAtom},
        {"object of Strings", object(s("b"), s("x")), object(s("a"), s("x")), ovrik::falseAtom},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core.compare(c.x, c.y), c.result) << c.name;
}

TEST_F(ConversionsTest, IsTypeAndAsType)
{
    coretest::FakeTraits* objectType = builtinTraits(BuiltinType::Object);
    coretest::FakeTraits* numberType = builtinTraits(BuiltinType::Number);
    coretest::FakeTraits* intType = builtinTraits(BuiltinType::Int);
    coretest::FakeTraits* uintType = builtinTraits(BuiltinType::Uint);
    coretest::FakeTraits* stringType = builtinTraits(BuiltinType::String);
    coretest::FakeTraits* booleanType = builtinTraits(BuiltinType::Boolean);
    coretest::FakeTraits* namespaceType = builtinTraits(BuiltinType::Namespace);
    // The subtype relation itself is the type's (its supertype lists); these types are
    // their own only.
    coretest::FakeTraits* own = sealedTraits("Own");
    coretest::FakeTraits* unrelated = sealedTraits("Unrelated");
    const Atom ownObject = newObject(nullptr, vtableOf(own))->atom();

    struct Case {
        const char* name;
        Atom value;
        ovrik::Traits* type;
        bool is;
    };
    const Case cases[] = {
        {"anything is of no type", ovrik::undefinedAtom, nullptr, true},
        {"null is no Object", ovrik::nullObjectAtom, objectType, false},
        {"undefined is no Object", ovrik::undefinedAtom, objectType, false},
        {"3 is int", i(3), intType, true},
        {"3 is uint", i(3), uintType, true},
        {"3 is Number", i(3), numberType, true},
        {"3 is Object", i(3), objectType, true},
        {"-3 is no uint", i(-3), uintType, false},
        {"3.0 is int", d(3.0), intType, true},
        {"3.5 is no int", d(3.5), intType, false},
        {"2^31 is no int", d(2147483648.0), intType, false},
        {"2^31 is uint", d(2147483648.0), uintType, true},
        {"2^32 is no uint", d(4294967296.0), uintType, false},
        {"NaN is no int", d(kNaN), intType, false},
        {"NaN is Number", d(kNaN), numberType, true},
        {"\"3\" is no Number", s("3"), numberType, false},
        {"\"3\" is String", s("3"), stringType, true},
        {"3 is no String", i(3), stringType, false},
        {"true is Boolean", ovrik::trueAtom, booleanType, true},
        {"a Namespace is Object", ns("u"), objectType, true},
        {"a Namespace is Namespace", ns("u"), namespaceType, true},
        {"an object is its type", ownObject, own, true},
        {"an object is Object", ownObject, objectType, true},
        {"an object is no unrelated type", ownObject, unrelated, false},
        {"an object is no Number", ownObject, numberType, false},
        {"an object is no String", ownObject, stringType, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AvmCore::istype(c.value, c.type), c.is) << c.name;
        EXPECT_EQ(AvmCore::astype(c.value, c.type), c.is ? c.value : ovrik::nullObjectAtom) << c.name;
    }
}

TEST_F(ConversionsTest, TypeOf)
{
    coretest::FakeTraits* functionType = builtinTraits(BuiltinType::Function);
    struct Case {
        Atom value;
        const char* type;
    };
    const Case cases[] = {
        {ovrik::undefinedAtom, "undefined"},
        {ovrik::nullObjectAtom, "object"},
        {ovrik::trueAtom, "boolean"},
        {i(1), "number"},
        {d(1.5), "number"},
        {s(""), "string"},
        {ns("u"), "object"},
        {plainObject, "object"},
        {objectOfType(BuiltinType::Function), "function"},
        // A method closure's type derives from Function.
        {objectOfType(BuiltinType::MethodClosure, functionType), "function"},
        {objectOfType(BuiltinType::XML), "xml"},
        {objectOfType(BuiltinType::XMLList), "xml"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(coretest::text(core.typeOf(c.value)), c.type) << coretest::text(core.atomToDebugString(c.value));
}

TEST_F(ConversionsTest, PrintableErrorArguments)
{
    EXPECT_EQ(coretest::text(core.atomToDebugString(s("x"))), "\"x\"");
    EXPECT_EQ(coretest::text(core.atomToDebugString(i(5))), "5");
    EXPECT_EQ(coretest::text(core.atomToDebugString(ovrik::nullObjectAtom)), "null");
    EXPECT_EQ(coretest::text(core.atomToDebugString(ovrik::undefinedAtom)), "undefined");
    const std::string objectText = coretest::text(core.atomToDebugString(plainObject));
    EXPECT_EQ(objectText.rfind("Primitive@0x", 0), 0u) << objectText;

    coretest::FakeTraits* sprite = sealedTraits("Sprite");
    sprite->m_ns = core.newNamespace(core.internStringLatin1("flash.display"), ovrik::NamespaceKind::Public,
                                     core.currentApiMask());
    coretest::FakeTraits* spriteClass = sealedTraits("Sprite$");
    spriteClass->m_kind = ovrik::TraitsKind::Class;
    spriteClass->m_itraits = sprite;
    coretest::FakeTraits* plain = sealedTraits("Foo");
    plain->m_ns = core.newNamespace(core.constants().empty, ovrik::NamespaceKind::Public, core.currentApiMask());

    EXPECT_EQ(coretest::text(core.traitsToErrorString(nullptr)), "*");
    EXPECT_EQ(coretest::text(core.traitsToErrorString(plain)), "Foo");
    EXPECT_EQ(coretest::text(core.traitsToErrorString(sprite)), "flash.display::Sprite");
    EXPECT_EQ(coretest::text(core.traitsToErrorString(spriteClass)), "class flash.display::Sprite");
}

TEST_F(ConversionsTest, IsXMLNameOfValues)
{
    struct Case {
        const char* name;
        Atom value;
        bool is;
    };
    const Case cases[] = {
        {"letter", s("a"), true},
        {"underscore first", s("_x"), true},
        {"dots, hyphens, digits", s("a-b.c_1"), true},
        {"Latin-1 letter", stringAtom(core.newStringUTF16(u"\u00e9t\u00e9")), true},
        {"ideograph", stringAtom(core.newStringUTF16(u"\u4e00")), true},
        {"digit first", s("1a"), false},
        {"hyphen first", s("-a"), false},
        {"extender first", stringAtom(core.newStringUTF16(u"\u00b7a")), false},
        {"colon", s("a:b"), false},
        {"space", s("a b"), false},
        {"empty", s(""), false},
        {"null", ovrik::nullObjectAtom, false},
        {"undefined", ovrik::undefinedAtom, false},
        {"number", i(5), false},
        {"boolean", ovrik::trueAtom, true},
        {"object by its string form", object(i(0), s("tag")), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core.isXMLName(c.value), c.is) << c.name;
}

TEST_F(ConversionsTest, EscapesOfStrings)
{
    struct Case {
        const char16_t* text;
        bool trim;
        const char16_t* element;
        const char16_t* attribute;
    };
    const Case cases[] = {
        {u"plain", false, u"plain", u"plain"},
        {u"a<b & c>d", false, u"a&lt;b &amp; c&gt;d", u"a&lt;b &amp; c>d"},
        {u"\"q\"", false, u"\"q\"", u"&quot;q&quot;"},
        {u"\t\n\r", false, u"\t\n\r", u"&#x9;&#xA;&#xD;"},
        {u" \t a b \r\n", true, u"a b", u" &#x9; a b &#xD;&#xA;"},
        {u" \t a b \r\n", false, u" \t a b \r\n", u" &#x9; a b &#xD;&#xA;"},
        {u"   ", true, u"", u"   "},
        // Units beyond ASCII come through unchanged.
        {u"caf\u00e9 \u4e00", false, u"caf\u00e9 \u4e00", u"caf\u00e9 \u4e00"},
    };
    const auto utf8 = [&](const char16_t* units) { return coretest::text(core.newStringUTF16(units)); };
    for (const Case& c : cases) {
        ovrik::String* text = core.newStringUTF16(c.text);
        EXPECT_EQ(coretest::text(core.escapeElementValue(text, c.trim)), utf8(c.element)) << utf8(c.text);
        EXPECT_EQ(coretest::text(core.escapeAttributeValue(stringAtom(text))), utf8(c.attribute))
            << utf8(c.text);
    }
    // U+0000 is written as a reference in both forms.
    const char16_t nul[] = {u'a', 0, u'b'};
    ovrik::String* withNul = core.newStringUTF16(nul, 3);
    EXPECT_EQ(coretest::text(core.escapeElementValue(withNul, false)), "a&#x0;b");
    EXPECT_EQ(coretest::text(core.escapeAttributeValue(stringAtom(withNul))), "a&#x0;b");
    // Attribute values are converted to their string form first.
    EXPECT_EQ(coretest::text(core.escapeAttributeValue(i(-3))), "-3");
}

} // namespace
