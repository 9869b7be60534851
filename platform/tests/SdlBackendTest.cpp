// The SDL2 window backend on SDL's dummy video and audio drivers: pushed SDL events as
// the client's touches, keys and life cycle, the wake that ends a long wait from another
// thread, and frames presented through the window's texture.
#include "platform/SdlBackend.h"
#include "platform/tests/CounterApplication.h"

#include "platform/Application.h"
#include "platform/Image.h"
#include "platform/Layer.h"
#include "platform/RunLoop.h"
#include "platform/TextInput.h"
#include "platform/Thread.h"
#include "platform/Timer.h"
#include "platform/Touch.h"
#include "platform/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using platform::Application;
using platform::makeRef;
using platform::Ref;
using platform::SdlBackend;
using platform::testing::counterPixels;
using platform::testing::CounterDelegate;
using platform::testing::kCounterHeight;
using platform::testing::kCounterWidth;

constexpr uint32_t kWidth = kCounterWidth;
constexpr uint32_t kHeight = kCounterHeight;

// Puts the process on SDL's dummy drivers, or skips when this SDL has none.
class SdlBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!SdlBackend::available())
            GTEST_SKIP() << "SDL's dummy video driver cannot be initialised: " << SDL_GetError();
    }

    static std::unique_ptr<SdlBackend> makeBackend(platform::SdlConfig config = {})
    {
        if (!config.log)
            config.log = [](const std::string&) {};
        auto backend = SdlBackend::create(std::move(config));
        EXPECT_TRUE(backend);
        return backend;
    }
};

// Writes down what the backend delivers.
class RecordingClient final : public platform::BackendClient {
public:
    void touchesArrived(platform::TouchPhase phase, std::span<const platform::TouchInput> touches, double) override
    {
        static const char* const kPhases[] = {"began", "moved", "stationary", "ended", "cancelled"};
        for (const platform::TouchInput& touch : touches)
            log.push_back(std::string(kPhases[int(phase)]) + " " + std::to_string(touch.finger) + " "
                          + number(touch.point.x) + "," + number(touch.point.y));
    }
    void keyArrived(const platform::KeyInput& key, bool down, double) override
    {
        static const char* const kNames[] = {"", "enter", "escape", "tab", "backspace", "delete", "space"};
        std::string name = kNames[int(key.named)];
        if (key.named == platform::NamedKey::None)
            name = key.character < 0x80 ? std::string(1, char(key.character)) : "U+" + std::to_string(key.character);
        log.push_back(std::string(down ? "down " : "up ") + name);
    }
    void textEditArrived(const platform::TextEdit& edit) override
    {
        static const char* const kKinds[] = {"type", "select", "return", "erase", "keyboard"};
        std::string line = kKinds[int(edit.kind)];
        if (edit.kind == platform::TextEdit::Kind::Type)
            line += " " + edit.text;
        if (edit.kind == platform::TextEdit::Kind::Keyboard)
            line += edit.keyboardHeight ? " " + number(*edit.keyboardHeight) : " hide";
        log.push_back(line);
    }
    void lifeCycleEvent(platform::LifeCycleEvent event) override
    {
        static const char* const kEvents[] = {"resign", "activate", "memory warning", "terminate"};
        log.push_back(kEvents[int(event)]);
    }
    void deviceRotated(int orientation) override { log.push_back("rotated " + std::to_string(orientation)); }
    void runEnded() override { log.push_back("end"); }

    static std::string number(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }

    std::vector<std::string> log;
};

SDL_Event mouseButton(uint32_t type, uint8_t button, int x, int y)
{
    SDL_Event event{};
    event.type = type;
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event mouseMotion(int x, int y, uint32_t buttons)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.state = buttons;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

SDL_Event key(uint32_t type, SDL_Keycode code, SDL_Scancode scancode, uint16_t mod = KMOD_NONE)
{
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = code;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    return event;
}

SDL_Event text(const char* typed)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::snprintf(event.text.text, sizeof event.text.text, "%s", typed);
    return event;
}

SDL_Event windowEvent(uint8_t what)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    return event;
}

SDL_Event quitEvent()
{
    SDL_Event event{};
    event.type = SDL_QUIT;
    return event;
}

