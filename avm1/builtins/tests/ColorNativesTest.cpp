// The Color natives (id 700) through the native table over a generated movie: the clip its
// "target" names resolved on every call, setRGB and setTransform on the node's colour transform
// with their flags and 16-bit cut, and the two getters' readings.
#include "avm1/builtins/ColorNatives.h"

#include "avm1/builtins/tests/ClipMovieCalls.h"

#include "player/display/SObject.h"
#include "net/http/security/SecurityContextTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kColor = 700;

enum : uint32_t {
    kSetRGB = 0,
    kSetTransform = 1,
    kGetRGB = 2,
    kGetTransform = 3,
};

const char* const kMovie = R"(movie version=8 width=200 height=100 rate=12
shape box id=1
  fill solid #0000ff
  rect 0 0 20 20
end
sprite holder
  place box depth=1
end
place holder depth=1 name=a
frame
)";

// A colour transform as its eight values and flags, red, green, blue, alpha.
struct Values {
    int32_t ra, ga, ba, aa, rb, gb, bb, ab;
    uint32_t flags;
};

render::ColorTransform transformOf(const Values& v)
{
    render::ColorTransform t;
    t.redMultiplier = int16_t(v.ra);
    t.greenMultiplier = int16_t(v.ga);
    t.blueMultiplier = int16_t(v.ba);
    t.alphaMultiplier = int16_t(v.aa);
    t.redOffset = int16_t(v.rb);
    t.greenOffset = int16_t(v.gb);
    t.blueOffset = int16_t(v.bb);
    t.alphaOffset = int16_t(v.ab);
    t.flags = v.flags;
    return t;
}

std::string describe(const render::ColorTransform& t)
{
    return std::to_string(t.redMultiplier) + " " + std::to_string(t.greenMultiplier) + " "
            + std::to_string(t.blueMultiplier) + " " + std::to_string(t.alphaMultiplier) + " / "
            + std::to_string(t.redOffset) + " " + std::to_string(t.greenOffset) + " " + std::to_string(t.blueOffset)
            + " " + std::to_string(t.alphaOffset) + " flags " + std::to_string(t.flags);
}

class ColorNativesTest : public test::ClipMovieCalls {
protected:
    ColorNativesTest()
        : ClipMovieCalls(kMovie)
    {
        installColorNatives();
        a = childNamed("a");
        colour = player().newScriptObject();
        colour->setMemberByName("target", text("_root.a"), 0);
    }

    ScriptAtom call(uint32_t index, const std::vector<ScriptAtom>& args = {})
    {
        return run(kColor, index, object(colour), args);
    }
    void start(const Values& v) { a->setColorTransform(transformOf(v)); }
    std::string now() const { return describe(a->attr().colorTransform); }
    std::string expect(const Values& v) const { return describe(transformOf(v)); }

    SObject* a = nullptr;
    ScriptObject* colour = nullptr;
};

constexpr Values kIdentity{256, 256, 256, 256, 0, 0, 0, 0, 0};

TEST_F(ColorNativesTest, SetRGBReplacesTheColourChannelsAndKeepsAlpha)
{
    struct Case {
        Values before;
        double rgb;
        Values after;
    };
    const Case cases[] = {
            {{256, 256, 256, 128, 0, 0, 0, 0, 1}, 0x336699, {0, 0, 0, 128, 51, 102, 153, 0, 3}},
            {kIdentity, 0, {0, 0, 0, 256, 0, 0, 0, 0, 1}},
            {{256, 256, 256, 256, 0, 0, 0, 10, 2}, 0, {0, 0, 0, 256, 0, 0, 0, 10, 3}},
            {kIdentity, 0x1FF0000, {0, 0, 0, 256, 255, 0, 0, 0, 3}},
    };
    for (const Case& test : cases) {
        start(test.before);
        a->flags &= ~uint32_t(kNodeScriptTransform);
        call(kSetRGB, {number(test.rgb)});
        EXPECT_EQ(now(), expect(test.after)) << test.rgb;
        EXPECT_TRUE(a->flags & kNodeScriptTransform) << "set in a SWF 8 movie too";
    }
    start({256, 256, 256, 128, 0, 0, 0, 0, 1});
    call(kSetRGB, {number(0x336699)});
    EXPECT_EQ(calls.numberOf(call(kGetRGB)), 3368601);
    // Without an argument nothing changes.
    call(kSetRGB);
    EXPECT_EQ(calls.numberOf(call(kGetRGB)), 3368601);
}

