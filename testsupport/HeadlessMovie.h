// Playing a movie of our own as the Linux host's root movie on the headless backend, for
// a span of virtual time, on a process heap of its own: the trace lines the host is handed.
// Its bytes arrive at once, or trickle in a chunk at a time as from a slow network; with
// an input script the stage is shown on the host's screen and the script's touches reach
// it.
// For the tests of compiled bodies that run inside a real player.
#pragma once

#include "api/display-compiled/playerglobal_module.h"
#include "player/host/CTGlobals.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "testsupport/FedUrlStream.h"
#include "testsupport/MovieFile.h"

#include "memory/GCHeap.h"
#include "memory/RuntimeClocks.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/HeadlessBackend.h"
#include "platform/InputScript.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace playertest {

struct HeadlessMovie {
    // The URL the root is loaded from, and the file its bytes are read from.
    std::string url;
    std::string path;
    uint64_t runNanoseconds = 500'000'000;
    // Called with the root movie once it is made, before its bytes arrive.
    std::function<void(vello::ScriptPlayer&)> prepareRoot = nullptr;
    // With a chunk size, the bytes trickle in: one chunk of that many bytes every
    // `chunkSeconds` of virtual time, the first at once. Without one they come at once.
    int32_t chunkBytes = 0;
    double chunkSeconds = 1.0 / 24;
    // The stream announces the file's length before its first byte, as a server's
    // content length does.
    bool announceLength = false;
    // With a chunk size, the stream fails once this many bytes have arrived (0: never).
    int32_t failAfterBytes = 0;
    // The player shows its stage in a stage view, as the shell's does: the view takes the
    // movie's size once the bytes have come (so not while they trickle in) and updates
    // the display each frame.
    bool stageView = false;
    // With it, the stage is shown in a view, and this is called with the player once it
    // is, before the movie's first frame runs.
    std::function<void(vello::LinuxPlayer&)> stageViewShown = nullptr;
    // Called with the player inside an entry once the span has passed, before it shuts
    // down.
    std::function<void(vello::CorePlayer&)> inspect = nullptr;
    // An input script (platform/InputScript.h) played on a screen of `screenPoints`
    // square at scale 1, the stage shown on it; empty: no stage view, no input.
    std::string input = {};
    double screenPoints = 200;
    // With it, the stage is shown in a view and each frame the backend presents comes
    // here with its number, picture and checksum.
    std::function<void(uint64_t, const platform::Image*, uint32_t)> framePresented = nullptr;
};

namespace detail {

constexpr uint64_t kStartNanoseconds = 100'000'000'000;

// The Linux host, keeping the trace lines it is handed; the test feeds its first stream,
// the root movie's.
class TracingPlayer final : public vello::LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;
    void writeHostText(const char* text) override { traced += text; }
    vello::URLStream* newUrlStream() override
    {
        if (m_rootStreamMade)
            return LinuxPlayer::newUrlStream();
        m_rootStreamMade = true;
        return new vello::test::FedUrlStream(this);
    }
    std::string traced;

private:
    bool m_rootStreamMade = false;
};

class LoadingDelegate final : public platform::ApplicationDelegate {
public:
    LoadingDelegate(const HeadlessMovie& movie, vello::CTGlobals& globals, TracingPlayer*& player)
        : m_movie(movie)
        , m_globals(globals)
        , m_player(player)
    {
    }

    bool didFinishLaunching(platform::Application&) override
    {
        platform::processVirtualClock()->advanceTo(kStartNanoseconds);
        Gelmo::setTimerSource(nullptr);
        auto* player = static_cast<TracingPlayer*>(m_globals.createPlayer(nullptr));
        m_player = player;
        vello::runPlayerEntry(player, [&] {
            vello::SecurityHolder noRequester;
            player->movieLoading().loadRootMovie(m_movie.url.c_str(), false, 0, noRequester, nullptr);
            vello::ScriptPlayer* root = player->m_rootMovie;
            auto* const stream = root ? dynamic_cast<vello::test::FedUrlStream*>(root->urlStream()) : nullptr;
            if (!stream)
                return;
            m_streamId = stream->clientId;
            if (m_movie.prepareRoot)
                m_movie.prepareRoot(*root);
            m_bytes = swftest::readFile(m_movie.path);
            if (m_movie.chunkBytes <= 0) {
                stream->deliver(m_bytes, 1 << 20, m_movie.announceLength);
                return;
            }
            feedNext(*stream);
            m_feeder = platform::Timer::schedule(platform::RunLoop::main(), m_movie.chunkSeconds, true,
                                                 [this](platform::Timer& timer) { feed(timer); });
        });
        // Attached once the header is in, the view takes the movie's size; an input script
        // needs it to reach the stage.
        const bool needsView = m_movie.stageView || !m_movie.input.empty() || m_movie.stageViewShown;
        if ((needsView || m_movie.framePresented) && !player->attachStageView() && needsView)
            ADD_FAILURE() << "no stage view";
        else if (m_movie.stageViewShown)
            m_movie.stageViewShown(*player);
        return true;
    }

