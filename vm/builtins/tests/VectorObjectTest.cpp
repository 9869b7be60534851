// The vector objects: elements by index and by name, conversions and boxing, growth,
// the length rules, the natives the generated thunks call, and compiled code's typed
// element reads over them.
#include "vm/builtins/tests/VectorTestFixture.h"

#include "vm/exec/glue/AotIndexAccess.h"

#include <cmath>
#include <limits>

namespace {

using namespace ovrik;
using test::TestFunction;
using test::VectorTest;

class VectorObjectTest : public VectorTest {
protected:
    // Contents and length, to compare before and after a refused operation.
    std::string state(VectorBaseObject* v) { return contents(v) + "/" + std::to_string(v->m_length); }
};

TEST_F(VectorObjectTest, IndexesReadWriteAndAppendAtTheLengthOnly)
{
    IntVectorObject* v = vector(intClass, {i(0), i(1), i(2), i(3), i(4)});
    v->setUintProperty(5, i(5));
    EXPECT_EQ(v->m_length, 6u);
    const std::string before = state(v);
    EXPECT_EQ(outcome([&] { v->setUintProperty(7, i(7)); }), "RangeError 1125 7 6");
    EXPECT_EQ(outcome([&] { return v->getUintProperty(6); }), "RangeError 1125 6 6");
    EXPECT_EQ(state(v), before) << "a refused write changes nothing";

    v->m_fixed = true;
    EXPECT_EQ(outcome([&] { v->setUintProperty(6, i(6)); }), "RangeError 1125 6 6") << "fixed: no append";
    v->setUintProperty(0, i(9));
    EXPECT_EQ(v->getUintProperty(0), i(9)) << "fixed still writes inside";
    EXPECT_EQ(state(v), "9,1,2,3,4,5/6");
}

TEST_F(VectorObjectTest, NamesMapToElementsByTheCompatibilityFlag)
{
    IntVectorObject* v = vector(intClass, {i(10), i(11), i(12), i(13), i(14)});
    struct Case {
        int32_t level;
        const char* what;
        std::function<Atom()> action;
        const char* expected;
    };
    const int32_t current = CompatibilityFlags::kCurrentLevel;
    const Case cases[] = {
        {current, "\"1\"", [&] { return v->getAtomProperty(str("1")); }, "-> 11"},
        {current, "1", [&] { return v->getAtomProperty(i(1)); }, "-> 11"},
        {current, "\"01\"", [&] { return v->getAtomProperty(str("01")); }, "-> 11"},
        {current, "\"-0\"", [&] { return v->getAtomProperty(str("-0")); }, "-> 10"},
        {current, "\"1e0\"", [&] { return v->getAtomProperty(str("1e0")); }, "-> 11"},
        {current, "\"1.5\" with the flag", [&] { return v->getAtomProperty(str("1.5")); }, "RangeError 1125 1.5 5"},
        {0, "\"1.5\" without", [&] { return v->getAtomProperty(str("1.5")); }, "ReferenceError 1069"},
        {current, "\"-1\" with the flag", [&] { return v->getAtomProperty(str("-1")); }, "RangeError 1125 -1 5"},
        {0, "\"-1\" without", [&] { return v->getAtomProperty(str("-1")); }, "-> undefined"},
        {current, "\"4294967295\"", [&] { return v->getAtomProperty(str("4294967295")); },
         "RangeError 1125 4294967295 5"},
        {current, "\"5\" past the end", [&] { return v->getAtomProperty(str("5")); }, "RangeError 1125 5 5"},
        {current, "\"foo\"", [&] { return v->getAtomProperty(str("foo")); }, "-> undefined"},
        {current, "write \"foo\"", [&] { return (v->setAtomProperty(str("foo"), i(1)), undefinedAtom); },
         "ReferenceError 1056"},
        {0, "write \"1.5\" without", [&] { return (v->setAtomProperty(str("1.5"), i(1)), undefinedAtom); },
         "ReferenceError 1056"},
        {current, "write \"1.5\" with", [&] { return (v->setAtomProperty(str("1.5"), i(1)), undefinedAtom); },
         "RangeError 1125 1.5 5"},
        {current, "write \"2\"", [&] { return (v->setAtomProperty(str("2"), str("42")), v->getUintProperty(2)); },
         "-> 42"},
        {current, "\"foo\" in v", [&] { return booleanAtom(v->hasAtomProperty(str("foo"))); }, "-> false"},
        {current, "\"4\" in v", [&] { return booleanAtom(v->hasAtomProperty(str("4"))); }, "-> true"},
        {current, "\"5\" in v", [&] { return booleanAtom(v->hasAtomProperty(str("5"))); }, "-> false"},
        {0, "\"1.5\" in v", [&] { return booleanAtom(v->hasAtomProperty(str("1.5"))); }, "-> false"},
        {current, "delete v[0]", [&] { return (v->deleteAtomProperty(i(0)), v->delUintProperty(0), v->getUintProperty(0)); },
         "-> 10"},
    };
    for (const Case& c : cases) {
        std::string got;
        atLevel(c.level, [&] { got = outcome(c.action); });
        // The reference errors' names and types depend on the printer; the number is the case.
        if (std::string(c.expected).rfind("ReferenceError", 0) == 0)
            got = got.substr(0, std::string(c.expected).size());
        EXPECT_EQ(got, c.expected) << c.what << " at level " << c.level;
    }
}

TEST_F(VectorObjectTest, WritesConvertToTheElementTypeAndReadsBox)
{
    struct Case {
        const char* what;
        VectorBaseObject* v;
        Atom value;
        const char* read;
    };
    const Case cases[] = {
        {"int given 2^31", vector(intClass, {}), num(2147483648.0), "-2147483648"},
        {"int given 1.9", vector(intClass, {}), num(1.9), "1"},
        {"int given \"7\"", vector(intClass, {}), str("7"), "7"},
        {"int given 2^28", vector(intClass, {}), num(268435456.0), "268435456"},
        {"uint given -1", vector(uintClass, {}), i(-1), "4294967295"},
        {"Number given \"1.5\"", vector(doubleClass, {}), str("1.5"), "1.5"},
        {"Number given undefined", vector(doubleClass, {}), undefinedAtom, "NaN"},
        {"Vector.<*> given a String", vector(objectClass, {}), str("s"), "s"},
        {"Vector.<*> given undefined", vector(objectClass, {}), undefinedAtom, "undefined"},
    };
    for (const Case& c : cases) {
        c.v->setUintProperty(0, c.value);
        EXPECT_EQ(text(c.v->getUintProperty(0)), c.read) << c.what;
    }
    VectorBaseObject* ints = vector(intClass, {num(268435456.0), i(-268435456)});
    EXPECT_TRUE(isDouble(ints->getUintProperty(0))) << "past 29 bits a Number atom";
    EXPECT_TRUE(isInteger(ints->getUintProperty(1)));
    VectorBaseObject* uints = vector(uintClass, {i(268435455), num(268435456.0)});
    EXPECT_TRUE(isInteger(uints->getUintProperty(0)));
    EXPECT_TRUE(isDouble(uints->getUintProperty(1))) << "2^28 and above a Number atom";
    VectorBaseObject* numbers = vector(doubleClass, {i(3), num(-0.0), num(0.5)});
    EXPECT_TRUE(isInteger(numbers->getUintProperty(0)));
    EXPECT_TRUE(isDouble(numbers->getUintProperty(1))) << "-0 stays a Number";
    EXPECT_TRUE(isDouble(numbers->getUintProperty(2)));
}

TEST_F(VectorObjectTest, ObjectVectorsCoerceToTheirElementType)
{
    ObjectVectorObject* arrays = vectorClass->newVector(toplevel->arrayClass(), 1);
    keep(arrays->atom());
    ScriptObject* plain = plainObject();
    const std::string result = outcome([&] { arrays->setUintProperty(0, plain->atom()); });
    EXPECT_EQ(result.substr(0, 14), "TypeError 1034") << result;
    EXPECT_EQ(arrays->getUintProperty(0), nullObjectAtom);
    arrays->setUintProperty(0, undefinedAtom);
    EXPECT_EQ(arrays->getUintProperty(0), nullObjectAtom) << "undefined is stored as null";
    ArrayObject* a = array({});
    arrays->setUintProperty(0, a->atom());
    EXPECT_EQ(arrays->getUintProperty(0), a->atom());
    // An append whose conversion fails keeps the new slot at null.
    EXPECT_EQ(outcome([&] { arrays->setUintProperty(1, plain->atom()); }).substr(0, 14), "TypeError 1034");
    EXPECT_EQ(state(arrays), contents(arrays) + "/2");
    EXPECT_EQ(arrays->getUintProperty(1), nullObjectAtom);
}

TEST_F(VectorObjectTest, ShrinkingClearsTheVacatedSlots)
{
    for (bool objects : {false, true}) {
        VectorBaseObject* v = objects ? static_cast<VectorBaseObject*>(vector(objectClass, {i(1), i(2), i(3), i(4), i(5)}))
                                      : vector(intClass, {i(1), i(2), i(3), i(4), i(5)});
        if (objects) {
            static_cast<ObjectVectorObject*>(v)->set_length(2);
            static_cast<ObjectVectorObject*>(v)->set_length(5);
        } else {
            static_cast<IntVectorObject*>(v)->set_length(2);
            static_cast<IntVectorObject*>(v)->set_length(5);
        }
        EXPECT_EQ(contents(v), objects ? "1,2,null,null,null" : "1,2,0,0,0");
    }
}

TEST_F(VectorObjectTest, FixedVectorsRefuseLengthChangesAndChangeNothing)
{
    IntVectorObject* ints = vector(intClass, {i(1), i(2), i(3)});
    ObjectVectorObject* objects = vector(objectClass, {i(1), i(2), i(3)});
    IntVectorObject* empty = vector(intClass, {});
    ints->set_fixed(true);
    objects->set_fixed(true);
    empty->set_fixed(true);
    Atom one[1] = {i(9)};
    struct Case {
        const char* what;
        VectorBaseObject* v;
        std::function<Atom()> action;
        const char* expected;
    };
    const Case cases[] = {
        {"push()", ints, [&] { return uintToAtom(gc(), ints->push(nullptr, 0)); }, "RangeError 1126"},
        {"push(9)", objects, [&] { return uintToAtom(gc(), objects->push(one, 1)); }, "RangeError 1126"},
        {"unshift()", ints, [&] { return uintToAtom(gc(), ints->unshift(nullptr, 0)); }, "-> 3"},
        {"unshift(9)", ints, [&] { return uintToAtom(gc(), ints->unshift(one, 1)); }, "RangeError 1126"},
        {"pop() of empty", empty, [&] { return makeIntAtom(empty->pop()); }, "RangeError 1126"},
        {"pop()", objects, [&] { return objects->pop(); }, "RangeError 1126"},
        {"int length = length", ints, [&] { return (ints->set_length(3), undefinedAtom); }, "RangeError 1126"},
        {"int length = 2", ints, [&] { return (ints->set_length(2), undefinedAtom); }, "RangeError 1126"},
        {"object length = length", objects, [&] { return (objects->set_length(3), undefinedAtom); },
         "-> undefined"},
        {"object length = 4", objects, [&] { return (objects->set_length(4), undefinedAtom); }, "RangeError 1126"},
        {"object length = 2", objects, [&] { return (objects->set_length(2), undefinedAtom); }, "RangeError 1126"},
        {"int splice of no change", ints, [&] { return (ints->_spliceHelper(0, 1, 1, nullObjectAtom, 0), undefinedAtom); },
         "RangeError 1126"},
        {"object splice of no change", objects,
         [&] { return (objects->_spliceHelper(0, 1, 1, array({i(7)})->atom(), 0), objects->getUintProperty(0)); },
         "-> 7"},
        {"object splice that grows", objects,
         [&] { return (objects->_spliceHelper(0, 1, 0, nullObjectAtom, 0), undefinedAtom); }, "RangeError 1126"},
        {"ensureLength", ints, [&] { return (ints->ensureLength(5), undefinedAtom); }, "RangeError 1126"},
        {"write at the length", ints, [&] { return (ints->setUintProperty(3, i(4)), undefinedAtom); },
         "RangeError 1125 3 3"},
    };
    for (const Case& c : cases) {
        const std::string before = state(c.v);
        const std::string got = outcome(c.action);
        EXPECT_EQ(got, c.expected) << c.what;
        if (got.rfind("RangeError", 0) == 0) {
            EXPECT_EQ(state(c.v), before) << c.what << ": a refused operation changes nothing";
        }
    }
}

TEST_F(VectorObjectTest, AppendsGrowByAQuarterAndExplicitLengthsExactly)
{
    for (VectorBaseObject* v : {static_cast<VectorBaseObject*>(vector(intClass, {})),
                                static_cast<VectorBaseObject*>(vector(doubleClass, {})),
                                static_cast<VectorBaseObject*>(vector(objectClass, {}))}) {
        std::vector<uint32_t> capacities;
        for (int k = 0; k < 13; ++k) {
            Atom one[1] = {i(k)};
            if (auto* ints = dynamic_cast<IntVectorObject*>(v))
                ints->push(one, 1);
            else if (auto* numbers = dynamic_cast<DoubleVectorObject*>(v))
                numbers->push(one, 1);
            else
                static_cast<ObjectVectorObject*>(v)->push(one, 1);
            if (capacities.empty() || capacities.back() != v->m_capacity)
                capacities.push_back(v->m_capacity);
        }
        EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 3, 5, 7, 10, 13}));
        EXPECT_EQ(contents(v), "0,1,2,3,4,5,6,7,8,9,10,11,12");
    }
    IntVectorObject* hundred = vector(intClass, {});
    hundred->set_length(100);
    EXPECT_EQ(hundred->m_capacity, 100u);
    Atom two[2] = {i(1), i(2)};
    hundred->push(two, 2);
    EXPECT_EQ(hundred->m_capacity, 127u) << "one growth for all the arguments";
    const uint64_t base = vector(intClass, {})->bytesUsed();
    EXPECT_EQ(hundred->bytesUsed(), base + 127 * 4);
    DoubleVectorObject* numbers = doubleClass->newVector(10);
    keep(numbers->atom());
    EXPECT_EQ(numbers->bytesUsed(), vector(doubleClass, {})->bytesUsed() + 10 * 8);
}

