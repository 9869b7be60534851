// Runs of the tarmo command in process: what is refused stops before anything runs, two
// runs of one script give the same frames, the frame files hold the logged pixels, the
// stop rule, the life cycle, and the keys and touches of a script reaching the view.
#include "shell/ios/TarmoRun.h"

#include "shell/ios/tests/ActionKeepingPlayer.h"
#include "shell/ios/tests/CommandRun.h"
#include "shell/ios/tests/MixedSound.h"

#include "api/desktop/process/SpawningTaskHandler.h"
#include "player/host/CTGlobals.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/PlayerSeams.h"
#include "player/host/View.h"

#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptStandIns.h"
#include "player/sound/PlatformSoundMix.h"

#include "memory/GCHeap.h"
#include "platform/EmbeddedSection.h"
#include "platform/GLContext.h"
#include "platform/HeadlessBackend.h"
#include "platform/Image.h"
#include "platform/Png.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"
#include "testsupport/MovieFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace {

using runtime::TarmoOptions;
using runtime::TarmoRun;
using runtime::TarmoRunHooks;

using tarmotest::ActionKeepingPlayer;
using tarmotest::Command;
using tarmotest::drain;
using tarmotest::lines;
using tarmotest::runCommand;
using tarmotest::withoutWallTime;

using tarmotest::outputPath;
using tarmotest::writeScript;


TEST(TarmoRunTest, WhatIsRefusedStopsBeforeAnythingRuns)
{
    const std::string badScript = writeScript("bad.script", "1 resign\n2 jump\n");
    // A sound file under a plain file cannot be written.
    const std::string plainFile = writeScript("plain-file", "");
    struct Case {
        std::vector<std::string> words;
        const char* reason;
    };
    std::vector<Case> cases{
        {{"--frames", "0"}, "--frames needs a whole number"},
        {{"--frames", "x"}, "--frames needs a whole number"},
        {{"--png-every", "5"}, "--png-every needs --png"},
        {{"--fast"}, "unknown option '--fast'"},
        {{"--movie", outputPath("no-such-movie.swf")}, "--movie: cannot read"},
        {{"--input", outputPath("no-such.script")}, "--input: cannot read"},
        {{"--input", badScript}, "--input: line 2: unknown command 'jump'"},
        {{"--wav", plainFile + "/sound.wav"}, "--wav: cannot write"},
        {{"--png", plainFile + "/frames"}, "--png: cannot make the directory"},
    };
    // A directory that is there and takes no file, whoever asks (root too).
    if (std::filesystem::is_directory("/sys"))
        cases.push_back({{"--png", "/sys"}, "--png: cannot write in the directory '/sys': Permission denied"});
    for (const Case& c : cases) {
        const Command command = runCommand(c.words);
        EXPECT_EQ(command.code, 2) << c.reason;
        EXPECT_NE(command.err.find(c.reason), std::string::npos) << c.reason << ": " << command.err;
        // No summary: nothing ran.
        EXPECT_EQ(command.out, "") << c.reason;
        EXPECT_EQ(Gelmo::GCHeap::instance(), nullptr) << c.reason;
    }
}

