// Value lists described by signature words and type-code texts.
#include "vm/exec/tests/InvokeTestSupport.h"

#include "vm/exec/TypedValueLists.h"
#include "vm/exec/ValueConversion.h"

#include <cmath>

namespace invoketest {
namespace {

using namespace ovrik;

using TypedValueListsTest = InvokeTest;

// What a boxed value must be: an int atom of `intValue`, or a double atom of
// `doubleValue` (with its sign), or exactly `atom`.
struct Expect {
    enum Kind { Int, Double, Exact } kind;
    int32_t intValue = 0;
    double doubleValue = 0;
    Atom atom = 0;
};
Expect asInt(int32_t v) { return {Expect::Int, v, 0, 0}; }
Expect asDouble(double d) { return {Expect::Double, 0, d, 0}; }
Expect exactly(Atom a) { return {Expect::Exact, 0, 0, a}; }

void checkAtom(Atom a, const Expect& e, const std::string& name)
{
    switch (e.kind) {
    case Expect::Int:
        ASSERT_TRUE(isInteger(a)) << name;
        EXPECT_EQ(atomGetInt(a), e.intValue) << name;
        break;
    case Expect::Double:
        ASSERT_TRUE(isDouble(a)) << name;
        EXPECT_EQ(atomGetDouble(a), e.doubleValue) << name;
        EXPECT_EQ(std::signbit(atomGetDouble(a)), std::signbit(e.doubleValue)) << name;
        break;
    case Expect::Exact:
        EXPECT_EQ(a, e.atom) << name;
        break;
    }
}

struct Value {
    const char* name;
    TypeCode code;
    ArgWord word;
    Expect expected;
};

// The boxing table: one value of each code, and the number edges.
std::vector<Value> boxingTable(InvokeTest& t, ScriptObject* object, String* s)
{
    return {
        {"Number 2.0", TypeCode::Number, wordOfDouble(2.0), asInt(2)},
        {"Number 2.5", TypeCode::Number, wordOfDouble(2.5), asDouble(2.5)},
        {"Number -0", TypeCode::Number, wordOfDouble(-0.0), asDouble(-0.0)},
        {"Number 2^28", TypeCode::Number, wordOfDouble(268435456.0), asDouble(268435456.0)},
        {"int -2^28", TypeCode::Int, wordOfInt(-(1 << 28)), asInt(-(1 << 28))},
        {"int 2^28", TypeCode::Int, wordOfInt(1 << 28), asDouble(268435456.0)},
        {"uint 2^28 - 1", TypeCode::Uint, wordOfUint(0x0FFFFFFF), asInt(0x0FFFFFFF)},
        {"uint 2^28", TypeCode::Uint, wordOfUint(0x10000000), asDouble(268435456.0)},
        {"Boolean 7", TypeCode::Boolean, 7, exactly(trueAtom)},
        {"Boolean 0", TypeCode::Boolean, 0, exactly(falseAtom)},
        {"String", TypeCode::String, wordOfPointer(s), exactly(stringAtom(s))},
        {"null String", TypeCode::String, 0, exactly(nullStringAtom)},
        {"Namespace null", TypeCode::Namespace, 0, exactly(nullNsAtom)},
        {"Array", TypeCode::Array, wordOfPointer(object), exactly(object->atom())},
        {"null Function", TypeCode::Function, 0, exactly(nullObjectAtom)},
        {"Object atom", TypeCode::Object, wordOfAtom(undefinedAtom), exactly(undefinedAtom)},
        {"untyped atom", TypeCode::Any, wordOfAtom(t.stringAtom("a")), exactly(t.stringAtom("a"))},
        {"Vector of int", TypeCode::VectorInt, wordOfPointer(object), exactly(object->atom())},
    };
}

TEST_F(TypedValueListsTest, BoxingByWordAndByTextGiveTheSameAtoms)
{
    ScriptObject* object = newObject();
    const std::vector<Value> table = boxingTable(*this, object, str("s"));
    MethodEnv* e = env(mid::nothing);
    for (const Value& v : table) {
        const ArgWord values[1] = {v.word};
        Atom byWord[1] = {};
        boxValuesByWord(byWord, uint32_t(v.code) << 28, e, values);
        checkAtom(byWord[0], v.expected, std::string(v.name) + " by word");
        const uint8_t text[2] = {uint8_t(uint32_t(v.code) << 4), 0};
        Atom byText[1] = {};
        boxValuesByText(byText, text, e, values);
        checkAtom(byText[0], v.expected, std::string(v.name) + " by text");
    }
}

TEST_F(TypedValueListsTest, AppendingGrowsTheListInOrder)
{
    // The dense list of an Array, which lives in a collected object.
    auto* array = static_cast<TestArray*>(classes.newArray(&toplevel, 0));
    AtomList& list = array->m_list;
    list.add(intAtom(-1));
    const ArgWord values[8] = {wordOfDouble(0.5), wordOfInt(1), wordOfUint(2), wordOfBool(true),
                               wordOfAtom(intAtom(4)), wordOfAtom(intAtom(5)), wordOfInt(6), wordOfInt(7)};
    // Eight codes: a full word, no ninth value.
    const uint32_t signature = 0x67891A77;
    appendValuesByWord(list, signature, env(mid::nothing), values);
    ASSERT_EQ(list.length(), 9u);
    EXPECT_EQ(list.get(0), intAtom(-1));
    EXPECT_TRUE(isDouble(list.get(1)));
    EXPECT_EQ(list.get(2), intAtom(1));
    EXPECT_EQ(list.get(3), intAtom(2));
    EXPECT_EQ(list.get(4), trueAtom);
    EXPECT_EQ(list.get(5), intAtom(4));
    EXPECT_EQ(list.get(6), intAtom(5));
    EXPECT_EQ(list.get(8), intAtom(7));

    const uint8_t text[] = {0x77, 0x60};
    const ArgWord more[3] = {wordOfInt(8), wordOfInt(-9), wordOfDouble(0.5)};
    appendValuesByText(list, text, env(mid::nothing), more);
    ASSERT_EQ(list.length(), 12u);
    EXPECT_EQ(list.get(9), intAtom(8));
    EXPECT_EQ(list.get(10), intAtom(-9));
    EXPECT_TRUE(isDouble(list.get(11)));
}

TEST_F(TypedValueListsTest, ListsEndAtTheFirstZeroCode)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> text;
        uint32_t count;
    };
    // An even number of codes ends with a byte whose high half is 0 (its low half is
    // ignored); an odd number ends in the low half of the last byte.
    const Case cases[] = {
        {"empty", {0x0F}, 0},
        {"one", {0x70}, 1},
        {"two", {0x77, 0x0F}, 2},
        {"three", {0x77, 0x70}, 3},
    };
    const ArgWord values[3] = {wordOfInt(1), wordOfInt(2), wordOfInt(3)};
    for (const Case& c : cases) {
        Atom out[4] = {0, 0, 0, 0};
        boxValuesByText(out, c.text.data(), env(mid::nothing), values);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], i < c.count ? intAtom(int32_t(i + 1)) : 0u) << c.name << " value " << i;
    }
    EXPECT_EQ(signatureCodeCount(0), 0u);
    EXPECT_EQ(signatureCodeCount(0x70000000), 1u);
    EXPECT_EQ(signatureCodeCount(0x77777777), 8u);
    EXPECT_EQ(signatureCodeCount(0x07777777), 0u) << "a top code of 0 is an empty list";
}

