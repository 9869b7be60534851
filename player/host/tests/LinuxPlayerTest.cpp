// The Linux host: its answers, its frame timer on the main run loop, and the stop of a
// frame pacer thread at shutdown, including one that ignores the stop.
#include "GlobalsTestSupport.h"
#include "HookedSeams.h"

#include "player/movie/ScriptPlayer.h"
#include "player/host/AppDescriptor.h"
#include "player/host/LinuxPlayer.h"

#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/HeadlessBackend.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace vello;

class LinuxPlayerTest : public test::GlobalsTest {
protected:
    LinuxPlayer* makePlayer(bool windowed)
    {
        CTGlobals& globals = makeGlobals();
        globals.factories.player = windowed ? &LinuxPlayer::createWindowed : &LinuxPlayer::createHeadless;
        return static_cast<LinuxPlayer*>(globals.createPlayer(nullptr));
    }

    static bool waitFor(const std::atomic<bool>& flag, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!flag.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return flag.load();
    }
};

TEST_F(LinuxPlayerTest, AnswersAsTheHost)
{
    for (const bool windowed : {false, true}) {
        LinuxPlayer* player = makePlayer(windowed);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->platformFlags(), 15u);
        EXPECT_EQ(player->supportedTouchModes(), 3u);
        // A phone's input, in a window too.
        EXPECT_TRUE(player->hasVirtualKeyboard());
        EXPECT_EQ(player->physicalKeyboardType(), 0u);
        EXPECT_FALSE(player->isKeyToggled(20));
        EXPECT_FALSE(player->supportsCursor());
        EXPECT_EQ(player->maxTouchPoints(), 5);
        EXPECT_EQ(player->usesFramePacerThread(), windowed);
        // The host's construction chose the gesture mode.
        EXPECT_EQ(player->getInputMode(), 2);
        EXPECT_EQ(player->viewClientQueryA(), 1);
        EXPECT_EQ(player->viewClientQueryB(), 0);
        EXPECT_FALSE(player->openNavigationUrl("https://example.org/"));
        // No hosting page asks its user: other domains' content keeps no local shared
        // objects and every domain's permission request is refused, in both forms.
        EXPECT_FALSE(player->allowsThirdPartyStorage(nullptr));
        DomainPermissionDecision decision;
        EXPECT_EQ(&player->domainPermissionDecision(decision, "a.example", 1, nullptr, 0, nullptr), &decision);
        EXPECT_EQ(decision.decision, DomainPermissionDecision::kRefused);
        DomainPermissionDecision forwarded;
        EXPECT_EQ(&player->forwardDomainPermissionDecision(forwarded, "a.example", 0x101, nullptr, 0, nullptr),
                  &forwarded);
        EXPECT_EQ(forwarded.decision, DomainPermissionDecision::kRefused);
        // Half a megabyte below the current stack position (a few frames apart).
        const char marker = 0;
        const uintptr_t here = reinterpret_cast<uintptr_t>(&marker);
        const uintptr_t limit = player->stackLimit() + LinuxPlayer::kStackAllowance;
        EXPECT_LT(limit > here ? limit - here : here - limit, 4096u);
        EXPECT_EQ(player->getLaunchArgument(), nullptr);
        player->setLaunchArgument("--level=3");
        EXPECT_STREQ(player->getLaunchArgument(), "--level=3");
        player->shutdown();
        EXPECT_EQ(player->getLaunchArgument(), nullptr);
        CorePlayer::destroy(player);
    }
}

TEST(EmbeddedMovieTest, OnlyTheInitialContentsAppUrlAnswersTheMovie)
{
    namespace fs = std::filesystem;
    const fs::path home = fs::temp_directory_path() / ("tarmo-embedded-" + std::to_string(::getpid()));
    fs::create_directories(home / "Tarmo.app");
    std::ofstream(home / "Tarmo.app" / "Info.plist")
        << "<plist><dict><key>CTInitialWindowContent</key><string>Tarmo.app/game.swf</string></dict></plist>";
    platform::Bundle bundle((home / "Tarmo.app").string());
    const auto defaults = CTAppDescriptor::makeDefault(bundle);
    CTAppDescriptor descriptor(bundle, *defaults);
    const std::vector<uint8_t> movie(40, 7);
    struct Row {
        const char* url;
        bool answered;
    };
    const Row rows[] = {
        {"app:/game.swf", true},      {"APP:game.swf", true},         {"app:/Game.SWF", true},
        {"app://localhost/game.swf", true}, {"app:/other.swf", false}, {"app:/sub/game.swf", false},
        {"file:///game.swf", false},  {"http://h/game.swf", false},   {"app-storage:/game.swf", false},
    };
    for (const Row& row : rows) {
        const auto content = embeddedMovieForUrl(row.url, &descriptor, home.string(), bundle.bundlePath(), movie);
        EXPECT_EQ(content.has_value(), row.answered) << row.url;
        if (content) {
            EXPECT_EQ(content->data(), movie.data()) << row.url << ": served in place";
            EXPECT_EQ(content->size(), 40u) << row.url;
        }
    }
    EXPECT_FALSE(embeddedMovieForUrl("app:/game.swf", nullptr, home.string(), bundle.bundlePath(), movie))
        << "no active descriptor";
    fs::remove_all(home);
}

