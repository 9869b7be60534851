// The copy kernel of bitmap data: clipping, blending and replacing, the alpha mask,
// copies within one bitmap, the split over workers, clones and channel copies.

#include "player/bitmaps/tests/BitmapDataFixture.h"

#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include <cstring>

namespace vello {
namespace {

using test::BitmapDataTest;
using test::PlainCanvas;

class CopyPixelsTest : public BitmapDataTest {
protected:
    // Pixel (x, y) of a transparent bitmap: a premultiplied word unique to its place.
    static uint32_t patternAt(int32_t x, int32_t y)
    {
        return render::scaleArgb(0xff000000u | uint32_t(x * 7 % 256) << 16 | uint32_t(y * 5 % 256) << 8 | 0x40,
                                 uint32_t(40 + (x + 3 * y) % 200));
    }
    SBitmapCore* patterned(int32_t width, int32_t height)
    {
        SBitmapCore* bitmap = newBitmap(width, height, true, 0);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                canvasOf(bitmap).word(x, y) = patternAt(x, y);
        return bitmap;
    }
    // copyPixels between canvases, as the kernel's own callers make it.
    void copy(SBitmapCore* from, SBitmapCore* to, render::SRECT rect, render::SPOINT at, bool replace,
              render::SRECT* changed = nullptr)
    {
        PixelSource source;
        source.initFromCanvas(from->m_canvas.get());
        SBitmapCore::copyPixels(m_player.get(), source, to->m_canvas.get(), rect, at, nullptr, nullptr, replace,
                                changed);
    }
};

TEST_F(CopyPixelsTest, ASourceRectangleOutsideTheSourceIsClippedOnBothSides)
{
    SBitmapCore* const source = patterned(10, 10);
    SBitmapCore* const dest = newBitmap(10, 10, true, 0);
    render::SRECT changed;
    copy(source, dest, render::SRECT{-5, 5, -5, 5}, render::SPOINT{0, 0}, true, &changed);
    EXPECT_EQ(changed.xmin, 5);
    EXPECT_EQ(changed.xmax, 10);
    EXPECT_EQ(changed.ymin, 5);
    EXPECT_EQ(changed.ymax, 10);
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            const uint32_t expected = x >= 5 && y >= 5 ? patternAt(x - 5, y - 5) : 0u;
            EXPECT_EQ(canvasOf(dest).word(x, y), expected) << x << "," << y;
        }
    }
    // Nothing left after clipping writes nothing and reports nothing.
    render::SRECT untouched{1, 2, 3, 4};
    copy(source, dest, render::SRECT{-5, 0, 0, 5}, render::SPOINT{0, 0}, true, &untouched);
    EXPECT_EQ(untouched.xmin, 1);
    source->releaseUser(nullptr);
    dest->releaseUser(nullptr);
}

TEST_F(CopyPixelsTest, ReplaceCopiesWordsAndBlendFollowsTheSourceAlpha)
{
    SBitmapCore* const source = newBitmap(256, 1, true, 0);
    for (int32_t a = 0; a < 256; ++a)
        canvasOf(source).word(a, 0) = render::scaleArgb(0xff30c0f0u, uint32_t(a)) | (a == 0 ? 0x00102030u : 0);
    const render::SRECT row{0, 256, 0, 1};

    SBitmapCore* const replaced = newBitmap(256, 1, true, 0x80808080);
    copy(source, replaced, row, render::SPOINT{0, 0}, true);
    EXPECT_EQ(words(replaced), words(source)) << "words as they are, alpha included";

    const uint32_t under = 0xff204060;
    SBitmapCore* const opaque = newBitmap(256, 1, false, under);
    copy(source, opaque, row, render::SPOINT{0, 0}, false);
    SBitmapCore* const transparent = newBitmap(256, 1, true, 0x80402010);
    const uint32_t transparentUnder = canvasOf(transparent).word(0, 0);
    copy(source, transparent, row, render::SPOINT{0, 0}, false);
    for (int32_t a = 0; a < 256; ++a) {
        const uint32_t word = canvasOf(opaque).word(a, 0);
        if (a == 0) {
            EXPECT_EQ(word, under) << "an alpha-0 source word is skipped, colour bits or not";
            EXPECT_EQ(canvasOf(transparent).word(a, 0), transparentUnder);
            continue;
        }
        EXPECT_EQ(word >> 24, 0xffu) << "onto opaque the alpha stays 0xff for alpha " << a;
        const uint32_t s = canvasOf(source).word(a, 0);
        uint32_t expected = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t channel = (s >> shift & 0xff) + ((transparentUnder >> shift & 0xff) * uint32_t(256 - a) >> 8);
            expected |= (channel & 0xff) << shift;
        }
        EXPECT_EQ(canvasOf(transparent).word(a, 0), expected) << "alpha " << a;
    }
    for (SBitmapCore* b : {source, replaced, opaque, transparent})
        b->releaseUser(nullptr);
}

