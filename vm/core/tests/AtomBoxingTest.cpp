#include "vm/core/AtomBoxing.h"

#include "StringTestSupport.h"

#include <cmath>
#include <limits>

namespace ovrik {
namespace {

using BoxingTest = test::StringTest;

struct BoxingCase {
    const char* name;
    Atom atom;
    AtomKind kind;
    double value;
};

void expectBoxing(const BoxingCase& c)
{
    EXPECT_EQ(atomKind(c.atom), c.kind) << c.name;
    const double got = atomNumber(c.atom);
    if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(got)) << c.name;
    } else {
        EXPECT_EQ(got, c.value) << c.name;
        EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << c.name;
    }
}

TEST_F(BoxingTest, EachNumberGetsTheKindItsValueNeeds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const BoxingCase cases[] = {
        {"int 2^28 - 1", intToAtom(gc(), (1 << 28) - 1), kIntptrType, 268435455.0},
        {"int 2^28", intToAtom(gc(), 1 << 28), kDoubleType, 268435456.0},
        {"int -2^28", intToAtom(gc(), -(1 << 28)), kIntptrType, -268435456.0},
        {"int -2^28 - 1", intToAtom(gc(), -(1 << 28) - 1), kDoubleType, -268435457.0},
        {"int min", intToAtom(gc(), std::numeric_limits<int32_t>::min()), kDoubleType, -2147483648.0},
        {"uint 2^28 - 1", uintToAtom(gc(), (1u << 28) - 1), kIntptrType, 268435455.0},
        {"uint 2^28", uintToAtom(gc(), 1u << 28), kDoubleType, 268435456.0},
        {"uint 2^31", uintToAtom(gc(), 1u << 31), kDoubleType, 2147483648.0},
        {"uint max", uintToAtom(gc(), 0xFFFFFFFFu), kDoubleType, 4294967295.0},
        {"double -0.0", doubleToAtom(gc(), -0.0), kDoubleType, -0.0},
        {"double 0.0", doubleToAtom(gc(), 0.0), kIntptrType, 0.0},
        {"double 0.5", doubleToAtom(gc(), 0.5), kDoubleType, 0.5},
        {"double NaN", doubleToAtom(gc(), nan), kDoubleType, nan},
        {"double 3.0", doubleToAtom(gc(), 3.0), kIntptrType, 3.0},
        {"double -2^28", doubleToAtom(gc(), -268435456.0), kIntptrType, -268435456.0},
        {"double 2^28", doubleToAtom(gc(), 268435456.0), kDoubleType, 268435456.0},
    };
    for (const BoxingCase& c : cases)
        expectBoxing(c);
}

TEST_F(BoxingTest, EveryBoxIsANewPointerFreeCell)
{
    const Atom a = allocDoubleAtom(gc(), 1.5);
    const Atom b = allocDoubleAtom(gc(), 1.5);
    EXPECT_NE(a, b);
    EXPECT_FALSE(isCountedAtom(a));
    const void* cell = atomPtr<void>(a);
    EXPECT_EQ(Gelmo::GC::getGC(cell), gc());
    EXPECT_GE(Gelmo::GC::itemSize(cell), sizeof(double));
}

} // namespace
} // namespace ovrik
