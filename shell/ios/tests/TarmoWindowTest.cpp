// The tarmo command in a window, on SDL's dummy video and audio drivers: which backend a
// command line gets, a window run's frames in real time to its count, the pause while
// the window has lost its focus, keys with the modifiers the window holds, text typed
// into a movie's field, and the sound through the SDL device.
#include "shell/ios/TarmoRun.h"

#include "shell/ios/tests/CommandRun.h"

#include "player/core/CString.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/PlayerSeams.h"
#include "player/host/ViewSeams.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/textfields/RichEdit.h"

#include "platform/Clock.h"
#include "platform/SdlBackend.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using runtime::TarmoRun;
using runtime::TarmoRunHooks;

// What a command printed and its exit code, and the window its player was made in.
struct Command : tarmotest::Command {
    // Seen once the player was made.
    bool windowed = false;
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
};

Command runCommand(const std::vector<std::string>& words, TarmoRunHooks hooks = {})
{
    Command command;
    auto made = std::move(hooks.playerMade);
    hooks.playerMade = [&command, made](TarmoRun& run) {
        command.windowed = run.window() != nullptr;
        if (run.window()) {
            command.windowWidth = run.window()->windowWidth();
            command.windowHeight = run.window()->windowHeight();
        }
        if (made)
            made(run);
    };
    static_cast<tarmotest::Command&>(command) = tarmotest::runCommand(words, std::move(hooks));
    return command;
}

std::string outputPath(const std::string& name)
{
    const std::filesystem::path path = std::filesystem::path(TARMO_SHELL_TEST_OUTPUT) / "output" / name;
    std::filesystem::create_directories(path.parent_path());
    return path.string();
}

// Puts the process on SDL's dummy drivers, or skips when this SDL has none.
class TarmoWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!platform::SdlBackend::available())
            GTEST_SKIP() << "SDL's dummy video driver cannot be initialised: " << SDL_GetError();
    }
    void TearDown() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
};

TEST_F(TarmoWindowTest, AWindowRunPresentsItsFramesInRealTimeAndEndsWithTheSummary)
{
    const Command command = runCommand({"--frames", "48"});
    EXPECT_EQ(command.code, 0) << command.err;
    EXPECT_TRUE(command.windowed);
    EXPECT_EQ(command.windowWidth, 320u);
    EXPECT_EQ(command.windowHeight, 480u);
    EXPECT_EQ(command.out, "");
    ASSERT_EQ(command.err.rfind("tarmo: 48 frames, ", 0), 0u) << command.err;
    EXPECT_NE(command.err.find("stopped: --frames 48\n"), std::string::npos) << command.err;
    // Frames come from the real clock: 48 at the game's rate take a second or more.
    double clockSeconds = 0;
    ASSERT_EQ(std::sscanf(command.err.c_str(), "tarmo: 48 frames, %lf s on the real clock", &clockSeconds), 1)
        << command.err;
    EXPECT_GT(clockSeconds, 1.0);
}

TEST_F(TarmoWindowTest, HeadlessRunsAreThoseAskedForOrImpliedAndThoseWithoutAVideoDevice)
{
    const std::string frames = outputPath("window-png");
    struct Case {
        std::vector<std::string> words;
        const char* videoDriver;
        bool windowed;
        const char* said;
    };
    const std::vector<Case> cases{
        {{"--frames", "3"}, "dummy", true, ""},
        {{"--headless", "--frames", "48"}, "dummy", false, ""},
        {{"--checksums", "--frames", "3"}, "dummy", false, ""},
        {{"--png", frames, "--frames", "3"}, "dummy", false, ""},
        {{"--frames", "3"}, "no-such-driver", false, "tarmo: no video device: running headless.\n"},
    };
    for (const Case& c : cases) {
        setenv("SDL_VIDEODRIVER", c.videoDriver, 1);
        std::string words;
        for (const std::string& word : c.words)
            words += " " + word;
        const Command command = runCommand(c.words);
        EXPECT_EQ(command.code, 0) << words;
        EXPECT_EQ(command.windowed, c.windowed) << words;
        EXPECT_EQ(command.err.rfind(c.said, 0), 0u) << words << ": " << command.err;
        EXPECT_NE(command.err.find("stopped: --frames"), std::string::npos) << words << ": " << command.err;
    }
    // A headless run of 48 frames takes two virtual seconds (and a frame's period from
    // the start to its first frame).
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const Command headless = runCommand({"--headless", "--frames", "48"});
    double virtualSeconds = 0;
    ASSERT_EQ(std::sscanf(headless.err.c_str(), "tarmo: 48 frames, %lf virtual s", &virtualSeconds), 1) << headless.err;
    EXPECT_GE(virtualSeconds, 2.0) << headless.err;
    EXPECT_LT(virtualSeconds, 2.1) << headless.err;
}

