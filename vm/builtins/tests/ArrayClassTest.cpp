// The generic natives of Array, called as the compiled prototype functions call them:
// the receiver first, on arrays, array-like objects and values that are not objects.
#include "vm/builtins/tests/ArrayTestFixture.h"

#include "vm/abc/AbcEnv.h"
#include "vm/exec/ExecClasses.h"
#include "vm/exec/ExecMgr.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/glue/AotCalls.h"
#include "vm/exec/glue/AotIndexAccess.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace ovrik;
using test::ArrayTest;
using test::CountingLength;
using test::TestFunction;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

class ArrayClassTest : public ArrayTest {
protected:
    // A plain object with these elements and a `length` property.
    ScriptObject* arrayLike(std::initializer_list<Atom> values)
    {
        ScriptObject* o = plainObject();
        uint32_t index = 0;
        for (const Atom value : values)
            o->setUintProperty(index++, value);
        set(o, "length", i(int32_t(index)));
        return o;
    }
};

TEST_F(ArrayClassTest, Slice)
{
    EXPECT_EQ(arrayClass->_slice(str("abc"), 0, 4294967295.0), nullptr) << "a String is not an object here";
    struct Case {
        double begin;
        double end;
        const char* expected;
    };
    const Case cases[] = {
        {-2, 4294967295.0, "2,3"}, {1, kNaN, ""},       {0, -1, "1,2"},      {-100, 100, "1,2,3"},
        {2, 1, ""},                {1.9, 2.9, "2"},     {kInfinity, 0, ""},  {-kInfinity, kInfinity, "1,2,3"},
    };
    for (const Case& c : cases) {
        ArrayObject* a = array({i(1), i(2), i(3)});
        EXPECT_EQ(elements(arrayClass->_slice(a->atom(), c.begin, c.end)), c.expected) << c.begin << " " << c.end;
    }
    // Every position is stored: a hole becomes an undefined element.
    ArrayObject* holes = arrayClass->_slice(arrayWithHoles({i(1), kHole, i(3)})->atom(), 0, 3);
    EXPECT_EQ(elements(holes), "1,undefined,3");
}

TEST_F(ArrayClassTest, Splice)
{
    struct Case {
        std::vector<Atom> args;
        const char* removed;
        const char* left;
    };
    const Case cases[] = {
        {{i(1), i(2), str("a")}, "2,3", "1,a,4,5"},
        {{i(0), num(kInfinity)}, "", "1,2,3,4,5"},
        {{i(-2)}, "4,5", "1,2,3"},
        {{i(1), i(0), str("x"), str("y")}, "", "1,x,y,2,3,4,5"},
        {{num(kNaN), i(1)}, "1", "2,3,4,5"},
        {{i(10), i(1), str("z")}, "", "1,2,3,4,5,z"},
    };
    for (const bool fast : {true, false}) {
        for (const Case& c : cases) {
            // The same splice on a fast array and element by element on an array-like object.
            const std::initializer_list<Atom> values = {i(1), i(2), i(3), i(4), i(5)};
            ScriptObject* o = fast ? static_cast<ScriptObject*>(array(values)) : arrayLike(values);
            ArrayObject* args = arrayClass->newArrayFromAtoms(c.args.data(), uint32_t(c.args.size()));
            ArrayObject* removed = arrayClass->_splice(o->atom(), args);
            ASSERT_NE(removed, nullptr);
            EXPECT_EQ(elements(removed), c.removed) << "fast " << fast << " " << c.left;
            EXPECT_EQ(elements(o), c.left) << "fast " << fast;
        }
    }
    EXPECT_EQ(arrayClass->_splice(array({i(1)})->atom(), array({})), nullptr);
    EXPECT_EQ(arrayClass->_splice(i(3), array({i(0)})), nullptr);
}

TEST_F(ArrayClassTest, IndexOfAndLastIndexOf)
{
    EXPECT_EQ(arrayClass->_indexOf(array({num(kNaN)})->atom(), num(kNaN), 0), -1);
    ArrayObject* a = array({i(1), i(2), i(1)});
    struct Case {
        bool last;
        Atom value;
        int32_t position;
        int32_t expected;
    };
    const Case cases[] = {
        {true, i(1), 2147483647, 2}, {true, i(1), -2, 0},   {false, i(1), -100, 0}, {false, i(1), 1, 2},
        {false, str("1"), 0, -1},    {true, i(2), 0, -1},   {false, i(1), 3, -1},   {true, i(1), 3, 2},
        {false, num(2.0), 0, 1},
    };
    for (const Case& c : cases) {
        const int32_t got = c.last ? arrayClass->_lastIndexOf(a->atom(), c.value, c.position)
                                   : arrayClass->_indexOf(a->atom(), c.value, c.position);
        EXPECT_EQ(got, c.expected) << (c.last ? "lastIndexOf " : "indexOf ") << text(c.value) << " " << c.position;
    }
    EXPECT_EQ(arrayClass->_lastIndexOf(array({})->atom(), i(1), 0), -1);
    EXPECT_EQ(arrayClass->_indexOf(nullObjectAtom, i(1), 0), -1);
}

