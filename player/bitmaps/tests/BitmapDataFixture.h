// A player for the bitmap-data tests: its main display list's view makes plain canvases
// on the heap (bottom-up ones when asked), its pool of workers is the test's, and it
// logs each user it marks changed.
#pragma once

#include "player/bitmaps/BitmapUse.h"
#include "player/bitmaps/PixelSource.h"
#include "player/bitmaps/SBitmapCore.h"

#include "player/core/SCharacter.h"
#include "player/core/VelloString.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/host/View.h"
#include "player/host/ViewClient.h"
#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCRoot.h"
#include "memory/SystemAlloc.h"
#include "memory/WorkerPool.h"
#include "platform/SpinLock.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vello::test {

// Rows on the heap, stored top-down or bottom-up; its deletion is logged.
class PlainCanvas final : public render::Canvas {
public:
    PlainCanvas(void* view, int32_t width, int32_t height, int32_t format, uint32_t flags, bool bottomUp,
                std::vector<std::string>* log)
        : Canvas(view, width, height, format, flags)
        , m_bottomUp(bottomUp)
        , m_log(log)
    {
        m_rowBytes = 4 * width;
        m_store.assign(size_t(width) * size_t(height), 0xdeadbeef);
        m_pixels = reinterpret_cast<uint8_t*>(m_store.data());
    }
    ~PlainCanvas() override
    {
        if (m_log)
            m_log->push_back("deleted");
    }
    bool hasPixels() const override { return true; }
    bool isBottomUp() const override { return m_bottomUp; }
    // The word at (x, y) as the bitmap sees it.
    uint32_t& word(int32_t x, int32_t y) { return m_store[size_t(m_bottomUp ? m_height - 1 - y : y) * size_t(m_width) + size_t(x)]; }
    // The 16-bit pixel at (x, y) of a 16-bit canvas (its rows keep the stride of 32-bit ones).
    uint16_t& half(int32_t x, int32_t y)
    {
        return reinterpret_cast<uint16_t*>(&word(0, y))[x];
    }

private:
    bool m_bottomUp;
    std::vector<std::string>* m_log;
    std::vector<uint32_t> m_store;
};

struct PlainCanvasClient final : coreplayer::ViewClientEmpty {
    render::Canvas* createCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags) override
    {
        flagsAsked.push_back(flags);
        return new PlainCanvas(view, width, height, format, flags, bottomUp, &log);
    }
    void* view = nullptr;
    bool bottomUp = false;
    std::vector<uint32_t> flagsAsked;
    std::vector<std::string> log;
};

class BitmapDataPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    Gelmo::BackgroundThreadManager* workerPool() override { return pool; }
    void markBitmapUserChanged(SObject* node, bool areaRecorded) override
    {
        marks.push_back(node);
        CorePlayer::markBitmapUserChanged(node, areaRecorded);
    }
    Gelmo::BackgroundThreadManager* pool = nullptr;
    std::vector<SObject*> marks;
};