// A windowed Linux player that notes when it pauses and resumes, on the real clock.
class PausingPlayer final : public vello::LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;
    static vello::CorePlayer* make(vello::CoreGlobals& globals, Gelmo::GC* gc)
    {
        return new PausingPlayer(&globals, gc, true);
    }
    void pause() override
    {
        LinuxPlayer::pause();
        pauses.push_back(platform::realMonotonicNanoseconds());
    }
    void resume() override
    {
        resumes.push_back(platform::realMonotonicNanoseconds());
        LinuxPlayer::resume();
    }
    static inline std::vector<uint64_t> pauses;
    static inline std::vector<uint64_t> resumes;
};

SDL_Event windowEvent(uint8_t what)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    return event;
}

TEST_F(TarmoWindowTest, LosingTheFocusPausesTheFramesUntilItComesBack)
{
    PausingPlayer::pauses.clear();
    PausingPlayer::resumes.clear();
    constexpr uint64_t kAway = 2'000'000'000;
    std::vector<uint64_t> frameTimes;
    platform::Ref<platform::Timer> back;
    TarmoRunHooks hooks;
    hooks.makePlayer = &PausingPlayer::make;
    hooks.framePresented = [&](TarmoRun&, uint64_t frame, const platform::Image*, uint32_t) {
        frameTimes.push_back(platform::realMonotonicNanoseconds());
        if (frame != 10)
            return;
        SDL_Event lost = windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
        SDL_PushEvent(&lost);
        back = platform::Timer::schedule(platform::RunLoop::main(), double(kAway) / 1e9, false, [](platform::Timer&) {
            SDL_Event gained = windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
            SDL_PushEvent(&gained);
        });
    };
    const Command command = runCommand({"--movie", TARMO_ONE_FRAME_MOVIE, "--frames", "30"}, std::move(hooks));
    EXPECT_EQ(command.code, 0) << command.err;
    EXPECT_TRUE(command.windowed);
    ASSERT_EQ(PausingPlayer::pauses.size(), 1u);
    ASSERT_EQ(PausingPlayer::resumes.size(), 1u);
    const uint64_t paused = PausingPlayer::pauses[0];
    const uint64_t resumed = PausingPlayer::resumes[0];
    EXPECT_GE(resumed - paused, kAway - 100'000'000);
    ASSERT_EQ(frameTimes.size(), 30u);
    // The resignation's own display update is shown at the end of its turn; no other
    // frame comes until the activation.
    std::vector<double> pausedFrames;
    for (const uint64_t time : frameTimes) {
        if (time > paused && time < resumed)
            pausedFrames.push_back(double(time - paused) / 1e9);
    }
    EXPECT_LE(pausedFrames.size(), 1u) << "frames at " << ::testing::PrintToString(pausedFrames)
                                        << " s into the pause";
    EXPECT_GT(frameTimes.back(), resumed);
}

// A windowed Linux player over the text-edit movie: its root clip gets an object of the
// older engine before the fields come, so that their variables bind; then the first
// field takes the focus, and what the window typed into it is read some frames later.
class TypingPlayer final : public vello::LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;
    static vello::CorePlayer* make(vello::CoreGlobals& globals, Gelmo::GC* gc)
    {
        return new TypingPlayer(&globals, gc, true);
    }
    void frameAdvancedHook() override
    {
        ++frames;
        vello::DisplayList* const list = mainDisplayList();
        vello::SObject* const root = list ? list->root.value() : nullptr;
        vello::SObject* const clip = root ? root->firstChild.value() : nullptr;
        if (!clip)
            return;
        if (frames == 1 && !clip->getScriptObject()) {
            vello::ScriptObject* const object = vello::ScriptObject::create(*this, 0);
            object->setSecurityContext(static_cast<vello::ScriptThread*>(clip->timeline.value())->player->securityContext);
            clip->setScriptObject(object);
        }
        vello::SObject* field = clip->firstChild.value();
        while (field && !field->attr().textEditor.value())
            field = field->nextSibling.value();
        if (!field)
            return;
        auto* const engine = dynamic_cast<vello::RichEdit*>(field->attr().textEditor.value());
        if (frames == 3) {
            list->setTextFocus(field, true);
            for (const char* typed : {"d", "e", "f"}) {
                SDL_Event event{};
                event.type = SDL_TEXTINPUT;
                event.text.windowID = SDL_GetWindowID(SDL_GetKeyboardFocus());
                std::snprintf(event.text.text, sizeof event.text.text, "%s", typed);
                SDL_PushEvent(&event);
            }
        }
        if (frames == 8 && engine) {
            vello::OwnedCString text(engine->getPlainText(0, engine->m_textLength, "\n"));
            fieldText = text ? text.get() : "";
        }
    }
    int frames = 0;
    static inline std::string fieldText;
};

