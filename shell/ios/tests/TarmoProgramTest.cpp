// The tarmo program run as a person runs it, a process of its own: its exit codes and
// what it writes on each stream. Files that are no movie and movies without their
// compiled code are refused with one line; frame-numbered scripts end; frames are
// written only where --png names; the output stream carries only the frame lines, the
// summary goes to the error stream and names its clock and the signal that stopped the
// run; --version and --option=value; and the README's script plays to the failure panel.
#include "shell/ios/tests/CommandRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

using tarmotest::lines;
using tarmotest::withoutWallTime;

// What the program wrote on each stream, and how it ended.
struct Process {
    int code = -1;
    std::string out;
    std::string err;
};

std::string outputPath(const std::string& name)
{
    const fs::path path = fs::path(TARMO_SHELL_TEST_OUTPUT) / "program" / name;
    fs::create_directories(path.parent_path());
    return path.string();
}

std::string readText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string writeFile(const std::string& name, const std::string& bytes)
{
    const std::string path = outputPath(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Where a run takes place: the variables it adds to the environment and its working
// directory; `whileRunning` gets the process id before the test waits for the end.
struct Setting {
    std::vector<std::string> environment;
    std::string directory;
    std::function<void(pid_t)> whileRunning;
    // Or, told the file its error stream goes to as well.
    std::function<void(pid_t, const std::string& errorFile)> whileWriting;
};

Setting withEnvironment(std::vector<std::string> variables)
{
    Setting setting;
    setting.environment = std::move(variables);
    return setting;
}

Setting inDirectory(std::string directory)
{
    Setting setting;
    setting.directory = std::move(directory);
    return setting;
}

// On SDL's dummy drivers: a window that shows nothing, and no sound device.
const std::vector<std::string> kWindow = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

Process run(const std::vector<std::string>& words, const Setting& setting = {})
{
    // CTest runs each test in a process of its own, several at a time.
    static int serial = 0;
    const std::string stem = outputPath("run" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    const std::string outPath = stem + ".out";
    const std::string errPath = stem + ".err";

    std::vector<std::string> arguments = {TARMO_PROGRAM};
    arguments.insert(arguments.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : arguments)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        // The test's own display and SDL drivers play no part unless a run asks for them.
        const std::string_view variable = *entry;
        const bool display = variable.rfind("DISPLAY=", 0) == 0 || variable.rfind("WAYLAND_DISPLAY=", 0) == 0
                             || variable.rfind("SDL_VIDEODRIVER=", 0) == 0 || variable.rfind("SDL_AUDIODRIVER=", 0) == 0;
        if (!display)
            variables.emplace_back(variable);
    }
    variables.insert(variables.end(), setting.environment.begin(), setting.environment.end());
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!setting.directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, setting.directory.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Process process;
    if (spawned != 0) {
        process.err = std::string("cannot start ") + TARMO_PROGRAM + ": " + std::strerror(spawned);
        return process;
    }
    if (setting.whileRunning)
        setting.whileRunning(pid);
    if (setting.whileWriting)
        setting.whileWriting(pid, errPath);
    int status = 0;
    waitpid(pid, &status, 0);
    process.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    process.out = readText(outPath);
    process.err = readText(errPath);
    return process;
}


std::string header(const char* signature, uint8_t version, uint32_t length)
{
    std::string bytes(signature, 3);
    bytes += char(version);
    for (int shift = 0; shift < 32; shift += 8)
        bytes += char((length >> shift) & 0xFF);
    return bytes;
}

TEST(TarmoProgramTest, AFileThatIsNoMovieIsRefusedWithItsReasonInBothModes)
{
    const std::string movie = readText(TARMO_ONE_FRAME_MOVIE);
    ASSERT_GT(movie.size(), 40u);
    struct Case {
        const char* name;
        std::string path;
        const char* why;
    };
    const std::vector<Case> cases{
        {"text", writeFile("notes.txt", "hello, this is text\n"), "not a SWF movie"},
        {"an empty file", writeFile("empty.swf", ""), "not a SWF movie"},
        {"a cut header", writeFile("cut.swf", movie.substr(0, 5)), "truncated header"},
        {"a header without its fields", writeFile("bare.swf", movie.substr(0, 12)), "truncated header"},
        {"version 0", writeFile("version0.swf", header("FWS", 0, 30) + std::string(22, '\0')),
         "not a SWF movie (its version is 0)"},
        {"a body that does not inflate", writeFile("damaged.swf", header("CWS", 10, 400) + std::string(60, 'x')),
         "compressed body is damaged"},
        {"LZMA", writeFile("lzma.swf", header("ZWS", 13, 400) + std::string(60, '\0')),
         "an LZMA-compressed movie (ZWS), which this player does not read"},
    };
    for (const bool window : {false, true}) {
        Setting setting;
        if (window)
            setting.environment = kWindow;
        for (const Case& c : cases) {
            const Process process = run({"--movie", c.path}, setting);
            EXPECT_EQ(process.code, 2) << c.name << ": " << process.err;
            EXPECT_EQ(process.err, "tarmo: --movie: '" + c.path + "': " + c.why + "\n") << c.name;
            EXPECT_EQ(process.out, "") << c.name;
        }
        // What the system says of a file it cannot read.
        const std::string missing = outputPath("no-such-movie.swf");
        const Process gone = run({"--movie", missing}, setting);
        EXPECT_EQ(gone.code, 2);
        EXPECT_EQ(gone.err, "tarmo: --movie: cannot read '" + missing + "': No such file or directory\n");
        const std::string directory = outputPath("a-directory");
        fs::create_directories(directory);
        const Process folder = run({"--movie", directory}, setting);
        EXPECT_EQ(folder.code, 2);
        EXPECT_EQ(folder.err, "tarmo: --movie: cannot read '" + directory + "': Is a directory\n");
    }
    // A movie whose header is sound plays what it has of a body cut short.
    const std::string cut = writeFile("cut-body.swf", movie.substr(0, movie.size() - 8));
    const Process played = run({"--movie", cut, "--headless", "--frames", "2"});
    EXPECT_EQ(played.code, 0) << played.err;
    EXPECT_NE(played.err.find("stopped: "), std::string::npos) << played.err;
}

TEST(TarmoProgramTest, AMovieWhoseCodeThisProgramCannotRunIsRefusedWithOneLine)
{
    struct Case {
        const char* name;
        const char* movie;
        std::string refusal;
        std::string reason;
    };
    const std::vector<Case> cases{
        // The lookup movie's module is linked into the trace test's binary, not into tarmo.
        {"a stub naming another program's module", TARMO_LOOKUP_MOVIE,
         "its ActionScript was compiled into another program: this program carries no compiled module with the "
         "digest [0-9a-f]{40}\\.",
         "its ActionScript was compiled into another program"},
        // A whole ABC block, as a player that interprets bytecode takes it.
        {"a block of bytecode", TARMO_BYTECODE_MOVIE,
         "its ActionScript is bytecode: this program runs only ActionScript compiled into it\\.",
         "its ActionScript is bytecode"},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--trace"}}) {
            std::vector<std::string> words = {"--movie", c.movie, "--headless"};
            words.insert(words.end(), extra.begin(), extra.end());
            const Process process = run(words);
            EXPECT_EQ(process.code, 1) << c.name << ": " << process.err;
            EXPECT_EQ(process.out, "") << c.name;
            const std::regex refusal("(^|\n)tarmo: --movie '[^']*': " + c.refusal + "\n");
            EXPECT_TRUE(std::regex_search(process.err, refusal)) << c.name << ": " << process.err;
            EXPECT_NE(process.err.find("stopped: " + c.reason + "\n"), std::string::npos)
                << c.name << ": " << process.err;
            // The machine's own error is the trace's, for whoever asks for the trace.
            EXPECT_EQ(process.err.find("VerifyError") != std::string::npos, !extra.empty())
                << c.name << ": " << process.err;
        }
    }
}

TEST(TarmoProgramTest, AFrameNumberedScriptEndsAfterItsFrame)
{
    const std::string ends = writeFile("ends.script", "@3 key down a\n@4 key up a\nend @10\n");
    const Process process = run({"--input", ends, "--checksums"});
    EXPECT_EQ(process.code, 0) << process.err;
    EXPECT_EQ(lines(process.out).size(), 10u) << process.out;
    EXPECT_NE(process.err.find("tarmo: 10 frames, "), std::string::npos) << process.err;
    EXPECT_NE(process.err.find("stopped: the script's end\n"), std::string::npos) << process.err;

    // Times and frame numbers still do not mix.
    const std::string mixed = writeFile("mixed.script", "@3 key down a\nend 3\n");
    const Process refused = run({"--input", mixed});
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err, "tarmo: --input: line 2: a script uses times or frame numbers, not both\n");
}

