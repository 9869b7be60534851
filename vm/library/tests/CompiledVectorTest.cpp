// The compiled bodies of the four vector classes in a toplevel over the built-in block,
// with a debugger object and without one: the class initialisers and their prototype
// closures, the constructor, and the AS3 methods around the natives (slice, splice,
// concat, shift, indexOf, lastIndexOf, join, filter), on each element kind.
#include "vm/library/tests/CompiledLibraryFixture.h"

#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/MethodFrame.h"
#include "vm/exec/FunctionObject.h"

#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"

#include <cmath>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;
namespace bc = ovrik::builtin::compiled;

enum class Kind { Object, Int, Uint, Double };

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Object: return "Vector.<*>";
    case Kind::Int: return "Vector.<int>";
    case Kind::Uint: return "Vector.<uint>";
    case Kind::Double: return "Vector.<Number>";
    }
    return "";
}

constexpr Kind kKinds[] = {Kind::Object, Kind::Int, Kind::Uint, Kind::Double};

// Functions that answer the same whatever they are given: the int 1, or true.
struct AnswersOne {
    static Atom answer() { return makeIntAtom(1); }
};
struct AnswersTrue {
    static Atom answer() { return trueAtom; }
};
template <class Answer>
class Answering final : public FunctionObject {
public:
    using FunctionObject::FunctionObject;
    Atom call(int32_t, Atom*) override { return Answer::answer(); }
};

class CompiledVectorTest : public CompiledLibraryTest {
protected:
    template <class Answer>
    ScriptObject* answering()
    {
        ClassClosure* functionClass = toplevel->functionClass();
        return new (gc(), functionClass->ivtable())
            Answering<Answer>(functionClass->ivtable(), functionClass->prototypePtr(), nullptr);
    }

    ClassClosure* classOf(Kind kind)
    {
        switch (kind) {
        case Kind::Object: return toplevel->vectorObjectClass();
        case Kind::Int: return toplevel->vectorIntClass();
        case Kind::Uint: return toplevel->vectorUintClass();
        case Kind::Double: return toplevel->vectorDoubleClass();
        }
        return nullptr;
    }

    // new Vector.<T>(length, fixed), through the class's construct and the compiled
    // constructor.
    VectorBaseObject* newVector(Kind kind, uint32_t length = 0, bool fixed = false)
    {
        const Atom v = construct(classOf(kind), {makeIntAtom(int32_t(length)), fixed ? trueAtom : falseAtom});
        return static_cast<VectorBaseObject*>(atomPtr<ScriptObject>(v));
    }
    // A vector of `kind` holding the integers `values`.
    VectorBaseObject* vectorOf(Kind kind, std::initializer_list<int32_t> values)
    {
        VectorBaseObject* v = newVector(kind, uint32_t(values.size()));
        uint32_t i = 0;
        for (int32_t x : values)
            v->setUintProperty(i++, makeIntAtom(x));
        return v;
    }

    // The elements as text, separated by "|".
    std::string elements(Atom v)
    {
        auto* vector = static_cast<VectorBaseObject*>(atomPtr<ScriptObject>(v));
        std::string out;
        for (uint32_t i = 0; i < vector->length(); ++i)
            out += (i ? "|" : "") + text(vector->getUintProperty(i));
        return out;
    }
    std::string elements(ScriptObject* v) { return elements(v->atom()); }

    // The prototype function `name` of `kind`'s class called on `self`.
    Atom callPrototype(Kind kind, const char* name, Atom self, std::initializer_list<Atom> arguments = {})
    {
        return call(get(prototypeOf(classOf(kind)), name), self, arguments);
    }

    MethodEnv* envOf(uint32_t methodId) { return aotCalleeEnv(someEnv(), methodId); }

