// Background decoding of loaded images with a test Loader: the decoder runs on the
// background-work thread and the content comes back on the player's thread once the work
// completes; a bitmap is queued once; a cancelled work never calls back; a player that
// shuts down with works queued abandons them, and a synchronous decode never waits for a
// work that will not run.
#include "player/bitmaps/BitmapBackgroundDecoder.h"
#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/BitmapMovie.h"
#include "player/bitmaps/tests/BitmapTestSupport.h"

#include "player/core/BackgroundWork.h"
#include "player/host/ASyncManager.h"
#include "player/host/CTGlobals.h"
#include "player/host/CorePlayer.h"

#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "platform/Thread.h"
#include "tools/swfgen/GifEncoder.h"
#include "tools/swfgen/PngEncoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace vello {
namespace {

// The movie of a loaded image file, as the media loader makes it.
class LoadedImageMovie final : public BitmapMovie {
public:
    explicit LoadedImageMovie(int32_t kind)
        : m_kind(kind)
    {
    }
    BitmapHost* bitmapHost() const override { return nullptr; }
    SParserBuffer* bodyBuffer() const override { return nullptr; }
    JpegDecoder* sharedJpegTables() const override { return nullptr; }
    int32_t loadedContentKind() const override { return m_kind; }

private:
    int32_t m_kind;
};

// The content display object: a collected object the test maps to its bitmap.
class TestContent final : public Gelmo::RCObject {
public:
    explicit TestContent(SBitmapCore* bitmap)
        : bitmap(bitmap)
    {
    }
    SBitmapCore* bitmap;
};

// A Loader that records what it is handed, and on which thread.
class TestLoader final : public Gelmo::RCObject, public BitmapDecodeLoader {
public:
    Gelmo::RCObject* loaderObject() override { return this; }
    SBitmapCore* loadedImageBitmap(Gelmo::RCObject* content) override
    {
        return content ? static_cast<TestContent*>(content)->bitmap : nullptr;
    }
    void contentReady(Gelmo::RCObject* content) override
    {
        ready.push_back(content);
        readyThread = platform::currentThreadId();
        readyDecoded = static_cast<TestContent*>(content)->bitmap->hasPixels();
    }
    void decodeAbandoned(SBitmapCore::BitmapBackgroundDecoder*) override {}