TEST_F(LinuxPlayerTest, NoEmbeddedMovieBeforeTheRunHandsOneOver)
{
    LinuxPlayer* player = makePlayer(false);
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->embeddedContentForUrl("app:/game.swf"));
    player->shutdown();
    CorePlayer::destroy(player);
}

TEST_F(LinuxPlayerTest, InputModesAndBitmapLimits)
{
    LinuxPlayer* player = makePlayer(false);
    ASSERT_NE(player, nullptr);
    const struct {
        uint8_t mode;
        bool accepted;
        uint8_t after;
    } modes[] = {{0, true, 0}, {1, true, 1}, {2, true, 2}, {4, false, 2}};
    for (const auto& row : modes) {
        EXPECT_EQ(player->setInputMode(row.mode), row.accepted) << int(row.mode);
        EXPECT_EQ(player->getInputMode(), row.after) << int(row.mode);
    }
    const struct {
        int swfVersion;
        int32_t limit;
    } limits[] = {{9, 2880}, {10, 8192}};
    for (const auto& row : limits) {
        player->version().setRootSwfVersion(row.swfVersion);
        EXPECT_EQ(player->maxBitmapWidth(), row.limit) << row.swfVersion;
        EXPECT_EQ(player->maxBitmapHeight(), row.limit) << row.swfVersion;
    }
    CorePlayer::destroy(player);
}

TEST_F(LinuxPlayerTest, HeadlessFramesComeFromThePlatformTimerUntilShutdown)
{
    // Headless runs move a virtual clock by hand.
    platform::VirtualClock clock;
    platform::setProcessClock(&clock);
    LinuxPlayer* player = makePlayer(false);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->startPlatformFrameTimer(5, 400));
    platform::RunLoop& loop = platform::RunLoop::main();
    for (int turn = 0; turn < 3; ++turn) {
        clock.advanceBy(5'000'000);
        loop.runOneTurn();
    }
    EXPECT_EQ(player->life().ticksRun(), 3u);
    player->shutdown();
    EXPECT_FALSE(player->frameTimerRunning());
    clock.advanceBy(5'000'000);
    loop.runOneTurn();
    EXPECT_EQ(player->life().ticksRun(), 3u);
    CorePlayer::destroy(player);
    platform::setProcessClock(nullptr);
}

std::atomic<bool> g_pacerEnded{false};
std::atomic<bool> g_releaseStubbornPacer{false};
std::atomic<bool> g_lateRequestRefused{false};

