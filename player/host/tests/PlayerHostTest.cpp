// The Linux player host: its answers, the render-mode choice, the device-font cache, the
// input hand-over with its bounds and modes, and the timer glue with the main thread's
// wake-up for posted messages.
#include "HookedSeams.h"
#include "StagePlayerTest.h"

#include "player/host/AppDescriptor.h"
#include "player/host/DeviceFontCache.h"
#include "player/host/InputHandOver.h"
#include "player/host/LinuxViewClient.h"
#include "player/host/PlayerConfiguration.h"
#include "player/host/PlayerTimerGlue.h"
#include "player/host/ShellUtilities.h"
#include "player/host/StageView.h"
#include "player/host/View.h"

#include "platform/Bundle.h"
#include "platform/GLContext.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Screen.h"

#include "text/layout/Font.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vello {
namespace {

namespace fs = std::filesystem;

class PlayerHostTest : public test::StagePlayerTest {};

TEST_F(PlayerHostTest, TheHostAnswersItsTable)
{
    LinuxPlayer* player = makeStagePlayer();
    ASSERT_NE(player, nullptr);
    // Another mode counts when it shares a bit with the touch and gesture modes.
    const struct {
        uint8_t mode;
        bool accepted;
        uint8_t after;
    } modes[] = {{0, true, 0}, {1, true, 1}, {2, true, 2}, {4, false, 2}, {5, true, 5}};
    for (const auto& row : modes) {
        EXPECT_EQ(player->setInputMode(row.mode), row.accepted) << int(row.mode);
        EXPECT_EQ(player->getInputMode(), row.after) << int(row.mode);
    }
    EXPECT_EQ(player->maxTouchPoints(), 5);
    EXPECT_EQ(player->renderMode(), LinuxPlayer::kSoftwareRenderMode);
    EXPECT_EQ(test::rectText(player->stageRect()), "{0, 0, 0, 0}") << "no stage view";

    ASSERT_TRUE(player->attachStageView());
    const struct {
        platform::Size content;
        const char* rect;
    } sizes[] = {
        {{320, 480}, "{0, 320, 0, 480}"},
        {{320.9, 480.5}, "{0, 320, 0, 480}"},
        // Carried in 16 bits on the way.
        {{70000, 40000}, "{0, 4464, 0, -25536}"},
    };
    for (const auto& row : sizes) {
        player->stageViewClient()->stageView().setContentSize(row.content);
        EXPECT_EQ(test::rectText(player->stageRect()), row.rect);
        EXPECT_EQ(test::rectText(player->stageViewRect()), row.rect);
    }
    player->setStageContentSize(200, 100);
    EXPECT_EQ(player->stageViewClient()->stageView().contentSize(), (platform::Size{200, 100}));
    EXPECT_FALSE(player->isStageViewFullScreen());

    platform::Application* application = platform::Application::shared();
    if (application) {
        player->setSystemIdleMode(true);
        EXPECT_TRUE(application->isIdleTimerDisabled());
        player->setSystemIdleMode(false);
        EXPECT_FALSE(application->isIdleTimerDisabled());
    }
    endPlayer(player);
}

TEST_F(PlayerHostTest, TheGpuEngineIsAskedOnlyByTheExactRenderModeAndFallsBackToSoftware)
{
    const std::string saved = platform::Bundle::main().bundlePath();
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    const fs::path folder = fs::temp_directory_path() / ("tarmo-render-mode-" + std::to_string(::getpid()));
    const struct {
        const char* renderMode;
        int32_t engine;
    } rows[] = {{"gpu", 3}, {"GPU", 1}, {"cpu", 1}, {"auto", 1}};
    int index = 0;
    for (const auto& row : rows) {
        // A folder per row: each main bundle makes its descriptor afresh.
        const fs::path bundle = folder / ("Row" + std::to_string(index++) + ".app");
        fs::create_directories(bundle);
        std::ofstream(bundle / "Info.plist") << "<plist><dict><key>renderMode</key><string>" << row.renderMode
                                             << "</string></dict></plist>";
        platform::Bundle::setMainBundlePath(bundle.string());
        EXPECT_EQ(CTPlayerConfiguration::renderingEngineType(), row.engine) << row.renderMode;
        LinuxPlayer* player = makeStagePlayer();
        ASSERT_NE(player, nullptr);
        // The GPU engine's request renders on the GPU where a context can be made.
        const bool gpu = row.engine == CTPlayerConfiguration::kGpuEngine && platform::GLContext::create();
        EXPECT_EQ(player->renderMode(), gpu ? LinuxPlayer::kGpuRenderMode : LinuxPlayer::kSoftwareRenderMode)
            << row.renderMode;
        EXPECT_EQ(player->glContext() != nullptr, gpu) << row.renderMode;
        endPlayer(player);
    }
    platform::Bundle::setMainBundlePath(saved);
    fs::remove_all(folder);
    EXPECT_EQ(CTPlayerConfiguration::displayQuality(), 1);
    EXPECT_EQ(CTPlayerConfiguration::pixelFormat(), 8);
}

TEST(DeviceFontCacheTest, FourFontsMostRecentFirstByNameIgnoringCaseAndExactSize)
{
    DeviceFontCache cache;
    std::vector<platform::Ref<platform::Font>> fonts;
    const char* names[] = {"Arial", "Courier", "Times", "Verdana", "Georgia"};
    for (const char* name : names) {
        fonts.push_back(platform::Font::systemFont(12));
        cache.cacheFont(fonts.back(), name, 12.0f, 0);
    }
    EXPECT_EQ(cache.count(), 4);
    EXPECT_EQ(fonts[0]->retainCount(), 1u) << "the first released when the fifth arrived";
    EXPECT_FALSE(cache.findCachedFont("Arial", 12.0f, 0));

    // "Courier" is now the last; a lookup moves it to the front, so "Times" goes next.
    EXPECT_EQ(cache.findCachedFont("courier", 12.0f, 0).get(), fonts[1].get());
    cache.cacheFont(platform::Font::systemFont(10), "Impact", 10.0f, 0);
    EXPECT_TRUE(cache.findCachedFont("COURIER", 12.0f, 0));
    EXPECT_FALSE(cache.findCachedFont("Times", 12.0f, 0));

    EXPECT_FALSE(cache.findCachedFont("Verdana", 12.5f, 0)) << "sizes compare exactly";
    EXPECT_FALSE(cache.findCachedFont("Verdana", 12.0f, 1)) << "and styles";
    EXPECT_TRUE(cache.findCachedFont("verdana", 12.0f, 0));

    // The value goes by the font object itself.
    const platform::Font* georgia = fonts[4].get();
    cts::Font engineFont;
    cts::Font* const value = &engineFont;
    EXPECT_FALSE(cache.cachedFontValue(georgia, 12.0f, 0));
    cache.setCachedFontValue(value, georgia, 12.0f, 0);
    EXPECT_EQ(cache.cachedFontValue(georgia, 12.0f, 0), value);
    EXPECT_FALSE(cache.cachedFontValue(fonts[3].get(), 12.0f, 0));
    EXPECT_FALSE(cache.cachedFontValue(georgia, 12.5f, 0));
    cache.setCachedFontValue(value, fonts[0].get(), 12.0f, 0);
    EXPECT_FALSE(cache.cachedFontValue(fonts[0].get(), 12.0f, 0)) << "a font not cached";
    cache.clear();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(fonts[4]->retainCount(), 1u);
}

// What the view's seams hear of the hand-over.
class InputHandOverTest : public test::StagePlayerTest {
protected:
    void SetUp() override
    {
        platform::Screen::setMain({{160, 240}, 1, 0});
        CTUtilities::setScaleForTesting(2.0);
        m_player = makeStagePlayer();
        ASSERT_NE(m_player, nullptr);
        m_seams.hooks.handleMouseEvent = [this](DisplayList&, int32_t code, int32_t x, int32_t y, int32_t) {
            heard.push_back("mouse " + std::to_string(code) + " " + std::to_string(x) + "," + std::to_string(y));
            return true;
        };
        m_seams.hooks.stageEvent = [this](DisplayList&, const char* type) { heard.push_back(type); };
        m_seams.hooks.handleTouchEvent = [this](DisplayList&, const coreplayer::TouchEventData& record) {
            heard.push_back("touch " + std::to_string(record.id));
            return true;
        };
        m_seams.hooks.gestureEvent = [this](DisplayList&, const GestureRecord& record) {
            heard.push_back("gesture " + std::to_string(record.phase) + " flag " +
                            std::to_string(int(record.inProgress)));
            return true;
        };
        m_seams.install(*m_player);
        ASSERT_TRUE(m_player->attachStageView());
        DisplayList& stage = *m_player->mainDisplayList();
        stage.touchListenerCount = 1;
        stage.gestureListenerCount = 1;
        m_player->stageViewClient()->stageView().setContentSize({100, 50});
    }
    void TearDown() override
    {
        if (!m_player)
            return;
        m_seams.uninstall(*m_player);
        endPlayer(m_player);
        CTUtilities::setScaleForTesting(1.0);
    }