TEST_F(TarmoWindowTest, TextTypedIntoTheWindowReachesTheFocusedFieldOfTheMovie)
{
    TypingPlayer::fieldText.clear();
    TarmoRunHooks hooks;
    hooks.makePlayer = &TypingPlayer::make;
    const Command command = runCommand({"--movie", TARMO_TEXT_EDIT_MOVIE, "--frames", "10"}, std::move(hooks));
    EXPECT_EQ(command.code, 0) << command.err;
    EXPECT_TRUE(command.windowed);
    // The field holds at most five characters: the third typed one is refused.
    EXPECT_EQ(TypingPlayer::fieldText, "abcde");
}

// The view's key events as they reach the stage-events seam, each with the modifier
// keys the player's host holds down as it comes.
class WindowKeys final : public vello::viewseams::StageEvents {
public:
    bool keyboardEvent(vello::DisplayList&, const char* type, int32_t charCode, int32_t keyCode,
                       int32_t location) override
    {
        static constexpr std::pair<int32_t, const char*> kModifiers[] = {
            {vello::CorePlayer::kShiftKeyCode, "shift"},
            {vello::CorePlayer::kControlKeyCode, "control"},
            {vello::CorePlayer::kAltKeyCode, "alt"},
            {vello::CorePlayer::kCommandKeyCode, "command"}};
        std::string line = std::string(type) + " " + std::to_string(charCode) + " " + std::to_string(keyCode) + " "
                           + std::to_string(location);
        for (const auto& [code, name] : kModifiers) {
            if (player->isKeyDown(code))
                line += std::string(" +") + name;
        }
        entries.push_back(line);
        return false;
    }

    vello::CorePlayer* player = nullptr;
    std::vector<std::string> entries;
};

SDL_Event windowKey(uint32_t type, SDL_Keycode code, SDL_Scancode scancode, uint16_t mod, uint32_t window)
{
    SDL_Event event{};
    event.type = type;
    event.key.windowID = window;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = code;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    return event;
}

TEST_F(TarmoWindowTest, KeysPressedInTheWindowReachTheViewWithTheModifiersTheWindowHolds)
{
    WindowKeys keys;
    TarmoRunHooks hooks;
    hooks.playerMade = [&](TarmoRun& run) {
        keys.player = run.player();
        run.player()->seams().stageEvents.install(&keys);
    };
    hooks.framePresented = [&](TarmoRun& run, uint64_t frame, const platform::Image*, uint32_t) {
        if (frame != 5)
            return;
        const uint32_t window = run.window()->windowId();
        // Shift-A, then Control with the keypad's Enter; the modifiers type nothing.
        for (SDL_Event event : {windowKey(SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, window),
                                windowKey(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT, window),
                                windowKey(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT, window),
                                windowKey(SDL_KEYUP, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_NONE, window),
                                windowKey(SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL, window),
                                windowKey(SDL_KEYDOWN, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_LCTRL, window),
                                windowKey(SDL_KEYUP, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_LCTRL, window),
                                windowKey(SDL_KEYUP, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_NONE, window)})
            SDL_PushEvent(&event);
    };
    const Command command = runCommand({"--frames", "10"}, std::move(hooks));
    EXPECT_EQ(command.code, 0) << command.err;
    EXPECT_TRUE(command.windowed);
    // The character and key code, then the location: 3 for the keypad.
    EXPECT_EQ(keys.entries, (std::vector<std::string>{"keyDown 65 65 0 +shift", "keyUp 65 65 0 +shift",
                                                       "keyDown 0 13 3 +control", "keyUp 0 13 3 +control"}));
}

TEST_F(TarmoWindowTest, TheMixerPlaysThroughTheSdlDevice)
{
    std::vector<uint64_t> played;
    bool usedDevice = false;
    TarmoRunHooks hooks;
    hooks.framePresented = [&](TarmoRun& run, uint64_t, const platform::Image*, uint32_t) {
        const platform::SdlAudioOutput& output = run.window()->sdlAudioOutput();
        usedDevice = usedDevice || output.usesDevice();
        played.push_back(output.buffersPlayed());
    };
    const Command command = runCommand({"--movie", TARMO_SOUND_TWICE_MOVIE, "--frames", "24"}, std::move(hooks));
    EXPECT_EQ(command.code, 0) << command.err;
    ASSERT_TRUE(command.windowed);
    EXPECT_TRUE(usedDevice);
    ASSERT_EQ(played.size(), 24u);
    // A second of 46-millisecond periods.
    EXPECT_GT(played.back(), played.front() + 5) << "from " << played.front() << " to " << played.back();
}

} // namespace
