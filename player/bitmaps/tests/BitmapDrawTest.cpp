// Drawing bitmaps into bitmap data: the straight copy and the rasterised draw, bitmap
// data over library bitmaps, and scaled copies.

#include "player/bitmaps/tests/BitmapDataFixture.h"
#include "player/bitmaps/tests/BitmapTestSupport.h"

#include "player/bitmaps/BitmapCache.h"
#include "render/software/PixelSpans.h"
#include "testsupport/FrameGolden.h"
#include "tools/swfgen/LosslessEncoder.h"

#include "platform/Image.h"

#include <cmath>
#include <cstring>

namespace vello {
namespace {

using test::BitmapDataTest;
using test::PlainCanvas;

uint32_t argbOf(const swfgen::Rgba& p)
{
    return uint32_t(p.alpha) << 24 | uint32_t(p.red) << 16 | uint32_t(p.green) << 8 | p.blue;
}

class BitmapDrawTest : public BitmapDataTest {
protected:
    // A transparent bitmap whose premultiplied words differ from place to place.
    SBitmapCore* patterned(int32_t width, int32_t height, bool transparent = true)
    {
        SBitmapCore* bitmap = heldBitmap(width, height, transparent, 0);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t colour = 0xff000000u | uint32_t(x * 29 % 256) << 16 | uint32_t(y * 13 % 256) << 8 | 0x60;
                canvasOf(bitmap).word(x, y) = transparent ? render::scaleArgb(colour, uint32_t(60 + (x + 2 * y) % 190))
                                                          : colour;
            }
        return bitmap;
    }
    // The record of a draw() without a matrix or colour transform.
    static BitmapDrawRecord plainRecord()
    {
        BitmapDrawRecord record;
        render::matrixIdentity(&record.matrix, render::MatrixForm::kFloat);
        return record;
    }
    // A bitmap character record over `core`, freed with the test.
    SCharacter* bitmapCharacter(SBitmapCore* core)
    {
        auto* record = static_cast<SCharacter*>(Gelmo::systemAlloc(sizeof(SCharacter), Gelmo::AllocFlags::Zero));
        record->init(CharacterType::Bitmap, 7, 0, nullptr);
        record->area.bitmap.core = core;
        m_characters.push_back(record);
        return record;
    }
    SBitmapCore* fromLibrary(SCharacter* character)
    {
        SBitmapCore* bitmap = createBitmapCore();
        bitmap->initForBitmapData(m_player.get(), character);
        return bitmap;
    }
};

TEST_F(BitmapDrawTest, AWholeUntransformedDrawIsTheBlendedCopy)
{
    SBitmapCore* const source = patterned(23, 17);
    SBitmapCore* const drawn = heldBitmap(23, 17, true, 0x80336699);
    SBitmapCore* const copied = heldBitmap(23, 17, true, 0x80336699);
    BitmapDrawRecord record = plainRecord();
    SBitmapCore::drawBitmapData(drawn, source, record, wholeOf(drawn), false, 2);
    copied->copyPixelsFrom(source, wholeOf(source), render::SPOINT{0, 0}, nullptr, nullptr, true);
    EXPECT_EQ(words(drawn), words(copied));
}

TEST_F(BitmapDrawTest, AClipOrAColourTransformGoesThroughTheRasteriser)
{
    // Opaque source and destination: the rasterised draw of the clip is the copy there,
    // and nothing outside the clip changes.
    SBitmapCore* const source = patterned(20, 12, false);
    SBitmapCore* const drawn = heldBitmap(20, 12, false, 0xffffffff);
    BitmapDrawRecord record = plainRecord();
    const render::SRECT clip{3, 15, 2, 9};
    for (bool smoothing : {false, true}) {
        fillCanvasRect(drawn->m_canvas.get(), wholeOf(drawn), 0xffffffff);
        SBitmapCore::drawBitmapData(drawn, source, record, clip, smoothing, 4);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                const bool inside = x >= clip.xmin && x < clip.xmax && y >= clip.ymin && y < clip.ymax;
                ASSERT_EQ(canvasOf(drawn).word(x, y), inside ? canvasOf(source).word(x, y) : 0xffffffffu)
                    << x << ", " << y << (smoothing ? " smoothed" : " unsmoothed");
            }
        record = plainRecord();
    }