// A 5-5-5 destination has no alpha of its own: translucent words composite over what it
// holds, replace or not, and alpha-0 words leave it.
TEST_F(CopyPixelsTest, TranslucentPixelsCompositeOntoAFiveFiveFiveCanvas)
{
    SBitmapCore* const source = newBitmap(8, 4, true, 0);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x)
            canvasOf(source).word(x, y) = x == 7 ? 0x00ffffffu : 0x80000000u;
    for (bool replace : {false, true}) {
        PlainCanvas white(nullptr, 8, 4, render::kFormat555, 0, false, nullptr);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 8; ++x)
                white.half(x, y) = 0x7fff;
        PixelSource from;
        from.initFromCanvas(source->m_canvas.get());
        SBitmapCore::copyPixels(m_player.get(), from, &white, render::SRECT{0, 8, 0, 4}, render::SPOINT{0, 0}, nullptr,
                                nullptr, replace, nullptr);
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                const uint16_t got = white.half(x, y);
                // Half-alpha black over white: 124 in each channel, then the dither.
                const uint16_t expected = x == 7 ? 0x7fff : render::ditherMatrix[y][x & 3] < 4 ? 0x3def : 0x4210;
                EXPECT_EQ(got, expected) << (replace ? "replace, " : "") << x << "," << y;
            }
        }
    }
    source->releaseUser(nullptr);
}

TEST_F(CopyPixelsTest, TheAlphaMaskScalesTheSourceAndOnlyATransparentMaskCounts)
{
    SBitmapCore* const source = newBitmap(4, 1, true, 0xff80c040);
    SBitmapCore* const mask = newBitmap(4, 1, true, 0);
    const uint32_t alphas[] = {0, 255, 128, 64};
    for (int32_t x = 0; x < 4; ++x)
        canvasOf(mask).word(x, 0) = alphas[x] << 24;
    const render::SPOINT origin{0, 0};
    SBitmapCore* const dest = newBitmap(4, 1, true, 0);
    dest->copyPixelsFrom(source, render::SRECT{0, 4, 0, 1}, origin, mask, &origin, false);
    const uint32_t expected[] = {0, 0xff80c040, 0x7f406020, 0x3f203010};
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(canvasOf(dest).word(x, 0), expected[x]) << "mask alpha " << alphas[x];

    // The mask point moves with the source's clipping.
    SBitmapCore* const shifted = newBitmap(4, 1, true, 0);
    const render::SPOINT maskAt{1, 0};
    shifted->copyPixelsFrom(source, render::SRECT{-1, 3, 0, 1}, origin, mask, &maskAt, false);
    const uint32_t shiftedExpected[] = {0, 0x7f406020, 0x3f203010, 0};
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(canvasOf(shifted).word(x, 0), shiftedExpected[x]) << "source " << x - 1 << " under mask " << x + 1;

    // An opaque mask is no mask.
    SBitmapCore* const opaqueMask = newBitmap(4, 1, false, 0);
    SBitmapCore* const unmasked = newBitmap(4, 1, true, 0);
    unmasked->copyPixelsFrom(source, render::SRECT{0, 4, 0, 1}, origin, opaqueMask, &origin, false);
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(canvasOf(unmasked).word(x, 0), 0xff80c040u);
    for (SBitmapCore* b : {source, mask, dest, shifted, opaqueMask, unmasked})
        b->releaseUser(nullptr);
}