TEST_F(ArrayClassTest, TheIterationFamily)
{
    // No length: nothing to visit.
    TestFunction* never = function([](int32_t, Atom*) -> Atom {
        ADD_FAILURE() << "the callback ran";
        return trueAtom;
    });
    EXPECT_TRUE(arrayClass->_every(plainObject()->atom(), never, nullObjectAtom));

    std::vector<std::string> calls;
    TestFunction* one = function([&](int32_t argc, Atom* argv) -> Atom {
        EXPECT_EQ(argc, 3);
        calls.push_back(text(argv[1]) + "@" + text(argv[2]));
        return i(1);
    });
    ArrayObject* a = array({str("a"), str("b")});
    EXPECT_FALSE(arrayClass->_some(a->atom(), one, nullObjectAtom)) << "only the Boolean true counts";
    EXPECT_FALSE(arrayClass->_every(a->atom(), one, nullObjectAtom));
    EXPECT_EQ(calls, (std::vector<std::string>{"a@0", "b@1", "a@0"}));

    TestFunction* isB = function([&](int32_t, Atom* argv) { return booleanAtom(argv[1] == str("b")); });
    EXPECT_EQ(elements(arrayClass->_filter(a->atom(), isB, nullObjectAtom)), "b");
    EXPECT_TRUE(arrayClass->_some(a->atom(), isB, nullObjectAtom));

    // A method bound to its object takes no other receiver, except in map.
    TestFunction* method = function([&](int32_t, Atom* argv) { return argv[1]; }, true);
    const Atom receiver = plainObject()->atom();
    for (const char* native : {"forEach", "every", "some", "filter"}) {
        try {
            const std::string name = native;
            if (name == "forEach")
                arrayClass->_forEach(a->atom(), method, receiver);
            else if (name == "every")
                arrayClass->_every(a->atom(), method, undefinedAtom);
            else if (name == "some")
                arrayClass->_some(a->atom(), method, receiver);
            else
                arrayClass->_filter(a->atom(), method, receiver);
            ADD_FAILURE() << native << " took a receiver for a method";
        } catch (const coretest::ScriptError& e) {
            EXPECT_EQ(e.kind, "TypeError") << native;
            EXPECT_EQ(e.id, 1510) << native;
        }
    }
    EXPECT_EQ(elements(arrayClass->_map(a->atom(), method, receiver)), "a,b");
    arrayClass->_forEach(a->atom(), method, nullObjectAtom);

    // The answers for values that are not objects, and for a null callback.
    EXPECT_TRUE(arrayClass->_every(i(1), one, nullObjectAtom));
    EXPECT_FALSE(arrayClass->_some(a->atom(), nullptr, nullObjectAtom));
    ArrayObject* first = arrayClass->_map(undefinedAtom, one, nullObjectAtom);
    ArrayObject* second = arrayClass->_map(undefinedAtom, one, nullObjectAtom);
    EXPECT_NE(first, second) << "each answer is a fresh array";
    EXPECT_EQ(first->getLength(), 0u);
}

TEST_F(ArrayClassTest, Concat)
{
    ScriptObject* arrayLike = plainObject();
    set(arrayLike, "length", i(3));
    set(arrayLike, "0", str("no"));
    ArrayObject* joined = arrayClass->_concat(arrayLike->atom(), array({str("x"), array({i(1), i(2)})->atom()}));
    EXPECT_EQ(elements(joined), "x,1,2");

    ArrayObject* copy = arrayClass->_concat(arrayWithHoles({i(1), kHole, i(3)})->atom(), array({}));
    EXPECT_EQ(elements(copy), "1,undefined,3");
    EXPECT_TRUE(copy->isDense());
    EXPECT_EQ(elements(arrayClass->_concat(i(5), array({i(1)}))), "1");
}

