#include "vm/core/Atom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ovrik {
namespace {

TEST(Atom, KindTestsOfTheFixedWords)
{
    struct Case {
        Atom atom;
        const char* name;
        bool null, undefined, object, string, ns, boolean, integer, counted;
    };
    const Case cases[] = {
        {0, "word 0", true, false, false, false, false, false, false, false},
        {nullObjectAtom, "null object", true, false, false, false, false, false, false, false},
        {nullStringAtom, "null string", true, false, false, false, false, false, false, false},
        {nullNsAtom, "null namespace", true, false, false, false, false, false, false, false},
        {undefinedAtom, "undefined", false, true, false, false, false, false, false, false},
        {falseAtom, "false", false, false, false, false, false, true, false, false},
        {trueAtom, "true", false, false, false, false, false, true, false, false},
        {zeroIntAtom, "int 0", false, false, false, false, false, false, true, false},
        {0x1000 | kObjectType, "object", false, false, true, false, false, false, false, true},
        {0x1000 | kStringType, "string", false, false, false, true, false, false, false, true},
        {0x1000 | kNamespaceType, "namespace", false, false, false, false, true, false, false, true},
        {0x1000 | kDoubleType, "double", false, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isNull(c.atom), c.null);
        EXPECT_EQ(isUndefined(c.atom), c.undefined);
        EXPECT_EQ(isNullOrUndefined(c.atom), c.null || c.undefined);
        EXPECT_EQ(isObject(c.atom), c.object);
        EXPECT_EQ(isString(c.atom), c.string);
        EXPECT_EQ(isNamespace(c.atom), c.ns);
        EXPECT_EQ(isBoolean(c.atom), c.boolean);
        EXPECT_EQ(isInteger(c.atom), c.integer);
        EXPECT_EQ(isCountedAtom(c.atom), c.counted);
    }
    EXPECT_EQ(trueAtom, Atom(13));
    EXPECT_TRUE(atomGetBoolean(trueAtom));
    EXPECT_FALSE(atomGetBoolean(falseAtom));
}

TEST(Atom, IntAtomsRoundTripTheWholeRange)
{
    const int32_t values[] = {0, 1, -1, 42, -42, kAtomMaxInt, kAtomMinInt, kAtomMaxInt - 1, kAtomMinInt + 1};
    for (const int32_t v : values) {
        const Atom a = makeIntAtom(v);
        EXPECT_EQ(atomKind(a), kIntptrType) << v;
        EXPECT_EQ(atomGetInt(a), v) << v;
        EXPECT_EQ(atomNumber(a), double(v)) << v;
    }
    EXPECT_TRUE(fitsIntAtom(kAtomMaxInt));
    EXPECT_FALSE(fitsIntAtom(int64_t(kAtomMaxInt) + 1));
    EXPECT_TRUE(fitsIntAtom(kAtomMinInt));
    EXPECT_FALSE(fitsIntAtom(int64_t(kAtomMinInt) - 1));
}

TEST(Atom, DoublesBecomeIntAtomsOnlyWhenExactlyRepresentable)
{
    struct Case {
        double value;
        bool intAtom;
        const char* name;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, true, "zero"},
        {-0.0, false, "negative zero keeps its sign in a double"},
        {3.0, true, "integral"},
        {-3.0, true, "negative integral"},
        {0.5, false, "fraction"},
        {nan, false, "NaN"},
        {inf, false, "infinity"},
        {-inf, false, "negative infinity"},
        {268435455.0, true, "largest int atom"},
        {268435456.0, false, "one past the largest"},
        {-268435456.0, true, "smallest int atom"},
        {-268435457.0, false, "one below the smallest"},
        {4294967296.0, false, "beyond 32 bits"},
    };
    for (const Case& c : cases) {
        const std::optional<Atom> a = intAtomForDouble(c.value);
        EXPECT_EQ(a.has_value(), c.intAtom) << c.name;
        if (a) {
            EXPECT_EQ(double(atomGetInt(*a)), c.value) << c.name;
        }
    }
}

} // namespace
} // namespace ovrik