TEST(TarmoRunTest, HelpAndVersionPrintAndExitZero)
{
    const Command help = runCommand({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, runtime::tarmoUsage());
    const Command version = runCommand({"--version", "--frames", "3"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, runtime::tarmoVersion());
}

TEST(TarmoRunTest, TheProgramCarriesTheBuiltGame)
{
    const auto section = platform::embeddedSection("game_movie");
    ASSERT_TRUE(section);
    const swftest::Bytes built = swftest::readFile(TARMO_GAME_MOVIE);
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(std::equal(section->begin(), section->end(), built.begin(), built.end()));
}

TEST(TarmoRunTest, TheProgramItselfCarriesTheBuiltGame)
{
    // The embedding copies the file's bytes whole into the executable.
    const swftest::Bytes program = swftest::readFile(TARMO_PROGRAM);
    const swftest::Bytes built = swftest::readFile(TARMO_GAME_MOVIE);
    ASSERT_FALSE(built.empty());
    const auto found = std::search(program.begin(), program.end(),
                                   std::boyer_moore_horspool_searcher(built.begin(), built.end()));
    EXPECT_NE(found, program.end()) << TARMO_PROGRAM << " does not hold " << TARMO_GAME_MOVIE;
}

TEST(TarmoRunTest, APlayerThatCannotStartGivesOne)
{
    TarmoOptions options;
    options.headless = true;
    options.moviePath = TARMO_ONE_FRAME_MOVIE;
    TarmoRunHooks hooks;
    hooks.makePlayer = [](vello::CoreGlobals&, Gelmo::GC*) -> vello::CorePlayer* { return nullptr; };
    hooks.out = std::tmpfile();
    hooks.err = std::tmpfile();
    std::FILE* out = hooks.out;
    std::FILE* err = hooks.err;
    int code = -1;
    std::string reason;
    {
        TarmoRun run(options, hooks);
        ASSERT_FALSE(run.prepare());
        code = run.play();
        reason = run.summary().stopReason;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(reason, "the player could not start");
    EXPECT_EQ(drain(out), "");
    const std::string said = drain(err);
    EXPECT_EQ(said.rfind("tarmo: the player could not start.\ntarmo: 0 frames, ", 0), 0u) << said;
    EXPECT_NE(said.find("stopped: the player could not start\n"), std::string::npos) << said;
    EXPECT_EQ(Gelmo::GCHeap::instance(), nullptr);
}


// The handler is the process's for good once registered, so the run without the option
// comes first.
TEST(TarmoRunTest, OnlyAllowProcessesLetsAMovieRunPrograms)
{
    for (const bool allow : {false, true}) {
        TarmoOptions options;
        options.headless = true;
        options.moviePath = TARMO_ONE_FRAME_MOVIE;
        options.allowProcesses = allow;
        TarmoRunHooks hooks;
        hooks.makePlayer = [](vello::CoreGlobals&, Gelmo::GC*) -> vello::CorePlayer* { return nullptr; };
        hooks.out = std::tmpfile();
        hooks.err = std::tmpfile();
        std::FILE* out = hooks.out;
        std::FILE* err = hooks.err;
        {
            TarmoRun run(options, hooks);
            ASSERT_FALSE(run.prepare());
            run.play();
        }
        drain(out);
        drain(err);
        EXPECT_EQ(ovrik::findTaskHandler("/bin/sh") == &ovrik::spawningTaskHandler(), allow) << allow;
    }
}

TEST(TarmoRunTest, TwoRunsOfTheGameGiveTheSameFramesAndSummary)
{
    const Command first = runCommand({"--frames", "400", "--checksums"});
    const Command second = runCommand({"--frames", "400", "--checksums"});
    ASSERT_EQ(first.code, 0) << first.err;
    ASSERT_EQ(second.code, 0) << second.err;
    const std::vector<std::string> log = lines(first.out);
    ASSERT_EQ(log.size(), 400u) << first.out.substr(0, 400);
    for (size_t i = 0; i < 400; ++i)
        EXPECT_EQ(log[i].rfind("frame " + std::to_string(i + 1) + " ", 0), 0u) << log[i];
    EXPECT_EQ(first.err.rfind("tarmo: 400 frames, ", 0), 0u) << first.err;
    EXPECT_NE(first.err.find("stopped: --frames 400"), std::string::npos) << first.err;
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(withoutWallTime(first.err), withoutWallTime(second.err));
}

// The program leaves its memory to the process's exit; what it writes is still all there:
// its lines through a pipe (fully buffered) and its sound file, byte for byte those of
// the same run in process, which frees everything.
TEST(TarmoRunTest, TheProgramThroughAPipeWritesWhatTheRunInProcessWrites)
{
    struct Case {
        const char* name;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"stopped by its frame count", {"--frames", "40"}},
        {"stopped by its own loop", {}},
    };
    for (const Case& c : cases) {
        const std::string programWav = outputPath(std::string("program-") + c.name + ".wav");
        const std::string inProcessWav = outputPath(std::string("in-process-") + c.name + ".wav");
        std::filesystem::remove(programWav);
        std::filesystem::remove(inProcessWav);
        std::vector<std::string> words = {"--movie", TARMO_SOUND_TWICE_MOVIE, "--checksums"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::string command = TARMO_PROGRAM;
        for (const std::string& word : words)
            command += " '" + word + "'";
        command += " --wav '" + programWav + "' 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string programOut;
        char buffer[4096];
        while (const size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            programOut.append(buffer, got);
        EXPECT_EQ(pclose(pipe), 0) << c.name << ": " << command;

        words.insert(words.end(), {"--wav", inProcessWav});
        const Command inProcess = runCommand(words);
        ASSERT_EQ(inProcess.code, 0) << c.name << ": " << inProcess.err;
        EXPECT_NE(programOut.find("tarmo: "), std::string::npos) << c.name << ": " << programOut;
        EXPECT_EQ(withoutWallTime(programOut), withoutWallTime(inProcess.out + inProcess.err)) << c.name;
        const swftest::Bytes programSound = swftest::readFile(programWav);
        EXPECT_GT(programSound.size(), 44u) << c.name << ": no sound in " << programWav;
        EXPECT_TRUE(programSound == swftest::readFile(inProcessWav)) << c.name;
    }
}

TEST(TarmoRunTest, FrameFilesHoldThePixelsOfTheLoggedChecksums)
{
    const std::string directory = outputPath("frames");
    std::filesystem::remove_all(directory);
    const Command command = runCommand({"--frames", "400", "--checksums", "--png", directory, "--png-every", "50"});
    ASSERT_EQ(command.code, 0) << command.err;
    const std::vector<std::string> log = lines(command.out);
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    std::vector<std::string> expected;
    for (int frame = 50; frame <= 400; frame += 50) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.png", frame);
        expected.push_back(name);
        const platform::Ref<platform::Image> image = platform::readPng(directory + "/" + name);
        ASSERT_TRUE(image) << name;
        char checksum[16];
        std::snprintf(checksum, sizeof checksum, "%08x", platform::imageChecksum(*image));
        ASSERT_GE(log.size(), size_t(frame));
        const std::string& line = log[size_t(frame) - 1];
        EXPECT_EQ(line.substr(line.size() - 8), checksum) << line;
    }
    EXPECT_EQ(written, expected);
}

// A script's `dump at` lines that name frames the run never reaches write nothing, and
// the run says so once, before its summary; a dump of the last frame is written.
TEST(TarmoRunTest, DumpsPastTheRunsLastFrameAreToldOnce)
{
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::string> files;
        std::string told;
    };
    const std::vector<Case> cases{
        {"none past the end", "dump at 3\ndump at 10\nend @10\n", {"frame_00003.png", "frame_00010.png"}, ""},
        {"one past the end", "dump at 3\ndump at 50\nend @10\n", {"frame_00003.png"},
         "tarmo: --input: 'dump at 50' is past the run's last frame, 10: no file was written for it.\n"},
        {"several past the end, one named twice", "dump at 60\ndump at 11\ndump at 60\ndump every 4\nend @10\n",
         {"frame_00004.png", "frame_00008.png"},
         "tarmo: --input: 'dump at' names 2 frames past the run's last, 10 (the first: 11): no file was written "
         "for them.\n"},
    };
    for (const Case& c : cases) {
        const std::string directory = outputPath(std::string("dumps-") + c.name);
        std::filesystem::remove_all(directory);
        const std::string script = writeScript(std::string("dumps-") + c.name + ".script", c.script);
        const Command command = runCommand({"--movie", TARMO_ONE_FRAME_MOVIE, "--input", script, "--png", directory});
        ASSERT_EQ(command.code, 0) << c.name << ": " << command.err;
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            written.push_back(entry.path().filename().string());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.files) << c.name;
        EXPECT_EQ(command.err.rfind(c.told + "tarmo: 10 frames, ", 0), 0u) << c.name << ": " << command.err;
    }
}

// A reader of a pipe sees each frame's line as soon as the frame is presented, not when
// the run ends: a memory stream shows what was flushed, and the presentation is told
// after the frame's line is logged.
TEST(TarmoRunTest, EachFramesLineIsFlushedWhenItIsWritten)
{
    char* text = nullptr;
    size_t flushed = 0;
    std::FILE* out = open_memstream(&text, &flushed);
    ASSERT_NE(out, nullptr);
    TarmoOptions options;
    options.headless = true;
    options.checksums = true;
    options.frames = 3;
    TarmoRunHooks hooks;
    hooks.out = out;
    hooks.err = std::tmpfile();
    std::FILE* err = hooks.err;
    std::vector<std::string> seen;
    hooks.framePresented = [&](TarmoRun&, uint64_t, const platform::Image*, uint32_t) {
        seen.emplace_back(text, flushed);
    };
    {
        TarmoRun run(options, hooks);
        ASSERT_FALSE(run.prepare());
        EXPECT_EQ(run.play(), 0);
    }
    std::fclose(out);
    std::free(text);
    drain(err);
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 0; i < seen.size(); ++i) {
        const std::vector<std::string> log = lines(seen[i]);
        ASSERT_EQ(log.size(), i + 1) << seen[i];
        EXPECT_EQ(log.back().rfind("frame " + std::to_string(i + 1) + " ", 0), 0u) << log.back();
    }
}


