// Number, int and uint in a toplevel over the built-in block, with a debugger object and
// without one: Number's class object and formatting natives, the class constants, the
// prototype functions with their receiver tests, and the AS3 methods.
#include "vm/library/tests/CompiledLibraryFixture.h"

#include "vm/builtins/NumberClass.h"
#include "vm/core/ErrorMessages.h"

#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"

#include <bit>
#include <cmath>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;
namespace bc = ovrik::builtin::compiled;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

class CompiledNumberTest : public CompiledLibraryTest {
protected:
    NumberClass* numberClass() { return static_cast<NumberClass*>(toplevel->numberClass()); }
    Atom number(double value) { return core.doubleToAtom(value); }

    // What a call either returns as text or raises, as "Error #<id>" or the message with
    // a debugger.
    template <class Run>
    std::string outcome(Run run)
    {
        TryFrame frame(&core);
        try {
            return text(run());
        } catch (const ScriptException&) {
            ErrorObject* error = errorOf(frame.restoreForCatch()->atom());
            if (!error)
                return "not an error";
            return "Error #" + std::to_string(error->m_slots._errorID) + (withDebugger() ? "|" + text(error->m_slots.message) : "");
        }
    }
    std::string expected(int id, const char* message)
    {
        return "Error #" + std::to_string(id) + (withDebugger() ? std::string("|Error #") + std::to_string(id) + ": " + message : "");
    }
};

TEST_P(CompiledNumberTest, NumberToStringInEachRadix)
{
    struct Case {
        double value;
        int32_t radix;
        const char* result; // null: RangeError 1003 with `argument` as %1
        const char* argument;
    };
    const Case cases[] = {
        {255, 16, "ff", nullptr},
        {-255, 2, "-11111111", nullptr},
        {0.75, 2, "0", nullptr},
        {-0.5, 16, "0", nullptr},
        {3.9, 16, "3", nullptr},
        {35, 36, "z", nullptr},
        {1.5, 10, "1.5", nullptr},
        {kNaN, 1, "NaN", nullptr},
        {kInfinity, 99, "Infinity", nullptr},
        {-kInfinity, 0, "-Infinity", nullptr},
        {5, 1, nullptr, "1"},
        {5, 37, nullptr, "37"},
        {5, 0, nullptr, "0"},
        {5, -2147483648, nullptr, "-2147483648"},
    };
    for (const Case& c : cases) {
        const std::string got = outcome([&] { return stringAtom(numberClass()->_numberToString(c.value, c.radix)); });
        if (c.result) {
            EXPECT_EQ(got, c.result) << c.value << " in radix " << c.radix;
        } else {
            const std::string message = std::string("The radix argument must be between 2 and 36; got ") + c.argument + ".";
            EXPECT_EQ(got, expected(errors::kInvalidRadix, message.c_str())) << "radix " << c.radix;
        }
    }

    // The largest binary text: 1,024 digits, a one and a one, then zeros.
    const std::string binary = text(stringAtom(numberClass()->_numberToString(std::ldexp(1.5, 1023), 2)));
    EXPECT_EQ(binary, "11" + std::string(1022, '0'));
}

TEST_P(CompiledNumberTest, ConvertChecksThePrecisionOfEachModeFirst)
{
    const std::string rangeError = expected(errors::kInvalidPrecision,
                                            "Number.toPrecision has a range of 1 to 21. Number.toFixed and "
                                            "Number.toExponential have a range of 0 to 20. Specified value is not "
                                            "within expected range.");
    struct Case {
        double value;
        int32_t precision;
        int32_t mode;
        const char* result; // null: RangeError 1002
    };
    const Case cases[] = {
        {5, 0, 2, nullptr},       {5, 22, 2, nullptr},         {5, 21, 1, nullptr},
        {5, 21, 3, nullptr},      {5, -1, 1, nullptr},         {kNaN, 25, 1, nullptr},
        {5, 21, 2, "5.00000000000000000000"}, {1.5, 20, 1, "1.50000000000000000000"},
        {3.14159, 2, 1, "3.14"},  {123.456, 2, 3, "1.23e+2"},  {kNaN, 20, 1, "NaN"},
    };
    for (const Case& c : cases) {
        const std::string got =
            outcome([&] { return stringAtom(numberClass()->_convert(c.value, c.precision, c.mode)); });
        EXPECT_EQ(got, c.result ? c.result : rangeError) << c.value << " precision " << c.precision << " mode " << c.mode;
    }
}

