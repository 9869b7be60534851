// BitmapData (id 1100) through the native table over a generated movie: construction and
// its refusals, the library load, the result codes, the defaults and clamps the methods
// give the store, premultiplication, the copies, filters, comparisons and the properties
// of a disposed bitmap.
#include "avm1/builtins/tests/ClipMovieCalls.h"

#include "player/bitmaps/FilterRecordKinds.h"
#include "player/core/SCharacter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vello {
namespace {

enum : uint32_t {
    kGetPixel = 1,
    kSetPixel = 2,
    kFillRect = 3,
    kCopyPixels = 4,
    kApplyFilter = 5,
    kThreshold = 7,
    kDraw = 8,
    kGetPixel32 = 10,
    kSetPixel32 = 11,
    kFloodFill = 12,
    kGetColorBoundsRect = 13,
    kPerlinNoise = 14,
    kNoise = 19,
    kClone = 21,
    kDispose = 22,
    kGenerateFilterRect = 23,
    kCompare = 24,
    kLoad = 40,
    kWidth = 100,
    kWidthWrite = 101,
    kHeight = 102,
    kRectangle = 104,
    kTransparent = 106,
};

constexpr uint32_t kBlurFilter = 1102;
constexpr uint32_t kDisplacementMapFilter = 1111;

const char* const kMovie = R"(movie version=10 width=200 height=100 rate=12
bitmap pic width=4 height=2 pattern=solid color=#00ff00 format=32
export pic=picture
shape box id=2
  fill solid #ff0000
  rect 0 0 5 5
end
sprite clip
  place box depth=1
end
place clip depth=1 name=a
frame
)";

class BitmapDataNativesTest : public test::ClipMovieCalls {
protected:
    BitmapDataNativesTest()
        : ClipMovieCalls(kMovie)
    {
    }
    ScriptAtom truth(bool value) { return ScriptAtom::fromWord(value ? ScriptAtom::kTrue : ScriptAtom::kFalse); }
};

TEST_F(BitmapDataNativesTest, ConstructionNeedsASizeTheVersionAllows)
{
    EXPECT_EQ(bitmap({number(4)}), nullptr) << "one argument";
    EXPECT_EQ(bitmap({number(0), number(4)}), nullptr) << "an empty side";
    EXPECT_EQ(player().render().m_scriptBitmaps, 0);

    ScriptObject* const made = bitmap({number(3), number(2)});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->type(), kBitmapDataObjectType);
    EXPECT_EQ(code(made, kWidth), 3);
    EXPECT_EQ(code(made, kHeight), 2);
    EXPECT_TRUE(calls.numberOf(method(made, kTransparent)));
    EXPECT_EQ(pixel32(made, 2, 1), 0xffffffffu) << "the default fill";
    EXPECT_TRUE(store(made)->m_chargeMemory) << "a script's bitmap is charged";
    EXPECT_EQ(player().render().m_scriptBitmaps, 1);
    const ScriptAtom bounds = method(made, kRectangle);
    EXPECT_EQ(calls.member(bounds, "width"), 3);
    EXPECT_EQ(calls.member(bounds, "height"), 2);

    // 2,880 pixels a side below SWF 10, 8,191 from it.
    setVersion(9);
    EXPECT_EQ(bitmap(2881, 1), nullptr);
    EXPECT_NE(bitmap(2880, 1), nullptr);
    setVersion(10);
    EXPECT_NE(bitmap(2881, 1), nullptr);
    EXPECT_EQ(bitmap(8192, 1), nullptr);
}

TEST_F(BitmapDataNativesTest, ADisposedBitmapAnswersMinusOneEverywhere)
{
    ScriptObject* const made = bitmap(4, 4);
    EXPECT_EQ(code(made, kDispose), -1);
    for (uint32_t index : {kWidth, kHeight, kTransparent, kGetPixel32, kClone, kRectangle})
        EXPECT_EQ(code(made, index, {number(0), number(0)}), -1) << index;
    // Writes of the properties and indexes outside the table do only the prologue.
    ScriptObject* const live = bitmap(4, 4);
    EXPECT_EQ(code(live, kWidthWrite, {number(9)}), -1);
    EXPECT_EQ(code(live, 77), -1);
    EXPECT_EQ(code(live, kWidth), 4);
    // A receiver that is no bitmap.
    EXPECT_EQ(code(player().newScriptObject(), kWidth), -1);
}

