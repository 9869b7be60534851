// The game played headless from the preloader to both endings under the scenario
// driver's touches. Scenario A never cleans a tooth: it loses, and the restarted game
// starts clean and loses again only once three new teeth are lost. Scenario B drags the
// brush tip over each tooth as it starts to decay, lasts the 180 seconds, and its
// restarted game starts clean too. Each runs twice to the same checksums; the frames
// that first show the preloader, the intro clip, the title, the play screen, the first
// cleaning and the ending match the goldens; no error goes uncaught; and scenario B's
// sound is the title's jingle, the start button's, and a scrub at each cleaning, each
// sample for sample as the mixing pass makes it of its decoder's samples.
#include "shell/ios/tests/GameDriver.h"
#include "shell/ios/tests/GameScenarios.h"
#include "shell/ios/tests/MixedSound.h"

#include "testsupport/FrameGolden.h"
#include "testsupport/MovieFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using gametest::GameDriver;
using gametest::GameLook;
using gametest::kEndingLooks;
using gametest::kFailureFrame;
using gametest::kPlayFrame;
using gametest::kRestartedLooks;
using gametest::kSuccessFrame;
using gametest::kTeeth;
using gametest::kTitleFrame;
using gametest::kTitleLooks;
using gametest::kToothLostFrame;

// One virtual frame at 24 frames a second, in milliseconds, rounded up.
constexpr uint64_t kFrameMilliseconds = 42;
constexpr uint64_t kTickMilliseconds = 1000;
constexpr int kWinningTicks = 180;
std::string outputPath(const std::string& name)
{
    const auto directory = std::filesystem::path(TARMO_SHELL_TEST_OUTPUT) / "output";
    std::filesystem::create_directories(directory);
    return (directory / name).string();
}

// Records each marked frame in `golden`, when there is one.
gametest::Mark markIn(testsupport::FrameGolden* golden)
{
    if (!golden)
        return {};
    return [golden](GameDriver& driver) { golden->record(driver.frame(), driver.frameImage(), driver.frameChecksum()); };
}

// A tooth that left frame 1 between two looks.
struct ToothStart {
    int tooth = 0;
    size_t look = 0;
};

std::vector<ToothStart> toothStarts(const std::vector<GameLook>& looks, size_t from, size_t to)
{
    std::vector<ToothStart> starts;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) {
        for (int n = 1; n <= kTeeth; ++n) {
            if (looks[i - 1].teeth[size_t(n)] == 1 && looks[i].teeth[size_t(n)] > 1)
                starts.push_back({n, i});
        }
    }
    return starts;
}

size_t firstLook(const std::vector<GameLook>& looks, int root, size_t from = 0)
{
    for (size_t i = from; i < looks.size(); ++i) {
        if (looks[i].root == root)
            return i;
    }
    return looks.size();
}

int lostTeeth(const GameLook& look)
{
    return int(std::count(look.teeth.begin() + 1, look.teeth.end(), kToothLostFrame));
}

// What both scenarios show up to the play screen: the preloader stops on frame 1 and
// leaves it at the first enter-frame event (the frame after its script ran); the intro
// clip joins on frame 138 and, after one pass, loops over its frames 76 to 125 (125's
// script sends it back to 76 before 125 is drawn, so 124 is followed by 76); the root
// stops on the title, and the tap on the start button shows the play screen in the
// frame its release comes before.
void checkUpToThePlayScreen(const std::vector<GameLook>& looks, const std::string& name)
{
    ASSERT_GE(looks.size(), 3u) << name;
    EXPECT_EQ(looks[0].root, 1) << name;
    EXPECT_EQ(looks[1].root, 1) << name;
    EXPECT_EQ(looks[2].root, 2) << name;

    const size_t introFrom = firstLook(looks, 138);
    ASSERT_LT(introFrom, looks.size()) << name;
    EXPECT_EQ(looks[introFrom].intro, 1) << name;
    EXPECT_EQ(looks[introFrom - 1].intro, 0) << name;
    bool looped = false;
    for (size_t i = introFrom + 1; i < looks.size() && looks[i].root <= kTitleFrame; ++i) {
        const int before = looks[i - 1].intro;
        EXPECT_EQ(looks[i].intro, before == 124 ? 76 : before + 1) << name << ": look " << i;
        looped |= before == 124;
    }
    EXPECT_TRUE(looped) << name << ": the intro clip never looped";

    const size_t title = firstLook(looks, kTitleFrame);
    ASSERT_LT(title + kTitleLooks + 1, looks.size()) << name;
    // The tap's press follows look title + kTitleLooks - 1, its release the next one.
    for (size_t i = title; i <= title + kTitleLooks; ++i)
        EXPECT_EQ(looks[i].root, kTitleFrame) << name << ": look " << i;
    const GameLook& play = looks[title + kTitleLooks + 1];
    EXPECT_EQ(play.root, kPlayFrame) << name;
    EXPECT_EQ(play.intro, 0) << name << ": the play screen keeps the intro clip";
    EXPECT_EQ(play.time, "0") << name;
    EXPECT_EQ(play.cleaned, "0") << name;
    EXPECT_EQ(play.lost, "0") << name;
}