std::vector<std::string> filesIn(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TarmoProgramTest, FramesAreWrittenOnlyWhereThePngOptionNames)
{
    // A script's dump lines without a directory are refused, and nothing lands where the
    // program runs.
    const std::string here = outputPath("working-directory");
    fs::remove_all(here);
    fs::create_directories(here);
    const std::string dumps = writeFile("dumps.script", "dump at 3\ndump every 4\nend @10\n");
    const Process refused = run({"--input", dumps}, inDirectory(here));
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err, "tarmo: --input: the script dumps frames: name their directory with --png DIR\n");
    EXPECT_TRUE(filesIn(here).empty());

    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases{
        {"the script's lines", {"--input", dumps}, {"frame_00003.png", "frame_00004.png", "frame_00008.png"}},
        {"the script's lines and --png-every",
         {"--input", dumps, "--png-every", "5"},
         {"frame_00003.png", "frame_00004.png", "frame_00005.png", "frame_00008.png", "frame_00010.png"}},
        {"every frame", {"--frames", "3"}, {"frame_00001.png", "frame_00002.png", "frame_00003.png"}},
        {"every --png-every'th", {"--frames", "6", "--png-every=3"}, {"frame_00003.png", "frame_00006.png"}},
    };
    for (const Case& c : cases) {
        const std::string directory = outputPath(std::string("frames-") + c.name);
        fs::remove_all(directory);
        std::vector<std::string> words = c.words;
        words.insert(words.end(), {"--png", directory});
        const Process process = run(words, inDirectory(here));
        EXPECT_EQ(process.code, 0) << c.name << ": " << process.err;
        EXPECT_EQ(filesIn(directory), c.files) << c.name;
        EXPECT_TRUE(filesIn(here).empty()) << c.name;
    }
}