TEST_F(VectorObjectTest, PopAndUnshift)
{
    EXPECT_EQ(vector(doubleClass, {})->pop(), 0.0);
    EXPECT_FALSE(std::signbit(vector(doubleClass, {})->pop()));
    EXPECT_EQ(vector(objectClass, {})->pop(), undefinedAtom);
    EXPECT_EQ(vector(uintClass, {})->pop(), 0u);
    IntVectorObject* ints = vector(intClass, {i(1), i(2)});
    EXPECT_EQ(ints->pop(), 2);
    EXPECT_EQ(state(ints), "1/1");
    EXPECT_EQ(ints->data()[1], 0) << "the vacated slot is cleared";

    Atom args[2] = {str("7"), num(8.5)};
    EXPECT_EQ(ints->unshift(args, 2), 3u);
    EXPECT_EQ(contents(ints), "7,8,1");
    ObjectVectorObject* objects = vector(objectClass, {str("c")});
    Atom front[2] = {str("a"), str("b")};
    EXPECT_EQ(objects->unshift(front, 2), 3u);
    EXPECT_EQ(contents(objects), "a,b,c");
    EXPECT_EQ(objects->pop(), str("c"));
    objects->_reverse();
    EXPECT_EQ(contents(objects), "b,a");
}

TEST_F(VectorObjectTest, TheSplicePrimitive)
{
    struct Case {
        const char* what;
        uint32_t insertPoint;
        uint32_t insertCount;
        uint32_t deleteCount;
        int source; // 0 null, 1 an Array, 2 a Vector.<int>, 3 a Vector.<Number>
        int32_t offset;
        const char* expected;
    };
    const Case cases[] = {
        {"delete the middle", 1, 0, 3, 0, 0, "1,5"},
        {"open two at the front", 0, 2, 0, 0, 0, "0,0,1,2,3,4,5"},
        {"replace one by two from an Array", 1, 2, 1, 1, 0, "1,10,20,3,4,5"},
        {"insert from a Vector.<int>", 5, 2, 0, 2, 1, "1,2,3,4,5,-2,-3"},
        {"a Vector.<int> too short reads each element", 0, 3, 0, 2, 1, "RangeError 1125 3 3"},
        {"insert from a Vector.<Number>", 2, 1, 2, 3, 0, "1,2,1,5"},
        {"clamped past the end", 10, 1, 3, 1, 1, "1,2,3,4,5,20"},
    };
    for (const Case& c : cases) {
        IntVectorObject* v = vector(intClass, {i(1), i(2), i(3), i(4), i(5)});
        const Atom sources[] = {nullObjectAtom, array({i(10), i(20)})->atom(),
                                vector(intClass, {i(-1), i(-2), i(-3)})->atom(), vector(doubleClass, {num(1.5)})->atom()};
        const std::string got = outcome([&] {
            v->_spliceHelper(c.insertPoint, c.insertCount, c.deleteCount, sources[c.source], c.offset);
            return undefinedAtom;
        });
        EXPECT_EQ(got == "-> undefined" ? contents(v) : got, c.expected) << c.what;
        for (uint32_t k = v->m_length; k < v->m_capacity; ++k)
            EXPECT_EQ(v->data()[k], 0) << c.what << ": the tail stays zero";
    }
    ObjectVectorObject* objects = vector(objectClass, {str("a"), str("b"), str("c")});
    ObjectVectorObject* copy = static_cast<ObjectVectorObject*>(objects->newThisType(0));
    keep(copy->atom());
    copy->_spliceHelper(0, 3, 0, objects->atom(), 0);
    EXPECT_EQ(contents(copy), "a,b,c");
    objects->_spliceHelper(0, 0, 2, nullObjectAtom, 0);
    EXPECT_EQ(contents(objects), "c");
    EXPECT_EQ(objects->data()[1], nullObjectAtom);
}