TEST_F(ArrayClassTest, ShiftPopReverseAndUnshift)
{
    ScriptObject* empty = plainObject();
    set(empty, "length", i(0));
    EXPECT_EQ(arrayClass->_shift(empty->atom()), undefinedAtom);
    EXPECT_EQ(get(empty, "length"), i(0));
    ScriptObject* noLength = plainObject();
    EXPECT_EQ(arrayClass->_pop(noLength->atom()), undefinedAtom);
    EXPECT_EQ(get(noLength, "length"), i(0)) << "the length is stored";

    ScriptObject* like = plainObject();
    set(like, "length", i(3));
    set(like, "0", str("a"));
    set(like, "2", str("c"));
    EXPECT_EQ(arrayClass->_reverse(like->atom()), like->atom());
    EXPECT_EQ(elements(like), "c,_,a") << "only the swapped holes become elements";
    EXPECT_EQ(arrayClass->_shift(like->atom()), str("c"));
    EXPECT_EQ(elements(like), "undefined,a");
    EXPECT_EQ(arrayClass->_pop(like->atom()), str("a"));
    EXPECT_EQ(elements(like), "undefined");

    ArrayObject* a = array({i(1), i(2), i(3)});
    EXPECT_EQ(arrayClass->_shift(a->atom()), i(1));
    EXPECT_EQ(arrayClass->_reverse(a->atom()), a->atom());
    EXPECT_EQ(elements(a), "3,2");
    EXPECT_EQ(arrayClass->_unshift(a->atom(), array({str("x"), str("y")})), 4u);
    EXPECT_EQ(elements(a), "x,y,3,2");
    EXPECT_EQ(arrayClass->_pop(a->atom()), i(2));
    EXPECT_EQ(arrayClass->_reverse(str("s")), str("s"));
}

TEST_F(ArrayClassTest, TheLengthIsReadOncePerCall)
{
    CountingLength* o = countingObject();
    set(o, "length", i(3));
    set(o, "0", i(1));
    int visits = 0;
    TestFunction* count = function([&](int32_t, Atom*) {
        ++visits;
        return trueAtom;
    });
    arrayClass->_every(o->atom(), count, nullObjectAtom);
    EXPECT_EQ(visits, 3);
    arrayClass->_slice(o->atom(), 0, 3);
    arrayClass->_indexOf(o->atom(), i(7), 0);
    EXPECT_EQ(CountingLength::reads()[o], 3);
}

TEST_F(ArrayClassTest, EachToplevelsClassMakesItsOwnArrays)
{
    Toplevel* other = core.createToplevel(toplevel->abcEnv());
    ASSERT_NE(other, toplevel);
    ArrayClass* otherClass = ArrayClass::of(other);
    ASSERT_NE(otherClass, arrayClass);
    ASSERT_EQ(otherClass->toplevel(), other);
    ASSERT_EQ(other->objectClass()->toplevel(), other);
    ArrayObject* source = array({i(1), i(2)});
    for (ArrayClass* cls : {arrayClass, otherClass}) {
        ArrayObject* slice = cls->_slice(source->atom(), 0, 2);
        EXPECT_EQ(slice->toplevel(), cls->toplevel());
        EXPECT_EQ(slice->getDelegate(), cls->prototypePtr());
        EXPECT_EQ(elements(slice), "1,2");
    }
    EXPECT_EQ(arrayClass->prototypePtr()->getDelegate(), toplevel->objectClass()->prototypePtr());
}

TEST_F(ArrayClassTest, CallingTheClassConstructsAndTheFactoriesFillTheDensePart)
{
    const Atom atoms[] = {i(1), str("two"), num(3.5)};
    ArrayObject* a = arrayClass->newArrayFromAtoms(atoms, 3);
    EXPECT_EQ(a->denseCount(), 3u);
    EXPECT_EQ(elements(a), "1,two,3.5");
    ScriptObject* instance = arrayClass->createInstance(arrayClass->ivtable(), arrayClass->prototypePtr());
    ASSERT_NE(dynamic_cast<ArrayObject*>(instance), nullptr);
    EXPECT_EQ(static_cast<ArrayObject*>(instance)->getLength(), 0u);
    EXPECT_NE(dynamic_cast<ArrayObject*>(arrayClass->prototypePtr()), nullptr) << "the prototype is an array";
}

