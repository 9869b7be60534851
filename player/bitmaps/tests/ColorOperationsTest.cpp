// The colour operations of bitmap data: colour transforms in their three modes, palette
// maps, thresholds and merges, on transparent and opaque bitmaps.

#include "player/bitmaps/tests/BitmapDataFixture.h"

#include "render/software/PixelSpans.h"

#include <array>

namespace vello {
namespace {

using test::BitmapDataTest;

class ColorOperationsTest : public BitmapDataTest {
protected:
    // A row of stored words.
    SBitmapCore* row(bool transparent, std::initializer_list<uint32_t> stored)
    {
        SBitmapCore* bitmap = newBitmap(int32_t(stored.size()), 1, transparent, 0);
        int32_t x = 0;
        for (uint32_t word : stored)
            canvasOf(bitmap).word(x++, 0) = word;
        return bitmap;
    }
    static render::SRECT whole(SBitmapCore* bitmap) { return render::SRECT{0, bitmap->m_width, 0, bitmap->m_height}; }
    void transform(SBitmapCore* bitmap, const render::ColorTransform& t)
    {
        SBitmapCore::colorTransform(m_player.get(), bitmap->m_canvas.get(), whole(bitmap), t);
    }
    static render::ColorTransform make(int16_t am, int16_t ao, int16_t rm = 256, int16_t ro = 0, int16_t gm = 256,
                                       int16_t go = 0, int16_t bm = 256, int16_t bo = 0)
    {
        render::ColorTransform t{0, am, ao, rm, ro, gm, go, bm, bo};
        if (am != 256 || rm != 256 || gm != 256 || bm != 256)
            t.flags |= render::ColorTransform::kHasMultiply;
        if (ao || ro || go || bo)
            t.flags |= render::ColorTransform::kHasAdd;
        return t;
    }
};

TEST_F(ColorOperationsTest, ColorTransformsInTheirThreeModes)
{
    struct Case {
        const char* what;
        bool transparent;
        render::ColorTransform transform;
        std::array<uint32_t, 3> stored;
        std::array<uint32_t, 3> expected;
    };
    const Case cases[] = {
        {"alpha only halves every byte", true, make(128, 0), {0xff804020, 0x80402010, 0}, {0x7f402010, 0x40201008, 0}},
        {"alpha only on an opaque bitmap lowers its alpha too", false, make(128, 0), {0xff804020, 0xffffffff, 0xff000000},
         {0x7f402010, 0x7f7f7f7f, 0x7f000000}},
        {"alpha offset keeps clear pixels clear and lifts alpha 1 to 255", true, make(256, 255),
         {0, 0x01010101, 0x80808080}, {0, 0xffffffff, 0xffffffff}},
        {"premultiplied: unmultiplied, looked up, premultiplied again", true, make(256, 0, 128, 0, 256, 64, 0, 255),
         {0xff804020, 0x80402010, 0x40404040}, {0xff4080ff, 0x801f3f80, 0x40204040}},
        {"direct on opaque: every channel through its table", false, make(256, 0, 512, -10, 256, 0, 256, 16),
         {0xff804020, 0xff102030, 0xffffffff}, {0xfff64030, 0xff162040, 0xffffffff}},
        {"no flags: nothing", true, render::ColorTransform{}, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SBitmapCore* const bitmap = row(c.transparent, {c.stored[0], c.stored[1], c.stored[2]});
        transform(bitmap, c.transform);
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(canvasOf(bitmap).word(x, 0), c.expected[size_t(x)]) << c.what << ", pixel " << x;
        bitmap->releaseUser(nullptr);
    }
}

TEST_F(ColorOperationsTest, PaletteMapsAddTheirEntries)
{
    std::array<uint32_t, 256> red{};
    red.fill(0x00ff0000);
    SBitmapCore* const black = newBitmap(2, 1, false, 0);
    SBitmapCore::paletteMap(black->m_canvas.get(), black->m_canvas.get(), whole(black), render::SPOINT{0, 0},
                            red.data(), nullptr, nullptr, nullptr);
    EXPECT_EQ(canvasOf(black).word(1, 0), 0xffff0000u) << "black turns red";

    // An entry reaching into the alpha byte adds to it: 0xff000000 + 0x01000000 wraps to 0.
    red.fill(0x01000000);
    SBitmapCore* const clear = newBitmap(2, 1, true, 0x80808080);
    SBitmapCore::paletteMap(black->m_canvas.get(), clear->m_canvas.get(), whole(black), render::SPOINT{0, 0},
                            red.data(), nullptr, nullptr, nullptr);
    EXPECT_EQ(canvasOf(clear).word(0, 0), 0u);

    // Tables map the unmultiplied colour; the others pass through.
    std::array<uint32_t, 256> blue{};
    for (uint32_t i = 0; i < 256; ++i)
        blue[i] = 255 - i;
    SBitmapCore* const half = row(true, {0x80402000});
    SBitmapCore::paletteMap(half->m_canvas.get(), half->m_canvas.get(), whole(half), render::SPOINT{0, 0}, nullptr,
                            nullptr, blue.data(), nullptr);
    EXPECT_EQ(canvasOf(half).word(0, 0), render::scaleArgb(0xff7f40ff, 0x80));
    for (SBitmapCore* b : {black, clear, half})
        b->releaseUser(nullptr);
}

TEST_F(ColorOperationsTest, ThresholdsTestTheStoredWordsUnderTheMask)
{
    using Op = SBitmapCore::ThresholdOperation;
    struct Name {
        const char* text;
        Op operation;
    };
    for (const Name& n : {Name{"<", Op::kLess}, Name{">", Op::kGreater}, Name{"==", Op::kEqual},
                          Name{"!=", Op::kNotEqual}, Name{"<=", Op::kLessOrEqual}, Name{">=", Op::kGreaterOrEqual}}) {
        Op found = Op::kLess;
        EXPECT_TRUE(SBitmapCore::thresholdOperationOf(n.text, &found)) << n.text;
        EXPECT_EQ(found, n.operation) << n.text;
    }
    Op unused;
    const char* const unknown[] = {"=", "=<", "", nullptr};
    for (const char* text : unknown)
        EXPECT_FALSE(SBitmapCore::thresholdOperationOf(text, &unused)) << (text ? text : "null");

    struct Case {
        const char* what;
        Op operation;
        uint32_t threshold, mask;
        bool copySource;
        uint32_t passed;
        std::array<uint32_t, 3> expected;
    };
    // The source row 0xff808080, 0xff808081, 0x00000000 over a destination of 0x11111111.
    const Case cases[] = {
        {"<= counts the equal pixel", Op::kLessOrEqual, 0xff808080, 0xffffffff, false, 2,
         {0xff0000ff, 0x11111111, 0xff0000ff}},
        {"copySource writes the source where the test fails", Op::kEqual, 0xff808080, 0xffffffff, true, 1,
         {0xff0000ff, 0xff808081, 0}},
        {"under the mask", Op::kNotEqual, 0xff808080, 0xffffff00, false, 1, {0x11111111, 0x11111111, 0xff0000ff}},
        {"> is unsigned", Op::kGreater, 0x7fffffff, 0xffffffff, false, 2, {0xff0000ff, 0xff0000ff, 0x11111111}},
    };
    for (const Case& c : cases) {
        SBitmapCore* const source = row(true, {0xff808080, 0xff808081, 0});
        SBitmapCore* const dest = row(true, {0x11111111, 0x11111111, 0x11111111});
        const uint32_t passed = SBitmapCore::threshold(source->m_canvas.get(), dest->m_canvas.get(), whole(source),
                                                       render::SPOINT{0, 0}, c.threshold, 0xff0000ff, c.mask,
                                                       c.operation, c.copySource);
        EXPECT_EQ(passed, c.passed) << c.what;
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(canvasOf(dest).word(x, 0), c.expected[size_t(x)]) << c.what << ", pixel " << x;
        source->releaseUser(nullptr);
        dest->releaseUser(nullptr);
    }
}

TEST_F(ColorOperationsTest, MergesMixEachChannelByItsMultiplier)
{
    struct Case {
        const char* what;
        bool transparent;
        uint32_t multiplier;
        uint32_t expected;
    };
    // Source 0xff204080 over destination 0xff806040.
    const Case cases[] = {
        {"256 takes the source", false, 256, 0xff204080},
        {"0 keeps the destination", false, 0, 0xff806040},
        {"128 averages", false, 128, 0xff505060},
        {"a multiplier past 256 wraps in the low byte", false, 512, 0xffc020c0},
        {"transparent: the new alpha premultiplies", true, 0, 0xff806040},
    };
    for (const Case& c : cases) {
        SBitmapCore* const source = row(c.transparent, {0xff204080});
        SBitmapCore* const dest = row(c.transparent, {0xff806040});
        SBitmapCore::merge(dest->m_canvas.get(), source->m_canvas.get(), whole(source), render::SPOINT{0, 0},
                           c.multiplier, c.multiplier, c.multiplier, c.multiplier);
        EXPECT_EQ(canvasOf(dest).word(0, 0), c.expected) << c.what;
        source->releaseUser(nullptr);
        dest->releaseUser(nullptr);
    }
    SBitmapCore* const source = row(true, {0x80402010});
    SBitmapCore* const dest = row(true, {0});
    SBitmapCore::merge(dest->m_canvas.get(), source->m_canvas.get(), whole(source), render::SPOINT{0, 0}, 256, 256,
                       256, 128);
    EXPECT_EQ(canvasOf(dest).word(0, 0), render::scaleArgb(0xff7f4020, 0x40)) << "alpha halved, colour kept";
    source->releaseUser(nullptr);
    dest->releaseUser(nullptr);
}

} // namespace
} // namespace vello