// Teeth leave frame 1 once a tick, a second apart and the first a second after the play
// screen came, in the decay order the play field drew, starting over after twenty.
void checkTicks(const std::vector<GameLook>& looks, const std::vector<ToothStart>& starts, size_t playLook,
                const std::string& name)
{
    ASSERT_FALSE(starts.empty()) << name;
    const std::vector<int>& order = looks[starts.front().look].decayOrder;
    ASSERT_EQ(order.size(), size_t(kTeeth)) << name;
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int n = 1; n <= kTeeth; ++n)
        EXPECT_EQ(sorted[size_t(n - 1)], n) << name << ": the decay order holds each tooth once";
    uint64_t previous = looks[playLook].milliseconds;
    for (size_t k = 0; k < starts.size(); ++k) {
        EXPECT_EQ(starts[k].tooth, order[k % kTeeth]) << name << ": tick " << k + 1;
        const uint64_t at = looks[starts[k].look].milliseconds;
        EXPECT_GE(at, previous + kTickMilliseconds - kFrameMilliseconds) << name << ": tick " << k + 1;
        EXPECT_LE(at, previous + kTickMilliseconds + kFrameMilliseconds) << name << ": tick " << k + 1;
        previous = at;
    }
}

// The panel's tap (its release after look ending + kEndingLooks) restarts the game: the
// ending stands until then; the play screen comes back with every tooth clean and the
// three boxes at "0", and they stay so until its first tick. Answers the restarted
// game's first look.
size_t checkRestart(const std::vector<GameLook>& looks, size_t ending, const std::string& name)
{
    const size_t tapped = ending + kEndingLooks + 1;
    for (size_t i = ending; i < tapped && i < looks.size(); ++i)
        EXPECT_EQ(looks[i].root, looks[ending].root) << name << ": look " << i;
    const size_t restarted = firstLook(looks, kPlayFrame, tapped);
    EXPECT_LE(restarted, tapped + 2) << name << ": the tap restarted nothing";
    if (restarted >= looks.size())
        return looks.size();
    const GameLook& again = looks[restarted];
    for (int n = 1; n <= kTeeth; ++n)
        EXPECT_EQ(again.teeth[size_t(n)], 1) << name << ": tooth " << n << " is not clean";
    EXPECT_EQ(again.time, "0") << name;
    EXPECT_EQ(again.cleaned, "0") << name;
    EXPECT_EQ(again.lost, "0") << name;
    const std::vector<ToothStart> starts = toothStarts(looks, restarted, looks.size());
    for (size_t i = restarted; i < looks.size() && (starts.empty() || i < starts.front().look); ++i)
        EXPECT_EQ(lostTeeth(looks[i]), 0) << name << ": look " << i;
    return restarted;
}

void checkRunsAgree(const std::vector<GameDriver>& runs, const std::string& name)
{
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].checksumLog(), runs[1].checksumLog()) << name << ": two runs differ";
    for (const GameDriver& run : runs) {
        EXPECT_TRUE(run.finished()) << name << ": the run stopped before the scenario's end";
        EXPECT_EQ(run.trace().find("Error #"), std::string::npos) << name << ": " << run.trace();
    }
}