TEST_P(CompiledNumberTest, ConstantsAndConversionsOfTheClasses)
{
    const double minValue = AvmCore::toNumber(get(numberClass()->atom(), "MIN_VALUE"));
    EXPECT_EQ(std::bit_cast<uint64_t>(minValue), 1u) << "Number.MIN_VALUE is 2^-1074";
    EXPECT_EQ(numberClass()->_minValue(), std::numeric_limits<double>::denorm_min());
#if defined(__SSE2__)
    // A unit that reads subnormals as zero: the smallest normal double instead.
    constexpr unsigned kDenormalsAreZero = 0x0040;
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | kDenormalsAreZero);
    const double flushed = numberClass()->_minValue();
    _mm_setcsr(saved);
    EXPECT_EQ(std::bit_cast<uint64_t>(flushed), 0x0010000000000000u);
#endif
    EXPECT_EQ(AvmCore::toNumber(get(numberClass()->atom(), "MAX_VALUE")), std::numeric_limits<double>::max());
    EXPECT_EQ(AvmCore::toNumber(get(toplevel->intClass()->atom(), "MIN_VALUE")), -2147483648.0);
    EXPECT_EQ(AvmCore::toNumber(get(toplevel->uintClass()->atom(), "MAX_VALUE")), 4294967295.0);
    for (ClassClosure* cls : {toplevel->numberClass(), toplevel->intClass(), toplevel->uintClass()})
        EXPECT_EQ(get(cls->atom(), "length"), makeIntAtom(1));

    // Number(x) and new Number(x): a primitive number, further arguments ignored.
    const Atom numberAtom = numberClass()->atom();
    EXPECT_EQ(call(numberAtom, undefinedAtom), zeroIntAtom);
    EXPECT_TRUE(std::isnan(AvmCore::toNumber(call(numberAtom, undefinedAtom, {undefinedAtom}))));
    EXPECT_EQ(call(numberAtom, undefinedAtom, {nullObjectAtom}), zeroIntAtom);
    EXPECT_EQ(AvmCore::toNumber(call(numberAtom, undefinedAtom, {str("1.5"), makeIntAtom(2)})), 1.5);
    EXPECT_EQ(construct(numberClass(), {str("12")}), makeIntAtom(12)) << "new Number(\"12\") is the primitive 12";
}

