// Bitmap data: its holders and users, the change notices users get, the memory charge,
// dispose, and the single-pixel, fill and scroll services, on top-down and bottom-up
// canvases alike.

#include "player/bitmaps/tests/BitmapDataFixture.h"

#include "player/bitmaps/BitmapCache.h"
#include "player/core/SParserBuffer.h"

#include <algorithm>

namespace vello {
namespace {

using test::BitmapDataTest;

void expectRect(const render::SRECT& r, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, const std::string& what)
{
    EXPECT_EQ(r.xmin, xmin) << what;
    EXPECT_EQ(r.xmax, xmax) << what;
    EXPECT_EQ(r.ymin, ymin) << what;
    EXPECT_EQ(r.ymax, ymax) << what;
}

// A script-made Bitmap: its character record of type 12 holds its use of the bitmap.
struct ScriptBitmap {
    SObject* node = nullptr;
    BitmapUse use;
};

class BitmapUsersTest : public BitmapDataTest {
protected:
    void show(ScriptBitmap& shown, SBitmapCore* bitmap)
    {
        shown.node = newUser(CharacterType::ScriptBitmap);
        shown.node->character->area.scriptBitmap.use = &shown.use;
        shown.use.init(bitmap, shown.node, shown.node->character);
    }
};

TEST_F(BitmapUsersTest, ABitmapLivesUntilItsLastHolderLetsGo)
{
    SBitmapCore* const bitmap = newBitmap(4, 4, true, 0);
    ASSERT_TRUE(bitmap->hasContent());
    ScriptBitmap first;
    ScriptBitmap second;
    show(first, bitmap);
    show(second, bitmap);
    EXPECT_EQ(bitmap->m_userCount, 3) << "the creator and two Bitmaps";
    EXPECT_EQ(bitmap->m_users->numItems(), 2);
    EXPECT_FALSE(bitmap->m_noDerived) << "a bitmap on screen may build levels";

    bitmap->releaseUser(nullptr);
    first.use.release();
    EXPECT_TRUE(m_client->log.empty()) << "the second Bitmap still holds it";
    EXPECT_EQ(bitmap->m_userCount, 1);
    EXPECT_EQ(bitmap->bitmapDataWidth(), 4);
    second.use.release();
    EXPECT_EQ(m_client->log, std::vector<std::string>{"deleted"}) << "the last holder took the canvas with it";
    EXPECT_EQ(second.use.m_bitmap, nullptr);
}

TEST_F(BitmapUsersTest, ChangesReachEachUserAsItsKindWantsThem)
{
    SBitmapCore* const bitmap = newBitmap(10, 10, true, 0);
    ScriptBitmap shown;
    show(shown, bitmap);
    // A shape whose fill paints the bitmap holds it through a use of its own.
    SObject* const filled = newUser(CharacterType::Shape);
    BitmapUse fill;
    fill.init(bitmap, filled, nullptr);

    struct Case {
        const char* what;
        int32_t x, y;
        render::SRECT area;
    };
    const Case cases[] = {
        {"the first pixel: one pixel around it, cut at 0", 0, 0, {0, 2, 0, 2}},
        {"the far corner: cut at the bitmap's size", 9, 9, {0, 10, 0, 10}},
    };
    for (const Case& c : cases) {
        player().marks.clear();
        bitmap->setPixel32(c.x, c.y, 0xff00ff00);
        expectRect(shown.use.m_changedArea, c.area.xmin, c.area.xmax, c.area.ymin, c.area.ymax, c.what);
        EXPECT_EQ(player().marks.size(), 2u) << c.what;
    }
    EXPECT_TRUE(shown.node->flags & kNodeBitmapRectChanged);
    EXPECT_TRUE(filled->flags & kNodeChanged) << "the fill's node is marked changed";
    EXPECT_FALSE(filled->flags & kNodeBitmapRectChanged);
    EXPECT_TRUE(render::rectIsEmpty(fill.m_changedArea)) << "a fill records no area";

    // Locked, nothing is told; the unlock tells every user once, of the whole bitmap.
    render::rectSetEmpty(&shown.use.m_changedArea);
    player().marks.clear();
    bitmap->m_locked = true;
    fillCanvasRect(bitmap->m_canvas.get(), render::SRECT{2, 5, 2, 5}, 0xff0000ff);
    bitmap->notifyChanged(render::SRECT{2, 5, 2, 5});
    EXPECT_TRUE(player().marks.empty());
    EXPECT_TRUE(render::rectIsEmpty(shown.use.m_changedArea));
    bitmap->m_locked = false;
    bitmap->notifyChanged(render::SRECT{0, 10, 0, 10});
    std::vector<SObject*> marked = player().marks;
    std::sort(marked.begin(), marked.end());
    std::vector<SObject*> users{shown.node, filled};
    std::sort(users.begin(), users.end());
    EXPECT_EQ(marked, users) << "each user once";
    expectRect(shown.use.m_changedArea, 0, 10, 0, 10, "the unlock's area");

    fill.release();
    shown.use.release();
    bitmap->releaseUser(nullptr);
}

TEST_F(BitmapUsersTest, SizesFillsAndTheMemoryCharge)
{
    Gelmo::GC* const gc = m_gc.get();
    const size_t before = gc->externalMemory();
    SBitmapCore* const red = newBitmap(1, 1, true, 0x80ff0000);
    EXPECT_EQ(test::BitmapDataTest::canvasOf(red).word(0, 0), 0x80800000u) << "premultiplied, rounded";
    EXPECT_EQ(gc->externalMemory(), before) << "charged only once the object asks";
    EXPECT_EQ(m_client->flagsAsked.back(), SBitmapCore::kBitmapDataCanvas);
    BitmapCache& cache = player().render().bitmapStoreCache();
    EXPECT_EQ(cache.totalCount[BitmapCacheItem::kBitmapDataCanvas], 1u);
    EXPECT_EQ(cache.totalSize[BitmapCacheItem::kBitmapDataCanvas], 4u);

    SBitmapCore* const opaque = newBitmap(6, 5, false, 0x00123456);
    EXPECT_EQ(opaque->getPixel32(5, 4), 0xff123456u) << "an opaque fill ignores the colour's alpha";
    EXPECT_EQ(opaque->bitmapDataWidth(), 6);
    EXPECT_EQ(opaque->bitmapDataHeight(), 5);
    EXPECT_EQ(opaque->m_width, 6) << "the store sees the canvas";
    EXPECT_FALSE(opaque->m_hasAlpha);
    opaque->m_chargeMemory = true;
    opaque->updateMemoryCharge();
    EXPECT_EQ(gc->externalMemory(), before + 120);
    opaque->m_scaledCopy = std::make_unique<test::PlainCanvas>(nullptr, 3, 2, render::kFormat32, 0, false, nullptr);
    opaque->updateMemoryCharge();
    EXPECT_EQ(gc->externalMemory(), before + 144) << "with the scaled copy";
    opaque->m_scaledCopy.reset();
    opaque->updateMemoryCharge();
    EXPECT_EQ(gc->externalMemory(), before + 120);

    // Dispose leaves an empty bitmap, which lives on until its holders go.
    opaque->disposeContents();
    EXPECT_EQ(opaque->bitmapDataWidth(), 0);
    EXPECT_EQ(opaque->bitmapDataHeight(), 0);
    EXPECT_FALSE(opaque->hasContent());
    EXPECT_EQ(opaque->getPixel32(0, 0), 0u);
    EXPECT_EQ(gc->externalMemory(), before) << "the charge follows the canvases";
    opaque->releaseUser(nullptr);

    red->m_chargeMemory = true;
    red->updateMemoryCharge();
    EXPECT_EQ(gc->externalMemory(), before + 4);
    red->releaseUser(nullptr);
    EXPECT_EQ(gc->externalMemory(), before) << "the charge leaves with the bitmap";
    EXPECT_EQ(cache.totalCount[BitmapCacheItem::kBitmapDataCanvas], 0u);
}

TEST_F(BitmapUsersTest, RefusedSizesLeaveTheBitmapEmpty)
{
    struct Case {
        const char* what;
        int32_t width, height;
    };
    const Case cases[] = {{"no width", 0, 5}, {"negative height", 5, -1}, {"beyond the limit", 8192, 1}};
    for (const Case& c : cases) {
        SBitmapCore* const bitmap = newBitmap(c.width, c.height, true, 0);
        EXPECT_FALSE(bitmap->hasContent()) << c.what;
        EXPECT_EQ(bitmap->m_canvas, nullptr) << c.what;
        EXPECT_EQ(bitmap->m_userCount, 1) << c.what;
        bitmap->releaseUser(nullptr);
    }
    EXPECT_TRUE(m_client->flagsAsked.empty()) << "no canvas was asked for";

    SBitmapCore* const placeholder = createBitmapCore();
    placeholder->initEmpty(m_player.get());
    EXPECT_EQ(placeholder->m_userCount, 0);
    BitmapUse use;
    use.init(placeholder, newUser(CharacterType::ScriptBitmap), nullptr);
    EXPECT_EQ(placeholder->m_userCount, 1) << "the Bitmap is its only holder";
    use.release();
}

TEST_F(BitmapUsersTest, SharedLibraryPixelsOutliveWhicheverGoesFirst)
{
    auto [library, sharer] = sharedLibraryBitmap(2, 2);
    EXPECT_TRUE(sharer->hasContent());
    EXPECT_EQ(sharer->bitmapDataWidth(), 2);

    // The library bitmap goes first: the record stays for the sharer, without a source.
    SharedSource* const record = library->m_sharedSource;
    destroyBitmapCore(library);
    EXPECT_EQ(record->count, 1);
    EXPECT_EQ(record->source, nullptr);
    EXPECT_EQ(sharer->bitmapDataWidth(), 0);
    EXPECT_FALSE(sharer->hasContent());
    sharer->releaseUser(nullptr);

    // The reset keeps or clears the link as asked.
    SBitmapCore kept;
    SharedSource elsewhere{nullptr, 1};
    kept.m_sharedSource = &elsewhere;
    kept.reset(false);
    EXPECT_EQ(kept.m_sharedSource, &elsewhere);
    kept.reset(true);
    EXPECT_EQ(kept.m_sharedSource, nullptr);
}

// ---- Pixel access, fills and scrolling, top-down and bottom-up ----

class PixelAccessTest : public BitmapDataTest, public ::testing::WithParamInterface<bool> {
protected:
    PixelAccessTest() { m_client->bottomUp = GetParam(); }
};

TEST_P(PixelAccessTest, PixelsStoreAndReadThroughThePremultiplication)
{
    SBitmapCore* const bitmap = newBitmap(4, 3, true, 0);
    test::PlainCanvas& canvas = canvasOf(bitmap);
    EXPECT_EQ(canvas.isBottomUp(), GetParam());
    struct Read {
        uint32_t stored;
        uint32_t read;
    };
    for (const Read& c : {Read{0x80800000, 0x80ff0000}, Read{0x40202020, 0x407f7f7f}, Read{0, 0},
                          Read{0xff102030, 0xff102030}}) {
        canvas.word(1, 2) = c.stored;
        EXPECT_EQ(bitmap->getPixel32(1, 2), c.read) << std::hex << c.stored;
    }
    struct Write {
        const char* what;
        int32_t x, y;
        uint32_t argb;
        uint32_t stored;
    };
    const Write writes[] = {
        {"alpha 0 premultiplies to 0", 3, 0, 0x00ff0000, 0},
        {"half alpha", 0, 0, 0x80ff0000, 0x80800000},
        {"opaque", 2, 1, 0xff00ff00, 0xff00ff00},
    };
    for (const Write& c : writes) {
        bitmap->setPixel32(c.x, c.y, c.argb);
        EXPECT_EQ(canvas.word(c.x, c.y), c.stored) << c.what;
    }
    // setPixel keeps the stored alpha and ignores the stored colour.
    bitmap->setPixel(0, 0, 0x0000ff);
    EXPECT_EQ(canvas.word(0, 0), 0x80000080u);

    // Outside the bitmap nothing is read or written.
    for (const render::SPOINT p : {render::SPOINT{-1, 0}, render::SPOINT{4, 0}, render::SPOINT{0, 3}}) {
        bitmap->setPixel32(p.x, p.y, 0xffffffff);
        EXPECT_EQ(bitmap->getPixel32(p.x, p.y), 0u);
    }
    bitmap->releaseUser(nullptr);

    SBitmapCore* const opaque = newBitmap(2, 2, false, 0);
    opaque->setPixel32(1, 1, 0x12345678);
    EXPECT_EQ(canvasOf(opaque).word(1, 1), 0xff345678u);
    opaque->releaseUser(nullptr);
}

TEST_P(PixelAccessTest, FillsClipToTheCanvas)
{
    SBitmapCore* const bitmap = newBitmap(10, 10, true, 0x00000000);
    test::PlainCanvas& canvas = canvasOf(bitmap);
    EXPECT_TRUE(fillCanvasRect(bitmap->m_canvas.get(), render::SRECT{-5, 3, -5, 2}, 0x80800000));
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 10; ++x)
            EXPECT_EQ(canvas.word(x, y), x < 3 && y < 2 ? 0x80800000u : 0u) << x << "," << y;
    }
    EXPECT_FALSE(fillCanvasRect(bitmap->m_canvas.get(), render::SRECT{10, 20, 0, 5}, 1)) << "outside";
    EXPECT_FALSE(fillCanvasRect(nullptr, render::SRECT{0, 1, 0, 1}, 1));
    bitmap->releaseUser(nullptr);
}