    ~LoadingDelegate() override
    {
        if (m_feeder)
            m_feeder->invalidate();
    }

private:
    // The next chunk, in the player's entry; the feed stops with the last byte or once
    // the stream has ended (its root movie gone, say).
    void feed(platform::Timer& timer)
    {
        bool more = false;
        vello::runPlayerEntry(m_player, [&] {
            if (auto* const stream = vello::test::FedUrlStream::find(*m_player, m_streamId))
                more = feedNext(*stream);
        });
        if (!more)
            timer.invalidate();
    }
    // One chunk, or the failure the movie asks for once its bytes have come that far.
    bool feedNext(vello::test::FedUrlStream& stream)
    {
        if (m_movie.failAfterBytes > 0 && m_delivered >= m_movie.failAfterBytes) {
            stream.abort();
            return false;
        }
        return stream.feed(m_bytes, m_delivered, m_movie.chunkBytes, m_movie.announceLength)
               && m_delivered < int64_t(m_bytes.size());
    }

    const HeadlessMovie& m_movie;
    vello::CTGlobals& m_globals;
    TracingPlayer*& m_player;
    int32_t m_streamId = 0;
    std::vector<uint8_t> m_bytes;
    int64_t m_delivered = 0;
    platform::Ref<platform::Timer> m_feeder;
};

} // namespace detail

// Plays `movie` on a fresh process heap with the player-global block bound, until its
// span of virtual time has passed, and answers what it traced.
inline std::string traceHeadlessMovie(const HeadlessMovie& movie)
{
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    if (!Gelmo::GCHeap::create({})) {
        ADD_FAILURE() << "no process heap";
        return {};
    }
    ovrik::PlayerAvmCore::setPlayerGlobalBinding(&ovrik::playerglobal::bindingInfo());
    std::string traced;
    {
        auto globals = std::make_unique<vello::CTGlobals>();
        globals->factories.player = [](vello::CoreGlobals& owner, Gelmo::GC* gc) -> vello::CorePlayer* {
            return new detail::TracingPlayer(&owner, gc, false);
        };
        globals->init();
        detail::TracingPlayer* player = nullptr;
        platform::HeadlessConfig config;
        config.log = [](const std::string&) {};
        config.framePresented = movie.framePresented;
        // The script ends the run, after the touches of the movie's own.
        platform::InputScript script;
        if (!movie.input.empty()) {
            platform::InputScriptResult parsed = platform::parseInputScript(movie.input);
            EXPECT_FALSE(parsed.error) << *parsed.error;
            script = std::move(parsed.script);
            config.screen.size = {movie.screenPoints, movie.screenPoints};
            config.screen.scale = 1;
        }
        script.endNanoseconds = detail::kStartNanoseconds + movie.runNanoseconds;
        platform::HeadlessBackend backend(config, std::move(script));
        const int code = platform::applicationMain(
            0, nullptr, backend, nullptr,
            [&](platform::Application&) -> std::unique_ptr<platform::ApplicationDelegate> {
                return std::make_unique<detail::LoadingDelegate>(movie, *globals, player);
            });
        EXPECT_EQ(code, 0);
        Gelmo::setTimerSource(nullptr);
        EXPECT_NE(player, nullptr);
        if (player) {
            if (movie.inspect)
                vello::runPlayerEntry(player, [&] { movie.inspect(*player); });
            traced = player->traced;
            player->shutdown();
            vello::CorePlayer::destroy(player);
        }
        while (globals->playerRefCount > 0)
            globals->release();
    }
    ovrik::PlayerAvmCore::setPlayerGlobalBinding(nullptr);
    Gelmo::GCHeap::destroy();
    return traced;
}

} // namespace playertest