TEST_P(CompiledNumberTest, PrototypeFunctions)
{
    const Atom numberPrototype = prototypeOf(toplevel->numberClass());
    const Atom intPrototype = prototypeOf(toplevel->intClass());
    const Atom uintPrototype = prototypeOf(toplevel->uintClass());
    const std::string incompatible = "was invoked on an incompatible object.";
    auto rejects = [&](const char* name) {
        return expected(errors::kInvokeOnIncompatibleObject, (std::string("Method ") + name + " " + incompatible).c_str());
    };

    struct Case {
        const char* name;
        Atom prototype;
        const char* function;
        Atom self;
        std::vector<Atom> arguments;
        std::string result;
    };
    const Case cases[] = {
        {"(255).toString(16)", numberPrototype, "toString", makeIntAtom(255), {makeIntAtom(16)}, "ff"},
        {"(255).toString()", numberPrototype, "toString", makeIntAtom(255), {}, "255"},
        {"(255).toString(undefined)", numberPrototype, "toString", makeIntAtom(255), {undefinedAtom},
         expected(errors::kInvalidRadix, "The radix argument must be between 2 and 36; got 0.")},
        {"Number.prototype.toString.call(Number.prototype)", numberPrototype, "toString", numberPrototype, {}, "0"},
        {"Number.prototype.toString.call(\"5\")", numberPrototype, "toString", str("5"), {},
         rejects("Number.prototype.toString")},
        {"toLocaleString", numberPrototype, "toLocaleString", number(2.5), {}, "2.5"},
        {"(5).toPrecision()", numberPrototype, "toPrecision", makeIntAtom(5), {},
         expected(errors::kInvalidPrecision, "Number.toPrecision has a range of 1 to 21. Number.toFixed and "
                                             "Number.toExponential have a range of 0 to 20. Specified value is not "
                                             "within expected range.")},
        {"(5).toPrecision(undefined)", numberPrototype, "toPrecision", makeIntAtom(5), {undefinedAtom}, "5"},
        {"(5).toPrecision(null)", numberPrototype, "toPrecision", makeIntAtom(5), {nullObjectAtom}, "5"},
        {"(123.456).toPrecision(4)", numberPrototype, "toPrecision", number(123.456), {makeIntAtom(4)}, "123.5"},
        {"(1.5).toFixed()", numberPrototype, "toFixed", number(1.5), {}, "2"},
        {"(1.5).toFixed(undefined)", numberPrototype, "toFixed", number(1.5), {undefinedAtom}, "2"},
        {"Number.prototype.toFixed.call(\"3.14159\", 2)", numberPrototype, "toFixed", str("3.14159"),
         {makeIntAtom(2)}, "3.14"},
        {"(1234).toExponential(2)", numberPrototype, "toExponential", makeIntAtom(1234), {makeIntAtom(2)}, "1.23e+3"},
        {"int.prototype.toString.call(1.5)", intPrototype, "toString", number(1.5), {},
         rejects("int.prototype.toString")},
        {"int.prototype.toString.call(3.0)", intPrototype, "toString", number(3.0), {makeIntAtom(2)}, "11"},
        {"int.prototype.toString.call(int.prototype)", intPrototype, "toString", intPrototype, {}, "0"},
        {"int.prototype.toFixed.call(\"7\", 1)", intPrototype, "toFixed", str("7"), {makeIntAtom(1)}, "7.0"},
        {"uint.prototype.toString.call(-1.5)", uintPrototype, "toString", number(-1.5), {}, "-1.5"},
        {"uint.prototype.toString.call(true)", uintPrototype, "toString", trueAtom, {},
         rejects("uint.prototype.toString")},
        {"uint.prototype.toPrecision.call(4294967295, 3)", uintPrototype, "toPrecision", number(4294967295.0),
         {makeIntAtom(3)}, "4.29e+9"},
    };
    for (const Case& c : cases) {
        const Atom function = get(c.prototype, c.function);
        ASSERT_TRUE(isObject(function)) << c.name;
        std::vector<Atom> argv{c.self};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(outcome([&] { return atomPtr<ScriptObject>(function)->call(int32_t(c.arguments.size()), argv.data()); }),
                  c.result)
            << c.name;
    }

    struct ValueOf {
        const char* name;
        Atom prototype;
        Atom self;
        const char* rejectedAs; // null: the value comes back
    };
    const ValueOf values[] = {
        {"Number.prototype.valueOf.call(1.5)", numberPrototype, number(1.5), nullptr},
        {"Number.prototype.valueOf.call(\"1\")", numberPrototype, str("1"), "Number.prototype.valueOf"},
        {"int.prototype.valueOf.call(7)", intPrototype, makeIntAtom(7), nullptr},
        {"int.prototype.valueOf.call(0.5)", intPrototype, number(0.5), "int.prototype.valueOf"},
        {"uint.prototype.valueOf.call(7)", uintPrototype, makeIntAtom(7), nullptr},
        {"uint.prototype.valueOf.call(-1)", uintPrototype, makeIntAtom(-1), "uint.prototype.valueOf"},
    };
    for (const ValueOf& c : values) {
        const Atom function = get(c.prototype, "valueOf");
        if (c.rejectedAs) {
            const Raised r = raised([&] { call(function, c.self); });
            EXPECT_EQ(r.cls, toplevel->typeErrorClass()) << c.name;
            EXPECT_EQ(r.id, errors::kInvokeOnIncompatibleObject) << c.name;
            if (withDebugger()) {
                EXPECT_NE(r.message.find(c.rejectedAs), std::string::npos) << c.name << ": " << r.message;
            }
        } else {
            EXPECT_EQ(call(function, c.self), c.self) << c.name;
        }
    }
    for (Atom prototype : {numberPrototype, intPrototype, uintPrototype}) {
        EXPECT_EQ(call(get(prototype, "valueOf"), prototype), zeroIntAtom);
        // One function object under both names, and a for-in lists none of them.
        EXPECT_EQ(get(prototype, "toString"), get(prototype, "toLocaleString"));
        EXPECT_EQ(atomPtr<ScriptObject>(prototype)->nextNameIndex(0), 0);
    }
}