TEST_F(CopyPixelsTest, ACopyWithinOneBitmapReadsWhatWasThereBefore)
{
    struct Case {
        const char* what;
        render::SRECT rect;
        render::SPOINT at;
    };
    const Case cases[] = {
        {"one row lower", {0, 12, 0, 11}, {0, 1}},
        {"below and to the left", {4, 12, 0, 8}, {1, 3}},
        {"one column right", {0, 11, 2, 9}, {1, 2}},
        {"above and to the left", {3, 12, 3, 12}, {0, 0}},
        {"onto itself", {2, 9, 2, 9}, {2, 2}},
    };
    for (const bool merge : {false, true}) {
        for (const Case& c : cases) {
            SBitmapCore* const inPlace = patterned(12, 12);
            SBitmapCore* const untouched = patterned(12, 12);
            SBitmapCore* const expected = patterned(12, 12);
            expected->copyPixelsFrom(untouched, c.rect, c.at, nullptr, nullptr, merge);
            inPlace->copyPixelsFrom(inPlace, c.rect, c.at, nullptr, nullptr, merge);
            EXPECT_EQ(words(inPlace), words(expected)) << c.what << (merge ? ", merged" : "");
            for (SBitmapCore* b : {inPlace, untouched, expected})
                b->releaseUser(nullptr);
        }
    }
    EXPECT_EQ(m_client->flagsAsked.back(), SBitmapCore::kScratchCanvas) << "the in-place copies read a scratch canvas";
}

TEST_F(CopyPixelsTest, BandsOnWorkersGiveTheBytesOfOneThread)
{
    test::TestPool workers(5);
    // Copies split from 65,537 pixels on; colour transforms always.
    struct Case {
        const char* what;
        int32_t width, height;
    };
    for (const Case& c : {Case{"banded", 256, 257}, Case{"one pixel below the split", 256, 256}}) {
        SBitmapCore* const source = patterned(c.width, c.height + 1);
        std::vector<uint32_t> results[2];
        for (int pass = 0; pass < 2; ++pass) {
            player().pool = pass ? &workers.pool : nullptr;
            SBitmapCore* const dest = newBitmap(c.width, c.height, true, 0x80402010);
            copy(source, dest, render::SRECT{0, c.width, 1, c.height + 1}, render::SPOINT{0, 0}, false);
            SBitmapCore::colorTransform(m_player.get(), dest->m_canvas.get(), render::SRECT{0, c.width, 0, c.height},
                                        render::ColorTransform{3, 200, -20, 300, 10, 256, 0, 128, 40});
            results[pass] = words(dest);
            dest->releaseUser(nullptr);
        }
        player().pool = nullptr;
        EXPECT_EQ(results[0], results[1]) << c.what;
        source->releaseUser(nullptr);
    }
    EXPECT_EQ(workers.pool.startedThreadCount(), 4) << "the last worker is left to the calling thread";
}

TEST_F(CopyPixelsTest, ClonesCopyPixelsOrShareTheLibraryBitmap)
{
    SBitmapCore* const source = patterned(5, 4);
    SBitmapCore* const copy = createBitmapCore();
    SBitmapCore::clone(copy, m_player.get(), source, true);
    ASSERT_TRUE(copy->hasContent());
    EXPECT_EQ(copy->m_userCount, 1);
    EXPECT_EQ(m_client->flagsAsked.back(), SBitmapCore::kScratchCanvas | SBitmapCore::kNativeCanvas);
    EXPECT_EQ(words(copy), words(source));
    EXPECT_NE(copy->m_canvas.get(), source->m_canvas.get());
    EXPECT_EQ(player().render().bitmapStoreCache().totalCount[BitmapCacheItem::kCloneCanvas], 1u);

    SBitmapCore* const none = createBitmapCore();
    SBitmapCore::clone(none, m_player.get(), nullptr, false);
    EXPECT_FALSE(none->hasContent());

    // A bitmap still showing a library bitmap: the clone shows it too, copying nothing.
    auto [library, sharer] = sharedLibraryBitmap(3, 3);
    const size_t canvases = m_client->flagsAsked.size();
    SBitmapCore* const second = createBitmapCore();
    SBitmapCore::clone(second, m_player.get(), sharer, false);
    EXPECT_EQ(m_client->flagsAsked.size(), canvases) << "no canvas";
    EXPECT_EQ(second->m_sharing, library->m_sharedSource);
    EXPECT_EQ(library->m_sharedSource->count, 3);
    EXPECT_EQ(library->m_sharerCount, 2);
    EXPECT_EQ(second->bitmapDataWidth(), 3);

    // Sharers let go; the last one left frees the library bitmap's pixels with purge.
    second->releaseUser(nullptr);
    EXPECT_EQ(library->m_sharerCount, 1);
    sharer->disposeContents();
    EXPECT_EQ(library->m_sharerCount, 0);
    EXPECT_EQ(library->m_pixels, nullptr) << "purged";
    EXPECT_EQ(library->m_sharedSource->count, 1) << "the library bitmap's own hold";
    sharer->releaseUser(nullptr);
    destroyBitmapCore(library);
    for (SBitmapCore* b : {source, copy, none})
        b->releaseUser(nullptr);
}