TEST(GameScenarioTest, WithoutCleaningTheThirdLostToothLosesAndTheRestartedGameStartsCleanAndLosesAgain)
{
    const std::string name = "scenario A";
    testsupport::FrameGolden golden(TARMO_SHELL_GOLDEN_DIR "/game-scenario-a-frames.txt", "game-scenario-a",
                                    TARMO_SHELL_TEST_OUTPUT);
    std::vector<GameDriver> runs;
    for (int run = 0; run < 2; ++run) {
        runs.emplace_back(gametest::failingScenario(markIn(run == 0 ? &golden : nullptr)));
        ASSERT_TRUE(runs.back().play(TARMO_GAME_MOVIE))
            << name << ": run " << run + 1 << "\n" << runs.back().story() << runs.back().trace();
    }
    golden.check();
    checkRunsAgree(runs, name);

    const std::vector<GameLook>& looks = runs[0].looks();
    checkUpToThePlayScreen(looks, name);
    const size_t play = firstLook(looks, kPlayFrame);
    const size_t failed = firstLook(looks, kFailureFrame, play);
    ASSERT_LT(failed, looks.size()) << name;
    checkTicks(looks, toothStarts(looks, play, failed), play, name);

    // The third lost tooth ends the game in the frame it is lost in, with "3" lost.
    for (size_t i = play; i < failed; ++i)
        EXPECT_LT(lostTeeth(looks[i]), 3) << name << ": look " << i;
    EXPECT_EQ(lostTeeth(looks[failed]), 3) << name;
    EXPECT_EQ(looks[failed].lost, "3") << name;
    EXPECT_EQ(looks[failed].cleaned, "0") << name;

    // The restarted game starts clean, its teeth decay a tick apart in its new order,
    // and it loses only when three of them are lost, with "3" lost again.
    const size_t restarted = checkRestart(looks, failed, name);
    ASSERT_LT(restarted, looks.size()) << name;
    const size_t failedAgain = firstLook(looks, kFailureFrame, restarted);
    ASSERT_LT(failedAgain, looks.size()) << name << ": the restarted game never lost";
    checkTicks(looks, toothStarts(looks, restarted, failedAgain), restarted, name + ", restarted");
    for (size_t i = restarted; i < failedAgain; ++i)
        EXPECT_LT(lostTeeth(looks[i]), 3) << name << ": look " << i;
    EXPECT_EQ(lostTeeth(looks[failedAgain]), 3) << name;
    EXPECT_EQ(looks[failedAgain].lost, "3") << name;
    EXPECT_EQ(looks[failedAgain].cleaned, "0") << name;
}