    // Alpha multiplier 0.5 makes the opaque source a transparent fill: half over white.
    record.colorTransform.alphaMultiplier = 128;
    record.colorTransform.flags = render::ColorTransform::kHasMultiply;
    fillCanvasRect(drawn->m_canvas.get(), wholeOf(drawn), 0xffffffff);
    SBitmapCore::drawBitmapData(drawn, source, record, wholeOf(drawn), false, 2);
    for (int32_t y = 0; y < 12; y += 5)
        for (int32_t x = 0; x < 20; x += 3) {
            const uint32_t s = canvasOf(source).word(x, y);
            const uint32_t d = canvasOf(drawn).word(x, y);
            for (int32_t shift : {0, 8, 16}) {
                const int32_t expected = (int32_t(s >> shift & 0xff) + 255) / 2;
                EXPECT_NEAR(int32_t(d >> shift & 0xff), expected, 2) << x << ", " << y;
            }
        }
}

TEST_F(BitmapDrawTest, ARotatedScaledSmoothedDrawMatchesItsGoldenOnOneAndFourWorkers)
{
    testsupport::FrameGolden golden(std::string(TARMO_BITMAPS_GOLDEN_DIR) + "/draw-frames.txt", "draw",
                                    TARMO_BITMAPS_TEST_OUTPUT);
    std::vector<uint32_t> first;
    for (int processors : {1, 4}) {
        test::TestPool pool(processors);
        player().pool = &pool.pool;
        SBitmapCore* const source = patterned(96, 80);
        SBitmapCore* const drawn = heldBitmap(128, 128, false, 0xffe0e0e0);
        BitmapDrawRecord record;
        render::matrixSetRotationDegrees(30.0f, &record.matrix);
        render::matrixSetABCD(&record.matrix, render::matrixGetA(record.matrix) * 0.8,
                              render::matrixGetB(record.matrix) * 0.8, render::matrixGetC(record.matrix) * 0.8,
                              render::matrixGetD(record.matrix) * 0.8, 50 * 20, 4 * 20);
        SBitmapCore::drawBitmapData(drawn, source, record, wholeOf(drawn), true, 4);
        player().pool = nullptr;
        const std::vector<uint32_t> pixels = words(drawn);
        if (first.empty()) {
            first = pixels;
            const platform::Ref<platform::Image> image =
                platform::Image::copyOf(reinterpret_cast<const uint8_t*>(pixels.data()), 128, 128, 4 * 128,
                                        platform::PixelLayout::Xrgb32);
            golden.record(1, image.get(), platform::imageChecksum(*image));
        } else {
            EXPECT_EQ(pixels, first) << "the same bytes on " << processors << " workers";
        }
    }
    golden.check();
}

TEST_F(BitmapDrawTest, LibraryPixelsAreSharedUntilABitmapTakesItsOwn)
{
    const swfgen::Image image = swfgen::makePattern("noise", 100, 50, {200, 40, 30, 255}, {20, 90, 220, 255});
    const auto tagOf = [&](bool withAlpha) {
        const swfgen::LosslessBitmap encoded = swfgen::encodeLossless(image, swfgen::LosslessFormat::Argb32, withAlpha);
        return swfgen::tags::defineBitsLossless(1, encoded.format, encoded.width, encoded.height,
                                                encoded.colorTableSize, encoded.zlibData, withAlpha);
    };
    test::TagBitmap withAlpha(tagOf(true));
    test::TagBitmap opaque(tagOf(false));
    const BitmapCache& cache = player().render().bitmapStoreCache();

    SBitmapCore* const first = fromLibrary(bitmapCharacter(withAlpha.bitmap.get()));
    SBitmapCore* const second = fromLibrary(bitmapCharacter(withAlpha.bitmap.get()));
    EXPECT_EQ(first->bitmapDataWidth(), 100);
    EXPECT_EQ(first->bitmapDataHeight(), 50);
    EXPECT_EQ(first->m_canvas, nullptr) << "no canvas before any pixel access";
    ASSERT_NE(withAlpha.bitmap->m_sharedSource, nullptr);
    EXPECT_EQ(withAlpha.bitmap->m_sharedSource->count, 3);
    EXPECT_EQ(first->m_sharing, second->m_sharing);

    first->flushPending();
    ASSERT_NE(first->m_canvas, nullptr);
    EXPECT_EQ(first->m_canvas->format(), render::kFormat32Alpha);
    EXPECT_EQ(first->m_sharing, nullptr);
    EXPECT_GT(cache.totalSize[BitmapCacheItem::kLibraryCopy], 0u);
    for (int32_t y = 0; y < 50; y += 7)
        for (int32_t x = 0; x < 100; x += 9) {
            const swfgen::Rgba& p = image.at(x, y);
            ASSERT_EQ(first->getPixel32(x, y), argbOf(p))
                << x << ", " << y;
        }
    second->flushPending();
    EXPECT_EQ(withAlpha.bitmap->m_sharedSource->count, 1) << "the record stays with the library bitmap";
    EXPECT_EQ(withAlpha.bitmap->m_sharerCount, 0);

    SBitmapCore* const third = fromLibrary(bitmapCharacter(opaque.bitmap.get()));
    third->flushPending();
    ASSERT_NE(third->m_canvas, nullptr);
    EXPECT_EQ(third->m_canvas->format(), render::kFormat32);
    EXPECT_EQ(third->getPixel32(99, 49) >> 24, 0xffu);
    const swfgen::Rgba& last = image.at(99, 49);
    EXPECT_EQ(third->getPixel32(99, 49) & 0xffffff, argbOf(last) & 0xffffff);

    // Another kind of character, or none, leaves the bitmap empty.
    SBitmapCore* const empty = fromLibrary(nullptr);
    EXPECT_FALSE(empty->hasContent());
    for (SBitmapCore* bitmap : {first, second, third, empty})
        bitmap->releaseUser(nullptr);
}