TEST_F(LinuxPlayerTest, APacerBlockedInAFrameRequestEndsWhenTheRequestIsCancelled)
{
    for (const bool shutDownFirst : {true, false}) {
        LinuxPlayer* player = makePlayer(true);
        ASSERT_NE(player, nullptr);
        g_pacerEnded = false;
        ASSERT_TRUE(player->startFramePacer([](FramePacer& pacer) {
            // Nobody turns the main loop: the request blocks until shutdown frees it.
            while (!pacer.m_pacerQuit.load())
                pacer.requestFrame();
            g_pacerEnded = true;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (shutDownFirst) {
            player->shutdown();
            EXPECT_TRUE(g_pacerEnded.load());
            EXPECT_EQ(player->pacing().pacerThread(), nullptr);
        }
        CorePlayer::destroy(player);
        EXPECT_TRUE(g_pacerEnded.load()) << shutDownFirst;
        // Requests are accepted again on the main loop.
        std::atomic<bool> ran{false};
        std::atomic<bool> answered{false};
        std::thread other([&] {
            ran = platform::RunLoop::main().performAndWait([] {});
            answered = true;
        });
        while (!answered.load()) {
            platform::RunLoop::main().runOneTurn();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        other.join();
        EXPECT_TRUE(ran.load()) << shutDownFirst;
        m_globals.reset();
    }
}

TEST_F(LinuxPlayerTest, APacerThatIgnoresTheStopOutlivesItsPlayerSafely)
{
    LinuxPlayer* player = makePlayer(true);
    ASSERT_NE(player, nullptr);
    g_pacerEnded = false;
    g_releaseStubbornPacer = false;
    g_lateRequestRefused = false;
    ASSERT_TRUE(player->startFramePacer([](FramePacer& pacer) {
        // Deaf to the stop until the test releases it.
        while (!g_releaseStubbornPacer.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pacer.m_frameConsumed.signal();
        pacer.m_warmUpFrames.store(0);
        {
            Gelmo::CriticalSectionGuard guard(pacer.m_pacingLock);
            pacer.m_frameRequestTime = 1.0;
        }
        g_lateRequestRefused = !pacer.requestFrame();
        g_pacerEnded = true;
    }));
    // Shutdown gives up on the thread after its limit and goes on.
    player->shutdown();
    EXPECT_FALSE(g_pacerEnded.load());
    EXPECT_EQ(player->pacing().pacerThread(), nullptr);
    CorePlayer::destroy(player);
    g_releaseStubbornPacer = true;
    EXPECT_TRUE(waitFor(g_pacerEnded, std::chrono::seconds(5)));
    EXPECT_TRUE(g_lateRequestRefused.load());
}

TEST_F(LinuxPlayerTest, AFrameRequestDoesNothingOnceThePacerIsToldToQuit)
{
    LinuxPlayer* player = makePlayer(true);
    ASSERT_NE(player, nullptr);
    player->pacing().framePacer()->m_pacerQuit = true;
    // On this thread a request would run the tick at once; told to quit it runs none.
    player->requestFrameOnMainThread(nullptr);
    EXPECT_EQ(player->life().ticksRun(), 0u);
    CorePlayer::destroy(player);
}

// A backend that asks for the pacing thread (as a windowed one does); the rest is the
// headless backend's.
class PacingBackend final : public platform::Backend {
public:
    const platform::ScreenConfig& screenConfig() const override { return m_inner.screenConfig(); }
    const platform::DeviceConfig& deviceConfig() const override { return m_inner.deviceConfig(); }
    platform::Clock& clock() override { return platform::RealClock::instance(); }
    platform::EventSource& eventSource() override { return m_inner.eventSource(); }
    void attach(platform::BackendClient* client, platform::RunLoop& loop) override { m_inner.attach(client, loop); }
    void presented(const platform::Layer& layer) override { m_inner.presented(layer); }
    platform::AudioOutput& audioOutput() override { return m_inner.audioOutput(); }
    bool wantsPacingThread() const override { return true; }
    bool openURL(const std::string& url) override { return m_inner.openURL(url); }

private:
    // Value-initialised, not brace-made: GCC 12 at -O3 takes the strings of a brace-made
    // configuration for uninitialised on the path that unwinds a failed construction.
    platform::HeadlessBackend m_inner{platform::HeadlessConfig(), platform::InputScript()};
};

// What the smoke run saw, from both threads.
std::mutex g_smokeLock;
std::vector<std::string> g_smokeEvents;

void recordSmoke(const std::string& event)
{
    std::lock_guard<std::mutex> guard(g_smokeLock);
    g_smokeEvents.push_back(event);
}

class SmokePlayer final : public LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;
    void framePacerStopped() override { recordSmoke("pacer loop ended"); }
};

TEST_F(LinuxPlayerTest, WithTheRealPacerTicksRunOnTheMainThreadAndShutdownStopsThePacerFirst)
{
    PacingBackend backend;
    const platform::Ref<platform::Application> application = platform::makeRef<platform::Application>(backend);
    CTGlobals& globals = makeGlobals();
    globals.factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
        return new SmokePlayer(&owner, gc, false);
    };
    auto* player = static_cast<SmokePlayer*>(globals.createPlayer(nullptr));
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->usesFramePacerThread());
    ScriptPlayer* movie = new (player->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ScriptPlayer(nullptr);
    auto movieRoot = std::make_unique<Gelmo::GCRoot>(player->gc(), &movie, sizeof movie);
    movie->framePeriod = 1000.0 / 30.0;
    player->m_rootMovie = movie;
    player->pacing().m_movieReady = true;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> ticks{0};
    std::atomic<int> ticksElsewhere{0};
    test::HookedSeams seams;
    seams.install(*player);
    seams.hooks.recordFrameStatistics = [&] {
        ++(std::this_thread::get_id() == mainThread ? ticks : ticksElsewhere);
    };
    g_smokeEvents.clear();
    CorePlayer::setLifecycleObserver([](const char* step) { recordSmoke(std::string("step ") + step); });
    ASSERT_TRUE(player->framePacing().startPlayingOnce());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
        platform::RunLoop::main().runOneTurn();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    seams.hooks = {};
    EXPECT_GT(ticks.load(), 0);
    EXPECT_EQ(ticksElsewhere.load(), 0);
    player->m_rootMovie = nullptr;
    // The root goes before its collector does.
    movieRoot.reset();
    player->shutdown();
    CorePlayer::setLifecycleObserver(nullptr);
    CorePlayer::destroy(player);
    // The pacer's loop ended, then the pacer was stopped, before anything else.
    ASSERT_GE(g_smokeEvents.size(), 3u);
    EXPECT_EQ(g_smokeEvents[0], "pacer loop ended");
    EXPECT_EQ(g_smokeEvents[1], "step pacer stopped");
}

} // namespace