TEST_F(SdlBackendTest, PushedEventsReachTheClientAsOneFingerKeysAndTheLifeCycle)
{
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::vector<std::string> delivered;
        double scale = 1;
    };
    const std::vector<Case> cases{
        {"press, drag, release",
         {mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20), mouseMotion(15, 25, SDL_BUTTON_LMASK),
          mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 16, 26)},
         {"began 1 10,20", "moved 1 15,25", "ended 1 16,26"}},
        {"points are pixels over the scale",
         {mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20), mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 30, 41)},
         {"began 1 5,10", "ended 1 15,20.5"},
         2},
        {"motion without a button is dropped", {mouseMotion(40, 50, 0), mouseMotion(41, 51, 0)}, {}},
        {"the right button is no finger",
         {mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 2), mouseMotion(3, 4, SDL_BUTTON_RMASK),
          mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 3, 4)},
         {}},
        {"a letter and Return",
         {key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A), key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A),
          key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN), key(SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN)},
         {"down a", "up a", "down enter", "up enter"}},
        {"the named keys",
         {key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), key(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB),
          key(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), key(SDL_KEYDOWN, SDLK_DELETE, SDL_SCANCODE_DELETE),
          key(SDL_KEYUP, SDLK_SPACE, SDL_SCANCODE_SPACE), key(SDL_KEYDOWN, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER)},
         {"down escape", "down tab", "down backspace", "down delete", "up space", "down enter"}},
        {"a printable key is the text it typed, down and up",
         {key(SDL_KEYDOWN, SDLK_1, SDL_SCANCODE_1, KMOD_LSHIFT), text("!"), key(SDL_KEYUP, SDLK_1, SDL_SCANCODE_1)},
         {"down !", "up !"}},
        {"without text, Shift makes a letter a capital",
         {key(SDL_KEYDOWN, SDLK_z, SDL_SCANCODE_Z, KMOD_LSHIFT), key(SDL_KEYUP, SDLK_z, SDL_SCANCODE_Z, KMOD_LSHIFT)},
         {"down Z", "up Z"}},
        {"keys that type nothing are dropped",
         {key(SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT), key(SDL_KEYDOWN, SDLK_F1, SDL_SCANCODE_F1)},
         {}},
        {"focus lost and gained",
         {windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)},
         {"resign", "activate"}},
        {"minimised with its focus lost, then restored and focused: each change once",
         {windowEvent(SDL_WINDOWEVENT_MINIMIZED), windowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
          windowEvent(SDL_WINDOWEVENT_RESTORED), windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)},
         {"resign", "activate"}},
        {"quit", {quitEvent()}, {"terminate", "end"}},
    };
    platform::RunLoop& loop = platform::RunLoop::main();
    for (const Case& c : cases) {
        platform::SdlConfig config;
        config.screen.scale = c.scale;
        config.screen.size = {kWidth / c.scale, kHeight / c.scale};
        const auto backend = makeBackend(std::move(config));
        ASSERT_TRUE(backend) << c.name;
        // What the window's making queued is not the case's.
        backend->eventSource().pumpEvents();
        RecordingClient client;
        backend->attach(&client, loop);
        for (SDL_Event event : c.events) {
            event.window.windowID = backend->windowId();
            ASSERT_EQ(SDL_PushEvent(&event), 1) << c.name << ": " << SDL_GetError();
        }
        backend->eventSource().pumpEvents();
        backend->attach(nullptr, loop);
        EXPECT_EQ(client.log, c.delivered) << c.name;
    }
}

TEST_F(SdlBackendTest, TheModifiersHeldAreThoseOfTheLastKeyEventAndTheKeypadsEnterIsTheKeypads)
{
    // Each key as it arrives, with its location and the set the backend holds then.
    class ModifierRecorder final : public platform::BackendClient {
    public:
        explicit ModifierRecorder(const SdlBackend& backend)
            : m_backend(backend)
        {
        }
        void touchesArrived(platform::TouchPhase, std::span<const platform::TouchInput>, double) override {}
        void keyArrived(const platform::KeyInput& key, bool down, double) override
        {
            std::string line = std::string(down ? "down " : "up ")
                               + (key.named == platform::NamedKey::Enter ? std::string("enter")
                                                                         : std::string(1, char(key.character)));
            if (key.location == platform::KeyLocation::NumPad)
                line += " numpad";
            line += held();
            log.push_back(line);
        }
        void textEditArrived(const platform::TextEdit&) override {}
        void lifeCycleEvent(platform::LifeCycleEvent) override {}
        void deviceRotated(int) override {}
        void runEnded() override {}

        std::string held() const
        {
            static constexpr std::pair<uint32_t, const char*> kNames[] = {{platform::kShiftKey, "shift"},
                                                                          {platform::kControlKey, "control"},
                                                                          {platform::kAltKey, "alt"},
                                                                          {platform::kCommandKey, "command"}};
            std::string names;
            for (const auto& [bit, name] : kNames) {
                if (m_backend.modifierKeys() & bit)
                    names += std::string(" +") + name;
            }
            return names;
        }

        std::vector<std::string> log;

    private:
        const SdlBackend& m_backend;
    };
    platform::RunLoop& loop = platform::RunLoop::main();
    const auto backend = makeBackend(platform::SdlConfig{});
    ASSERT_TRUE(backend);
    backend->eventSource().pumpEvents();
    EXPECT_EQ(backend->modifierKeys(), 0u);
    ModifierRecorder client(*backend);
    backend->attach(&client, loop);
    // The modifier keys themselves type nothing; SDL's state rides on every key event.
    const std::vector<SDL_Event> keys{
        key(SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT),
        key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT),
        key(SDL_KEYDOWN, SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_LSHIFT | KMOD_RCTRL),
        key(SDL_KEYUP, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_RCTRL),
        key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A, KMOD_RCTRL),
        key(SDL_KEYDOWN, SDLK_LGUI, SDL_SCANCODE_LGUI, KMOD_RCTRL | KMOD_LGUI),
        key(SDL_KEYDOWN, SDLK_RALT, SDL_SCANCODE_RALT, KMOD_RCTRL | KMOD_LGUI | KMOD_RALT),
        key(SDL_KEYDOWN, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_RCTRL | KMOD_LGUI | KMOD_RALT),
        key(SDL_KEYUP, SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_LGUI | KMOD_RALT),
    };
    for (SDL_Event event : keys) {
        event.window.windowID = backend->windowId();
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    backend->eventSource().pumpEvents();
    backend->attach(nullptr, loop);
    EXPECT_EQ(client.log, (std::vector<std::string>{"down A +shift", "up A +control",
                                                    "down enter numpad +control +alt +command"}));
    EXPECT_EQ(client.held(), " +alt +command");
}