    LinuxPlayer* m_player = nullptr;
    test::HookedSeams m_seams;
    std::vector<std::string> heard;
};

TEST_F(InputHandOverTest, MouseEventsInsideTheScaledStageAndTheMouseLeftOutside)
{
    // The stage is 100 × 50 points at scale 2: 200 × 100, both edges inside.
    const struct {
        int32_t kind;
        float x, y;
        std::vector<std::string> heard;
    } rows[] = {
        {kMouseEventDown, 200.0f, 100.0f, {"mouse 3 200,100"}},
        {kMouseEventMove, 10.7f, 20.2f, {"mouse 1 10,20"}},
        {kMouseEventUp, 5, 6, {"mouse 4 5,6", "mouse 1 134217727,134217727"}},
        {3, 5, 6, {}},
        {kMouseEventDown, -0.5f, 10, {"mouseLeave", "mouse 5 -1,-1"}},
        {kMouseEventMove, 10, 100.5f, {"mouseLeave", "mouse 5 -1,-1"}},
    };
    for (const auto& row : rows) {
        heard.clear();
        postMouseEvent(*m_player, row.kind, row.x, row.y);
        // The parked pointer after a leave is the view's own re-test; only the notices count.
        std::vector<std::string> notices;
        for (const std::string& line : heard) {
            if (line.rfind("mouse 1 134217727", 0) != 0 || row.kind == kMouseEventUp)
                notices.push_back(line);
        }
        EXPECT_EQ(notices, row.heard) << row.kind << " at " << row.x << "," << row.y;
    }
}

TEST_F(InputHandOverTest, TouchRecordsOnlyInTouchModeGesturesOnlyInGestureMode)
{
    const coreplayer::TouchEventData touch{.x = 10, .y = 10, .id = 7, .stage = coreplayer::TouchEventData::kBegin};
    struct Row {
        uint8_t mode;
        std::vector<std::string> heard;
    };
    const Row rows[] = {
        {0, {"mouse 1 20,10"}},
        {1, {"touch 7", "mouse 1 30,10"}},
        {2, {"gesture 1 flag 1", "mouse 1 40,10"}},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(m_player->setInputMode(row.mode));
        heard.clear();
        postTouchEvent(*m_player, touch);
        GestureRecord gesture;
        gesture.phase = 1;
        postGestureEvent(*m_player, gesture);
        // A point of its own each time: a move to where the pointer is does nothing.
        postMouseEvent(*m_player, kMouseEventMove, float(20 + 10 * row.mode), 10);
        EXPECT_EQ(heard, row.heard) << int(row.mode);
    }
    // The flag: 1 between the begin and the end, 0 for a begin or a whole gesture.
    for (const auto& [phase, flag] : {std::pair{1, true}, {4, true}, {2, false}, {8, false}}) {
        GestureRecord gesture;
        gesture.phase = phase;
        gesture.inProgress = !flag;
        postGestureEvent(*m_player, gesture);
        EXPECT_EQ(gesture.inProgress, flag) << phase;
    }
}

// A client whose messages count their deliveries.
class CountingClient;
struct Note final : NetworkASyncMessage<Note, CountingClient> {};
class CountingClient final : public NetworkASync {
public:
    explicit CountingClient(CorePlayer* player)
        : NetworkASync(player)
    {
    }
    ASyncCloseTarget* closeTarget() override { return nullptr; }
    void handleMessage(Note&) { ++delivered; }
    int delivered = 0;
};

struct RecordingHandOver final : ASyncHandOver {
    void notifyASyncMessages() override { ++notices; }
    int notices = 0;
};

TEST_F(PlayerHostTest, TheGlueRunsFramesUntilKilledAndTellsTheStageViewOnce)
{
    LinuxPlayer* player = makeStagePlayer();
    ASSERT_NE(player, nullptr);
    int notices = 0;
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        StageView::kDidLoadNotification, nullptr, [&](const platform::Notification&) { ++notices; });
    PlayerTimerGlue& glue = *player->timerGlue();
    glue.doPlay();
    EXPECT_EQ(notices, 0) << "no stage view yet";
    ASSERT_TRUE(player->attachStageView());
    glue.doPlay();
    glue.doPlay();
    EXPECT_EQ(notices, 1);
    const uint64_t ticks = player->life().ticksRun();
    EXPECT_EQ(ticks, 3u);