TEST(TarmoProgramTest, TheOutputStreamCarriesOnlyTheFrameLinesAndTheSummaryNamesItsClock)
{
    const Process first = run({"--checksums", "--frames", "30"});
    const Process second = run({"--checksums", "--frames", "30"});
    ASSERT_EQ(first.code, 0) << first.err;
    const std::vector<std::string> log = lines(first.out);
    ASSERT_EQ(log.size(), 30u) << first.out;
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_TRUE(std::regex_match(log[i], std::regex("frame " + std::to_string(i + 1) + " [0-9]+ ms [0-9a-f]{8}")))
            << log[i];
    // Two runs of one command line write the same output, byte for byte.
    EXPECT_EQ(first.out, second.out);
    EXPECT_TRUE(std::regex_match(first.err, std::regex("tarmo: 30 frames, [0-9.]+ virtual s, [0-9.]+ wall s, "
                                                       "stopped: --frames 30\n")))
        << first.err;
    EXPECT_EQ(withoutWallTime(first.err), withoutWallTime(second.err));

    const Process window = run({"--frames", "3"}, withEnvironment(kWindow));
    EXPECT_EQ(window.code, 0) << window.err;
    EXPECT_EQ(window.out, "");
    EXPECT_TRUE(std::regex_match(window.err, std::regex("tarmo: 3 frames, [0-9.]+ s on the real clock, [0-9.]+ wall s, "
                                                        "stopped: --frames 3\n")))
        << window.err;
}

