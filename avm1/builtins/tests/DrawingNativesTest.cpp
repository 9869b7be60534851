// The movie clip drawing methods (id 901) through the native table over a generated
// movie: the commands each appends to the clip's drawing record, with the conversions to
// twips, the SWF 8 line and gradient rules and their older forms, the gradient matrices,
// bitmap fills from BitmapData, the scale-9 grid and the empty child clips.
#include "avm1/builtins/DrawingNatives.h"

#include "avm1/builtins/tests/ClipMovieCalls.h"

#include "player/display/GraphicsData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kDrawing = 901;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum : uint32_t {
    kCreateEmptyClip = 0,
    kBeginFill = 1,
    kBeginGradientFill = 2,
    kMoveTo = 3,
    kLineTo = 4,
    kCurveTo = 5,
    kLineStyle = 6,
    kEndFill = 7,
    kClear = 8,
    kLineGradientStyle = 9,
    kBeginBitmapFill = 11,
    kGetScale9Grid = 12,
    kSetScale9Grid = 13,
};

const char* const kMovie = R"(movie version=10 width=200 height=100 rate=12
shape box id=1
  fill solid #0000ff
  rect 0 0 4 4
end
sprite holder
end
sprite symbol
  place box depth=1
end
export symbol=Library
place holder depth=1 name=a
frame
)";

class DrawingNativesTest : public test::ClipMovieCalls {
protected:
    DrawingNativesTest()
        : ClipMovieCalls(kMovie)
    {
        installDrawingNatives();
        a = childNamed("a");
    }

    ScriptAtom draw(uint32_t index, const std::vector<ScriptAtom>& args = {})
    {
        return run(kDrawing, index, clip(a), args);
    }
    uint32_t commandCount() const { return a->graphics() ? a->graphics()->commandCount() : 0; }
    // The last command appended.
    GraphicsRecord last() const
    {
        const GraphicsData* const data = a->graphics();
        EXPECT_NE(data, nullptr);
        GraphicsRecord record(data->begin());
        for (GraphicsRecord next = record.next(); next.words() < data->end(); next = next.next())
            record = next;
        return record;
    }
    ScriptAtom array(const std::vector<double>& values) { return calls.array(values); }
    ScriptAtom undefined() { return ScriptAtom(); }
    // A gradient call with `entries` entries and the given matrix and extras.
    ScriptAtom gradient(const char* type, int entries, const ScriptAtom& matrix, const std::vector<ScriptAtom>& extra = {})
    {
        std::vector<double> colours, alphas, ratios;
        for (int i = 0; i < entries; ++i) {
            colours.push_back(0x102030 + i);
            alphas.push_back(100);
            ratios.push_back(i * 255.0 / std::max(entries - 1, 1));
        }
        std::vector<ScriptAtom> args = {text(type), array(colours), array(alphas), array(ratios), matrix};
        args.insert(args.end(), extra.begin(), extra.end());
        return draw(kBeginGradientFill, args);
    }
    ScriptAtom scriptMatrix() { return record({{"a", 0.01}, {"b", 0}, {"c", 0}, {"d", 0.01}, {"tx", 5}, {"ty", 5}}); }

    SObject* a = nullptr;
};

TEST_F(DrawingNativesTest, CoordinatesBecomeTwipsCutTowardZero)
{
    EXPECT_EQ(a->graphics(), nullptr);
    draw(kLineTo, {number(10.99), number(-3.99)});
    ASSERT_NE(a->graphics(), nullptr) << "made on first use";
    EXPECT_EQ(last().code(), GraphicsRecord::kLineTo);
    EXPECT_EQ(last().x(), 219);
    EXPECT_EQ(last().y(), -79);
    draw(kMoveTo, {number(kNaN), number(1e12)});
    EXPECT_EQ(last().code(), GraphicsRecord::kMoveTo);
    EXPECT_EQ(last().x(), 0);
    EXPECT_EQ(last().y(), std::numeric_limits<int32_t>::max());
    draw(kCurveTo, {number(1), number(2), number(3.05), number(4)});
    EXPECT_EQ(last().code(), GraphicsRecord::kCurveTo);
    EXPECT_EQ(last().anchorX(), 61);
    // Too few arguments append nothing.
    const uint32_t before = commandCount();
    draw(kLineTo, {number(1)});
    draw(kCurveTo, {number(1), number(2), number(3)});
    EXPECT_EQ(commandCount(), before);
    draw(kClear);
    EXPECT_EQ(commandCount(), 0u);
}