    EXPECT_FALSE(glue.networkTimerRunning()) << "the start-up road starts no network timer";
    EXPECT_TRUE(player->loadMovie("app:/missing.swf"));
    EXPECT_TRUE(glue.networkTimerRunning()) << "the stage view's own loading does";
    player->unloadMovie();
    EXPECT_FALSE(glue.networkTimerRunning());

    ASSERT_TRUE(player->startPlatformFrameTimer(5, 400));
    glue.killTimers();
    EXPECT_FALSE(player->frameTimerRunning());
    glue.doPlay();
    EXPECT_EQ(player->life().ticksRun(), ticks) << "a killed glue runs no frame";
    token.remove();
    player->m_rootMovie = nullptr;
    player->shutdown();
    EXPECT_EQ(player->timerGlue(), nullptr) << "released by the shutdown";
    endPlayer(player);
}

TEST_F(PlayerHostTest, APostBeforeTheFirstFrameWakesTheOneShotServiceAfterItTheDelegate)
{
    LinuxPlayer* player = makeStagePlayer();
    ASSERT_NE(player, nullptr);
    RecordingHandOver handOver;
    player->setASyncHandOver(&handOver);
    auto* client = new CountingClient(player);
    platform::RunLoop& loop = platform::RunLoop::main();

    client->postMessage(new Note);
    EXPECT_EQ(client->delivered, 0);
    loop.runOneTurn();
    EXPECT_EQ(client->delivered, 1) << "the one-shot drained the queue";
    EXPECT_EQ(handOver.notices, 0);

    player->timerGlue()->doPlay();
    client->postMessage(new Note);
    EXPECT_EQ(handOver.notices, 1) << "once the movie plays the delegate takes it over";
    loop.runOneTurn();
    EXPECT_EQ(client->delivered, 1) << "no one-shot then";
    player->messageManager().serviceMessages(1000);
    EXPECT_EQ(client->delivered, 2);
    client->closed = true;
    player->setASyncHandOver(nullptr);
    endPlayer(player);
}