    // Runs `body` as content whose compatibility switches are those of `level`.
    template <class Body>
    void asContentOfLevel(int32_t level, Body body)
    {
        constexpr Gelmo::GCAllocFlags kFlags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;
        CompatibilityFlags* flags = CompatibilityFlags::create(gc(), level);
        auto* content = new (gc(), kFlags) CodeContext(nullptr, flags);
        MethodFrame frame;
        frame.enter(&core, content);
        body();
        frame.exit(&core);
    }
};

TEST_P(CompiledVectorTest, TheClassInitialisersStoreNineteenHiddenClosures)
{
    const char* closures[] = {"toString", "toLocaleString", "join",    "concat", "every",  "filter", "forEach",
                              "indexOf",  "lastIndexOf",    "map",     "pop",    "push",   "reverse", "shift",
                              "slice",    "some",           "sort",    "splice", "unshift"};
    for (Kind kind : kKinds) {
        const Atom prototype = prototypeOf(classOf(kind));
        for (const char* name : closures)
            EXPECT_TRUE(isObject(get(prototype, name))) << kindName(kind) << " " << name;
        EXPECT_EQ(atomPtr<ScriptObject>(prototype)->nextNameIndex(0), 0) << kindName(kind) << ": none enumerates";
    }
}

TEST_P(CompiledVectorTest, TheConstructorSetsTheLengthBeforeTheFixedFlag)
{
    for (Kind kind : kKinds) {
        VectorBaseObject* v = newVector(kind, 3, true);
        EXPECT_EQ(v->length(), 3u) << kindName(kind);
        EXPECT_TRUE(v->isFixed()) << kindName(kind);
        const Raised r = raised([&] { callPrototype(kind, "push", v->atom(), {makeIntAtom(1)}); });
        EXPECT_EQ(r.cls, toplevel->rangeErrorClass()) << kindName(kind);
        EXPECT_EQ(r.id, errors::kFixedVectorLength) << kindName(kind);
        EXPECT_EQ(v->length(), 3u) << kindName(kind) << ": a refused push changes nothing";
    }
}

TEST_P(CompiledVectorTest, ASpecialisedObjectVectorUsesTheBodiesOfVectorOfAny)
{
    auto* strings = static_cast<ClassClosure*>(
        aotApplyType(someEnv(), toplevel->vectorClass()->atom(), toplevel->stringClass()->atom()));
    const Atom fixed = construct(strings, {makeIntAtom(3), trueAtom});
    auto* v = static_cast<VectorBaseObject*>(atomPtr<ScriptObject>(fixed));
    EXPECT_EQ(v->length(), 3u);
    EXPECT_TRUE(v->isFixed());
    const Raised r = raised([&] { callPrototype(Kind::Object, "push", fixed, {str("x")}); });
    EXPECT_EQ(r.cls, toplevel->rangeErrorClass());
    EXPECT_EQ(r.id, errors::kFixedVectorLength);

    // Copies keep the element type: a slice of a Vector.<String> converts what it is given.
    const Atom words = construct(strings);
    callPrototype(Kind::Object, "push", words, {str("a"), str("b")});
    const Atom copy = callPrototype(Kind::Object, "slice", words);
    EXPECT_EQ(atomPtr<ScriptObject>(copy)->vtable(), atomPtr<ScriptObject>(words)->vtable());
    callPrototype(Kind::Object, "push", copy, {makeIntAtom(5)});
    EXPECT_TRUE(isString(atomPtr<ScriptObject>(copy)->getUintProperty(2))) << "5 stored as a String";
    EXPECT_EQ(elements(copy), "a|b|5");
}

