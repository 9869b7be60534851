#include "CanvasFixture.h"

#include "render/software/PixelSpans.h"

#include <gtest/gtest.h>

namespace {

using namespace render;
using render::testing::MemoryCanvas;

void expectRect(const SRECT& r, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, const char* what)
{
    EXPECT_EQ(r.xmin, xmin) << what;
    EXPECT_EQ(r.xmax, xmax) << what;
    EXPECT_EQ(r.ymin, ymin) << what;
    EXPECT_EQ(r.ymax, ymax) << what;
}

TEST(Canvas, LockClipsToTheCanvasAndFailsWhenNothingIsLeft)
{
    struct Case {
        const char* what;
        SRECT rect;
        bool ok;
        SRECT locked;
    };
    const Case cases[] = {
        {"inside", {2, 5, 1, 3}, true, {2, 5, 1, 3}},
        {"beyond right and bottom", {6, 20, 4, 30}, true, {6, 10, 4, 8}},
        {"above and left", {-5, 3, -2, 2}, true, {0, 3, 0, 2}},
        {"entirely right", {10, 20, 0, 8}, false, {}},
        {"entirely below", {0, 10, 9, 12}, false, {}},
        {"empty", {4, 4, 0, 8}, false, {}},
    };
    for (const Case& c : cases) {
        MemoryCanvas canvas(10, 8, kFormat32Alpha);
        EXPECT_EQ(canvas.lock(&c.rect), c.ok) << c.what;
        EXPECT_EQ(canvas.lockCount(), c.ok ? 1 : 0) << c.what;
        if (c.ok) {
            const SRECT& r = canvas.lockedRect();
            expectRect(r, c.locked.xmin, c.locked.xmax, c.locked.ymin, c.locked.ymax, c.what);
            canvas.unlock(true);
        }
    }
    MemoryCanvas whole(10, 8, kFormat32Alpha);
    ASSERT_TRUE(whole.lock(nullptr));
    expectRect(whole.lockedRect(), 0, 10, 0, 8, "no rectangle locks the whole canvas");
    whole.unlock(false);

    MemoryCanvas bare(10, 8, kFormat32Alpha, false, false);
    EXPECT_FALSE(bare.lock(nullptr)) << "no pixels";
    EXPECT_EQ(bare.lockCount(), 0);
}

TEST(Canvas, NestedLocksOnlyCountAndTheLastUnlockReleasesThePixels)
{
    MemoryCanvas canvas(10, 8, kFormat32);
    EXPECT_EQ(canvas.getPixels(), nullptr) << "unlocked canvas hides its memory";
    SRECT first{1, 4, 1, 4};
    SRECT second{0, 10, 0, 8};
    ASSERT_TRUE(canvas.lock(&first));
    ASSERT_TRUE(canvas.lock(&second));
    EXPECT_EQ(canvas.lockCount(), 2);
    expectRect(canvas.lockedRect(), 1, 4, 1, 4, "a nested lock keeps the first rectangle");
    EXPECT_EQ(canvas.getPixels(), canvas.memory());
    canvas.unlock(false);
    EXPECT_EQ(canvas.m_unlocks, 0);
    canvas.unlock(true);
    EXPECT_EQ(canvas.m_unlocks, 1);
    EXPECT_TRUE(canvas.m_lastChanged);
    EXPECT_EQ(canvas.lockCount(), 0);
    EXPECT_EQ(canvas.getPixels(), nullptr);
}

#if defined(TARMO_ENABLE_ASSERTS)
TEST(CanvasDeathTest, UnbalancedUnlockFiresTheAssertion)
{
    MemoryCanvas canvas(4, 4, kFormat32);
    EXPECT_DEATH(canvas.unlock(false), "m_lockCount > 0");
}
#endif

TEST(Canvas, EachCanvasTakesTheNextId)
{
    MemoryCanvas a(1, 1, kFormat32);
    MemoryCanvas b(1, 1, kFormat32);
    EXPECT_EQ(b.id(), a.id() + 1);
}

TEST(Canvas, DescribePixelsGivesTheTopRowAndFormatClass)
{
    struct Case {
        int32_t format;
        bool bottomUp;
        int32_t formatClass;
    };
    const Case cases[] = {
        {kFormat555, false, PixelView::kClass16Bit}, {kFormat565, true, PixelView::kClass16Bit},
        {kFormat24, false, PixelView::kClass32Bit},  {kFormat32Alpha, true, PixelView::kClass32Bit},
    };
    for (const Case& c : cases) {
        MemoryCanvas canvas(6, 5, c.format, c.bottomUp);
        PixelView view;
        surfaceDescInit(&view);
        ASSERT_TRUE(canvas.describePixels(&view)) << c.format;
        EXPECT_EQ(view.format, c.formatClass) << c.format;
        EXPECT_EQ(view.width, 6);
        EXPECT_EQ(view.height, 5);
        EXPECT_EQ(view.pixels, c.bottomUp ? canvas.storedRow(4) : canvas.memory()) << c.format;
        EXPECT_EQ(view.rowBytes, c.bottomUp ? -canvas.getRowBytes() : canvas.getRowBytes()) << c.format;
        EXPECT_EQ(canvas.lockCount(), 0) << "described canvases are unlocked again";
    }
    MemoryCanvas bare(6, 5, kFormat32, false, false);
    PixelView view;
    EXPECT_FALSE(bare.describePixels(&view));
}

TEST(Canvas, ClearRectZeroesTheLockedPartOfTheRectangle)
{
    MemoryCanvas canvas(6, 4, kFormat32Alpha, true);
    SRECT rect{1, 3, 0, 1};
    canvas.clearRect(&rect);
    EXPECT_FALSE(canvas.m_lastChanged) << "clearing unlocks without a change";
    for (int32_t row = 0; row < 4; ++row) {
        const auto* pixels = reinterpret_cast<const uint32_t*>(canvas.storedRow(row));
        for (int32_t x = 0; x < 6; ++x) {
            // Row 0 of a bottom-up canvas is stored last.
            bool cleared = row == 3 && x >= 1 && x < 3;
            EXPECT_EQ(pixels[x], cleared ? 0u : 0xeeeeeeeeu) << "row " << row << " x " << x;
        }
    }

    MemoryCanvas nested(6, 4, kFormat555);
    SRECT locked{0, 2, 0, 2};
    ASSERT_TRUE(nested.lock(&locked));
    nested.clearRect(nullptr);
    nested.unlock(false);
    const auto* row0 = reinterpret_cast<const uint16_t*>(nested.storedRow(0));
    EXPECT_EQ(row0[1], 0);
    EXPECT_EQ(row0[2], 0xeeee) << "clearing stays inside the locked rectangle";

    MemoryCanvas fourBit(8, 2, kFormat4Bit);
    fourBit.clearRect(nullptr);
    for (int32_t i = 0; i < fourBit.getRowBytes() * 2; ++i)
        EXPECT_EQ(fourBit.memory()[i], 0xee) << "a 4-bit canvas is never cleared";
}

TEST(Canvas, RowAddressesCountBottomUpRowsFromTheEnd)
{
    for (const bool bottomUp : {false, true}) {
        MemoryCanvas canvas(6, 4, kFormat555, bottomUp);
        int32_t stride = 0;
        EXPECT_EQ(canvas.rowAddress(SRECT{2, 3, 1, 2}, &stride), nullptr) << "unlocked";
        ASSERT_TRUE(canvas.lock(nullptr));
        const uint8_t* at = canvas.rowAddress(SRECT{2, 3, 1, 2}, &stride);
        EXPECT_EQ(at, canvas.storedRow(bottomUp ? 2 : 1) + 4);
        EXPECT_EQ(stride, bottomUp ? -canvas.getRowBytes() : canvas.getRowBytes());
        canvas.unlock(false);
    }
}

TEST(Canvas, ScrollMovesWholePixelsOfTheFormat)
{
    // Pixel x of row y holds y * 8 + x; rows stored bottom-up.
    MemoryCanvas canvas(5, 3, kFormat555, true);
    const auto at = [&](int32_t x, int32_t y) -> uint16_t& {
        return reinterpret_cast<uint16_t*>(canvas.storedRow(2 - y))[x];
    };
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            at(x, y) = uint16_t(y * 8 + x);
    canvas.scroll(-2, 1, canvas.height(), canvas.width());
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            const bool moved = y >= 1 && x < 3;
            EXPECT_EQ(at(x, y), moved ? (y - 1) * 8 + x + 2 : y * 8 + x) << x << "," << y;
        }
    }
    EXPECT_EQ(canvas.m_unlocks, 1);
    canvas.scroll(0, 3, canvas.height(), canvas.width());
    EXPECT_EQ(canvas.m_unlocks, 1) << "a move by the whole height leaves nothing to move";
}

TEST(PixelView, ClearedDescriptionAndBytesPerPixel)
{
    PixelView view;
    view.pixels = &view;
    view.rowBytes = 8;
    surfaceDescInit(&view);
    EXPECT_EQ(view.pixels, nullptr);
    EXPECT_EQ(view.rowBytes, 0);
    EXPECT_EQ(view.format, 255);
    const int32_t expected[] = {0, 0, 0, 1, 2, 2, 3, 4, 4, 0, 0, 0};
    for (int32_t format = 0; format < 12; ++format)
        EXPECT_EQ(bytesPerPixelOfFormat(format), expected[format]) << format;
}

} // namespace
