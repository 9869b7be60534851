// A movie plays headless: the Linux host, on the headless backend's virtual clock, plays
// the looping sprite movie for five simulated seconds through the platform frame timer;
// the stage's display list after every frame matches its golden file, run after run.
#include "GlobalsTestSupport.h"

#include "player/movie/ScriptThread.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayTreeDump.h"
#include "player/display/SObject.h"
#include "player/host/LinuxPlayer.h"

#include "memory/RuntimeClocks.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/HeadlessBackend.h"
#include "platform/RunLoop.h"
#include "testsupport/MovieFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace vello;

// Where the run starts on the virtual clock, and how long it plays.
constexpr uint64_t kStartNanoseconds = 100'000'000'000;
constexpr uint64_t kRunNanoseconds = 5'000'000'000;

// The Linux host, writing down the stage after every frame: the time, the frames of the
// root and of the sprite, and the tree with each node numbered by its placement serial in
// the order the run first met it.
class DumpingPlayer final : public LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;

    void frameAdvancedHook() override
    {
        ++frames;
        const SObject* root = mainDisplayList() ? mainDisplayList()->root.value() : nullptr;
        dumps += "frame " + std::to_string(frames) + " at "
            + std::to_string(Gelmo::timerMilliseconds64() - startMilliseconds) + " ms, timeline frames"
            + timelineFrames(root) + "\n";
        dumps += dumpDisplayTree(root, [this](const SObject* node) {
            return m_numbers.emplace(node->serial, unsigned(m_numbers.size() + 1)).first->second;
        });
    }

    // The current frame of every timeline the tree shows, in tree order.
    static std::string timelineFrames(const SObject* node)
    {
        std::string frames;
        for (; node; node = node->nextSibling.value()) {
            const auto* timeline = static_cast<const ScriptThread*>(node->timeline.value());
            if (timeline && timeline->rootObject == node)
                frames += " " + std::to_string(timeline->curFrame);
            frames += timelineFrames(node->firstChild.value());
        }
        return frames;
    }

    uint64_t startMilliseconds = 0;
    int frames = 0;
    std::string dumps;

private:
    std::map<uint32_t, unsigned> m_numbers;
};

// What one run makes and keeps beyond the application's life.
struct HeadlessRun {
    CTGlobals* globals = nullptr;
    DumpingPlayer* player = nullptr;
};

// Starts the player when the application has launched.
class PlayingDelegate final : public platform::ApplicationDelegate {
public:
    explicit PlayingDelegate(HeadlessRun& run)
        : m_run(run)
    {
    }

    bool didFinishLaunching(platform::Application&) override
    {
        platform::processVirtualClock()->advanceTo(kStartNanoseconds);
        // The player's millisecond clock starts over on the virtual one.
        Gelmo::setTimerSource(nullptr);
        DumpingPlayer* player = static_cast<DumpingPlayer*>(m_run.globals->createPlayer(nullptr));
        m_run.player = player;
        player->startMilliseconds = Gelmo::timerMilliseconds64();
        player->playMovie("app:sprite-loop.swf", swftest::readFile(TARMO_SPRITE_LOOP_MOVIE));
        return true;
    }

private:
    HeadlessRun& m_run;
};

class HeadlessPlayTest : public test::GlobalsTest {
protected:
    // One run from a fresh globals object: the dumps of every frame.
    std::string playHeadless()
    {
        HeadlessRun run;
        CTGlobals& globals = makeGlobals();
        run.globals = &globals;
        globals.factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
            return new DumpingPlayer(&owner, gc, false);
        };
        platform::HeadlessConfig config;
        config.log = [](const std::string&) {};
        platform::InputScript script;
        script.endNanoseconds = kStartNanoseconds + kRunNanoseconds;
        platform::HeadlessBackend backend(config, std::move(script));
        const int code = platform::applicationMain(0, nullptr, backend, nullptr, [&run](platform::Application&) -> std::unique_ptr<platform::ApplicationDelegate> {
            return std::make_unique<PlayingDelegate>(run);
        });
        EXPECT_EQ(code, 0);
        Gelmo::setTimerSource(nullptr);
        if (!run.player)
            return {};
        std::string dumps = run.player->dumps;
        run.player->shutdown();
        CorePlayer::destroy(run.player);
        m_globals.reset();
        return dumps;
    }

    // Compares `text` with the golden file; TARMO_UPDATE_GOLDEN=1 writes it.
    static void expectGolden(const std::string& path, const std::string& text)
    {
        if (std::getenv("TARMO_UPDATE_GOLDEN")) {
            std::ofstream(path, std::ios::binary) << text;
            return;
        }
        const swftest::Bytes expected = swftest::readFile(path);
        EXPECT_EQ(std::string(expected.begin(), expected.end()), text) << path;
    }
};

TEST_F(HeadlessPlayTest, TheSpriteLoopPlaysFiveSecondsTheSameEveryRun)
{
    const std::string first = playHeadless();
    // Twelve frames a second: the first frame due one period after the movie started.
    EXPECT_NE(first.find("frame 59 at"), std::string::npos);
    EXPECT_EQ(first.find("frame 61 at"), std::string::npos);
    expectGolden(TARMO_HOST_GOLDEN_DIR "/headless-sprite-loop.txt", first);
    EXPECT_EQ(playHeadless(), first) << "run after run";
}

} // namespace
