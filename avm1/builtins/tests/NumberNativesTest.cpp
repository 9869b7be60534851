// Math (200), Number (106) and the conversion functions (3), called through the native
// table by (id, index) with older-engine values on the stack.
#include "avm1/builtins/NumberNatives.h"

#include "FamilyCallFixture_p.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kMath = 200;
constexpr uint32_t kNumber = 106;
constexpr uint32_t kConversions = 3;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class NumberNativesTest : public test::FamilyCallFixture {
protected:
    NumberNativesTest() { installNumberNatives(); }

    // A Number object made by (106, 2) with new.
    ScriptObject* newNumber(const ScriptAtom& value)
    {
        ScriptObject* const made = player().newScriptObject();
        keep(made);
        call(kNumber, 2, {value}, 10, made, true);
        return made;
    }

    // A counted reference held until the test ends.
    void keep(ScriptObject* object)
    {
        ScriptAtom held;
        held.copy(word(object));
        m_kept.push_back(held);
    }

    std::vector<ScriptAtom> m_kept;
    ~NumberNativesTest() override
    {
        for (ScriptAtom& atom : m_kept)
            atom.release();
    }
};

TEST_F(NumberNativesTest, MathFunctionsAndTheirEdges)
{
    struct Case {
        const char* what;
        uint32_t index;
        std::vector<ScriptAtom> args;
        double expected;
    };
    const std::vector<Case> cases = {
        {"min()", 1, {}, kInf},
        {"max()", 2, {}, -kInf},
        {"min(3)", 1, {number(3)}, kNaN},
        {"max(3)", 2, {number(3)}, kNaN},
        {"min(2, NaN)", 1, {number(2), number(kNaN)}, kNaN},
        {"max(NaN, 2)", 2, {number(kNaN), number(2)}, kNaN},
        {"min(2, 3)", 1, {number(2), number(3)}, 2},
        {"max(2, 3)", 2, {number(2), text("3")}, 3},
        {"round(-2.5)", 10, {number(-2.5)}, -2},
        {"round(2.5)", 10, {number(2.5)}, 3},
        {"floor(-0.5)", 12, {number(-0.5)}, -1},
        {"ceil(0.25)", 13, {number(0.25)}, 1},
        {"pow(2, 10)", 17, {number(2), number(10)}, 1024},
        {"atan2(1, 1)", 5, {number(1), number(1)}, std::atan2(1.0, 1.0)},
        {"sqrt(-1)", 9, {number(-1)}, kNaN},
        {"log(0)", 8, {number(0)}, -kInf},
        {"sin()", 3, {}, kNaN},
        {"abs of a string", 0, {text("-7.5")}, 7.5},
    };
    for (const Case& c : cases) {
        const double got = numberOf(call(kMath, c.index, c.args));
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.what << " gave " << got;
        else
            EXPECT_EQ(got, c.expected) << c.what;
    }
    EXPECT_TRUE(call(kMath, 20, {number(1)}).isUndefined()) << "past the last index";
}

TEST_F(NumberNativesTest, AbsClearsTheSignOfMinusZero)
{
    const ScriptAtom minusZero = numberCell(-0.0);
    ASSERT_TRUE(std::signbit(numberOf(minusZero)));
    const ScriptAtom result = call(kMath, 0, {minusZero});
    EXPECT_EQ(numberOf(result), 0.0);
    EXPECT_FALSE(std::signbit(numberOf(result)));
}