TEST_F(TypedValueListsTest, ConvertingByWordWritesTheDeclaredForms)
{
    // optionals(a:int, b:int, c:Number, d:String, e:Number), receiver untyped here.
    MethodEnv* e = env(mid::optionals);
    const ArgWord values[7] = {wordOfAtom(global->atom()), wordOfDouble(-2.75), wordOfUint(0xFFFFFFFF),
                               wordOfInt(3),              wordOfInt(12),       wordOfDouble(1.5),
                               wordOfDouble(0.25)};
    const uint32_t signature = 0xA6877660;
    EXPECT_EQ(argAreaSizeByWord(signature, e), 7 * sizeof(ArgWord));
    ArgWord area[7] = {};
    EXPECT_EQ(convertValuesByWord(area, signature, e, values), 6);
    EXPECT_EQ(pointerOfWord<ScriptObject>(area[0]), global) << "receiver";
    EXPECT_EQ(intOfWord(area[1]), -2) << "Number to int";
    EXPECT_EQ(intOfWord(area[2]), -1) << "uint to int";
    EXPECT_EQ(doubleOfWord(area[3]), 3.0) << "int to Number";
    EXPECT_EQ(coretest::text(pointerOfWord<String>(area[4])), "12") << "int to String";
    EXPECT_EQ(doubleOfWord(area[5]), 1.5) << "Number to Number";
    ASSERT_TRUE(isDouble(atomOfWord(area[6]))) << "past the parameters: an atom";
    EXPECT_EQ(atomGetDouble(atomOfWord(area[6])), 0.25);

    EXPECT_EQ(convertValuesByWord(area, 0, e, values), -1) << "an empty list";
    EXPECT_EQ(argAreaSizeByWord(0, e), 0u);
}