TEST_F(CopyPixelsTest, ABitmapStillSharingLibraryPixelsCopiesFromThem)
{
    auto [library, sharer] = sharedLibraryBitmap(2, 1);
    for (const bool alpha : {false, true}) {
        library->m_hasAlpha = alpha;
        const uint32_t words[2] = {0x80402010, 0xff102030};
        std::memcpy(library->m_pixels, words, sizeof words);
        SBitmapCore* const dest = newBitmap(2, 1, true, 0);
        dest->copyPixelsFrom(sharer, render::SRECT{0, 2, 0, 1}, render::SPOINT{0, 0}, nullptr, nullptr, false);
        EXPECT_EQ(canvasOf(dest).word(0, 0), alpha ? 0x80402010u : 0xff402010u) << "with alpha " << alpha;
        EXPECT_EQ(canvasOf(dest).word(1, 0), 0xff102030u);
        EXPECT_EQ(library->m_lockCount, 0) << "the library bitmap's lock was given back";
        dest->releaseUser(nullptr);
    }
    sharer->releaseUser(nullptr);
    destroyBitmapCore(library);
}

TEST_F(CopyPixelsTest, CopyChannelMovesOneChannelUnderEachSidesAlpha)
{
    SBitmapCore* const source = newBitmap(2, 1, false, 0x40a0b0);
    SBitmapCore* const dest = newBitmap(2, 1, true, 0xff102030);
    SBitmapCore::copyChannel(dest->m_canvas.get(), source->m_canvas.get(), render::SRECT{0, 1, 0, 1},
                             render::SPOINT{0, 0}, 1, 8);
    EXPECT_EQ(canvasOf(dest).word(0, 0), 0x4004080cu) << "red 0x40 into alpha, premultiplied";
    EXPECT_EQ(canvasOf(dest).word(1, 0), 0xff102030u) << "outside the rectangle";

    struct Case {
        const char* what;
        int32_t from, to;
        uint32_t expected;
    };
    const Case cases[] = {
        {"green into blue", 2, 4, 0xff1020a0},
        {"blue into red", 4, 1, 0xffb02030},
        {"an unknown source channel gives 0", 3, 2, 0xff100030},
        {"an unknown destination channel changes nothing", 1, 16, 0xff102030},
    };
    for (const Case& c : cases) {
        canvasOf(dest).word(1, 0) = 0xff102030;
        SBitmapCore::copyChannel(dest->m_canvas.get(), source->m_canvas.get(), render::SRECT{0, 1, 0, 1},
                                 render::SPOINT{1, 0}, c.from, c.to);
        EXPECT_EQ(canvasOf(dest).word(1, 0), c.expected) << c.what;
    }

    // Into an opaque bitmap the alpha channel cannot be written.
    SBitmapCore::copyChannel(source->m_canvas.get(), dest->m_canvas.get(), render::SRECT{0, 1, 0, 1},
                             render::SPOINT{0, 0}, 4, 8);
    EXPECT_EQ(canvasOf(source).word(0, 0), 0xff40a0b0u);
    source->releaseUser(nullptr);
    dest->releaseUser(nullptr);
}

} // namespace
} // namespace vello