TEST_P(PixelAccessTest, ScrollMovesRowsAndKeepsWhatNothingCovers)
{
    // Pixel (x, y) holds y * 16 + x.
    const auto fresh = [this] {
        SBitmapCore* bitmap = newBitmap(10, 10, false, 0);
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 10; ++x)
                canvasOf(bitmap).word(x, y) = uint32_t(y * 16 + x);
        return bitmap;
    };
    struct Case {
        const char* what;
        int32_t dx, dy;
    };
    const Case cases[] = {{"down one row", 0, 1},   {"up two rows", 0, -2}, {"right three", 3, 0},
                          {"left and down", -4, 2}, {"beyond the width", 20, 0}, {"nowhere", 0, 0}};
    for (const Case& c : cases) {
        SBitmapCore* const bitmap = fresh();
        bitmap->scroll(c.dx, c.dy);
        const bool moves = (c.dx != 0 || c.dy != 0) && std::abs(c.dx) < 10 && std::abs(c.dy) < 10;
        for (int32_t y = 0; y < 10; ++y) {
            for (int32_t x = 0; x < 10; ++x) {
                const int32_t sx = x - c.dx;
                const int32_t sy = y - c.dy;
                const bool covered = moves && sx >= 0 && sx < 10 && sy >= 0 && sy < 10;
                const uint32_t expected = covered ? uint32_t(sy * 16 + sx) : uint32_t(y * 16 + x);
                EXPECT_EQ(canvasOf(bitmap).word(x, y), expected) << c.what << " at " << x << "," << y;
            }
        }
        bitmap->releaseUser(nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PixelAccessTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "BottomUp" : "TopDown"; });

} // namespace
} // namespace vello