TEST_F(SdlBackendTest, WhileATextControlIsFirstResponderTheKeyboardEditsIt)
{
    platform::RunLoop& loop = platform::RunLoop::main();
    const auto backend = makeBackend(platform::SdlConfig{});
    ASSERT_TRUE(backend);
    backend->eventSource().pumpEvents();
    RecordingClient client;
    backend->attach(&client, loop);
    const auto input = platform::makeRef<platform::TextInput>(platform::makeRect(0, 0, 100, 20));
    ASSERT_TRUE(input->becomeFirstResponder());
    const std::vector<SDL_Event> editing{
        key(SDL_KEYDOWN, SDLK_h, SDL_SCANCODE_H), text("h"), key(SDL_KEYUP, SDLK_h, SDL_SCANCODE_H), text("\xC3\xA9"),
        key(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN),
        key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)};
    for (SDL_Event event : editing) {
        event.window.windowID = backend->windowId();
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    backend->eventSource().pumpEvents();
    input->resignFirstResponder();
    SDL_Event after = key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    after.window.windowID = backend->windowId();
    ASSERT_EQ(SDL_PushEvent(&after), 1);
    backend->eventSource().pumpEvents();
    backend->attach(nullptr, loop);
    // A desktop keyboard shows with height 0; keys reach the application again once the
    // control resigns.
    const std::vector<std::string> expected{"keyboard 0", "type h", "type \xC3\xA9", "erase", "return",
                                            "keyboard hide", "down escape"};
    EXPECT_EQ(client.log, expected);
}

TEST_F(SdlBackendTest, TheWindowHasTheScreensSizeInPixels)
{
    platform::SdlConfig config;
    config.screen.size = {160, 240};
    config.screen.scale = 2;
    const auto backend = makeBackend(std::move(config));
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->windowWidth(), 320u);
    EXPECT_EQ(backend->windowHeight(), 480u);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(backend->nativeWindow()), &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(SDL_GetWindowFlags(static_cast<SDL_Window*>(backend->nativeWindow())) & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_TRUE(backend->wantsPacingThread());
    EXPECT_FALSE(backend->openURL("http://example.org/"));
}

// A desktop has neither: scripts' Accelerometer.isSupported and Geolocation.isSupported
// answer false in the window.
TEST_F(SdlBackendTest, TheWindowHasNoAccelerometerAndNoLocationService)
{
    const auto backend = makeBackend({});
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->accelerometer(), nullptr);
    EXPECT_EQ(backend->locationService(), nullptr);
}

// A device is opened to be listed: without the run's consent nothing is, and a build
// without the video devices says so once when the run allows them.
TEST_F(SdlBackendTest, TheCamerasAreTheMachinesOnlyWhenTheRunAllowsThem)
{
    const auto closed = makeBackend({});
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->cameraCapture(), nullptr);

    std::vector<std::string> lines;
    platform::SdlConfig config;
    config.allowCamera = true;
    config.log = [&](const std::string& line) { lines.push_back(line); };
    const auto open = makeBackend(std::move(config));
    ASSERT_TRUE(open);
    platform::CameraCapture* const capture = open->cameraCapture();
#if TARMO_HAVE_V4L2
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(open->cameraCapture(), capture);
    EXPECT_TRUE(lines.empty());
#else
    EXPECT_EQ(capture, nullptr);
    EXPECT_EQ(open->cameraCapture(), nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"no camera: this build has no video capture (TARMO_CAMERA_V4L2)"}));
#endif
}