// The start-up registers the classes invocation makes its arrays and closures with.
TEST_F(ArrayClassTest, InvocationMakesRealArraysAndMethodClosures)
{
    ExecClasses* classes = core.execMgr()->classes();
    ASSERT_EQ(classes, &builtinExecClasses());
    ScriptObject* made = classes->newArray(toplevel, 2);
    auto* rest = dynamic_cast<ArrayObject*>(made);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->getDelegate(), arrayClass->prototypePtr());
    for (const Atom value : {i(1), str("two"), undefinedAtom})
        classes->pushArray(rest, value);
    EXPECT_EQ(classes->arrayLength(rest), 3u);
    EXPECT_EQ(elements(rest), "1,two,undefined");
    const std::span<const Atom> dense = classes->denseElements(rest);
    EXPECT_EQ(std::vector<Atom>(dense.begin(), dense.end()), (std::vector<Atom>{i(1), str("two"), undefinedAtom}));

    // A closure over one of Object.prototype's functions, bound to an array.
    const Atom toString = toplevel->objectClass()->prototypePtr()->getAtomProperty(str("toString"));
    ASSERT_TRUE(isObject(toString));
    MethodEnv* env = atomPtr<ScriptObject>(toString)->getCallMethodEnv();
    ASSERT_NE(env, nullptr);
    ScriptObject* closure = classes->newMethodClosure(toplevel, env, rest->atom());
    ASSERT_NE(closure, nullptr);
    EXPECT_TRUE(closure->isMethodClosure());
    EXPECT_EQ(closure->getCallMethodEnv(), env);
    // A bound method refuses another receiver in the iteration natives.
    try {
        arrayClass->_some(rest->atom(), closure, rest->atom());
        ADD_FAILURE() << "a method closure took a receiver";
    } catch (const coretest::ScriptError& e) {
        EXPECT_EQ(e.id, 1510);
    }
}

// Compiled code's indexed reads of an Array: the elements below 2^31 directly, larger
// indexes by their names.
TEST_F(ArrayClassTest, CompiledIndexedReadsReachTheStorage)
{
    const Atom toString = toplevel->objectClass()->prototypePtr()->getAtomProperty(str("toString"));
    MethodEnv* env = atomPtr<ScriptObject>(toString)->getCallMethodEnv();
    const Multiname templ(core.findPublicNamespace(), nullptr);
    ArrayObject* a = array({str("a"), str("b")});
    a->setUintProperty(3000000000u, str("far"));
    a->setAtomProperty(str("4294967295"), str("named"));
    struct Case {
        uint32_t index;
        const char* expected;
    };
    const Case cases[] = {{0, "a"}, {1, "b"}, {2, "undefined"}, {3000000000u, "far"}, {4294967295u, "named"}};
    for (const Case& c : cases) {
        EXPECT_EQ(text(aotGetIndex(env, &templ, c.index, a)), c.expected) << c.index;
        EXPECT_EQ(text(aotGetIndexChecked(env, &templ, c.index, a)), c.expected) << c.index;
    }
    EXPECT_EQ(a->getLength(), 3000000001u);
}

// Compiled code's array literals reach the Array factories: each value boxed by its type
// code.
TEST_F(ArrayClassTest, ArrayLiteralsBoxTheirValuesByTypeCode)
{
    const Atom toString = toplevel->objectClass()->prototypePtr()->getAtomProperty(str("toString"));
    MethodEnv* env = atomPtr<ScriptObject>(toString)->getCallMethodEnv();
    String* letter = core.internStringLatin1("s");

    // int, Number, String: codes 7, 6, 5 from the top nibble down.
    const ArgWord three[] = {wordOfInt(-4), wordOfDouble(2.5), wordOfPointer(letter)};
    auto* a = static_cast<ArrayObject*>(aotNewArray(env, 0x76500000u, three));
    EXPECT_EQ(a->getLength(), 3u);
    EXPECT_EQ(a->denseCount(), 3u);
    EXPECT_EQ(elements(a), "-4,2.5,s");

    // Twenty uint values in a code text, two codes a byte, then the end code.
    std::vector<uint8_t> codes(10, uint8_t(0x88));
    codes.push_back(0);
    std::vector<ArgWord> twenty;
    for (uint32_t k = 0; k < 20; ++k)
        twenty.push_back(wordOfUint(k == 19 ? 4000000000u : k));
    auto* b = static_cast<ArrayObject*>(aotNewArrayText(env, codes.data(), twenty.data()));
    EXPECT_EQ(b->getLength(), 20u);
    EXPECT_EQ(b->denseCount(), 20u);
    EXPECT_EQ(text(b->getUintProperty(19)), "4000000000");
    EXPECT_EQ(b->getUintProperty(7), i(7));
}

} // namespace