// Counted objects: every reference a vector takes it gives back when it drops the
// element, whether by splice, pop, a shorter length or its own end.
TEST_F(VectorObjectTest, ObjectVectorsBalanceTheirReferences)
{
    ScriptObject* a = plainObject();
    ScriptObject* b = plainObject();
    const uint32_t baseA = a->refCount();
    const uint32_t baseB = b->refCount();
    ObjectVectorObject* v = vector(objectClass, {a->atom(), b->atom(), a->atom(), b->atom()});
    EXPECT_EQ(a->refCount(), baseA + 2);
    v->_spliceHelper(1, 0, 2, nullObjectAtom, 0);
    EXPECT_EQ(a->refCount(), baseA + 1);
    EXPECT_EQ(b->refCount(), baseB + 1);
    Atom more[3] = {a->atom(), a->atom(), b->atom()};
    v->push(more, 3);
    // Two slots in place of one, with nothing to insert: both read null.
    v->_spliceHelper(1, 2, 1, nullObjectAtom, 0);
    const auto names = [&] {
        std::string out;
        for (uint32_t k = 0; k < v->m_length; ++k)
            out += v->data()[k] == a->atom() ? "a" : v->data()[k] == b->atom() ? "b" : text(v->data()[k]);
        return out;
    };
    EXPECT_EQ(names(), "anullnullaab");
    EXPECT_EQ(a->refCount(), baseA + 3);
    EXPECT_EQ(b->refCount(), baseB + 1);
    v->set_length(2);
    EXPECT_EQ(a->refCount(), baseA + 1);
    EXPECT_EQ(b->refCount(), baseB);
    v->_reverse();
    EXPECT_EQ(v->pop(), a->atom());
    EXPECT_EQ(a->refCount(), baseA);
    v->setUintProperty(0, b->atom());
    EXPECT_EQ(b->refCount(), baseB + 1);
    v->set_length(0);
    EXPECT_EQ(b->refCount(), baseB);
}