// What the host had done when the player went after an abort.
class AbortedPlayer final : public LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;
    ~AbortedPlayer() override
    {
        ++destroyed;
        timersKilled = timerGlue() && timerGlue()->timersKilled();
        shuttingDown = isShuttingDown();
        launchArgumentKept = getLaunchArgument() != nullptr;
        fontsKept = fontCache().count();
    }
    static inline int destroyed = 0;
    static inline bool timersKilled = false;
    static inline bool shuttingDown = false;
    static inline bool launchArgumentKept = false;
    static inline int32_t fontsKept = 0;
};

TEST_F(PlayerHostTest, ShutdownAfterAnOutOfMemoryAbortOnlyKillsTheTimersMarksThePlayerAndDestroysIt)
{
    CTGlobals& globals = makeGlobals();
    globals.factories.player = [](CoreGlobals& g, Gelmo::GC* gc) -> CorePlayer* {
        return new AbortedPlayer(&g, gc, false);
    };
    auto* player = static_cast<LinuxPlayer*>(globals.createPlayer(nullptr));
    ASSERT_NE(player, nullptr);
    player->setLaunchArgument("kept");
    player->fontCache().cacheFont(platform::Font::systemFont(12), "Arial", 12.0f, 0);
    Gelmo::GCHeap* const heap = Gelmo::GCHeap::instance();
    runPlayerEntry(player, [&] {
        heap->setHardLimit(heap->usedPages());
        player->gc()->alloc(4 * Gelmo::GCHeap::kBlockSize);
    });
    ASSERT_EQ(heap->status(), Gelmo::MemoryStatus::Aborted);
    heap->setHardLimit(0);
    player->shutdown();
    EXPECT_EQ(AbortedPlayer::destroyed, 1);
    EXPECT_TRUE(AbortedPlayer::timersKilled);
    EXPECT_TRUE(AbortedPlayer::shuttingDown);
    EXPECT_TRUE(AbortedPlayer::launchArgumentKept) << "the steps under the entry never ran";
    EXPECT_EQ(AbortedPlayer::fontsKept, 1);
}

} // namespace
} // namespace vello
