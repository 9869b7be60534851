// Math in a toplevel over the built-in block, with a debugger object and without one:
// its natives called as content calls them (through their typed entries, with the
// declared conversions and defaults), the zero rules of its helpers under each
// compatibility setting, the generator, and the constants.
#include "vm/library/tests/CompiledLibraryFixture.h"

#include "vm/builtins/MathClass.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/MethodFrame.h"

#include "vm/library/builtin_module.h"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

class CompiledMathTest : public CompiledLibraryTest {
protected:
    MathClass* math()
    {
        if (!m_math)
            m_math = static_cast<MathClass*>(definedClass("", "Math", b::slot::Math));
        return m_math;
    }
    Atom number(double value) { return core.doubleToAtom(value); }
    // Math.name(arguments...) by a property call: the typed entry converts and defaults.
    double mathCall(const char* name, const std::vector<Atom>& arguments)
    {
        std::vector<Atom> argv{math()->atom()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const Multiname method = publicName(name);
        return AvmCore::toNumber(toplevel->callProperty(math()->atom(), &method, int32_t(arguments.size()),
                                                        argv.data(), aotReceiverVTable(toplevel, math()->atom())));
    }
    // The same double: any NaN equals any NaN, and +0 differs from -0.
    static bool same(double a, double b)
    {
        return std::isnan(a) ? std::isnan(b) : std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
    }

    // An object whose conversion to a primitive fails: neither valueOf nor toString is
    // a function.
    Atom unconvertible()
    {
        ScriptObject* o = newObject();
        o->setAtomProperty(str("valueOf"), makeIntAtom(1));
        o->setAtomProperty(str("toString"), makeIntAtom(1));
        return o->atom();
    }

    MathClass* m_math = nullptr;
};

TEST_P(CompiledMathTest, FunctionsAsContentCallsThem)
{
    struct Case {
        const char* name;
        const char* function;
        std::vector<Atom> arguments;
        double result;
    };
    const Case cases[] = {
        {"max()", "max", {}, -kInfinity},
        {"min()", "min", {}, kInfinity},
        {"max(1)", "max", {makeIntAtom(1)}, 1},
        {"max(NaN, 1)", "max", {number(kNaN), makeIntAtom(1)}, kNaN},
        {"max(1, 2, NaN, o)", "max", {makeIntAtom(1), makeIntAtom(2), number(kNaN), unconvertible()}, kNaN},
        {"min(1, 2, NaN, o)", "min", {makeIntAtom(1), makeIntAtom(2), number(kNaN), unconvertible()}, kNaN},
        {"max(-0, +0)", "max", {number(-0.0), zeroIntAtom}, 0.0},
        {"max(+0, -0)", "max", {zeroIntAtom, number(-0.0)}, 0.0},
        {"max(-0, -0, +0)", "max", {number(-0.0), number(-0.0), zeroIntAtom}, 0.0},
        {"min(+0, -0)", "min", {zeroIntAtom, number(-0.0)}, -0.0},
        {"min(-0, +0)", "min", {number(-0.0), zeroIntAtom}, -0.0},
        {"min(+0, +0, -0)", "min", {zeroIntAtom, zeroIntAtom, number(-0.0)}, -0.0},
        {"max(1, \"5\")", "max", {makeIntAtom(1), str("5")}, 5},
        {"max(1, 2, \"7\")", "max", {makeIntAtom(1), makeIntAtom(2), str("7")}, 7},
        {"min(4, 2, \"3\", -1)", "min", {makeIntAtom(4), makeIntAtom(2), str("3"), makeIntAtom(-1)}, -1},
        {"round(-0.5)", "round", {number(-0.5)}, 0.0},
        {"round(-0)", "round", {number(-0.0)}, 0.0},
        {"round(-2.5)", "round", {number(-2.5)}, -2},
        {"round(2.5)", "round", {number(2.5)}, 3},
        {"round(0.49999999999999994)", "round", {number(0.49999999999999994)}, 1},
        {"round(2^52 + 1)", "round", {number(4503599627370497.0)}, 4503599627370498.0},
        {"round(NaN)", "round", {number(kNaN)}, kNaN},
        {"abs(-0)", "abs", {number(-0.0)}, 0.0},
        {"abs(-3)", "abs", {makeIntAtom(-3)}, 3},
        {"sqrt(-1)", "sqrt", {makeIntAtom(-1)}, kNaN},
        {"sqrt(-0)", "sqrt", {number(-0.0)}, -0.0},
        {"atan2(1, 0)", "atan2", {makeIntAtom(1), zeroIntAtom}, std::numbers::pi / 2},
        {"pow(NaN, 0)", "pow", {number(kNaN), zeroIntAtom}, 1},
        {"pow(2, 10)", "pow", {makeIntAtom(2), makeIntAtom(10)}, 1024},
        {"floor(-1.5)", "floor", {number(-1.5)}, -2},
        {"ceil(-0.5)", "ceil", {number(-0.5)}, -0.0},
        {"log(1)", "log", {makeIntAtom(1)}, 0.0},
        {"exp(0)", "exp", {zeroIntAtom}, 1},
    };
    for (const Case& c : cases) {
        const double result = mathCall(c.function, c.arguments);
        EXPECT_TRUE(same(result, c.result)) << c.name << " gave " << result << ", not " << c.result;
    }

    // A rest argument before the NaN is converted, and may throw.
    const Raised r = raised([&] { mathCall("max", {makeIntAtom(1), makeIntAtom(2), unconvertible(), number(kNaN)}); });
    EXPECT_EQ(r.cls, toplevel->typeErrorClass());
}

TEST_P(CompiledMathTest, TheHelpersKeepTheFirstZeroUnderTheCurrentSwitches)
{
    struct Case {
        const char* name;
        bool max;
        double x;
        double y;
        double withFlag;
        double withoutFlag;
    };
    const Case cases[] = {
        {"_max(+0, -0)", true, 0.0, -0.0, 0.0, -0.0},
        {"_max(-0, +0)", true, -0.0, 0.0, 0.0, 0.0},
        {"_min(-0, +0)", false, -0.0, 0.0, -0.0, 0.0},
        {"_min(+0, -0)", false, 0.0, -0.0, -0.0, -0.0},
        {"_max(1, 2)", true, 1, 2, 2, 2},
        {"_min(1, NaN)", false, 1, kNaN, kNaN, kNaN},
        {"_max(NaN, 1)", true, kNaN, 1, kNaN, kNaN},
    };
    for (int level : {CompatibilityFlags::kCurrentLevel, 0}) {
        CodeContext* context = new (gc()) CodeContext(nullptr, CompatibilityFlags::create(gc(), level));
        MethodFrame frame;
        frame.enter(&core, context);
        ASSERT_EQ(core.currentCompatibilityFlags()->isSet(CompatibilityFlag::MathMinMaxZero), level != 0);
        for (const Case& c : cases) {
            const double got = c.max ? math()->_max(c.x, c.y) : math()->_min(c.x, c.y);
            EXPECT_TRUE(same(got, level ? c.withFlag : c.withoutFlag)) << c.name << " at level " << level;
        }
        frame.exit(&core);
    }
}

TEST_P(CompiledMathTest, RandomStepsTheRegisterAndHashesIt)
{
    // From seed 1. Each result differs from what logical shifts in the hash would give.
    struct Step {
        uint32_t state;
        uint32_t c;
    };
    const Step steps[] = {
        {0x48000000, 1745237431}, {0x24000000, 762975995}, {0x12000000, 499981080}, {0x09000000, 1083712695}};
    math()->m_seed = 1;
    for (const Step& s : steps) {
        const double result = mathCall("random", {});
        EXPECT_EQ(math()->m_seed, s.state);
        EXPECT_EQ(result, std::ldexp(double(s.c), -31)) << "state " << s.state;
    }

    // A seeded state below 2^31 never steps to 0, and results stay in [0, 1).
    for (uint32_t seed = 1; seed < 0x80000000u; seed += 0x00F0F0F1u) {
        math()->m_seed = seed;
        const double result = math()->random();
        EXPECT_NE(math()->m_seed, 0u) << "from " << seed;
        EXPECT_GE(result, 0.0);
        EXPECT_LT(result, 1.0);
    }
    // The one state whose shift is the tap mask steps to 0, and the next call reseeds.
    math()->m_seed = 0x90000001u;
    math()->random();
    EXPECT_EQ(math()->m_seed, 0u);
    math()->random();
    EXPECT_NE(math()->m_seed, 0u);
    EXPECT_EQ(math()->m_tapMask, MathClass::kTapMask);
    EXPECT_EQ(math()->m_secondMask, MathClass::kSecondMask);
}

TEST_P(CompiledMathTest, TheClassRefusesCallsAndKeepsItsConstants)
{
    const Raised called = raised([&] { call(math()->atom(), undefinedAtom); });
    EXPECT_EQ(called.cls, toplevel->typeErrorClass());
    EXPECT_EQ(called.id, errors::kMathNotAFunction);
    const Raised constructed = raised([&] { construct(math()); });
    EXPECT_EQ(constructed.cls, toplevel->typeErrorClass());
    EXPECT_EQ(constructed.id, errors::kMathNotAConstructor);
    if (withDebugger()) {
        EXPECT_EQ(called.message, "Error #1075: Math is not a function.");
        EXPECT_EQ(constructed.message, "Error #1076: Math is not a constructor.");
    }

    auto bits = [&](const char* name) { return std::bit_cast<uint64_t>(AvmCore::toNumber(get(math()->atom(), name))); };
    struct Constant {
        const char* name;
        uint64_t bits;
    };
    const Constant constants[] = {
        {"E", 0x4005BF0A8B145769}, {"LN10", 0x40026BB1BBB55516}, {"LN2", 0x3FE62E42FEFA39EF},
        {"LOG10E", 0x3FDBCB7B1526E50E}, {"LOG2E", 0x3FF71547652B82FE}, {"PI", 0x400921FB54442D18},
        {"SQRT1_2", 0x3FE6A09E667F3BCD}, {"SQRT2", 0x3FF6A09E667F3BCD},
    };
    for (const Constant& c : constants)
        EXPECT_EQ(bits(c.name), c.bits) << c.name;
    EXPECT_EQ(uint32_t(bits("SQRT1_2")), uint32_t(bits("SQRT2")));
    EXPECT_EQ(std::bit_cast<uint64_t>(AvmCore::toNumber(getSlotAtom(math(), b::slot::Math_static_NegInfinity - 1))),
              0xFFF0000000000000u);

    const Raised written = raised([&] { set(math()->atom(), "PI", makeIntAtom(3)); });
    EXPECT_EQ(written.cls, toplevel->referenceErrorClass());
    EXPECT_EQ(written.id, errors::kWriteReadOnly);
}

INSTANTIATE_TEST_SUITE_P(Debugger, CompiledMathTest, ::testing::Bool(), debuggerName);

} // namespace
} // namespace ovrik::test