class BitmapDataTest : public ProcessHeapTest {
protected:
    BitmapDataTest()
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_player = std::make_unique<BitmapDataPlayer>(m_gc.get());
        m_entered = std::make_unique<Gelmo::GCAutoEnter>(m_gc.get());
        m_player->m_displayList.make({[](CorePlayer& p) { return DisplayList::create(nullptr, p.gc()); },
                                      [](DisplayList* list) { delete list; }},
                                     *m_player);
        m_list = m_player->mainDisplayList();
        m_listRoot = std::make_unique<Gelmo::GCRoot>(m_gc.get(), &m_list, sizeof m_list);
        m_list->player = m_player.get();
        m_view = std::make_unique<coreplayer::View>(m_player.get(), m_list);
        m_client = new PlainCanvasClient;
        m_client->view = m_view.get();
        m_view->setClient(m_client);
        m_list->setView(m_view.get());
    }
    ~BitmapDataTest() override
    {
        for (SBitmapCore* bitmap : m_heldBitmaps)
            bitmap->releaseUser(nullptr);
        for (SCharacter* record : m_characters)
            Gelmo::systemFree(record);
        m_list->setView(nullptr);
        m_view.reset();
        m_listRoot.reset();
        m_entered.reset();
        setNumberToText(nullptr);
        m_player.reset();
        m_gc.reset();
    }

    BitmapDataPlayer& player() { return *m_player; }

    // A new bitmap of the store's allocator (the last holder frees it).
    SBitmapCore* newBitmap(int32_t width, int32_t height, bool transparent, uint32_t fill)
    {
        SBitmapCore* bitmap = createBitmapCore();
        bitmap->initWithSize(m_player.get(), width, height, transparent, fill, false);
        return bitmap;
    }
    // A new bitmap that the fixture lets go at its end.
    SBitmapCore* heldBitmap(int32_t width, int32_t height, bool transparent, uint32_t fill)
    {
        return keep(newBitmap(width, height, transparent, fill));
    }
    SBitmapCore* keep(SBitmapCore* bitmap)
    {
        m_heldBitmaps.push_back(bitmap);
        return bitmap;
    }
    static render::SRECT wholeOf(SBitmapCore* bitmap)
    {
        return render::SRECT{0, bitmap->m_canvas->width(), 0, bitmap->m_canvas->height()};
    }
    static PlainCanvas& canvasOf(SBitmapCore* bitmap) { return static_cast<PlainCanvas&>(*bitmap->m_canvas); }
    // The bitmap's words, row by row from the top.
    static std::vector<uint32_t> words(SBitmapCore* bitmap)
    {
        PlainCanvas& canvas = canvasOf(bitmap);
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x)
                out.push_back(canvas.word(x, y));
        return out;
    }

    // A library bitmap with pixels (its own hold on its shared record) and a bitmap-data
    // bitmap that shows them without a copy (one more hold), as a bitmap made from a
    // library symbol starts.
    struct Shared {
        SBitmapCore* library;
        SBitmapCore* sharer;
    };
    Shared sharedLibraryBitmap(int32_t width, int32_t height)
    {
        SBitmapCore* library = createBitmapCore();
        EXPECT_TRUE(library->allocPixels(SBitmapCore::kArgb32, width, height, nullptr, false, false));
        library->m_sharedSource = new SharedSource{library, 2};
        library->addSharer();
        SBitmapCore* sharer = createBitmapCore();
        sharer->initEmpty(m_player.get());
        sharer->addUser(nullptr);
        sharer->m_sharing = library->m_sharedSource;
        return {library, sharer};
    }

    // A display node showing a character record of `type`, freed with the test.
    SObject* newUser(CharacterType type)
    {
        SCharacter* const record = static_cast<SCharacter*>(Gelmo::systemAlloc(sizeof(SCharacter), Gelmo::AllocFlags::Zero));
        record->init(type, BitmapUse::kCharacterId, 0, nullptr);
        m_characters.push_back(record);
        auto* node = new (m_gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        node->setCharacter(record);
        m_nodes.push_back(node);
        return node;
    }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<BitmapDataPlayer> m_player;
    std::unique_ptr<Gelmo::GCAutoEnter> m_entered;
    DisplayList* m_list = nullptr;
    std::unique_ptr<Gelmo::GCRoot> m_listRoot;
    std::unique_ptr<coreplayer::View> m_view;
    PlainCanvasClient* m_client = nullptr;
    std::vector<SCharacter*> m_characters;
    std::vector<SObject*> m_nodes;
    std::vector<SBitmapCore*> m_heldBitmaps;
};

// A pool of `workers` band workers under a lock of its own.
struct TestPool {
    explicit TestPool(int processors) : pool(lock, processors) {}
    platform::vmpi_spin_lock_t lock{};
    Gelmo::BackgroundThreadManager pool;
};

} // namespace vello::test
