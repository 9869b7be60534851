// The ColorTransform family (id 1105) through the native table: its constructor's forms,
// the accessors, the combined RGB offset and concatenation, and the player's reading of
// the object.
#include "avm1/builtins/ColorTransformNatives.h"

#include "avm1/builtins/tests/GeometryClasses.h"

#include "player/host/CorePlayer.h"
#include "player/script2/ColorTransformValues.h"
#include "player/script2/tests/NativeCallFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace vello {
namespace {

constexpr uint32_t kId = 1105;

// Getter indexes in the order of the record's fields.
constexpr uint32_t kRedMultiplier = 103;
constexpr uint32_t kGreenMultiplier = 105;
constexpr uint32_t kBlueMultiplier = 107;
constexpr uint32_t kAlphaMultiplier = 101;
constexpr uint32_t kAlphaOffset = 109;
constexpr uint32_t kRedOffset = 111;
constexpr uint32_t kGreenOffset = 113;
constexpr uint32_t kBlueOffset = 115;
constexpr uint32_t kRgb = 117;

class ColorTransformNativesTest : public test::NativeCallFixture {
protected:
    ColorTransformNativesTest() { installColorTransformNatives(); }

    ScriptObject* make(const std::vector<double>& values)
    {
        std::vector<ScriptAtom> args;
        for (double value : values)
            args.push_back(calls.number(value));
        return calls.make(kId, args);
    }
    double get(ScriptObject* o, uint32_t index) { return calls.numberOf(calls.run(kId, index, o, {})); }
    void set(ScriptObject* o, uint32_t index, double value) { calls.run(kId, index + 1, o, {calls.number(value)}); }
    // The eight values in the record's order.
    std::vector<double> values(ScriptObject* o)
    {
        std::vector<double> out;
        for (uint32_t index : {kRedMultiplier, kRedOffset, kGreenMultiplier, kGreenOffset, kBlueMultiplier, kBlueOffset,
                               kAlphaMultiplier, kAlphaOffset})
            out.push_back(get(o, index));
        return out;
    }

    test::GeometryCalls calls{player()};
    const std::vector<double> kIdentity = {1, 0, 1, 0, 1, 0, 1, 0};
};

TEST_F(ColorTransformNativesTest, ConstructorTakesEightValuesOrACopyAndOtherwiseTheIdentity)
{
    ScriptObject* const source = make({0.5, 1, 1, 1, 10, 0, 0, 0});
    ASSERT_NE(source, nullptr);
    const struct {
        const char* what;
        std::vector<ScriptAtom> args;
        std::vector<double> values;
    } cases[] = {
        {"eight values: multipliers, then offsets", {calls.number(0.5), calls.number(1), calls.number(1), calls.number(1),
                                                     calls.number(10), calls.number(0), calls.number(0), calls.number(0)},
         {0.5, 10, 1, 0, 1, 0, 1, 0}},
        {"three values", {calls.number(1), calls.number(2), calls.number(3)}, kIdentity},
        {"none", {}, kIdentity},
        {"a transform to copy", {test::GeometryCalls::object(source)}, {0.5, 10, 1, 0, 1, 0, 1, 0}},
        {"a plain object", {test::GeometryCalls::object(player().newScriptObject())}, kIdentity},
        {"texts and no range check", {calls.text("300"), calls.number(-2), calls.number(1), calls.number(1),
                                      calls.number(1e6), calls.number(0), calls.number(0), calls.number(0)},
         {300, 1e6, -2, 0, 1, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        ScriptObject* const made = calls.make(kId, c.args);
        ASSERT_NE(made, nullptr) << c.what;
        EXPECT_EQ(made->type(), kColorTransformObjectType) << c.what;
        EXPECT_EQ(values(made), c.values) << c.what;
    }

    // Called without new, and on an object of another kind, it does nothing.
    ScriptObject* const plain = player().newScriptObject();
    EXPECT_TRUE(calls.run(kId, 0, plain, {}).isUndefined());
    EXPECT_EQ(plain->type(), 0);
    EXPECT_TRUE(calls.run(kId, kRedMultiplier, plain, {}).isUndefined());
}

TEST_F(ColorTransformNativesTest, RgbSpillsAndSetsOnlyTheColourChannels)
{
    ScriptObject* const o = make({1, 1, 1, 0.5, 0, 0, 0, 7});
    calls.run(kId, kRgb + 1, o, {calls.number(0xFF8000)});
    EXPECT_EQ(values(o), (std::vector<double>{0, 255, 0, 128, 0, 0, 0.5, 7})) << "alpha unchanged";
    EXPECT_EQ(get(o, kRgb), double(0xFF8000));

    ScriptObject* const spilling = make({1, 1, 1, 1, -1, 0, 0, 0});
    EXPECT_EQ(get(spilling, kRgb), -65536.0) << "a red offset of -1 fills the bits above it";
    set(spilling, kGreenOffset, 300.9);
    EXPECT_EQ(get(spilling, kRgb), double(int32_t(0xFFFF0000u | (300u << 8)))) << "truncated, then spilling into red";
}

TEST_F(ColorTransformNativesTest, ConcatScalesOffsetsByTheMultipliersAndIgnoresPlainObjects)
{
    ScriptObject* const o = make({2, 1, 1, 1, 10, 0, 0, 0});
    ScriptObject* const by = make({3, 1, 1, 0.5, 5, 0, 0, 4});
    calls.run(kId, 1, o, {test::GeometryCalls::object(by)});
    EXPECT_EQ(values(o), (std::vector<double>{6, 20, 1, 0, 1, 0, 0.5, 4}));

    ScriptObject* const plain = player().newScriptObject();
    plain->setMemberByName("redMultiplier", calls.number(9), 0);
    calls.run(kId, 1, o, {test::GeometryCalls::object(plain)});
    calls.run(kId, 1, o, {});
    EXPECT_EQ(values(o), (std::vector<double>{6, 20, 1, 0, 1, 0, 0.5, 4}));
}

TEST_F(ColorTransformNativesTest, SettersStoreNumbersUnclampedAndThePlayerReadsThem)
{
    ScriptObject* const o = make({});
    set(o, kAlphaMultiplier, -3.5);
    set(o, kBlueOffset, 1000);
    calls.run(kId, kRedOffset + 1, o, {});
    EXPECT_EQ(get(o, kAlphaMultiplier), -3.5);
    EXPECT_EQ(get(o, kBlueOffset), 1000);
    EXPECT_EQ(get(o, kRedOffset), 0) << "a setter without its argument";

    ColorTransformValues read;
    read.redOffset = 42;
    ASSERT_TRUE(player().readColorTransformObject(test::GeometryCalls::object(o), &read));
    EXPECT_EQ(read.alphaMultiplier, -3.5);
    EXPECT_EQ(read.blueOffset, 1000);
    EXPECT_EQ(read.redOffset, 0);
    ColorTransformValues untouched;
    untouched.redOffset = 42;
    EXPECT_FALSE(player().readColorTransformObject(test::GeometryCalls::object(player().newScriptObject()), &untouched));
    EXPECT_FALSE(player().readColorTransformObject(calls.number(1), &untouched));
    ScriptObject* const otherKind = player().newScriptObject();
    otherKind->setNativeData(reinterpret_cast<uintptr_t>(&read));
    EXPECT_FALSE(player().readColorTransformObject(test::GeometryCalls::object(otherKind), &untouched))
        << "native data of an object that is no ColorTransform";
    EXPECT_EQ(untouched.redOffset, 42);
}

} // namespace
} // namespace vello