TEST_P(CompiledVectorTest, SliceSpliceAndTheSearchesClampTheirPositions)
{
    struct Case {
        const char* name;
        std::function<Atom(Atom)> run; // on the vector 0|1|2|3|4, through the prototype
        const char* result;            // the result's elements, or the number found
        const char* after;             // the receiver's elements afterwards
    };
    for (Kind kind : kKinds) {
        auto proto = [&](const char* name, std::initializer_list<Atom> arguments) {
            return [=, this, values = std::vector<Atom>(arguments)](Atom v) {
                std::vector<Atom> argv{v};
                argv.insert(argv.end(), values.begin(), values.end());
                const Atom function = get(prototypeOf(classOf(kind)), name);
                return atomPtr<ScriptObject>(function)->call(int32_t(values.size()), argv.data());
            };
        };
        const Atom x = makeIntAtom(9);
        const Atom two = makeIntAtom(2);
        const Case cases[] = {
            {"slice()", proto("slice", {}), "0|1|2|3|4", "0|1|2|3|4"},
            {"slice(-2)", proto("slice", {makeIntAtom(-2)}), "3|4", "0|1|2|3|4"},
            {"slice(3, 1)", proto("slice", {makeIntAtom(3), makeIntAtom(1)}), "", "0|1|2|3|4"},
            {"slice(null, 2.9)", proto("slice", {nullObjectAtom, core.doubleToAtom(2.9)}), "0|1", "0|1|2|3|4"},
            {"splice(1, -1)", proto("splice", {makeIntAtom(1), makeIntAtom(-1)}), "1|2|3", "0|4"},
            {"splice(10, 1, 9)", proto("splice", {makeIntAtom(10), makeIntAtom(1), x}), "", "0|1|2|3|4|9"},
            {"splice(1, 2, 9, 9, 9)", proto("splice", {makeIntAtom(1), two, x, x, x}), "1|2", "0|9|9|9|3|4"},
            {"indexOf(2, -1)", proto("indexOf", {two, makeIntAtom(-1)}), "-1", "0|1|2|3|4"},
            {"indexOf(4, -1)", proto("indexOf", {makeIntAtom(4), makeIntAtom(-1)}), "4", "0|1|2|3|4"},
            {"indexOf(2)", proto("indexOf", {two}), "2", "0|1|2|3|4"},
            {"lastIndexOf(1, -10)", proto("lastIndexOf", {makeIntAtom(1), makeIntAtom(-10)}), "-1", "0|1|2|3|4"},
            {"lastIndexOf(0, -10)", proto("lastIndexOf", {makeIntAtom(0), makeIntAtom(-10)}), "0", "0|1|2|3|4"},
            {"lastIndexOf(4)", proto("lastIndexOf", {makeIntAtom(4)}), "4", "0|1|2|3|4"},
            {"lastIndexOf(4, null)", proto("lastIndexOf", {makeIntAtom(4), nullObjectAtom}), "4", "0|1|2|3|4"},
            {"lastIndexOf(3, 2)", proto("lastIndexOf", {makeIntAtom(3), two}), "-1", "0|1|2|3|4"},
        };
        for (const Case& c : cases) {
            VectorBaseObject* v = vectorOf(kind, {0, 1, 2, 3, 4});
            const Atom result = c.run(v->atom());
            const std::string name = std::string(kindName(kind)) + " " + c.name;
            if (isObject(result)) {
                EXPECT_EQ(atomPtr<ScriptObject>(result)->vtable(), v->vtable()) << name << ": same class";
                EXPECT_NE(result, v->atom()) << name << ": a new vector";
                EXPECT_EQ(elements(result), c.result) << name;
            } else {
                EXPECT_EQ(text(result), c.result) << name;
            }
            EXPECT_EQ(elements(v), c.after) << name;
        }
        const Atom empty = newVector(kind)->atom();
        EXPECT_EQ(text(callPrototype(kind, "lastIndexOf", empty, {makeIntAtom(0)})), "-1") << kindName(kind);
        EXPECT_EQ(text(callPrototype(kind, "indexOf", empty, {makeIntAtom(0)})), "-1") << kindName(kind);
    }
}

