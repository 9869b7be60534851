// A movie of our own played headless on the Linux host: its document class's compiled
// constructor reads type constants of the event classes, whose class initialisers the
// block generates from their declarations, and asks whether the document is an
// IEventDispatcher; the lines the host is handed are exactly those.
#include "api/display-compiled/playerglobal_module.h"
#include "player/host/CTGlobals.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/movie/AppUrlStream.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "testsupport/MovieFile.h"

#include "memory/GCHeap.h"
#include "memory/RuntimeClocks.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace vello;

constexpr uint64_t kStartNanoseconds = 100'000'000'000;
constexpr uint64_t kRunNanoseconds = 500'000'000;

// The Linux host, keeping the trace lines it is handed.
class TracingPlayer final : public LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;
    void writeHostText(const char* text) override { traced += text; }
    std::string traced;
};

struct EventsRun {
    CTGlobals* globals = nullptr;
    TracingPlayer* player = nullptr;
};

// Loads the movie as the player's root.
class LoadingDelegate final : public platform::ApplicationDelegate {
public:
    explicit LoadingDelegate(EventsRun& run)
        : m_run(run)
    {
    }

    bool didFinishLaunching(platform::Application&) override
    {
        platform::processVirtualClock()->advanceTo(kStartNanoseconds);
        Gelmo::setTimerSource(nullptr);
        auto* player = static_cast<TracingPlayer*>(m_run.globals->createPlayer(nullptr));
        m_run.player = player;
        runPlayerEntry(player, [&] {
            SecurityHolder noRequester;
            player->movieLoading().loadRootMovie("app:/events-movie.swf", false, 0, noRequester, 0);
            ScriptPlayer* root = player->m_rootMovie;
            if (!root || !root->urlStream())
                return;
            AppUrlStream(swftest::readFile(TARMO_EVENTS_MOVIE)).deliver(*root, 1 << 20);
        });
        return true;
    }

private:
    EventsRun& m_run;
};

TEST(EventsMovieTest, TheDocumentConstructorTracesEventTypeConstantsAndThatItIsADispatcher)
{
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    ASSERT_TRUE(Gelmo::GCHeap::create({}));
    ovrik::PlayerAvmCore::setPlayerGlobalBinding(&ovrik::playerglobal::bindingInfo());
    EventsRun run;
    {
        auto globals = std::make_unique<CTGlobals>();
        globals->factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
            return new TracingPlayer(&owner, gc, false);
        };
        globals->init();
        run.globals = globals.get();
        platform::HeadlessConfig config;
        config.log = [](const std::string&) {};
        // The script only ends the run.
        platform::InputScript script;
        script.endNanoseconds = kStartNanoseconds + kRunNanoseconds;
        platform::HeadlessBackend backend(config, std::move(script));
        const int code = platform::applicationMain(0, nullptr, backend, nullptr,
                                                   [&run](platform::Application&) -> std::unique_ptr<platform::ApplicationDelegate> {
                                                       return std::make_unique<LoadingDelegate>(run);
                                                   });
        EXPECT_EQ(code, 0);
        Gelmo::setTimerSource(nullptr);
        ASSERT_NE(run.player, nullptr);
        EXPECT_EQ(run.player->traced,
                  "enterFrame\n"
                  "doubleClick\n"
                  "3\n"
                  "timer\n"
                  "uncaughtError\n"
                  "true\n");
        run.player->shutdown();
        CorePlayer::destroy(run.player);
        while (globals->playerRefCount > 0)
            globals->release();
    }
    ovrik::PlayerAvmCore::setPlayerGlobalBinding(nullptr);
    Gelmo::GCHeap::destroy();
}

} // namespace