TEST_F(TypedValueListsTest, ConvertingToAClassTypeCoerces)
{
    ScriptObject* thing = newThing("Thing");
    EXPECT_EQ(convertArgument(&toplevel, ValueType::of(type("Thing")), wordOfAtom(thing->atom()), ValueType::any()),
              wordOfPointer(thing));
    EXPECT_EQ(toplevel.lastCoercion, type("Thing"));
    EXPECT_EQ(convertArgument(&toplevel, ValueType::of(type("Thing")), wordOfAtom(nullObjectAtom), ValueType::any()),
              0u);
    toplevel.refusedCoercion = stringAtom("no");
    const coretest::ScriptError error = errorOf([&] {
        convertArgument(&toplevel, ValueType::of(type("Thing")), wordOfAtom(stringAtom("no")), ValueType::any());
    });
    EXPECT_EQ(error.kind, "TypeError");
    EXPECT_EQ(error.id, 1034);
}

TEST_F(TypedValueListsTest, ConversionOfArgumentsAcrossForms)
{
    Namespace* ns = core.namespaces().newNamespace(str("urn:z"), NamespaceKind::Public, 1);
    const Atom nsAtom = reinterpret_cast<Atom>(ns) | kNamespaceType;
    struct Case {
        const char* name;
        const char* declared;
        ValueType source;
        ArgWord value;
        ArgWord expected;
    };
    const ValueType any = ValueType::any();
    const Case cases[] = {
        {"undefined to Object", "Object", any, undefinedAtom, nullObjectAtom},
        {"undefined to String", "String", any, undefinedAtom, 0},
        {"a string to Namespace", "Namespace", any, stringAtom("urn:z"), 0},
        {"a namespace to Namespace", "Namespace", any, nsAtom, wordOfPointer(ns)},
        {"-0.0 to Boolean", "Boolean", ValueType::ofBuiltin(BuiltinType::Number), wordOfDouble(-0.0), 0},
        {"NaN to Boolean", "Boolean", ValueType::ofBuiltin(BuiltinType::Number), wordOfDouble(NAN), 0},
        {"a string to Boolean", "Boolean", any, stringAtom("0"), 1},
        {"an int to uint", "uint", ValueType::ofBuiltin(BuiltinType::Int), wordOfInt(-1), 0xFFFFFFFF},
        {"a double default to int", "int", any, doubleAtom(7.0), 7},
        {"a uint to Number", "Number", ValueType::ofBuiltin(BuiltinType::Uint), wordOfUint(0xFFFFFFFF),
         wordOfDouble(4294967295.0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convertArgument(&toplevel, ValueType::of(type(c.declared)), c.value, c.source), c.expected) << c.name;
    }
}

} // namespace
} // namespace invoketest