TEST(GameScenarioTest, CleaningEveryToothAsItDecaysLastsTheThreeMinutesAndTheRestartedGameStartsClean)
{
    const std::string name = "scenario B";
    testsupport::FrameGolden golden(TARMO_SHELL_GOLDEN_DIR "/game-scenario-b-frames.txt", "game-scenario-b",
                                    TARMO_SHELL_TEST_OUTPUT);
    const std::string wav = outputPath("game-scenario-b.wav");
    std::vector<GameDriver> runs;
    for (int run = 0; run < 2; ++run) {
        runs.emplace_back(gametest::cleaningScenario(markIn(run == 0 ? &golden : nullptr)));
        ASSERT_TRUE(runs.back().play(TARMO_GAME_MOVIE, run == 0 ? wav : std::string()))
            << name << ": run " << run + 1 << "\n" << runs.back().story() << runs.back().trace();
    }
    golden.check();
    checkRunsAgree(runs, name);

    const std::vector<GameLook>& looks = runs[0].looks();
    checkUpToThePlayScreen(looks, name);
    const size_t play = firstLook(looks, kPlayFrame);
    const size_t won = firstLook(looks, kSuccessFrame, play);
    ASSERT_LT(won, looks.size()) << name;
    const std::vector<ToothStart> starts = toothStarts(looks, play, won + 1);
    ASSERT_EQ(starts.size(), size_t(kWinningTicks)) << name;
    checkTicks(looks, starts, play, name);

    // Each tooth but the last tick's is cleaned as the tip reaches it: it goes back to
    // frame 1, the brush plays its frames 2 to 13 and stops on 1, and the count goes up.
    // Nothing else changes the count: the tip rests on the clean tooth in between.
    std::vector<size_t> cleanings;
    for (size_t i = play + 1; i <= won; ++i) {
        const int before = std::stoi(looks[i - 1].cleaned);
        const int after = std::stoi(looks[i].cleaned);
        int cleaned = 0;
        for (int n = 1; n <= kTeeth; ++n)
            cleaned += looks[i - 1].teeth[size_t(n)] > 1 && looks[i].teeth[size_t(n)] == 1;
        EXPECT_EQ(after - before, cleaned) << name << ": look " << i;
        if (cleaned)
            cleanings.push_back(i);
    }
    ASSERT_EQ(cleanings.size(), size_t(kWinningTicks - 1)) << name;
    for (size_t k = 0; k < cleanings.size(); ++k) {
        const size_t at = cleanings[k];
        EXPECT_LE(at, starts[k].look + 2) << name << ": cleaning " << k + 1 << " came late";
        for (int frame = 2; frame <= 14 && at + size_t(frame - 2) < looks.size(); ++frame)
            EXPECT_EQ(looks[at + size_t(frame - 2)].brush, frame == 14 ? 1 : frame)
                << name << ": cleaning " << k + 1 << ", brush frame " << frame;
    }
    EXPECT_EQ(looks[won].cleaned, std::to_string(kWinningTicks - 1)) << name;
    for (size_t i = play; i <= won; ++i)
        EXPECT_EQ(lostTeeth(looks[i]), 0) << name << ": look " << i;

    // The seconds count up one a tick; at the 180th the box reads "180" as the root
    // goes to "superado", and it stays so.
    for (size_t i = play + 1; i < won; ++i) {
        const int step = std::stoi(looks[i].time) - std::stoi(looks[i - 1].time);
        EXPECT_TRUE(step == 0 || step == 1) << name << ": look " << i;
    }
    EXPECT_EQ(looks[won - 1].root, kPlayFrame) << name;
    EXPECT_EQ(looks[won].time, std::to_string(kWinningTicks)) << name;
    const size_t restarted = checkRestart(looks, won, name);
    ASSERT_LT(restarted, looks.size()) << name;
    for (size_t i = won; i < restarted; ++i)
        EXPECT_EQ(looks[i].time, std::to_string(kWinningTicks)) << name << ": look " << i;
    // The new game's teeth decay from clean, a tick apart, none of the old game's
    // half-decayed ones among them.
    EXPECT_GE(looks.size() - restarted, size_t(kRestartedLooks)) << name;
    checkTicks(looks, toothStarts(looks, restarted, looks.size()), restarted, name + ", restarted");

    // The sound up to the restart: the title's jingle, the start button's, then a scrub
    // at each cleaning, none overlapping, each equal from its first sound on to what the
    // mixing pass makes of it, and silence between them and after the last.
    std::vector<int16_t> samples = tarmotest::wavSamples(wav);
    const uint32_t rate = swftest::u32(swftest::readFile(wav), 24);
    samples.resize(std::min(samples.size(), size_t(looks[restarted - 1].milliseconds * rate / 1000 * 2)));
    const std::vector<int16_t> jingle = tarmotest::expectedMixedSound(TARMO_GAME_MOVIE, tarmotest::kMp3Sound);
    const std::vector<int16_t> scrub = tarmotest::expectedMixedSound(TARMO_GAME_MOVIE, tarmotest::kAdpcmSound);
    std::vector<const std::vector<int16_t>*> expected = {&jingle, &jingle};
    expected.insert(expected.end(), cleanings.size(), &scrub);
    auto next = samples.begin();
    auto silent = [](int16_t s) { return s == 0; };
    for (size_t k = 0; k < expected.size(); ++k) {
        const std::vector<int16_t>& sound = *expected[k];
        const auto soundStart = std::find_if_not(sound.begin(), sound.end(), silent);
        const auto heard = std::find_if_not(next, samples.end(), silent);
        ASSERT_NE(soundStart, sound.end()) << name;
        ASSERT_NE(heard, samples.end()) << name << ": sound " << k + 1 << " of " << expected.size() << " is missing";
        ASSERT_EQ((heard - samples.begin()) % 2, (soundStart - sound.begin()) % 2) << name << ": sound " << k + 1;
        const auto length = sound.end() - soundStart;
        ASSERT_GE(samples.end() - heard, length) << name << ": sound " << k + 1;
        EXPECT_TRUE(std::equal(soundStart, sound.end(), heard)) << name << ": sound " << k + 1;
        next = heard + length;
    }
    EXPECT_TRUE(std::all_of(next, samples.end(), silent)) << name << ": sound after the last scrub";
}

} // namespace