TEST_P(CompiledNumberTest, As3MethodsUseNumberOnTheDoubleOfTheReceiver)
{
    MethodEnv* env = someEnv();
    auto calleeEnv = [&](uint32_t id) { return aotCalleeEnv(env, id); };
    struct Case {
        const char* name;
        std::function<String*()> run;
        const char* result;
    };
    const Case cases[] = {
        {"(255).AS3::toString(16)",
         [&] { return bc::Number_toString(255, makeIntAtom(16), calleeEnv(b::mid::Number_toString)); }, "ff"},
        {"(-1 as int).AS3::toString(16)",
         [&] { return bc::int_toString(-1, makeIntAtom(16), calleeEnv(b::mid::int_toString)); }, "-1"},
        {"(0xFFFFFFFF as uint).AS3::toString(16)",
         [&] { return bc::uint_toString(0xFFFFFFFFu, makeIntAtom(16), calleeEnv(b::mid::uint_toString)); },
         "ffffffff"},
        {"(2.5).AS3::toPrecision(null)",
         [&] { return bc::Number_toPrecision(2.5, nullObjectAtom, calleeEnv(b::mid::Number_toPrecision)); }, "2.5"},
        // No exponent suffix for an exponent of 0.
        {"(7 as int).AS3::toExponential(1)",
         [&] { return bc::int_toExponential(7, makeIntAtom(1), calleeEnv(b::mid::int_toExponential)); }, "7.0"},
        {"(3000000000 as uint).AS3::toFixed(1)",
         [&] { return bc::uint_toFixed(3000000000u, makeIntAtom(1), calleeEnv(b::mid::uint_toFixed)); },
         "3000000000.0"},
        {"(12 as int).AS3::toPrecision(undefined)",
         [&] { return bc::int_toPrecision(12, undefinedAtom, calleeEnv(b::mid::int_toPrecision)); }, "12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(coretest::text(c.run()), c.result) << c.name;
    EXPECT_EQ(bc::uint_valueOf(0xFFFFFFFFu, calleeEnv(b::mid::uint_valueOf)), 0xFFFFFFFFu);
    EXPECT_EQ(bc::Number_valueOf(-0.5, calleeEnv(b::mid::Number_valueOf)), -0.5);

    // A property call on a number reaches the prototype function.
    EXPECT_EQ(text(callMethod(number(0.5), "toString", {makeIntAtom(2)})), "0");
}

INSTANTIATE_TEST_SUITE_P(Debugger, CompiledNumberTest, ::testing::Bool(), debuggerName);

} // namespace
} // namespace ovrik::test