TEST_F(BitmapDrawTest, AHandOverWithoutAViewEndsTheSharingEmpty)
{
    test::TagBitmap library(swfgen::tags::defineBitsLossless(
        1, 5, 4, 4, std::nullopt,
        swfgen::encodeLossless(test::pattern("noise", 4, 4), swfgen::LosslessFormat::Argb32, true).zlibData, true));
    SBitmapCore* const bitmap = fromLibrary(bitmapCharacter(library.bitmap.get()));
    m_list->setView(nullptr);
    bitmap->flushPending();
    m_list->setView(m_view.get());
    EXPECT_EQ(bitmap->m_canvas, nullptr);
    EXPECT_EQ(bitmap->m_sharing, nullptr);
    EXPECT_EQ(bitmap->bitmapDataWidth(), 0);
    bitmap->releaseUser(nullptr);
}

TEST_F(BitmapDrawTest, AScaledCopyIsDrawnAgainOnlyAfterAChange)
{
    // Column x of the source holds x in its blue byte.
    SBitmapCore* const bitmap = heldBitmap(10, 10, false, 0);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x)
            canvasOf(bitmap).word(x, y) = 0xff000000u | uint32_t(x);
    bitmap->makeScaledCopy(20, 20, false, 4);
    ASSERT_NE(bitmap->m_scaledCopy, nullptr);
    auto& copy = static_cast<PlainCanvas&>(*bitmap->m_scaledCopy);
    EXPECT_EQ(player().render().bitmapStoreCache().totalSize[BitmapCacheItem::kScaledCopy], 20u * 20u * 4u);
    // A factor of 2.1, not 2: column 12 still shows source column 5, column 19 column 9.
    EXPECT_EQ(copy.word(12, 3) & 0xff, 5u);
    EXPECT_EQ(copy.word(13, 3) & 0xff, 6u);
    EXPECT_EQ(copy.word(19, 19) & 0xff, 9u);

    copy.word(0, 0) = 0xff0000ffu;
    bitmap->makeScaledCopy(20, 20, false, 4);
    EXPECT_EQ(copy.word(0, 0), 0xff0000ffu) << "no change: not drawn again";
    bitmap->setPixel32(9, 9, 0xff000009u);
    const render::Canvas* const before = bitmap->m_scaledCopy.get();
    bitmap->makeScaledCopy(20, 20, false, 4);
    EXPECT_EQ(bitmap->m_scaledCopy.get(), before) << "drawn again into the same canvas";
    EXPECT_EQ(copy.word(0, 0) & 0xff, 0u);

    bitmap->makeScaledCopy(7, 5, true, 4);
    ASSERT_NE(bitmap->m_scaledCopy, nullptr);
    EXPECT_EQ(bitmap->m_scaledCopy->width(), 7);
    EXPECT_EQ(bitmap->m_scaledCopy->height(), 5);
}

} // namespace
} // namespace vello