TEST_F(VectorObjectTest, FilterSelectsOnTrueAndMapConverts)
{
    IntVectorObject* v = vector(intClass, {i(1), i(2), i(3)});
    std::vector<std::string> calls;
    TestFunction* one = function([&](int32_t argc, Atom* argv) {
        EXPECT_EQ(argc, 3);
        calls.push_back(text(argv[1]) + "@" + text(argv[2]));
        EXPECT_EQ(argv[3], v->atom());
        return i(1);
    });
    auto* none = v->_filter(one, nullObjectAtom);
    EXPECT_EQ(state(none), "/0") << "1 is not true";
    EXPECT_EQ(none->vtable(), v->vtable());
    EXPECT_EQ(calls, (std::vector<std::string>{"1@0", "2@1", "3@2"}));
    TestFunction* odd = function([](int32_t, Atom* argv) { return booleanAtom(atomGetInt(argv[1]) % 2); });
    EXPECT_EQ(contents(v->_filter(odd, nullObjectAtom)), "1,3");
    EXPECT_EQ(state(v->_filter(nullptr, nullObjectAtom)), "/0");
    TestFunction* half = function([&](int32_t, Atom* argv) { return num(atomGetInt(argv[1]) / 2.0 + 0.25); });
    EXPECT_EQ(contents(v->_map(half, nullObjectAtom)), "0,1,1") << "converted to int";
    DoubleVectorObject* numbers = vector(doubleClass, {i(1), i(2)});
    EXPECT_EQ(contents(numbers->_map(half, nullObjectAtom)), "0.75,1.25");
    EXPECT_EQ(contents(numbers->_map(nullptr, nullObjectAtom)), "0,0");
    // A callback that shortens the receiver makes the next read fail.
    TestFunction* shorten = function([&](int32_t, Atom*) {
        v->set_length(1);
        return trueAtom;
    });
    EXPECT_EQ(outcome([&] { return v->_filter(shorten, nullObjectAtom)->atom(); }), "RangeError 1125 1 1");
}