struct PlayedRun {
    int code = -1;
    runtime::TarmoSummary summary;
    // The summary line, the one line on the error stream.
    std::string said;
};

// One run built by hand, so that its summary can be read; headless, so that a display
// the tests run beside changes nothing.
// The run's error stream carries the summary and `notices` lines before it.
PlayedRun play(TarmoOptions options, TarmoRunHooks hooks = {}, size_t notices = 0)
{
    options.headless = true;
    hooks.out = std::tmpfile();
    hooks.err = std::tmpfile();
    std::FILE* out = hooks.out;
    std::FILE* err = hooks.err;
    PlayedRun played;
    {
        TarmoRun run(std::move(options), std::move(hooks));
        const auto refused = run.prepare();
        EXPECT_FALSE(refused) << *refused;
        if (!refused)
            played.code = run.play();
        played.summary = run.summary();
    }
    EXPECT_EQ(drain(out), "");
    played.said = drain(err);
    EXPECT_EQ(lines(played.said).size(), notices + 1) << played.said;
    return played;
}

// The render mode the command gives the bundle: exactly "gpu" draws through OpenGL ES 2
// (Mesa's software driver here), whose frames reach the backend as software frames do,
// the stage cleared white; anything else draws in software. Where no context can be made
// (a machine without EGL, or while the test refuses contexts) the GPU path asked for
// draws in software and says so, once.
TEST(TarmoRunTest, TheGpuRenderModePresentsFramesReadBackFromTheGLLayer)
{
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    const bool machineHasGL = platform::GLContext::create() != nullptr;
    struct Case {
        std::optional<std::string> renderMode;
        bool refuseContexts;
        bool gpu;
    };
    const Case cases[] = {
        {"gpu", false, true}, {"gpu", true, false}, {"GPU", false, false}, {std::nullopt, false, false}};
    const std::string notice = "tarmo: no OpenGL ES 2 context: ";
    for (const Case& c : cases) {
        const std::string name = (c.renderMode ? *c.renderMode : "none") + (c.refuseContexts ? ", refused" : "");
        TarmoOptions options;
        options.moviePath = TARMO_ONE_FRAME_MOVIE;
        options.frames = 3;
        options.renderMode = c.renderMode;
        TarmoRunHooks hooks;
        int32_t mode = 0;
        std::vector<std::array<uint8_t, 4>> centres;
        hooks.framePresented = [&](TarmoRun& run, uint64_t, const platform::Image* image, uint32_t) {
            mode = run.player()->renderMode();
            if (image)
                centres.push_back(image->rgbaAt(image->width() / 2, image->height() / 2));
        };
        const bool toldSoftware = c.renderMode == "gpu" && (c.refuseContexts || !machineHasGL);
        platform::GLContext::refuseContexts(c.refuseContexts);
        const PlayedRun run = play(options, std::move(hooks), toldSoftware ? 1 : 0);
        platform::GLContext::refuseContexts(false);
        EXPECT_EQ(run.code, 0) << name;
        EXPECT_EQ(run.summary.frames, 3u) << name;
        ASSERT_EQ(centres.size(), 3u) << name;
        if (toldSoftware)
            EXPECT_EQ(run.said.rfind(notice, 0), 0u) << name << ": " << run.said;
        else
            EXPECT_EQ(run.said.find(notice), std::string::npos) << name << ": " << run.said;
        if (c.gpu && !machineHasGL) {
            std::printf("no OpenGL ES 2 context on this machine: the GPU case played in software\n");
            continue;
        }
        EXPECT_EQ(mode, c.gpu ? vello::LinuxPlayer::kGpuRenderMode : vello::LinuxPlayer::kSoftwareRenderMode) << name;
        // Both paths draw the movie's background.
        const std::array<uint8_t, 4> expected{0x33, 0x66, 0x99, 255};
        for (const auto& centre : centres)
            EXPECT_EQ(centre, expected) << name;
    }
}