TEST_P(CompiledVectorTest, TheAS3MethodsTakeTheirTypedArguments)
{
    auto* ints = static_cast<IntVectorObject*>(vectorOf(Kind::Int, {5, 6, 7, 6}));
    EXPECT_EQ(bc::Vector_int_indexOf(ints, 6, 2, envOf(b::mid::Vector_int_indexOf)), 3);
    EXPECT_EQ(bc::Vector_int_lastIndexOf(ints, 6, 2147483647, envOf(b::mid::Vector_int_lastIndexOf)), 3);
    EXPECT_EQ(bc::Vector_int_lastIndexOf(ints, 6, 2.9, envOf(b::mid::Vector_int_lastIndexOf)), 1);
    EXPECT_EQ(elements(bc::Vector_int_slice(ints, 1, -1, envOf(b::mid::Vector_int_slice))), "6|7");

    // Strict equality of Numbers: NaN is never found, -0 finds 0.
    auto* doubles = static_cast<DoubleVectorObject*>(newVector(Kind::Double, 2));
    doubles->setUintProperty(0, core.doubleToAtom(std::nan("")));
    EXPECT_EQ(bc::Vector_double_indexOf(doubles, std::nan(""), 0, envOf(b::mid::Vector_double_indexOf)), -1);
    EXPECT_EQ(bc::Vector_double_indexOf(doubles, -0.0, 0, envOf(b::mid::Vector_double_indexOf)), 1);

    // Object vectors compare atoms strictly: the String "1" is not the int 1.
    VectorBaseObject* objects = vectorOf(Kind::Object, {1, 2});
    EXPECT_EQ(bc::Vector_object_indexOf(objects, str("1"), 0, envOf(b::mid::Vector_object_indexOf)), -1);
    EXPECT_EQ(bc::Vector_object_indexOf(objects, makeIntAtom(2), 0, envOf(b::mid::Vector_object_indexOf)), 1);
    EXPECT_EQ(text(callPrototype(Kind::Int, "indexOf", ints->atom(), {str("7")})), "2") << "converted to int";

    EXPECT_EQ(raised([&] { bc::Vector_int_join(nullptr, nullptr, envOf(b::mid::Vector_int_join)); }).id,
              errors::kNullObject);
}

TEST_P(CompiledVectorTest, JoinPutsNullBetweenElementsButThePrototypeJoinUsesAComma)
{
    for (Kind kind : kKinds) {
        VectorBaseObject* v = vectorOf(kind, {1, 2});
        EXPECT_EQ(text(callPrototype(kind, "join", v->atom(), {nullObjectAtom})), "1,2") << kindName(kind);
        EXPECT_EQ(text(callPrototype(kind, "join", v->atom(), {undefinedAtom})), "1,2") << kindName(kind);
        EXPECT_EQ(text(callPrototype(kind, "join", v->atom(), {str("-")})), "1-2") << kindName(kind);
        EXPECT_EQ(text(callPrototype(kind, "toString", v->atom())), "1,2") << kindName(kind);
        EXPECT_EQ(text(callPrototype(kind, "join", newVector(kind)->atom(), {str("-")})), "") << kindName(kind);
    }
    VectorBaseObject* ints = vectorOf(Kind::Int, {1, 2});
    EXPECT_EQ(coretest::text(bc::Vector_int_join(ints, nullptr, envOf(b::mid::Vector_int_join))), "1null2");
    VectorBaseObject* objects = newVector(Kind::Object, 3);
    objects->setUintProperty(0, makeIntAtom(1));
    objects->setUintProperty(2, undefinedAtom);
    EXPECT_EQ(coretest::text(bc::Vector_object_join(objects, nullptr, envOf(b::mid::Vector_object_join))),
              "1nullnullnullundefined");
    EXPECT_EQ(text(callPrototype(Kind::Object, "toLocaleString", objects->atom())), "1,,")
        << "null and undefined leave their places empty";
}