// The window's clipboard is SDL's: what it sets SDL holds, and what SDL holds it reads.
TEST_F(SdlBackendTest, TheClipboardTextIsSdls)
{
    const auto backend = makeBackend();
    ASSERT_TRUE(backend);
    platform::Clipboard* const clipboard = backend->clipboard();
    ASSERT_NE(clipboard, nullptr);
    clipboard->setText("copied \xc3\xa9");
    char* const held = SDL_GetClipboardText();
    EXPECT_STREQ(held, "copied \xc3\xa9");
    SDL_free(held);
    EXPECT_TRUE(clipboard->hasText());
    SDL_SetClipboardText("from elsewhere");
    EXPECT_EQ(clipboard->text(), "from elsewhere");
    clipboard->clear();
    EXPECT_FALSE(clipboard->hasText());
    EXPECT_EQ(clipboard->text(), std::nullopt);
}

TEST_F(SdlBackendTest, AWakeFromAnotherThreadEndsAWaitWhoseDeadlineIsAnHourAway)
{
    const auto backend = makeBackend();
    ASSERT_TRUE(backend);
    backend->eventSource().pumpEvents();
    platform::EventSource& source = backend->eventSource();
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::thread waker([&source] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            source.wake();
        });
        source.waitUntil(backend->clock().monotonicNanoseconds() + 3'600'000'000'000ull);
        waker.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "round " << round;
        // The wake is taken by the pump, so the next wait sleeps again.
        source.pumpEvents();
    }
    // A wake before the wait ends it at once.
    source.wake();
    const auto start = std::chrono::steady_clock::now();
    source.waitUntil(backend->clock().monotonicNanoseconds() + 3'600'000'000'000ull);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    source.pumpEvents();
    // With nothing to wake it the wait lasts to its deadline.
    const uint64_t before = backend->clock().monotonicNanoseconds();
    source.waitUntil(before + 20'000'000);
    EXPECT_GE(backend->clock().monotonicNanoseconds(), before + 20'000'000);
}

TEST_F(SdlBackendTest, ATimersFramesArePresentedThroughTheWindowsTexture)
{
    std::vector<std::string> mismatches;
    platform::SdlConfig config;
    SdlBackend* shown = nullptr;
    config.framePresented = [&](uint64_t frame, const platform::Image* image, uint32_t checksum) {
        ASSERT_TRUE(image);
        EXPECT_EQ(checksum, platform::imageChecksum(*image));
        // What the window shows, read back through the renderer.
        SDL_Renderer* renderer = SDL_GetRenderer(static_cast<SDL_Window*>(shown->nativeWindow()));
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
        ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_XRGB8888, pixels.data(), int(kWidth) * 4), 0)
            << SDL_GetError();
        const auto expected = counterPixels(uint32_t(frame));
        for (size_t i = 0; i < pixels.size(); i += 4) {
            if (pixels[i] != expected[i] || pixels[i + 1] != expected[i + 1] || pixels[i + 2] != expected[i + 2]) {
                mismatches.push_back("frame " + std::to_string(frame) + " pixel " + std::to_string(i / 4));
                break;
            }
        }
    };
    const auto backend = makeBackend(std::move(config));
    ASSERT_TRUE(backend);
    shown = backend.get();
    char name[] = "test";
    char* argv[] = {name, nullptr};
    const int code = platform::applicationMain(1, argv, *backend, nullptr, [](Application&) {
        return std::make_unique<CounterDelegate>(24);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(backend->framesPresented(), 24u);
    EXPECT_EQ(backend->texturesUploaded(), 24u);
    EXPECT_EQ(mismatches, std::vector<std::string>{});
}

// Writes down the delegate's life-cycle messages, and pushes SDL's own events from its
// launch: the focus lost, then gained, then the window closed.
class LifeCycleDelegate final : public platform::ApplicationDelegate {
public:
    bool didFinishLaunching(Application&) override
    {
        for (SDL_Event event : {windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED),
                                quitEvent()})
            SDL_PushEvent(&event);
        return true;
    }
    void willResignActive(Application&) override { log.push_back("resign"); }
    void didBecomeActive(Application&) override { log.push_back("activate"); }
    void willTerminate(Application&) override { log.push_back("terminate"); }

    static inline std::vector<std::string> log;
};

TEST_F(SdlBackendTest, FocusIsResignationAndActivationAndClosingEndsTheRun)
{
    LifeCycleDelegate::log.clear();
    const auto backend = makeBackend();
    ASSERT_TRUE(backend);
    char name[] = "test";
    char* argv[] = {name, nullptr};
    const int code = platform::applicationMain(1, argv, *backend, nullptr, [](Application&) {
        return std::make_unique<LifeCycleDelegate>();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(LifeCycleDelegate::log, (std::vector<std::string>{"resign", "activate", "terminate"}));
}

} // namespace
