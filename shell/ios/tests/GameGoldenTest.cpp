// The game played headless as the tarmo command plays it, with one tap on the title's
// start button: the stage's display tree when the root timeline first shows frames 1
// (the preloader), 138 (the looping clip joins), 300 (the title) and 301 (the play
// screen, whose three counters show their initial "0" right-aligned in white) matches
// its golden text, and the checksums of the presented frames
// that first show them match the frame golden. The first presented frame shows frame 1.
#include "shell/ios/TarmoRun.h"

#include "player/display/DisplayList.h"
#include "player/display/DisplayTreeDump.h"
#include "player/display/SObject.h"
#include "player/host/LinuxPlayer.h"
#include "player/movie/ScriptPlayer.h"

#include "platform/HeadlessBackend.h"
#include "testsupport/FrameGolden.h"
#include "testsupport/MovieFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace {

using runtime::TarmoOptions;
using runtime::TarmoRun;
using runtime::TarmoRunHooks;

// Compares `text` with the golden file; TARMO_UPDATE_GOLDEN=1 writes it.
void expectGolden(const std::string& path, const std::string& text)
{
    if (std::getenv("TARMO_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    const swftest::Bytes expected = swftest::readFile(path);
    EXPECT_EQ(std::string(expected.begin(), expected.end()), text) << path;
}

// The root timeline's current frame, counted from 1 (0 before the first).
int shownFrame(const vello::LinuxPlayer& player)
{
    const vello::ScriptPlayer* root = player.m_rootMovie;
    return root ? root->curFrame + 1 : 0;
}

// A Linux player that tells the test after each frame advance.
class AdvancingPlayer final : public vello::LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;
    static vello::CorePlayer* make(vello::CoreGlobals& globals, Gelmo::GC* gc)
    {
        return new AdvancingPlayer(&globals, gc, false);
    }
    void frameAdvancedHook() override
    {
        if (advanced)
            advanced(*this);
    }
    static inline std::function<void(AdvancingPlayer&)> advanced;
};

TEST(GameGoldenTest, TheGameShowsItsFramesAsTheGoldensSay)
{
    constexpr int kShownFrames[] = {1, 138, 300, 301};
    testsupport::FrameGolden golden(TARMO_SHELL_GOLDEN_DIR "/game-frames.txt", "game", TARMO_SHELL_TEST_OUTPUT);
    std::map<int, std::string> dumps;
    // Nodes are numbered by their placement serial in the order the run first met them,
    // so that a node kept across dumps shows one number.
    std::map<uint32_t, unsigned> numbers;
    auto number = [&numbers](const vello::SObject* node) {
        return numbers.emplace(node->serial, unsigned(numbers.size() + 1)).first->second;
    };

    TarmoOptions options;
    options.headless = true;
    options.moviePath = TARMO_GAME_MOVIE;
    int advances = 0;
    // The first frame stands from the start of the movie, the others from an advance.
    auto look = [&](vello::LinuxPlayer& player) {
        const int shown = shownFrame(player);
        for (const int wanted : kShownFrames) {
            if (shown != wanted || dumps.count(wanted))
                continue;
            const vello::SObject* stage = player.mainDisplayList()->root.value();
            dumps[wanted] = "advance " + std::to_string(advances) + "\n" + vello::dumpDisplayTree(stage, number);
        }
    };
    AdvancingPlayer::advanced = [&](AdvancingPlayer& player) {
        ++advances;
        look(player);
    };
    std::map<int, uint64_t> presented;
    TarmoRunHooks hooks;
    hooks.makePlayer = &AdvancingPlayer::make;
    hooks.moviePlaying = [&](TarmoRun& run) { look(*run.player()); };
    hooks.out = std::tmpfile();
    hooks.err = std::tmpfile();
    std::FILE* out = hooks.out;
    std::FILE* err = hooks.err;
    bool tapped = false;
    hooks.framePresented = [&](TarmoRun& run, uint64_t frame, const platform::Image* image, uint32_t checksum) {
        const int shown = shownFrame(*run.player());
        // The title waits for its start button: a tap on it, pressed and released after
        // this frame, shows the play screen.
        if (shown == 300 && !tapped) {
            tapped = true;
            for (const platform::TouchPhase phase : {platform::TouchPhase::Began, platform::TouchPhase::Ended}) {
                platform::ScriptEvent tap;
                tap.afterFrame = frame;
                tap.phase = phase;
                tap.touches.push_back({1, {160, 358}});
                run.backend()->post(std::move(tap));
            }
        }
        for (const int wanted : kShownFrames) {
            if (shown != wanted || presented.count(wanted))
                continue;
            presented[wanted] = frame;
            golden.record(frame, image, checksum);
        }
    };
    {
        TarmoRun run(options, std::move(hooks));
        ASSERT_FALSE(run.prepare());
        EXPECT_EQ(run.play(), 0);
    }
    AdvancingPlayer::advanced = {};
    std::fclose(out);
    std::fclose(err);

    for (const int wanted : kShownFrames) {
        ASSERT_TRUE(dumps.count(wanted)) << "the root timeline never showed frame " << wanted;
        expectGolden(TARMO_SHELL_GOLDEN_DIR "/game-frame-" + std::to_string(wanted) + ".txt", dumps[wanted]);
    }
    EXPECT_EQ(presented.size(), std::size(kShownFrames));
    golden.check();
}

} // namespace