TEST(TarmoProgramTest, AStopSignalEndsTheRunAndTheSummaryNamesIt)
{
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::vector<std::string> environment;
        int signal;
        const char* clock;
    };
    const Case cases[] = {
        {"a window and SIGTERM", {}, kWindow, SIGTERM, "s on the real clock"},
        {"a window and Ctrl-C", {}, kWindow, SIGINT, "s on the real clock"},
        {"headless and Ctrl-C", {"--checksums", "--frames", "1000000000"}, {}, SIGINT, "virtual s"},
        {"headless and SIGTERM", {"--checksums", "--frames", "1000000000"}, {}, SIGTERM, "virtual s"},
    };
    for (const Case& c : cases) {
        Setting setting;
        setting.environment = c.environment;
        setting.whileRunning = [&c](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            kill(pid, c.signal);
        };
        const Process process = run(c.words, setting);
        EXPECT_EQ(process.code, 0) << c.name << ": " << process.err;
        const std::string name = c.signal == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_TRUE(std::regex_search(process.err, std::regex(std::string("tarmo: [0-9]+ frames, [0-9.]+ ") + c.clock
                                                              + ", [0-9.]+ wall s, stopped: " + name + "\n$")))
            << c.name << ": " << process.err;
        if (process.out.empty())
            continue;
        // The run ends on the last frame it presented: its line is a drawn frame's, on the
        // game's grid of 42 virtual milliseconds, and the summary counts the lines.
        const std::vector<std::string> log = lines(process.out);
        std::smatch last;
        ASSERT_TRUE(std::regex_match(log.back(), last, std::regex("frame ([0-9]+) ([0-9]+) ms ([0-9a-f]{8})")))
            << c.name << ": " << log.back();
        EXPECT_EQ(last[1].str(), std::to_string(log.size())) << c.name;
        EXPECT_EQ(std::stoull(last[2].str()), 42 * log.size()) << c.name << ": " << log.back();
        EXPECT_NE(last[3].str(), "00000000") << c.name << ": " << log.back();
        EXPECT_NE(process.err.find("tarmo: " + std::to_string(log.size()) + " frames, "), std::string::npos)
            << c.name << ": " << process.err;
    }
}

TEST(TarmoProgramTest, WithoutASoundDeviceTheWindowSaysOnceThatItPlaysSilently)
{
    // ALSA with a configuration that names no device: its probe fails wherever it runs.
    const std::string config = writeFile("empty-alsa.conf", "");
    const Process process = run({"--movie", TARMO_SOUND_TWICE_MOVIE, "--frames", "30"},
                                withEnvironment({"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=alsa",
                                                 "ALSA_CONFIG_PATH=" + config}));
    EXPECT_EQ(process.code, 0) << process.err;
    EXPECT_EQ(process.err.find("ALSA lib"), std::string::npos) << process.err;
    const std::vector<std::string> said = lines(process.err);
    ASSERT_EQ(said.size(), 2u) << process.err;
    EXPECT_EQ(said[0], "tarmo: no audio device: playing silently.");
    EXPECT_NE(said[1].find("stopped: --frames 30"), std::string::npos) << said[1];
}