TEST(TarmoRunTest, AStillMovieStopsTenVirtualSecondsAfterItsLastChange)
{
    struct Case {
        const char* name;
        const char* script;
        std::optional<uint64_t> frames;
        double seconds;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"no script", nullptr, {}, 10, "the root timeline stood on frame 1 for 10.000 virtual seconds"},
        {"a script whose last event is at 4 s", "1 memwarn\n4 memwarn\n", {}, 14,
         "the root timeline stood on frame 1 for 10.000 virtual seconds"},
        {"five frames", nullptr, 5, 5.0 / 24, "--frames 5"},
        {"the script's end", "end 3\n", {}, 3, "the script's end"},
        {"the script's terminate", "2.5 terminate\n", {}, 2.5, "the script's terminate"},
    };
    for (const Case& c : cases) {
        TarmoOptions options;
        options.moviePath = TARMO_ONE_FRAME_MOVIE;
        options.frames = c.frames;
        if (c.script)
            options.inputPath = writeScript("still.script", c.script);
        const PlayedRun run = play(options);
        EXPECT_EQ(run.code, 0) << c.name;
        EXPECT_EQ(run.summary.stopReason, c.reason) << c.name;
        // At the time, or at the latest one frame period of the movie later (24 a second,
        // timed in whole milliseconds): the timeline first stands on its frame when the
        // first frame is in.
        const double period = std::ceil(1000.0 / 24) / 1000;
        EXPECT_GE(run.summary.clockSeconds, c.seconds - 1e-9) << c.name;
        EXPECT_LE(run.summary.clockSeconds, c.seconds + period + 1e-9) << c.name;
        if (c.frames) {
            EXPECT_EQ(run.summary.frames, *c.frames) << c.name;
        }
        EXPECT_EQ(run.said.rfind("tarmo: " + std::to_string(run.summary.frames) + " frames, ", 0), 0u) << run.said;
        EXPECT_NE(run.said.find("stopped: " + std::string(c.reason) + "\n"), std::string::npos) << run.said;
    }
}

TEST(TarmoRunTest, ALoopingMovieStopsWhenItComesBackToItsFirstFrame)
{
    // A movie of ten frames and no script (the game stops on its title).
    TarmoOptions options;
    options.moviePath = TARMO_SOUND_TWICE_MOVIE;
    const PlayedRun run = play(options);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.summary.stopReason, "the root timeline played through its last frame back to its first");
    // Its ten frames, and the first again.
    EXPECT_GE(run.summary.frames, 10u);
    EXPECT_LE(run.summary.frames, 13u);
}

// A run no longer stopped by its rule spins on the virtual clock: a test's run ends at
// `seconds` of it at the latest, with this reason.
constexpr const char* kCapReason = "the test's cap";

PlayedRun playCapped(TarmoOptions options, double seconds)
{
    platform::Ref<platform::Timer> cap;
    TarmoRunHooks hooks;
    hooks.moviePlaying = [&cap, seconds](TarmoRun& run) {
        cap = platform::Timer::schedule(platform::RunLoop::main(), seconds, false,
                                        [&run](platform::Timer&) { run.stop(kCapReason); });
    };
    PlayedRun played = play(std::move(options), std::move(hooks));
    if (cap)
        cap->invalidate();
    return played;
}