TEST_F(BitmapDataNativesTest, PixelsReadAndWriteAsStraightColours)
{
    ScriptObject* const opaque = bitmap(2, 2, false, 0xffff0000u);
    EXPECT_EQ(code(opaque, kGetPixel, {number(0), number(0)}), double(0xff0000));
    EXPECT_EQ(pixel32(opaque, 0, 0), 0xffff0000u);
    EXPECT_EQ(code(opaque, kGetPixel, {number(0)}), -1) << "too few arguments";

    ScriptObject* const clear = bitmap(2, 2, true, 0);
    EXPECT_EQ(code(clear, kSetPixel32, {number(1), number(1), number(double(0x80ff0000u))}), 0);
    EXPECT_EQ(word(clear, 1, 1), 0x80800000u);
    EXPECT_EQ(pixel32(clear, 1, 1), 0x80ff0000u);
    // setPixel keeps the stored alpha.
    EXPECT_EQ(code(clear, kSetPixel, {number(1), number(1), number(0x0000ff)}), 0);
    EXPECT_EQ(pixel32(clear, 1, 1) >> 24, 0x80u);
}

TEST_F(BitmapDataNativesTest, FillRectPremultipliesOnlyWhereTheBitmapKeepsAlpha)
{
    const struct {
        bool transparent;
        uint32_t stored;
    } cases[] = {{true, 0x80800000u}, {false, 0xffff0000u}};
    for (const auto& c : cases) {
        ScriptObject* const made = bitmap(4, 4, c.transparent, 0);
        EXPECT_EQ(code(made, kFillRect, {rect(1, 1, 2, 2), number(double(0x80ff0000u))}), 0);
        EXPECT_EQ(word(made, 1, 1), c.stored) << c.transparent;
        EXPECT_EQ(word(made, 2, 2), c.stored) << c.transparent;
        EXPECT_NE(word(made, 3, 3), c.stored) << c.transparent;
        // A rectangle without all four members does nothing.
        EXPECT_EQ(code(made, kFillRect, {point(0, 0), number(0)}), -1);
    }
}

TEST_F(BitmapDataNativesTest, SourceTriplesAnswerTheirCodes)
{
    ScriptObject* const dest = bitmap(4, 4);
    ScriptObject* const source = bitmap(4, 4, true, 0xff0000ffu);
    ScriptObject* const gone = bitmap(4, 4);
    code(gone, kDispose);
    EXPECT_EQ(code(dest, kCopyPixels, {number(1), rect(0, 0, 1, 1), point(0, 0)}), -2);
    EXPECT_EQ(code(dest, kCopyPixels, {object(gone), rect(0, 0, 1, 1), point(0, 0)}), -3);
    EXPECT_EQ(code(dest, kCopyPixels, {object(source), point(0, 0), point(0, 0)}), -4);
    // A point that cannot be read is the origin.
    EXPECT_EQ(code(dest, kCopyPixels, {object(source), rect(0, 0, 1, 1), number(3)}), 0);
    EXPECT_EQ(pixel32(dest, 0, 0), 0xff0000ffu);
}

TEST_F(BitmapDataNativesTest, ThresholdTakesAnUnknownOperationForLess)
{
    // Two pixels below the threshold, two above.
    ScriptObject* const source = bitmap(4, 1, false, 0xff000000u);
    code(source, kSetPixel32, {number(2), number(0), number(double(0xffffffffu))});
    code(source, kSetPixel32, {number(3), number(0), number(double(0xffffffffu))});
    for (const char* operation : {"<", "=<"}) {
        ScriptObject* const dest = bitmap(4, 1, false, 0xff00ff00u);
        EXPECT_EQ(code(dest, kThreshold, {object(source), rect(0, 0, 4, 1), point(0, 0), text(operation),
                                          number(double(0xff808080u)), number(double(0xff0000ffu))}),
                  2)
            << operation;
        EXPECT_EQ(pixel32(dest, 0, 0), 0xff0000ffu) << operation;
        EXPECT_EQ(pixel32(dest, 3, 0), 0xff00ff00u) << operation;
    }
    EXPECT_EQ(code(bitmap(4, 1), kThreshold, {object(source), rect(0, 0, 4, 1), point(0, 0), text("<")}), -1)
        << "too few arguments";
}

TEST_F(BitmapDataNativesTest, CopyPixelsIntoItselfOnePixelRight)
{
    ScriptObject* const made = bitmap(4, 1, false, 0xff000000u);
    const uint32_t colours[] = {0xff110000u, 0xff220000u, 0xff330000u, 0xff440000u};
    for (int32_t x = 0; x < 4; ++x)
        code(made, kSetPixel32, {number(x), number(0), number(double(colours[x]))});
    EXPECT_EQ(code(made, kCopyPixels, {object(made), rect(0, 0, 3, 1), point(1, 0)}), 0);
    EXPECT_EQ(pixel32(made, 0, 0), colours[0]);
    EXPECT_EQ(pixel32(made, 1, 0), colours[0]);
    EXPECT_EQ(pixel32(made, 2, 0), colours[1]);
    EXPECT_EQ(pixel32(made, 3, 0), colours[2]);
}