    std::vector<Gelmo::RCObject*> ready;
    platform::ThreadId readyThread = 0;
    bool readyDecoded = false;
};

// A work that holds the worker until it is let go, or abandoned.
class BlockingWork final : public BackgroundWork {
public:
    explicit BlockingWork(std::atomic<int>* state)
        : m_state(state)
    {
    }
    void run(BackgroundServices&) override
    {
        m_state->store(1);
        while (m_state->load() == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void cancel() override { m_state->store(3); }

private:
    std::atomic<int>* m_state;
};

class BackgroundDecodeTest : public ::testing::Test {
protected:
    BackgroundDecodeTest()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        EXPECT_TRUE(Gelmo::GCHeap::create({}));
        m_globals = std::make_unique<CTGlobals>();
        m_globals->factories.player = [](CoreGlobals& globals, Gelmo::GC* gc) { return new CorePlayer(&globals, gc); };
        m_globals->init();
        m_player = m_globals->createPlayer(nullptr);
        m_globals->asyncManager->setWake([](NetworkASync&) {});
        m_gc = m_player->gc();
    }
    ~BackgroundDecodeTest() override
    {
        dropPlayer();
        while (m_globals && m_globals->playerRefCount > 0)
            m_globals->release();
        m_globals.reset();
        Gelmo::GCHeap::destroy();
    }

    void dropPlayer()
    {
        if (!m_player)
            return;
        m_player->shutdown();
        CorePlayer::destroy(std::exchange(m_player, nullptr));
    }

    TestLoader* newLoader()
    {
        Gelmo::GCAutoEnter enter(m_gc);
        return new (m_gc) TestLoader;
    }
    TestContent* newContent(SBitmapCore* bitmap)
    {
        Gelmo::GCAutoEnter enter(m_gc);
        return new (m_gc) TestContent(bitmap);
    }

    SBitmapCore::BitmapBackgroundDecoder* start(TestLoader* loader, TestContent* content, BitmapMovie* movie)
    {
        Gelmo::GCAutoEnter enter(m_gc);
        return SBitmapCore::startBackgroundDecode(loader, content, movie);
    }

    // Queues a work that holds the worker until `blocker` is set to 2.
    void holdWorker(std::atomic<int>& blocker)
    {
        m_player->queueBackgroundWork(new BlockingWork(&blocker));
        for (int i = 0; i < 1000 && blocker.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(blocker.load(), 1);
    }

    // Waits (a bounded time) for the worker to post `count` completions.
    bool completionPosted(size_t count = 1)
    {
        for (int i = 0; i < 5000; ++i) {
            if (m_globals->asyncManager->queuedCount() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void deliver() { m_globals->asyncManager->processMessages(1000); }

    std::unique_ptr<CTGlobals> m_globals;
    CorePlayer* m_player = nullptr;
    Gelmo::GC* m_gc = nullptr;
};

TEST_F(BackgroundDecodeTest, TheContentComesBackOnThePlayersThreadAfterTheDecode)
{
    const swfgen::Image image = test::pattern("disc", 40, 30);
    for (const auto& [kind, data] : {std::pair{BitmapMovie::kLoadedPng, swfgen::encodePng(image, {})},
                                     std::pair{BitmapMovie::kLoadedGif, swfgen::encodeGif(image, {})}}) {
        LoadedImageMovie movie(kind);
        test::TagBitmap tag(swfgen::tags::defineBitsJPEG2(1, data));
        TestLoader* loader = newLoader();
        TestContent* content = newContent(tag.bitmap.get());
        // The worker is held while the bitmap is queued twice: a fast decode would
        // otherwise end (and clear the queued flag) before the second start.
        std::atomic<int> blocker{0};
        holdWorker(blocker);
        SBitmapCore::BitmapBackgroundDecoder* work = start(loader, content, &movie);
        ASSERT_NE(work, nullptr);
        EXPECT_EQ(start(loader, content, &movie), nullptr) << "queued once";
        blocker.store(2);
        ASSERT_TRUE(completionPosted(2)) << "the holding work's and the decode's";
        EXPECT_TRUE(loader->ready.empty()) << "nothing comes back before the completion";
        deliver();
        ASSERT_EQ(loader->ready.size(), 1u);
        EXPECT_EQ(loader->ready[0], content);
        EXPECT_EQ(loader->readyThread, platform::currentThreadId());
        EXPECT_TRUE(loader->readyDecoded);
        EXPECT_FALSE(tag.bitmap->m_decodeQueued);
        EXPECT_TRUE(tag.bitmap->m_cacheItem->isListed()) << "the job finished on the player's thread";
        // Decoded now: a synchronous decode does nothing more.
        uint8_t* const pixels = tag.bitmap->m_pixels;
        tag.bitmap->decode(m_player, nullptr, false);
        EXPECT_EQ(tag.bitmap->m_pixels, pixels);
    }
}

TEST_F(BackgroundDecodeTest, OnlyLoadedImagesAreDecodedInTheBackground)
{
    test::TagBitmap tag(swfgen::tags::defineBitsJPEG2(1, swfgen::encodePng(test::pattern("disc", 8, 8), {})));
    TestLoader* loader = newLoader();
    LoadedImageMovie png(BitmapMovie::kLoadedPng);
    LoadedImageMovie movie(1);
    EXPECT_EQ(start(loader, newContent(tag.bitmap.get()), &movie), nullptr) << "a movie is no image";
    EXPECT_EQ(start(loader, newContent(nullptr), &png), nullptr) << "content without a bitmap";
    EXPECT_EQ(start(loader, newContent(tag.bitmap.get()), nullptr), nullptr);
    EXPECT_FALSE(tag.bitmap->m_decodeQueued);
}

TEST_F(BackgroundDecodeTest, ACancelledWorkNeverCallsBack)
{
    LoadedImageMovie movie(BitmapMovie::kLoadedPng);
    test::TagBitmap tag(swfgen::tags::defineBitsJPEG2(1, swfgen::encodePng(test::pattern("rings", 64, 64), {})));
    TestLoader* loader = newLoader();
    SBitmapCore::BitmapBackgroundDecoder* work = start(loader, newContent(tag.bitmap.get()), &movie);
    ASSERT_NE(work, nullptr);
    SBitmapCore::BitmapBackgroundDecoder::cancel(work);
    SBitmapCore::BitmapBackgroundDecoder::cancel(nullptr);
    ASSERT_TRUE(completionPosted());
    deliver();
    EXPECT_TRUE(loader->ready.empty());
    EXPECT_FALSE(tag.bitmap->m_decodeQueued) << "the run still lets the bitmap go";
}

TEST_F(BackgroundDecodeTest, AShutdownAbandonsTheWorksItFinds)
{
    // The worker is held by a first work while three decodes queue behind it.
    std::atomic<int> blocker{0};
    holdWorker(blocker);
    LoadedImageMovie movie(BitmapMovie::kLoadedGif);
    const std::vector<uint8_t> gif = swfgen::encodeGif(test::pattern("checker", 32, 32), {});
    std::vector<std::unique_ptr<test::TagBitmap>> tags;
    std::vector<TestLoader*> loaders;
    for (int i = 0; i < 3; ++i) {
        tags.push_back(std::make_unique<test::TagBitmap>(swfgen::tags::defineBitsJPEG2(1, gif)));
        loaders.push_back(newLoader());
        ASSERT_NE(start(loaders.back(), newContent(tags.back()->bitmap.get()), &movie), nullptr);
    }
    // The running work is abandoned too (and lets the worker go); nothing calls back.
    dropPlayer();
    EXPECT_EQ(blocker.load(), 3);
    for (const auto& tag : tags) {
        EXPECT_FALSE(tag->bitmap->m_decodeQueued) << "a decode of it would not wait";
        EXPECT_FALSE(tag->bitmap->hasPixels());
    }
}

TEST_F(BackgroundDecodeTest, WorksRunInTheOrderTheyCame)
{
    struct Ordered final : BackgroundWork {
        Ordered(std::vector<int>* runs, std::vector<int>* completions, int number)
            : runs(runs)
            , completions(completions)
            , number(number)
        {
        }
        void run(BackgroundServices&) override { runs->push_back(number); }
        void complete(CorePlayer*) override { completions->push_back(number); }
        std::vector<int>* runs;
        std::vector<int>* completions;
        int number;
    };
    std::vector<int> runs;
    std::vector<int> completions;
    for (int i = 0; i < 5; ++i)
        m_player->queueBackgroundWork(new Ordered(&runs, &completions, i));
    for (int i = 0; i < 5000 && completions.size() < 5; ++i) {
        deliver();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(completions, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(runs, completions);
}

} // namespace
} // namespace vello