TEST(TarmoRunTest, ARunWhoseFramesStopComingStopsTenVirtualSecondsAfterTheLast)
{
    struct Case {
        const char* name;
        const char* movie;
        const char* script;
        uint64_t frames;
        const char* reason;
    };
    const Case cases[] = {
        // Paused after frame 2: the script's next line waits for frame 5.
        {"a paused movie", TARMO_ONE_FRAME_MOVIE, "@2 resign\n@5 activate\nend @10\n", 3,
         "no frame was presented for 10.000 virtual seconds, and the script waits for frame 5"},
        {"a movie cut in its first frame, a key waiting for frame 3", TARMO_CUT_FIRST_FRAME_MOVIE,
         "@3 key down a\nend @5\n", 0,
         "the movie's data ended early: no frame was presented for 10.000 virtual seconds, and the script waits for "
         "frame 3"},
        {"a movie cut in its first frame, its end after frame 5", TARMO_CUT_FIRST_FRAME_MOVIE, "end @5\n", 0,
         "the movie's data ended early: no frame was presented for 10.000 virtual seconds"},
    };
    for (const Case& c : cases) {
        TarmoOptions options;
        options.moviePath = c.movie;
        options.inputPath = writeScript("no-frame.script", c.script);
        const PlayedRun run = playCapped(options, 100);
        EXPECT_EQ(run.code, 0) << c.name;
        EXPECT_EQ(run.summary.stopReason, c.reason) << c.name;
        EXPECT_EQ(run.summary.frames, c.frames) << c.name;
        // Ten virtual seconds after the last frame: the one the pause drew at once, at
        // frame 2's 84 ms (the movie's period is 42 whole milliseconds).
        const double last = c.frames ? 0.084 : 0;
        EXPECT_NEAR(run.summary.clockSeconds, last + 10, 1e-6) << c.name;
    }
}

// The game compressed, with eight bytes of its body zeroed three quarters of the way in:
// the body still inflates to its declared length, its tags garbled past the damage.
std::string damagedCompressedGame()
{
    const swftest::Bytes game = swftest::readFile(TARMO_GAME_MOVIE);
    EXPECT_GT(game.size(), 8u);
    uLongf length = compressBound(uLong(game.size() - 8));
    swftest::Bytes movie(8 + length);
    EXPECT_EQ(compress(movie.data() + 8, &length, game.data() + 8, uLong(game.size() - 8)), Z_OK);
    movie.resize(8 + length);
    std::copy(game.begin(), game.begin() + 8, movie.begin());
    movie[0] = 'C';
    const size_t at = movie.size() * 3 / 4;
    std::fill(movie.begin() + std::ptrdiff_t(at), movie.begin() + std::ptrdiff_t(at + 8), 0);
    const std::string path = outputPath("damaged-game.swf");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    return path;
}

TEST(TarmoRunTest, AMovieWhoseDataEndedEarlyStopsOnceItCanOnlyGoRoundWhatArrived)
{
    struct Case {
        const char* name;
        std::string movie;
        // The reason, or its start.
        const char* reason;
        bool whole;
        double seconds;
    };
    const Case cases[] = {
        // Ten frames of the twenty its header counts, played round and round: the tenth
        // is reached at its period, then ten seconds pass with no frame past it.
        {"ten frames of twenty", TARMO_DATA_ENDS_EARLY_MOVIE,
         "the movie's data ended early: the root timeline played no frame past frame 10 for 10.000 virtual seconds",
         true, 10 * std::ceil(1000.0 / 24) / 1000 + 10},
        {"a compressed body damaged before its first frame", TARMO_DAMAGED_BODY_MOVIE,
         "the movie's data ended early: no frame was presented for 10.000 virtual seconds", true, 10},
        {"the game compressed and damaged at three quarters", damagedCompressedGame(),
         "the movie's data ended early: the root timeline ", false, 0},
    };
    for (const Case& c : cases) {
        TarmoOptions options;
        options.moviePath = c.movie;
        const PlayedRun run = playCapped(options, 300);
        EXPECT_EQ(run.code, 0) << c.name;
        if (c.whole) {
            EXPECT_EQ(run.summary.stopReason, c.reason) << c.name;
            EXPECT_NEAR(run.summary.clockSeconds, c.seconds, 1e-6) << c.name;
        } else {
            EXPECT_EQ(run.summary.stopReason.rfind(c.reason, 0), 0u) << c.name << ": " << run.summary.stopReason;
            EXPECT_LT(run.summary.clockSeconds, 100) << c.name;
        }
    }
}

// A run ended by its script's terminate (as by a stop signal, which the program's tests
// send) ends on the last frame it presented: no line for a frame never drawn.
TEST(TarmoRunTest, ATerminationEndsTheRunOnItsLastPresentedFrame)
{
    const std::string script = writeScript("terminate.script", "2.5 terminate\n");
    const Command command = runCommand({"--input", script, "--checksums"});
    ASSERT_EQ(command.code, 0) << command.err;
    const std::vector<std::string> log = lines(command.out);
    ASSERT_FALSE(log.empty());
    // The game's frames come every 42 virtual milliseconds: the last before 2.5 s is the
    // 59th.
    EXPECT_EQ(log.back().rfind("frame 59 2478 ms ", 0), 0u) << log.back();
    EXPECT_NE(log.back().substr(log.back().size() - 8), "00000000") << log.back();
    EXPECT_NE(command.err.find("tarmo: " + std::to_string(log.size()) + " frames, "), std::string::npos) << command.err;
    EXPECT_NE(command.err.find("stopped: the script's terminate\n"), std::string::npos) << command.err;
}