TEST_F(BitmapDataNativesTest, GeneratorsClampTheirArguments)
{
    // 40 octaves draw what 30 do.
    ScriptObject* const thirty = bitmap(16, 16);
    ScriptObject* const forty = bitmap(16, 16);
    ScriptObject* const few = bitmap(16, 16);
    const auto noiseWith = [&](ScriptObject* target, int32_t octaves) {
        return code(target, kPerlinNoise, {number(32), number(32), number(octaves), number(7), truth(false), truth(true)});
    };
    EXPECT_EQ(noiseWith(thirty, 30), 0);
    EXPECT_EQ(noiseWith(forty, 40), 0);
    EXPECT_EQ(noiseWith(few, 2), 0);
    bool sameAsThirty = true;
    bool sameAsFew = true;
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            sameAsThirty = sameAsThirty && word(thirty, x, y) == word(forty, x, y);
            sameAsFew = sameAsFew && word(few, x, y) == word(forty, x, y);
        }
    }
    EXPECT_TRUE(sameAsThirty);
    EXPECT_FALSE(sameAsFew);

    // A high below the low is raised to it: every channel is 200.
    ScriptObject* const flat = bitmap(4, 4, false);
    EXPECT_EQ(code(flat, kNoise, {number(5), number(200), number(100)}), 0);
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(pixel32(flat, x, 3), 0xffc8c8c8u) << x;
}

TEST_F(BitmapDataNativesTest, ApplyFilterNeedsAFilterObject)
{
    ScriptObject* const dest = bitmap(8, 8, true, 0);
    // A red square of 2 x 2 pixels in the middle.
    ScriptObject* const source = bitmap(8, 8, true, 0);
    code(source, kFillRect, {rect(3, 3, 2, 2), number(double(0xffff0000u))});
    EXPECT_EQ(code(dest, kApplyFilter, {object(source), rect(0, 0, 8, 8), point(0, 0), record({{"blurX", 4}})}), -5);
    const ScriptAtom blur = calls.run(kBlurFilter, 0, player().newScriptObject(), {number(2), number(2), number(1)}, true);
    ASSERT_EQ(blur.kind(), ScriptAtom::kObject);
    EXPECT_EQ(code(dest, kApplyFilter, {object(source), rect(0, 0, 8, 8), point(0, 0), blur}), 0);
    // The square spreads into its neighbours, fainter than itself.
    const uint32_t beside = pixel32(dest, 2, 3) >> 24;
    EXPECT_GT(beside, 0u);
    EXPECT_LT(beside, 0xffu);
    EXPECT_EQ(pixel32(dest, 0, 0), 0u);

    const ScriptAtom grown = method(dest, kGenerateFilterRect, {rect(2, 2, 4, 4), blur});
    EXPECT_LT(calls.member(grown, "x"), 2);
    EXPECT_GT(calls.member(grown, "width"), 4);
    EXPECT_EQ(code(dest, kGenerateFilterRect, {rect(2, 2, 4, 4), record({})}), -2);
}

TEST_F(BitmapDataNativesTest, CompareAnswersCodesOrABitmapOfTheDifferences)
{
    ScriptObject* const ten = bitmap(10, 4, true, 0xff102030u);
    EXPECT_EQ(code(ten, kCompare, {object(bitmap(10, 4, true, 0xff102030u))}), 0);
    EXPECT_EQ(code(ten, kCompare, {object(bitmap(11, 4))}), -3);
    EXPECT_EQ(code(ten, kCompare, {object(bitmap(10, 5))}), -4);
    EXPECT_EQ(code(ten, kCompare, {number(3)}), -2);

    const ScriptAtom difference = method(ten, kCompare, {object(bitmap(10, 4, true, 0xff0f1f2fu))});
    ASSERT_EQ(difference.kind(), ScriptAtom::kObject);
    ScriptObject* const made = difference.object();
    EXPECT_EQ(made->type(), kBitmapDataObjectType);
    EXPECT_EQ(code(made, kWidth), 10);
    EXPECT_EQ(pixel32(made, 9, 3), 0xff010101u);
    EXPECT_EQ(made->getPrototype(), prototype);
}

TEST_F(BitmapDataNativesTest, FloodFillAnswersWhetherItChangedPixels)
{
    ScriptObject* const made = bitmap(4, 4, true, 0xff000000u);
    EXPECT_EQ(code(made, kFloodFill, {number(0), number(0), number(double(0x80ff0000u))}), 1);
    EXPECT_EQ(word(made, 3, 3), 0x80800000u) << "premultiplied";
    EXPECT_EQ(code(made, kFloodFill, {number(0), number(0), number(double(0x80ff0000u))}), 0);

    const ScriptAtom found = method(made, kGetColorBoundsRect, {number(double(0xffffffffu)), number(double(0x80ff0000u))});
    EXPECT_EQ(calls.member(found, "width"), 4);
    EXPECT_EQ(calls.member(found, "height"), 4);
}