TEST_P(CompiledVectorTest, ConcatAppendsInOrderOnlyWithTheSwitch)
{
    struct Case {
        int32_t level;
        const char* expected;
    };
    const Case cases[] = {{CompatibilityFlags::kCurrentLevel, "1|2|3|4"}, {0, "1|2|4|3"}};
    for (Kind kind : kKinds) {
        for (const Case& c : cases) {
            VectorBaseObject* v = vectorOf(kind, {1, 2});
            const Atom three = vectorOf(kind, {3})->atom();
            const Atom four = vectorOf(kind, {4})->atom();
            Atom result = nullObjectAtom;
            asContentOfLevel(c.level, [&] { result = callPrototype(kind, "concat", v->atom(), {three, four}); });
            EXPECT_EQ(elements(result), c.expected) << kindName(kind) << " at level " << c.level;
            EXPECT_EQ(elements(v), "1|2") << kindName(kind);
        }
        VectorBaseObject* v = vectorOf(kind, {1});
        EXPECT_EQ(elements(callPrototype(kind, "concat", v->atom())), "1") << kindName(kind) << ": a copy";
        EXPECT_EQ(raised([&] { callPrototype(kind, "concat", v->atom(), {nullObjectAtom}); }).id, errors::kNullObject)
            << kindName(kind);
        EXPECT_EQ(raised([&] { callPrototype(kind, "concat", v->atom(), {newArray({})->atom()}); }).id,
                  errors::kCheckTypeFailed)
            << kindName(kind);
    }
    // A vector of another class is no argument of concat.
    VectorBaseObject* ints = vectorOf(Kind::Int, {1});
    EXPECT_EQ(raised([&] { callPrototype(Kind::Int, "concat", ints->atom(), {vectorOf(Kind::Uint, {2})->atom()}); })
                  .id,
              errors::kCheckTypeFailed);
}

TEST_P(CompiledVectorTest, ShiftAndPopOfAnEmptyVectorGiveTheKindsEmptyValue)
{
    struct Case {
        Kind kind;
        const char* shifted;
        const char* popped;
    };
    const Case cases[] = {{Kind::Object, "undefined", "undefined"},
                          {Kind::Int, "0", "0"},
                          {Kind::Uint, "0", "0"},
                          {Kind::Double, "NaN", "0"}};
    for (const Case& c : cases) {
        const Atom empty = newVector(c.kind)->atom();
        EXPECT_EQ(text(callPrototype(c.kind, "shift", empty)), c.shifted) << kindName(c.kind);
        EXPECT_EQ(text(callPrototype(c.kind, "pop", empty)), c.popped) << kindName(c.kind);

        VectorBaseObject* v = vectorOf(c.kind, {7, 8, 9});
        EXPECT_EQ(text(callPrototype(c.kind, "shift", v->atom())), "7") << kindName(c.kind);
        EXPECT_EQ(elements(v), "8|9") << kindName(c.kind);
        v->set_fixed(true);
        const Raised r = raised([&] { callPrototype(c.kind, "shift", v->atom()); });
        EXPECT_EQ(r.cls, toplevel->rangeErrorClass()) << kindName(c.kind);
        EXPECT_EQ(r.id, errors::kFixedVectorLength) << kindName(c.kind);
        EXPECT_EQ(elements(v), "8|9") << kindName(c.kind) << ": a refused shift changes nothing";
    }
    EXPECT_TRUE(std::isnan(bc::Vector_double_shift(newVector(Kind::Double), envOf(b::mid::Vector_double_shift))));
    EXPECT_EQ(bc::Vector_int_shift(newVector(Kind::Int), envOf(b::mid::Vector_int_shift)), 0);
}