// The root movie's header gives the version in force where no action block runs, and the
// root runs in the application sandbox, so its own action blocks reach the action list.
TEST(TarmoRunTest, TheRootMovieRecordsItsVersionAndItsOwnActionsAreQueued)
{
    TarmoOptions options;
    options.moviePath = TARMO_OLD_ACTION_MOVIE;
    options.frames = 2;
    TarmoRunHooks hooks;
    hooks.makePlayer = &ActionKeepingPlayer::make;
    int rootVersion = 0;
    int versionInForce = 0;
    std::string sandbox;
    std::vector<uint8_t> queued;
    hooks.framePresented = [&](TarmoRun& run, uint64_t, const platform::Image*, uint32_t) {
        auto& player = static_cast<ActionKeepingPlayer&>(*run.player());
        queued.insert(queued.end(), player.firstBytes.begin(), player.firstBytes.end());
        player.firstBytes.clear();
    };
    hooks.moviePlaying = [&](TarmoRun& run) {
        vello::LinuxPlayer& player = *run.player();
        rootVersion = player.version().rootSwfVersion();
        versionInForce = player.version().currentSwfVersion();
        const vello::SecurityContext* context = player.m_rootMovie ? player.m_rootMovie->securityContext : nullptr;
        sandbox = context && context->getSandboxTypeName() ? context->getSandboxTypeName() : "none";
    };
    const PlayedRun run = play(options, hooks);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(rootVersion, 6);
    EXPECT_EQ(versionInForce, 6);
    EXPECT_EQ(sandbox, "application");
    EXPECT_EQ(queued, std::vector<uint8_t>{0x07}) << "the first frame's Stop, queued once";
}

// A Linux player that counts its pauses and resumes.
class CountingPlayer final : public vello::LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;
    static vello::CorePlayer* make(vello::CoreGlobals& globals, Gelmo::GC* gc)
    {
        return new CountingPlayer(&globals, gc, false);
    }
    void pause() override
    {
        ++pauses;
        LinuxPlayer::pause();
    }
    void resume() override
    {
        ++resumes;
        LinuxPlayer::resume();
    }
    static inline int pauses = 0;
    static inline int resumes = 0;
};

