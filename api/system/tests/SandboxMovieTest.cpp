// A movie of our own played headless on the Linux host: its document class's compiled
// constructor traces Security.sandboxType, a new InvalidSWFError and the error of
// `new Security()`, and the lines the host is handed are those, with the root's context
// in the local-trusted sandbox.
#include "api/display-compiled/playerglobal_module.h"
#include "player/host/CTGlobals.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/movie/AppUrlStream.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptStandIns.h"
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

struct SandboxRun {
    CTGlobals* globals = nullptr;
    TracingPlayer* player = nullptr;
    SecurityDomain domain;
    SecurityContext context{&domain, 10};
};

// Loads the movie as the player's root, its stand-in context local-trusted.
class LoadingDelegate final : public platform::ApplicationDelegate {
public:
    explicit LoadingDelegate(SandboxRun& run)
        : m_run(run)
    {
    }

    bool didFinishLaunching(platform::Application&) override
    {
        platform::processVirtualClock()->advanceTo(kStartNanoseconds);
        Gelmo::setTimerSource(nullptr);
        auto* player = static_cast<TracingPlayer*>(m_run.globals->createPlayer(nullptr));
        m_run.player = player;
        m_run.context.setSandboxType(3);
        m_run.context.setUrl("app:/sandbox-movie.swf");
        runPlayerEntry(player, [&] {
            SecurityHolder noRequester;
            player->movieLoading().loadRootMovie("app:/sandbox-movie.swf", false, 0, noRequester, 0);
            ScriptPlayer* root = player->m_rootMovie;
            if (!root || !root->urlStream())
                return;
            root->securityContext = &m_run.context;
            m_run.context.setScriptPlayer(root);
            AppUrlStream(swftest::readFile(TARMO_SANDBOX_MOVIE)).deliver(*root, 1 << 20);
        });
        return true;
    }

private:
    SandboxRun& m_run;
};

TEST(SandboxMovieTest, TheDocumentConstructorTracesTheSandboxTypeAndThePlayersErrors)
{
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    ASSERT_TRUE(Gelmo::GCHeap::create({}));
    ovrik::PlayerAvmCore::setPlayerGlobalBinding(&ovrik::playerglobal::bindingInfo());
    SandboxRun run;
    {
        auto globals = std::make_unique<CTGlobals>();
        globals->factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
            return new TracingPlayer(&owner, gc, false);
        };
        globals->init();
        run.globals = globals.get();
        platform::HeadlessConfig config;
        config.log = [](const std::string&) {};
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
                  "localTrusted\n"
                  "InvalidSWFError: m\n"
                  "ArgumentError: Error #2012: Security$ class cannot be instantiated.\n");
        run.player->shutdown();
        CorePlayer::destroy(run.player);
        while (globals->playerRefCount > 0)
            globals->release();
    }
    ovrik::PlayerAvmCore::setPlayerGlobalBinding(nullptr);
    Gelmo::GCHeap::destroy();
}

} // namespace