TEST_F(ColorNativesTest, SetTransformTakesPercentagesAndCutsTo16Bits)
{
    struct Case {
        std::vector<std::pair<const char*, double>> members;
        Values after;
    };
    const Values start{256, 200, 100, 50, 1, 2, 3, 4, 3};
    const Case cases[] = {
            {{{"ra", 50}}, {128, 200, 100, 50, 1, 2, 3, 4, 3}},
            {{{"ra", 100.5}}, {257, 200, 100, 50, 1, 2, 3, 4, 3}},
            {{{"ra", -50}}, {-128, 200, 100, 50, 1, 2, 3, 4, 3}},
            {{{"ra", 12800}}, {-32768, 200, 100, 50, 1, 2, 3, 4, 3}},
            {{{"gb", 70000}}, {256, 200, 100, 50, 1, 4464, 3, 4, 3}},
            {{{"ra", 100}, {"ga", 100}, {"ba", 100}, {"aa", 100}, {"rb", 0}, {"gb", 0}, {"bb", 0}, {"ab", 0}},
             {256, 256, 256, 256, 0, 0, 0, 0, 0}},
            {{{"ra", 100}, {"ga", 100}, {"ba", 100}, {"aa", 100}, {"ab", -255}},
             {256, 256, 256, 256, 1, 2, 3, -255, 2}},
    };
    for (const Case& test : cases) {
        this->start(start);
        call(kSetTransform, {record(test.members)});
        EXPECT_EQ(now(), expect(test.after)) << test.members.front().first << " " << test.members.front().second;
    }
}

TEST_F(ColorNativesTest, GettersReadTheNodesTransform)
{
    start(kIdentity);
    const ScriptAtom identity = call(kGetTransform);
    ASSERT_EQ(identity.kind(), ScriptAtom::kObject);
    for (const char* name : {"ra", "ga", "ba", "aa"})
        EXPECT_EQ(calls.member(identity, name), 100) << name;
    for (const char* name : {"rb", "gb", "bb", "ab"})
        EXPECT_EQ(calls.member(identity, name), 0) << name;
    start({1, 256, 256, 256, 0, 0, 0, 0, 1});
    EXPECT_EQ(calls.member(call(kGetTransform), "ra"), 0.390625);

    // The offsets sign-extended and unmasked.
    struct Case {
        Values values;
        double rgb;
    };
    const Case cases[] = {
            {{256, 256, 256, 256, 0, 0, -1, 0, 2}, -1},
            {{256, 256, 256, 256, -1, 0, 0, 0, 2}, -65536},
            {{0, 0, 0, 256, 0x12, 0x34, 0x56, 99, 3}, 0x123456},
    };
    for (const Case& test : cases) {
        start(test.values);
        EXPECT_EQ(calls.numberOf(call(kGetRGB)), test.rgb);
    }
}

TEST_F(ColorNativesTest, TheTargetIsResolvedOnEveryCall)
{
    start(kIdentity);
    // The clip itself as the target.
    colour->setMemberByName("target", clip(a), 0);
    call(kSetRGB, {number(0x010203)});
    EXPECT_EQ(a->attr().colorTransform.blueOffset, 3);
    const std::string before = now();
    struct Case {
        const char* what;
        ScriptAtom target;
    };
    const Case cases[] = {
            {"a path naming no clip", text("_root.missing")},
            {"undefined", ScriptAtom()},
    };
    for (const Case& test : cases) {
        colour->setMemberByName("target", test.target, 0);
        EXPECT_TRUE(call(kGetRGB).isUndefined()) << test.what;
        EXPECT_TRUE(call(kGetTransform).isUndefined()) << test.what;
        call(kSetRGB, {number(0xFFFFFF)});
        call(kSetTransform, {record({{"ra", 10}})});
        EXPECT_EQ(now(), before) << test.what;
    }
    EXPECT_TRUE(run(kColor, kGetRGB, number(1)).isUndefined()) << "no object";
}

TEST_F(ColorNativesTest, ClipsOfThePlayersOwnInterfaceAnswerOnlyItsCode)
{
    start(kIdentity);
    SecurityContext* const ui = keep(player().securityContexts().getPlayerUiContext());
    movie->securityContext = ui;
    // Other code is active: nothing happens.
    player().security().setCurrentContext(context);
    call(kSetRGB, {number(0x102030)});
    EXPECT_EQ(now(), expect(kIdentity));
    EXPECT_TRUE(call(kGetRGB).isUndefined());
    // The interface's own code, or none, reaches them.
    player().security().setCurrentContext(ui);
    call(kSetRGB, {number(0x102030)});
    EXPECT_EQ(calls.numberOf(call(kGetRGB)), 0x102030);
    player().security().setCurrentContext(nullptr);
    EXPECT_EQ(calls.numberOf(call(kGetRGB)), 0x102030);
    player().security().setCurrentContext(context);
    movie->securityContext = context;
}

} // namespace
} // namespace vello