TEST_F(DrawingNativesTest, LineStylesFollowTheVersionRules)
{
    draw(kLineStyle);
    EXPECT_TRUE(last().noLine());
    EXPECT_EQ(last().lineWidth(), 20) << "thickness 1";
    EXPECT_EQ(last().lineColour(), 0u);
    EXPECT_EQ(last().lineAlpha(), 100 * 255);

    const std::vector<ScriptAtom> full = {number(3), number(0), number(100), ScriptAtom::fromWord(ScriptAtom::kTrue),
                                          text("none"), text("square"), text("miter")};
    setVersion(8);
    draw(kLineStyle, full);
    EXPECT_FALSE(last().noLine());
    EXPECT_EQ(last().lineWidth(), 60);
    EXPECT_EQ(last().lineFlags(), 0x2A7);
    EXPECT_EQ(last().miterFactor(), 768);
    std::vector<ScriptAtom> limited = full;
    limited.push_back(number(2.5));
    draw(kLineStyle, limited);
    EXPECT_EQ(last().miterFactor(), 640);
    setVersion(7);
    draw(kLineStyle, limited);
    EXPECT_EQ(last().lineFlags(), 0);
    EXPECT_EQ(last().miterFactor(), 0);

    // A hairline, and an alpha below SWF 8 as its integer.
    draw(kLineStyle, {number(0.5), number(0xff), number(50.9)});
    EXPECT_EQ(last().lineWidth(), 0);
    EXPECT_EQ(last().lineColour(), 0xffu);
    EXPECT_EQ(last().lineAlpha(), 50 * 255);
}

TEST_F(DrawingNativesTest, BeginFillWithoutAColourEndsTheFill)
{
    draw(kBeginFill, {number(0x336699), number(50)});
    EXPECT_FALSE(last().noFill());
    EXPECT_EQ(last().fillColour(), 0x336699u);
    EXPECT_EQ(last().fillAlpha(), 50 * 255);
    for (const std::vector<ScriptAtom>& args : {std::vector<ScriptAtom>{undefined(), number(50)}, std::vector<ScriptAtom>{}}) {
        draw(kBeginFill, args);
        EXPECT_EQ(last().code(), GraphicsRecord::kSolidFill);
        EXPECT_TRUE(last().noFill());
    }
    draw(kEndFill);
    EXPECT_EQ(last().code(), GraphicsRecord::kEndFill);
}

TEST_F(DrawingNativesTest, GradientsCountTheirArgumentsAndEntriesByVersion)
{
    setVersion(7);
    uint32_t before = commandCount();
    gradient("linear", 3, scriptMatrix(), {text("pad")});
    EXPECT_EQ(commandCount(), before) << "six arguments under SWF 7";
    gradient("linear", 9, scriptMatrix());
    ASSERT_EQ(last().code(), GraphicsRecord::kGradientFill);
    EXPECT_TRUE(last().linear());
    EXPECT_EQ(last().gradient()->count, 8);

    setVersion(8);
    gradient("linear", 17, scriptMatrix());
    EXPECT_EQ(last().gradient()->count, 16);
    gradient("radial", 2, scriptMatrix(), {text("reflect"), text("linearRGB"), number(1.5)});
    EXPECT_FALSE(last().linear());
    EXPECT_EQ(last().gradientOptions(), 0x800u | 0x200u | 255u);
    gradient("radial", 2, scriptMatrix(), {text("repeat"), text("rgb"), number(-2)});
    EXPECT_EQ(last().gradientOptions(), 0x1000u | 0x101u);

    before = commandCount();
    gradient("conic", 2, scriptMatrix());
    EXPECT_EQ(commandCount(), before) << "an unknown type";
    draw(kBeginGradientFill, {text("linear"), array({1, 2}), array({100}), array({0, 255}), scriptMatrix()});
    EXPECT_EQ(commandCount(), before) << "arrays of different lengths";

    draw(kLineGradientStyle, {undefined()});
    EXPECT_TRUE(last().noFill());
    EXPECT_TRUE(last().lineFlag());
    EXPECT_EQ(last().gradient()->count, 0);
}