TEST_F(BitmapDataNativesTest, CloneAndLibraryLoadMakeBitmapsOfTheirOwn)
{
    ScriptObject* const made = bitmap(3, 3, false, 0xff123456u);
    ScriptObject* const prototypeOfMade = player().newScriptObject();
    made->setMemberByName("__proto__", object(prototypeOfMade), 0);
    const ScriptAtom copy = method(made, kClone);
    ASSERT_EQ(copy.kind(), ScriptAtom::kObject);
    EXPECT_NE(store(copy.object()), store(made));
    EXPECT_EQ(pixel32(copy.object(), 2, 2), 0xff123456u);
    EXPECT_EQ(copy.object()->getPrototype(), prototypeOfMade);

    const ScriptAtom loaded = run(test::kBitmapDataId, kLoad, object(bitmapDataClass), {text("picture")});
    ASSERT_EQ(loaded.kind(), ScriptAtom::kObject);
    ScriptObject* const picture = loaded.object();
    EXPECT_EQ(picture->getPrototype(), prototype);
    EXPECT_FALSE(store(picture)->m_chargeMemory) << "library pixels are not charged";
    EXPECT_EQ(code(picture, kWidth), 4);
    EXPECT_EQ(code(picture, kHeight), 2);
    EXPECT_EQ(pixel32(picture, 3, 1), 0xff00ff00u);
    EXPECT_EQ(run(test::kBitmapDataId, kLoad, object(bitmapDataClass), {text("nothing")}).kind(), ScriptAtom::kSpecial);
}

TEST_F(BitmapDataNativesTest, DrawTakesBitmapsAndClipsAndRefusesTheRest)
{
    ScriptObject* const dest = bitmap(20, 20, true, 0);
    ScriptObject* const source = bitmap(2, 2, false, 0xff0000ffu);
    EXPECT_EQ(code(dest, kDraw, {object(source)}), 0);
    EXPECT_EQ(pixel32(dest, 1, 1), 0xff0000ffu);
    EXPECT_EQ(pixel32(dest, 2, 2), 0u);
    EXPECT_EQ(code(dest, kDraw, {object(source), number(1)}), -4) << "a matrix that cannot be read";
    EXPECT_EQ(code(dest, kDraw, {number(1)}), -2);
    ScriptObject* const gone = bitmap(2, 2);
    code(gone, kDispose);
    EXPECT_EQ(code(dest, kDraw, {object(gone)}), -3);

    // Clip "a" shows a 5 x 5 red box.
    EXPECT_EQ(code(dest, kDraw, {clip(childNamed("a"))}), 0);
    EXPECT_EQ(pixel32(dest, 3, 3), 0xffff0000u);
    EXPECT_EQ(pixel32(dest, 8, 8), 0u);
}

TEST_F(BitmapDataNativesTest, DrawRefusesAClipOfAMovieTheCallerMayNotRead)
{
    // The same clip in a movie of another site.
    ScriptPlayer* const other = load(swfgen::movieFromDescription(kMovie, {}).build());
    other->securityContext = keep(test::newTestContext(player(), "http://elsewhere.example/other.swf", 10));
    EXPECT_EQ(other->buildFrame(0), 0);
    other->display->player = &player();
    SObject* const foreign = rootOf(other);
    ASSERT_NE(foreign, nullptr);
    ScriptObject* const dest = bitmap(20, 20, true, 0);
    EXPECT_EQ(code(dest, kDraw, {clip(foreign)}), -5);
    EXPECT_EQ(pixel32(dest, 3, 3), 0u) << "nothing drawn";
}

TEST_F(BitmapDataNativesTest, TheMapBitmapOfADisplacementFilterIsABitmapDataObject)
{
    ScriptObject* const map = bitmap(2, 2, false, 0xff808080u);
    const ScriptAtom filter = calls.run(kDisplacementMapFilter, 0, player().newScriptObject(), {object(map)}, true);
    ASSERT_EQ(filter.kind(), ScriptAtom::kObject);
    auto& record = *reinterpret_cast<DisplacementMapFilter*>(filter.object()->nativeRecord()->m_nativeData);
    EXPECT_EQ(record.m_mapBitmap, store(map));
    const ScriptAtom got = calls.run(kDisplacementMapFilter, 1, filter.object(), {});
    ASSERT_EQ(got.kind(), ScriptAtom::kObject);
    EXPECT_EQ(store(got.object()), store(map));
    EXPECT_EQ(pixel32(got.object(), 1, 1), 0xff808080u);
}

} // namespace
} // namespace vello