TEST_F(NumberNativesTest, NumberTestsAnswerBooleans)
{
    struct Case {
        const char* what;
        uint32_t index;
        ScriptAtom arg;
        uintptr_t expected;
    };
    const std::vector<Case> cases = {
        {"isFinite(\"abc\")", 19, text("abc"), ScriptAtom::kFalse},
        {"isFinite(1e308 * 10)", 19, number(1e308 * 10), ScriptAtom::kFalse},
        {"isFinite(-Infinity)", 19, number(-kInf), ScriptAtom::kFalse},
        {"isFinite(1.5)", 19, number(1.5), ScriptAtom::kTrue},
        {"isNaN(\"abc\")", 18, text("abc"), ScriptAtom::kTrue},
        {"isNaN(\"12\")", 18, text("12"), ScriptAtom::kFalse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(kMath, c.index, {c.arg}).word(), c.expected) << c.what;
    EXPECT_EQ(call(kMath, 18, {}).word(), ScriptAtom::kTrue) << "isNaN without an argument";
}

TEST_F(NumberNativesTest, RandomDrawsFractionsFromThePlayersOwnGenerator)
{
    player().m_mathRandom.seed();
    TRandomFast expected = player().m_mathRandom;
    for (int i = 0; i < 4; ++i) {
        const double got = numberOf(call(kMath, 11, {}));
        EXPECT_GE(got, 0.0);
        EXPECT_LT(got, 1.0);
        EXPECT_EQ(got, expected.random() / 2147483648.0) << "draw " << i;
    }
}

TEST_F(NumberNativesTest, NumberObjectsHoldADoubleAndPrintInARadix)
{
    ScriptObject* const five = newNumber(number(5));
    EXPECT_EQ(five->type(), kNumberObjectType);
    EXPECT_EQ(five->nativeRecord()->m_nativeDestructor, &freeNumberNative);
    EXPECT_EQ(numberOf(call(kNumber, 0, {}, 10, five)), 5);

    struct Case {
        const char* what;
        double value;
        std::vector<ScriptAtom> radix;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"5 in radix 2", 5, {number(2)}, "101"},
        {"5 in radix 1 falls back to decimal", 5, {number(1)}, "5"},
        {"5 in radix 37 falls back to decimal", 5, {number(37)}, "5"},
        {"5 without a radix", 5, {}, "5"},
        {"5.75 in radix 2: the digits of 5", 5.75, {number(2)}, "101"},
        {"5.75 in radix 10", 5.75, {text("10")}, "5.75"},
        {"-10 in radix 16", -10, {number(16)}, "-a"},
        {"NaN in radix 16", kNaN, {number(16)}, "0"},
        {"NaN in radix 10", kNaN, {number(10)}, "NaN"},
        {"1e10 in radix 16 saturates", 1e10, {number(16)}, "7fffffff"},
    };
    for (const Case& c : cases) {
        ScriptObject* const held = newNumber(number(c.value));
        EXPECT_EQ(text(call(kNumber, 1, c.radix, 10, held)), c.expected) << c.what;
    }
}

TEST_F(NumberNativesTest, NumberConstructorAndReceiversOfOtherTypes)
{
    ScriptObject* const empty = newNumber(undefined());
    EXPECT_TRUE(std::isnan(numberOf(call(kNumber, 0, {}, 10, empty)))) << "new Number(undefined) is NaN from SWF 7";
    ScriptObject* const none = player().newScriptObject();
    keep(none);
    call(kNumber, 2, {}, 10, none, true);
    EXPECT_EQ(numberOf(call(kNumber, 0, {}, 10, none)), 0) << "new Number() holds 0";

    EXPECT_EQ(numberOf(call(kNumber, 2, {text("12.5")})), 12.5) << "the conversion function";
    EXPECT_EQ(numberOf(call(kNumber, 2, {})), 0);

    ScriptObject* const plain = player().newScriptObject();
    keep(plain);
    EXPECT_TRUE(call(kNumber, 0, {}, 10, plain).isUndefined()) << "valueOf on a plain object";
    EXPECT_TRUE(call(kNumber, 1, {number(2)}, 10, plain).isUndefined()) << "toString on a plain object";
    EXPECT_TRUE(call(kNumber, 3, {}, 10, empty).isUndefined()) << "an index past the family";

    // Constructed again, the object keeps its one block.
    call(kNumber, 2, {number(8)}, 10, empty, true);
    EXPECT_EQ(numberOf(call(kNumber, 0, {}, 10, empty)), 8);
}

TEST_F(NumberNativesTest, ConversionFunctionsTakeExactlyOneArgument)
{
    EXPECT_TRUE(call(kConversions, 0, {}).isUndefined()) << "String()";
    EXPECT_TRUE(call(kConversions, 0, {undefined(), undefined()}).isUndefined()) << "String(undefined, undefined)";
    EXPECT_TRUE(call(kConversions, 1, {number(1), number(2)}).isUndefined()) << "Number(1, 2)";
    EXPECT_EQ(text(call(kConversions, 0, {number(1.5)})), "1.5");
    EXPECT_EQ(text(call(kConversions, 0, {undefined()})), "undefined");
    EXPECT_EQ(numberOf(call(kConversions, 1, {text("0x10")})), 16);
    EXPECT_EQ(call(kConversions, 2, {text("")}).word(), ScriptAtom::kFalse);
    EXPECT_EQ(call(kConversions, 2, {number(3)}).word(), ScriptAtom::kTrue);
    ScriptObject* const object = player().newScriptObject();
    keep(object);
    EXPECT_EQ(call(kConversions, 3, {word(object)}).object(), object) << "Object(o) is o";
}

TEST_F(NumberNativesTest, RadixTextOfThis)
{
    struct Case {
        const char* what;
        ScriptAtom self;
        std::vector<ScriptAtom> radix;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"255 in radix 16", number(255), {number(16)}, "ff"},
        {"255 without a radix", number(255), {}, "255"},
        {"255 in radix 40", number(255), {number(40)}, "255"},
        {"-2.5 in radix 2", number(-2.5), {number(2)}, "-10"},
        {"a text of this", text("12"), {number(3)}, "110"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(callOn(kConversions, 4, c.self, c.radix)), c.expected) << c.what;
}

} // namespace
} // namespace vello