TEST_F(VectorObjectTest, EnumerationWalksTheElements)
{
    DoubleVectorObject* v = vector(doubleClass, {num(0.5), i(2)});
    std::string walked;
    for (int32_t k = v->nextNameIndex(0); k; k = v->nextNameIndex(k))
        walked += text(v->nextName(k)) + "=" + text(v->nextValue(k)) + " ";
    EXPECT_EQ(walked, "0=0.5 1=2 ");
    EXPECT_EQ(v->nextName(3), nullStringAtom);
    EXPECT_EQ(v->nextValue(3), undefinedAtom);
}

TEST_F(VectorObjectTest, NativeCodeFillsNewVectorsThroughEnsureLength)
{
    UIntVectorObject* v = uintClass->newVector(0);
    keep(v->atom());
    v->ensureLength(3);
    EXPECT_EQ(v->m_capacity, 3u);
    for (uint32_t k = 0; k < 3; ++k)
        v->data()[k] = 4000000000u + k;
    EXPECT_EQ(contents(v), "4000000000,4000000001,4000000002");
}

TEST_F(VectorObjectTest, CompiledTypedReadsUseTheVectorsStorage)
{
    const Atom toString = toplevel->objectClass()->prototypePtr()->getAtomProperty(str("toString"));
    MethodEnv* env = atomPtr<ScriptObject>(toString)->getCallMethodEnv();
    ASSERT_NE(env, nullptr);
    const Multiname templ(core.findPublicNamespace(), nullptr);
    IntVectorObject* ints = vector(intClass, {i(-5), num(268435456.0), i(7)});
    DoubleVectorObject* numbers = vector(doubleClass, {num(1.5), i(3)});
    UIntVectorObject* uints = vector(uintClass, {i(-1)});
    ObjectVectorObject* objects = vector(objectClass, {str("x")});
    struct Case {
        const char* what;
        std::function<Atom()> action;
        const char* expected;
    };
    const Case cases[] = {
        {"int by int", [&] { return aotGetVectorElementByInt(env, &templ, 0, ints); }, "-> -5"},
        {"int by uint, boxed", [&] { return aotGetVectorElementByUint(env, &templ, 1, ints); }, "-> 268435456"},
        {"int at -1", [&] { return aotGetVectorElementByInt(env, &templ, -1, ints); }, "RangeError 1125 -1 3"},
        {"int at the length", [&] { return aotGetVectorElementByUint(env, &templ, 3, ints); }, "RangeError 1125 3 3"},
        {"uint", [&] { return aotGetVectorElementByInt(env, &templ, 0, uints); }, "-> 4294967295"},
        {"Number by atom", [&] { return aotGetVectorElementByAtom(env, i(0), numbers); }, "-> 1.5"},
        {"Number by a double atom", [&] { return aotGetVectorElementByAtom(env, num(1.0), numbers); }, "-> 3"},
        {"Number at 2^31 by its name", [&] { return aotGetVectorElementByUint(env, &templ, 2147483648u, numbers); },
         "RangeError 1125 2147483648 2"},
        {"an object vector's own read", [&] { return aotGetVectorElementByUint(env, &templ, 0, objects); }, "-> x"},
        {"an object vector past the end", [&] { return aotGetVectorElementByInt(env, &templ, 1, objects); },
         "RangeError 1125 1 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.action), c.expected) << c.what;
}

} // namespace