TEST_P(CompiledVectorTest, ThePrototypeClosuresTakeOnlyVectorsOfTheirClass)
{
    const Atom ints = vectorOf(Kind::Int, {1})->atom();
    struct Case {
        const char* name;
        Atom self;
        int32_t error;
    };
    const Case cases[] = {
        {"a Vector.<uint>", vectorOf(Kind::Uint, {1})->atom(), errors::kCheckTypeFailed},
        {"an Array", newArray({})->atom(), errors::kCheckTypeFailed},
    };
    for (const Case& c : cases) {
        for (const char* name : {"join", "push", "shift", "slice", "indexOf"})
            EXPECT_EQ(raised([&] { callPrototype(Kind::Int, name, c.self, {makeIntAtom(1)}); }).id, c.error)
                << name << " on " << c.name;
    }
    // A call gives a null or undefined `this` as the global object, so the bodies are
    // called directly.
    for (const Atom self : {nullObjectAtom, undefinedAtom}) {
        EXPECT_EQ(raised([&] { bc::Vector_int_cinit_join(self, undefinedAtom, envOf(b::mid::Vector_int_cinit_join)); })
                      .id,
                  errors::kNullObject);
        EXPECT_EQ(raised([&] { bc::Vector_double_cinit_shift(self, envOf(b::mid::Vector_double_cinit_shift)); }).id,
                  errors::kNullObject);
        EXPECT_EQ(raised([&] {
                      bc::Vector_object_cinit_push(self, nullptr, 0, nullptr, envOf(b::mid::Vector_object_cinit_push));
                  }).id,
                  errors::kNullObject);
    }
    EXPECT_EQ(raised([&] { callPrototype(Kind::Int, "every", ints, {makeIntAtom(1)}); }).id, errors::kCheckTypeFailed)
        << "a callback that is no Function";
}

TEST_P(CompiledVectorTest, PushUnshiftAndTheCallbacksOfThePrototype)
{
    for (Kind kind : kKinds) {
        VectorBaseObject* v = vectorOf(kind, {1});
        EXPECT_EQ(callPrototype(kind, "push", v->atom(), {makeIntAtom(2), makeIntAtom(3)}), makeIntAtom(3))
            << kindName(kind);
        EXPECT_EQ(callPrototype(kind, "unshift", v->atom(), {makeIntAtom(0)}), makeIntAtom(4)) << kindName(kind);
        EXPECT_EQ(elements(v), "0|1|2|3") << kindName(kind);
        const Atom reversed = callPrototype(kind, "reverse", v->atom());
        EXPECT_EQ(reversed, v->atom()) << kindName(kind);
        EXPECT_EQ(elements(v), "3|2|1|0") << kindName(kind);
        EXPECT_EQ(callPrototype(kind, "unshift", v->atom()), makeIntAtom(4)) << kindName(kind);
    }

    // A callback returning 1 (not the Boolean true) selects nothing; map keeps the class
    // and converts the results.
    ScriptObject* one = answering<AnswersOne>();
    ScriptObject* yes = answering<AnswersTrue>();
    for (Kind kind : kKinds) {
        VectorBaseObject* v = vectorOf(kind, {1, 2});
        const Atom none = callPrototype(kind, "filter", v->atom(), {one->atom()});
        EXPECT_EQ(atomPtr<ScriptObject>(none)->vtable(), v->vtable()) << kindName(kind);
        EXPECT_EQ(elements(none), "") << kindName(kind);
        EXPECT_EQ(elements(callPrototype(kind, "filter", v->atom(), {yes->atom()})), "1|2") << kindName(kind);
        const Atom mapped = callPrototype(kind, "map", v->atom(), {yes->atom()});
        EXPECT_EQ(atomPtr<ScriptObject>(mapped)->vtable(), v->vtable()) << kindName(kind);
        EXPECT_EQ(elements(mapped), kind == Kind::Object ? "true|true" : "1|1") << kindName(kind);
        EXPECT_EQ(callPrototype(kind, "every", v->atom(), {one->atom()}), falseAtom) << kindName(kind);
        EXPECT_EQ(callPrototype(kind, "some", v->atom(), {yes->atom()}), trueAtom) << kindName(kind);
        EXPECT_EQ(callPrototype(kind, "forEach", v->atom(), {yes->atom()}), undefinedAtom) << kindName(kind);
    }
}

INSTANTIATE_TEST_SUITE_P(Debugger, CompiledVectorTest, ::testing::Bool(), debuggerName);

} // namespace
} // namespace ovrik::test