TEST(TarmoRunTest, ResignationPausesTheFramesUntilActivationEachPairOnce)
{
    struct Case {
        const char* script;
        int pauses;
        int resumes;
    };
    const std::vector<Case> cases{
        {"2 resign\n5 activate\n", 1, 1},
        {"2 resign\n3 resign\n5 activate\n", 1, 1},
        {"2 resign\n5 activate\n6 activate\n", 1, 1},
        {"1 activate\n2 resign\n5 activate\n", 1, 1},
    };
    for (const Case& c : cases) {
        CountingPlayer::pauses = 0;
        CountingPlayer::resumes = 0;
        std::vector<uint64_t> frameTimes;
        TarmoOptions options;
        options.frames = 150;
        options.inputPath = writeScript("life.script", c.script);
        TarmoRunHooks hooks;
        hooks.makePlayer = &CountingPlayer::make;
        hooks.framePresented = [&](TarmoRun& run, uint64_t, const platform::Image*, uint32_t) {
            frameTimes.push_back(run.backend()->virtualClock().monotonicNanoseconds());
        };
        const PlayedRun run = play(options, hooks);
        EXPECT_EQ(run.code, 0) << c.script;
        EXPECT_EQ(CountingPlayer::pauses, c.pauses) << c.script;
        EXPECT_EQ(CountingPlayer::resumes, c.resumes) << c.script;
        ASSERT_EQ(frameTimes.size(), 150u) << c.script;
        size_t before = 0;
        for (const uint64_t time : frameTimes) {
            EXPECT_FALSE(time > 2'000'000'000 && time < 5'000'000'000) << c.script << ": a frame at " << time;
            before += time <= 2'000'000'000;
        }
        // Frames came before the resignation and after the activation.
        EXPECT_GT(before, 40u) << c.script;
        EXPECT_GT(frameTimes.back(), 5'000'000'000u) << c.script;
    }
}

// The view's input as it reaches the seams, with the frame it came after.
class RecordingInput final : public vello::viewseams::StageEvents, public vello::viewseams::MouseDispatch {
public:
    bool keyboardEvent(vello::DisplayList&, const char* type, int32_t charCode, int32_t keyCode, int32_t) override
    {
        note(std::string(type) + " " + std::to_string(charCode) + " " + std::to_string(keyCode));
        return false;
    }
    bool handleMouseEvent(vello::CorePlayer&, vello::DisplayList&, int32_t code, int32_t x, int32_t y,
                          int32_t) override
    {
        note("mouse " + std::to_string(code) + " " + std::to_string(x) + "," + std::to_string(y));
        return true;
    }

    void note(const std::string& what)
    {
        entries.push_back("@" + std::to_string(run->backend()->framesPresented()) + " " + what);
    }

    TarmoRun* run = nullptr;
    std::vector<std::string> entries;
};

TEST(TarmoRunTest, KeysAndTouchesOfAScriptReachTheViewAfterTheirFrames)
{
    RecordingInput input;
    TarmoOptions options;
    options.frames = 20;
    options.inputPath = writeScript("input.script", "@10 key down a\n"
                                                    "@10 key up a\n"
                                                    "@11 key down enter\n"
                                                    "@11 key up escape\n"
                                                    "@11 key down tab\n"
                                                    "@11 key up backspace\n"
                                                    "@11 key down delete\n"
                                                    "@11 key up space\n"
                                                    "@11 key down Z\n"
                                                    "@12 down 1 160 358\n"
                                                    "@13 up 1 160 358\n");
    TarmoRunHooks hooks;
    hooks.playerMade = [&](TarmoRun& run) {
        input.run = &run;
        run.player()->seams().stageEvents.install(&input);
        run.player()->seams().mouse.install(&input);
    };
    const PlayedRun run = play(options, hooks);
    EXPECT_EQ(run.code, 0);
    const std::string nowhere = std::to_string(vello::coreplayer::View::kNowhere);
    // Keys carry their character and the newer engine's key code; the first finger is
    // the pointer, in stage pixels (the screen's points at scale 1), and leaves no hover
    // behind.
    EXPECT_EQ(input.entries, (std::vector<std::string>{"@10 keyDown 97 97", "@10 keyUp 97 97", "@11 keyDown 0 13",
                                                        "@11 keyUp 0 27", "@11 keyDown 0 9", "@11 keyUp 0 8", "@11 keyDown 0 127",
                                                        "@11 keyUp 0 32", "@11 keyDown 90 90", "@12 mouse 3 160,358",
                                                        // The re-test the frame after the press makes.
                                                        "@12 mouse 2 160,358", "@13 mouse 4 160,358",
                                                        "@13 mouse 1 " + nowhere + "," + nowhere}));
}

TEST(TarmoRunTest, TraceTurnsOnTheGlobalsTraceToTheErrorStream)
{
    for (const bool trace : {false, true}) {
        TarmoOptions options;
        options.frames = 1;
        options.trace = trace;
        bool traced = !trace;
        std::FILE* stream = nullptr;
        std::FILE* expectedStream = nullptr;
        TarmoRunHooks hooks;
        hooks.playerMade = [&](TarmoRun& run) {
            traced = run.globals()->stderrTrace;
            stream = run.globals()->traceStream;
        };
        hooks.out = std::tmpfile();
        hooks.err = std::tmpfile();
        expectedStream = hooks.err;
        std::FILE* out = hooks.out;
        {
            TarmoRun run(options, hooks);
            ASSERT_FALSE(run.prepare());
            EXPECT_EQ(run.play(), 0);
        }
        drain(out);
        drain(expectedStream);
        EXPECT_EQ(traced, trace);
        EXPECT_EQ(stream, expectedStream);
    }
}

TEST(TarmoRunTest, TheGamesSoundIsSilentUntilTheTitleThenItsJingle)
{
    const std::string wav = outputPath("game.wav");
    std::filesystem::remove(wav);
    TarmoOptions options;
    options.wavPath = wav;
    uint64_t titleNanoseconds = 0;
    TarmoRunHooks hooks;
    hooks.framePresented = [&](TarmoRun& run, uint64_t, const platform::Image*, uint32_t) {
        vello::ScriptPlayer* root = run.player()->m_rootMovie;
        if (titleNanoseconds || !root || root->curFrame + 1 != 300)
            return;
        titleNanoseconds = run.backend()->virtualClock().monotonicNanoseconds();
        // The title waits for its button, as the game's own frame script will have it
        // do: the next frame's sounds would mix into the jingle.
        root->flags &= uint16_t(~vello::DisplayTimeline::kPlaying);
    };
    ASSERT_EQ(play(options, hooks).code, 0);
    ASSERT_NE(titleNanoseconds, 0u);

    const std::vector<int16_t> samples = tarmotest::wavSamples(wav);
    const auto firstSound = std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
    ASSERT_NE(firstSound, samples.end()) << "the run made no sound";
    // Nothing before the title's frame was presented.
    const size_t titleSample = size_t(titleNanoseconds / 1000 * 44'100 / 1'000'000) * 2;
    EXPECT_GE(size_t(firstSound - samples.begin()), titleSample);
    // Within a tenth of a second of it (the decoder's own delay at the start).
    EXPECT_LT(size_t(firstSound - samples.begin()), titleSample + 2 * 4410);

    const std::vector<int16_t> jingle = tarmotest::expectedMixedSound(TARMO_GAME_MOVIE, tarmotest::kMp3Sound);
    const auto jingleStart = std::find_if(jingle.begin(), jingle.end(), [](int16_t s) { return s != 0; });
    ASSERT_NE(jingleStart, jingle.end());
    const size_t length = size_t(jingle.end() - jingleStart);
    ASSERT_GE(size_t(samples.end() - firstSound), length);
    // Sample for sample from the first sound on (each side its own parity: the first
    // sound may be on the right).
    ASSERT_EQ((firstSound - samples.begin()) % 2, (jingleStart - jingle.begin()) % 2);
    size_t differing = 0;
    for (size_t i = 0; i < length; ++i)
        differing += firstSound[std::ptrdiff_t(i)] != jingleStart[std::ptrdiff_t(i)];
    EXPECT_EQ(differing, 0u) << "of " << length << " samples";
    // And only silence after it.
    EXPECT_TRUE(std::all_of(firstSound + std::ptrdiff_t(length), samples.end(), [](int16_t s) { return s == 0; }));
}

// The sound file holds the run's time line, no shorter and no longer than the clock ran:
// silence for a run that ends before any sound, and nothing of the buffers the mixer had
// enqueued ahead of the clock when the run ended.
TEST(TarmoRunTest, TheSoundFileHoldsExactlyTheRunsTimeLine)
{
    struct Case {
        const char* name;
        const char* movie;
        std::optional<uint64_t> frames;
        const char* script;
        bool sound;
    };
    const Case cases[] = {
        {"a silent movie for three frames", TARMO_ONE_FRAME_MOVIE, 3, nullptr, false},
        {"a silent movie to its script's end", TARMO_ONE_FRAME_MOVIE, {}, "end 2\n", false},
        {"a tone for forty frames", TARMO_SOUND_TWICE_MOVIE, 40, nullptr, true},
        {"a tone to the movie's own loop", TARMO_SOUND_TWICE_MOVIE, {}, nullptr, true},
    };
    for (const Case& c : cases) {
        const std::string wav = outputPath("time-line.wav");
        std::filesystem::remove(wav);
        TarmoOptions options;
        options.moviePath = c.movie;
        options.frames = c.frames;
        options.wavPath = wav;
        if (c.script)
            options.inputPath = writeScript("time-line.script", c.script);
        const PlayedRun run = play(options);
        ASSERT_EQ(run.code, 0) << c.name;
        ASSERT_GT(run.summary.clockSeconds, 0) << c.name;
        const std::vector<int16_t> samples = tarmotest::wavSamples(wav);
        EXPECT_NEAR(double(samples.size() / 2), run.summary.clockSeconds * 44'100, 0.5) << c.name;
        EXPECT_EQ(std::any_of(samples.begin(), samples.end(), [](int16_t s) { return s != 0; }), c.sound) << c.name;
    }
}

// A sink that refuses its first opening, when told to, and takes every other one.
class RefusingOutput final : public platform::NullAudioOutput {
public:
    explicit RefusingOutput(bool refuseFirst)
        : m_refuseFirst(refuseFirst)
    {
    }
    int openings = 0;

private:
    bool start() override { return ++openings > 1 || !m_refuseFirst; }
    bool m_refuseFirst;
};

TEST(TarmoRunTest, AfterEveryFrameTheMixersServiceKeepsItsClockForAnOutputOpenedAfterARefusal)
{
    for (const bool refuseFirst : {true, false}) {
        const std::string name = refuseFirst ? "refused first" : "opened at once";
        RefusingOutput output(refuseFirst);
        // What the mixer's service left, as each frame is presented (at the end of the
        // run loop's turn: after the frame and its service).
        struct Look {
            bool open = false;
            bool clockStarted = false;
            int64_t framesDue = 0;
        };
        std::vector<Look> looks;
        TarmoOptions options;
        options.moviePath = TARMO_SOUND_TWICE_MOVIE;
        options.frames = 10;
        TarmoRunHooks hooks;
        hooks.soundOutput = &output;
        hooks.framePresented = [&](TarmoRun& run, uint64_t, const platform::Image*, uint32_t) {
            const vello::PlatformSoundMix* mix = run.globals()->soundMix;
            looks.push_back(mix ? Look{mix->isQueueOpen(), mix->pacingClockStarted(), mix->framesDue()} : Look{});
        };
        ASSERT_EQ(play(options, hooks).code, 0) << name;
        EXPECT_EQ(output.openings, refuseFirst ? 2 : 1) << name;
        const auto opened = std::find_if(looks.begin(), looks.end(), [](const Look& look) { return look.open; });
        ASSERT_NE(opened, looks.end()) << name << ": the output never opened";
        ASSERT_GE(looks.end() - opened, 4) << name;
        if (!refuseFirst) {
            for (auto look = opened; look != looks.end(); ++look) {
                EXPECT_FALSE(look->clockStarted) << name;
                EXPECT_EQ(look->framesDue, 0) << name;
            }
            continue;
        }
        ASSERT_NE(opened, looks.begin()) << name << ": the first opening was not refused";
        // After the frame that opened the output the clock runs, a buffer's worth due at
        // its start; from then on the frames due grow with the clock.
        EXPECT_TRUE(opened->clockStarted) << name;
        EXPECT_EQ(opened->framesDue, platform::AudioFormat::kFramesPerBuffer) << name;
        EXPECT_FALSE(opened[-1].clockStarted) << name;
        for (auto look = opened + 2; look != looks.end(); ++look)
            EXPECT_GT(look->framesDue, look[-1].framesDue) << name << ": frame " << (look - looks.begin() + 1);
    }
}

} // namespace