TEST_F(DrawingNativesTest, GradientMatricesComeInThreeForms)
{
    setVersion(8);
    gradient("linear", 2, scriptMatrix());
    EXPECT_NEAR(render::matrixGetA(*last().fillMatrix()), 0.01, 1e-4);
    EXPECT_EQ(last().fillMatrix()->tx, 100);

    gradient("linear", 2, record({{"a", 16384}, {"b", 0}, {"d", 0}, {"e", 32768}, {"g", 10}, {"h", 20.5}}));
    EXPECT_NEAR(render::matrixGetA(*last().fillMatrix()), 10.0, 1e-3);
    EXPECT_NEAR(render::matrixGetD(*last().fillMatrix()), 20.0, 1e-3);
    EXPECT_EQ(last().fillMatrix()->ty, 410);

    ScriptAtom box = record({{"x", 10}, {"y", 20}, {"w", 100}, {"h", 50}, {"r", 0}});
    box.object()->setMemberByName("matrixType", text("box"), 0);
    gradient("linear", 2, box);
    EXPECT_NEAR(render::matrixGetA(*last().fillMatrix()), 100 * 20 / 32768.0, 1e-3);
    EXPECT_NEAR(render::matrixGetD(*last().fillMatrix()), 50 * 20 / 32768.0, 1e-3);
    EXPECT_EQ(last().fillMatrix()->tx, 1200);
    EXPECT_EQ(last().fillMatrix()->ty, 900);

    const uint32_t before = commandCount();
    box.object()->setMemberByName("matrixType", text("Box"), 0);
    gradient("linear", 2, box);
    EXPECT_EQ(commandCount(), before) << "the type is compared with case";
    gradient("linear", 2, record({{"a", 1}, {"b", 0}}));
    EXPECT_EQ(commandCount(), before) << "a member missing";
}

TEST_F(DrawingNativesTest, BitmapFillsHoldTheBitmapOfABitmapData)
{
    ScriptObject* const source = bitmap(4, 4, false, 0xff00ff00u);
    draw(kBeginBitmapFill, {object(source)});
    ASSERT_EQ(last().code(), GraphicsRecord::kBitmapFill);
    EXPECT_EQ(last().bitmapUse()->m_bitmap, store(source));
    EXPECT_FALSE(last().clipped()) << "repeats by default";
    EXPECT_FALSE(last().smoothed());
    EXPECT_NEAR(render::matrixGetA(*last().fillMatrix()), 20.0, 1e-3);

    draw(kBeginBitmapFill, {object(source), scriptMatrix(), ScriptAtom::fromWord(ScriptAtom::kFalse),
                            ScriptAtom::fromWord(ScriptAtom::kTrue)});
    EXPECT_TRUE(last().clipped());
    EXPECT_TRUE(last().smoothed());
    EXPECT_NEAR(render::matrixGetA(*last().fillMatrix()), 0.2, 1e-3);
    EXPECT_EQ(last().fillMatrix()->tx, 100);

    const uint32_t before = commandCount();
    draw(kBeginBitmapFill, {record({})});
    EXPECT_EQ(commandCount(), before);
}