// An X server of the test's own (Xvfb, where it is installed) on a display number it picks
// itself; stopped with SIGTERM, as a server that shuts down is.
class OwnXServer {
public:
    OwnXServer()
    {
        if (std::string_view(TARMO_XVFB).empty())
            return;
        int ends[2];
        if (pipe(ends) != 0)
            return;
        const std::string fd = std::to_string(ends[1]);
        // No reset when the last client leaves: the program's probe for a display connects
        // and leaves before its window connects again, and a server resetting in between
        // refuses the window, which then falls back to SDL's offscreen driver.
        std::vector<std::string> words = {TARMO_XVFB, "-displayfd", fd, "-nolisten", "tcp", "-noreset",
                                          "-screen", "0", "640x640x24"};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        if (spawned != 0) {
            m_pid = 0;
            close(ends[0]);
            return;
        }
        // The server writes its display's number once it takes clients; nothing if it fails.
        char byte = 0;
        while (read(ends[0], &byte, 1) == 1 && byte != '\n')
            m_display += byte;
        close(ends[0]);
    }
    ~OwnXServer() { stop(); }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    // ":N", or empty when no server could be started.
    std::string display() const { return m_display.empty() ? std::string() : ":" + m_display; }
    void stop()
    {
        if (m_pid == 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

// The X server going away under a window ends the run as its termination: the summary
// names why, and the code is 1 (Xlib's own answer, ending the process from inside the
// call that found the break, is not the run's).
TEST(TarmoProgramTest, LosingTheXDisplayEndsTheWindowsRunWithItsSummary)
{
    OwnXServer server;
    if (server.display().empty())
        GTEST_SKIP() << "no Xvfb to start on this machine";
    // Without a sound device the window says so once its sound starts: the sign to stop
    // the server under it.
    const std::string config = writeFile("empty-alsa-x.conf", "");
    Setting setting;
    setting.environment = {"DISPLAY=" + server.display(), "SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + config};
    bool opened = false;
    setting.whileWriting = [&](pid_t pid, const std::string& errorFile) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto ended = [pid] {
            siginfo_t info{};
            return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        };
        while (!(opened = readText(errorFile).find("playing silently") != std::string::npos) && !ended()
               && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Some frames shown first.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.stop();
    };
    // A movie whose sound starts at once, so that its output opens with the window.
    const Process process = run({"--movie", TARMO_SOUND_TWICE_MOVIE}, setting);
    ASSERT_TRUE(opened) << process.err;
    EXPECT_EQ(process.code, 1) << process.err;
    EXPECT_TRUE(std::regex_search(process.err, std::regex("\ntarmo: [0-9]+ frames, [0-9.]+ s on the real clock, "
                                                          "[0-9.]+ wall s, stopped: the X display was lost\n$")))
        << process.err;
}

TEST(TarmoProgramTest, VersionAndOptionsWithTheirValueAfterAnEqualsSign)
{
    const Process version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("tarmo version [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                                         "player version TARMO [0-9]+,[0-9]+,[0-9]+,[0-9]+\n")))
        << version.out;
    EXPECT_EQ(version.err, "");

    const Process help = run({"-h"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("Usage: tarmo [options]\n", 0), 0u) << help.out;

    const Process joined = run({"--frames=3", "--checksums"});
    EXPECT_EQ(joined.code, 0) << joined.err;
    EXPECT_EQ(lines(joined.out).size(), 3u) << joined.out;

    struct Case {
        std::vector<std::string> words;
        const char* error;
    };
    const Case refused[] = {
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--frames="}, "--frames needs a whole number from 1 to 1000000000"},
        {{"--movie="}, "--movie needs a value"},
        {{"--fast=1"}, "unknown option '--fast'"},
    };
    for (const Case& c : refused) {
        const Process process = run(c.words);
        EXPECT_EQ(process.code, 2) << c.error;
        EXPECT_EQ(process.err, std::string("tarmo: ") + c.error + "\nTry 'tarmo --help'.\n");
        EXPECT_EQ(process.out, "");
    }
}

TEST(TarmoProgramTest, TheReadmesScriptPressesJugarAndPlaysToTheFailurePanel)
{
    const std::string directory = outputPath("failure-panel");
    fs::remove_all(directory);
    const Process process = run({"--input", TARMO_LOSE_SCRIPT, "--png", directory});
    EXPECT_EQ(process.code, 0) << process.err;
    // Frame 303 of the root timeline is the failure panel ("nosuperado").
    EXPECT_NE(process.err.find("stopped: the root timeline stood on frame 303 for 10.000 virtual seconds\n"),
              std::string::npos)
        << process.err;
    EXPECT_EQ(filesIn(directory), std::vector<std::string>{"frame_00600.png"});
}

} // namespace