TEST_F(DrawingNativesTest, TheScale9GridReadsBackInPixels)
{
    EXPECT_TRUE(draw(kGetScale9Grid).isUndefined()) << "no grid";
    draw(kSetScale9Grid, {rect(1, 2, 30, 40)});
    const ScriptAtom grid = draw(kGetScale9Grid);
    EXPECT_EQ(calls.member(grid, "x"), 1);
    EXPECT_EQ(calls.member(grid, "y"), 2);
    EXPECT_EQ(calls.member(grid, "width"), 30);
    EXPECT_EQ(calls.member(grid, "height"), 40);
    EXPECT_EQ(a->graphics(), nullptr) << "the grid makes no drawing record";
}

TEST_F(DrawingNativesTest, EmptyClipsArePlacedAtTheScriptDepth)
{
    const ScriptAtom first = draw(kCreateEmptyClip, {text("inner"), number(0)});
    ASSERT_EQ(first.kind(), ScriptAtom::kMovieClip);
    SObject* const made = first.toSObject();
    EXPECT_EQ(made->depth, 16384);
    EXPECT_EQ(made->parent.value(), a);
    EXPECT_EQ(made->character->id, 65530);
    EXPECT_EQ(made->name, name("inner"));

    const ScriptAtom second = draw(kCreateEmptyClip, {text("other"), number(0)});
    ASSERT_EQ(second.kind(), ScriptAtom::kMovieClip);
    EXPECT_EQ(a->firstChild.value(), second.toSObject());
    EXPECT_EQ(second.toSObject()->nextSibling.value(), nullptr) << "the first is replaced";
    EXPECT_EQ(second.toSObject()->character, made->character) << "one empty sprite per movie";

    setVersion(5);
    EXPECT_TRUE(draw(kCreateEmptyClip, {text("old"), number(1)}).isUndefined());
    ASSERT_NE(second.toSObject()->nextSibling.value(), nullptr) << "placed all the same";
    EXPECT_EQ(second.toSObject()->nextSibling.value()->depth, 16385);
}

TEST_F(DrawingNativesTest, LibraryClipsAreAttachedByTheirExportName)
{
    auto* const timeline = static_cast<ScriptThread*>(a->timeline.value());
    const auto attach = [&](std::vector<ScriptAtom> args) {
        NativeCallInfo call;
        call.m_player = &player();
        call.m_thread = timeline;
        call.m_argc = int32_t(args.size());
        call.m_argv = args.data();
        SObject* const node = createClipAtDepth(&call, ClipCreation::kFromLibrary, timeline);
        EXPECT_EQ(node != nullptr && call.m_result.kind() == ScriptAtom::kMovieClip && call.m_result.toSObject() == node,
                  node != nullptr);
        call.m_result.release();
        return node;
    };
    SObject* const made = attach({text("Library"), text("copy"), number(2)});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->depth, 16386);
    EXPECT_EQ(made->parent.value(), a);
    EXPECT_EQ(made->name, name("copy"));
    ASSERT_NE(made->character, nullptr);
    EXPECT_EQ(made->character->type, CharacterType::Sprite);

    EXPECT_EQ(attach({text("Missing"), text("none"), number(3)}), nullptr);
    EXPECT_EQ(attach({text("Library"), text("low"), number(-16385)}), nullptr) << "below depth 0 from SWF 6 on";
    EXPECT_EQ(attach({text("Library"), text("high"), number(0x7EFFFFFD)}), nullptr) << "the player's own depths";
    EXPECT_EQ(attach({text("Library"), text("short")}), nullptr) << "too few arguments";
}

TEST_F(DrawingNativesTest, AReceiverThatIsNoClipDrawsNothing)
{
    run(kDrawing, kLineTo, object(player().newScriptObject()), {number(1), number(1)});
    run(kDrawing, kLineTo, number(3), {number(1), number(1)});
    EXPECT_EQ(a->graphics(), nullptr);
}

} // namespace
} // namespace vello
