#include "platform/HeadlessBackend.h"
#include "platform/Png.h"
#include "platform/RunLoop.h"
#include "platform/StopSignals.h"
#include "platform/Timer.h"
#include "platform/Window.h"
#include "platform/tests/CounterApplication.h"
#include "platform/tests/HeadlessRun.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::Application;
using platform::makeRect;
using platform::makeRef;
using platform::Ref;
using platform::Timer;
using platform::testing::runHeadless;

constexpr uint32_t kWidth = platform::testing::kCounterWidth;
constexpr uint32_t kHeight = platform::testing::kCounterHeight;
using platform::testing::counterPixels;
using platform::testing::CounterDelegate;

std::string tempPath(const std::string& name)
{
    const auto dir = std::filesystem::temp_directory_path() / ("tarmo_headless_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

TEST(HeadlessBackendTest, FrameTimerLogsEachPresentedFrameWithItsChecksum)
{
    const auto run = runHeadless("end 2\n", [](Application&) { return std::make_unique<CounterDelegate>(0); });
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.log.size(), 48u);
    for (uint32_t n = 1; n <= 48; ++n) {
        const auto pixels = counterPixels(n);
        char expected[64];
        std::snprintf(expected, sizeof expected, "frame %u %u ms %08lx", n, n * 1000 / 24,
                      crc32(0, pixels.data(), uInt(pixels.size())));
        EXPECT_EQ(run.log[n - 1], expected);
    }
}

TEST(HeadlessBackendTest, WithoutChecksumsFramesAreNeitherLoggedNorChecksummed)
{
    platform::HeadlessConfig config;
    config.checksums = false;
    std::vector<uint32_t> passed;
    config.framePresented = [&](uint64_t, const platform::Image* image, uint32_t checksum) {
        EXPECT_NE(image, nullptr);
        passed.push_back(checksum);
    };
    const auto run = runHeadless("end 1\n", [](Application&) { return std::make_unique<CounterDelegate>(0); },
                                 std::move(config));
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.log.empty());
    EXPECT_EQ(passed, std::vector<uint32_t>(24, 0));
}

TEST(HeadlessBackendTest, DumpedFrameReadsBackAndTheRunEndsWithTheApplicationsCode)
{
    platform::HeadlessConfig config;
    config.frameDirectory = std::filesystem::path(tempPath("x")).parent_path().string();
    const std::string frame10 = config.frameDirectory + "/frame_00010.png";
    std::filesystem::remove(frame10);
    const auto run = runHeadless("dump at 10\nend 60\n", [](Application&) { return std::make_unique<CounterDelegate>(12, 7); },
                                 config);
    EXPECT_EQ(run.code, 7);
    EXPECT_EQ(run.log.size(), 12u);
    const Ref<platform::Image> image = platform::readPng(frame10);
    ASSERT_TRUE(image);
    const auto pixels = counterPixels(10);
    const auto expected = platform::Image::copyOf(pixels.data(), kWidth, kHeight, kWidth * 4,
                                                  platform::PixelLayout::Xrgb32);
    EXPECT_EQ(platform::imageChecksum(*image), platform::imageChecksum(*expected));
    EXPECT_FALSE(std::filesystem::exists(config.frameDirectory + "/frame_00009.png"));
}

// A script ends right after its frame; frames are dumped only into a directory, the
// script's and the configuration's every-Nth together.
TEST(HeadlessBackendTest, AFrameNumberedEndAndTheDumpsOfScriptAndConfiguration)
{
    const auto ended = runHeadless("end @5\n", [](Application&) { return std::make_unique<CounterDelegate>(0); });
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(ended.log.size(), 5u);

    const std::string directory = tempPath("dumps");
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    for (const bool named : {false, true}) {
        platform::HeadlessConfig config;
        if (named)
            config.frameDirectory = directory;
        config.dumpEvery = 4;
        const auto run = runHeadless("dump at 3\nend @9\n",
                                     [](Application&) { return std::make_unique<CounterDelegate>(0); }, config);
        EXPECT_EQ(run.code, 0);
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            written.push_back(entry.path().filename().string());
        std::sort(written.begin(), written.end());
        const std::vector<std::string> expected = {"frame_00003.png", "frame_00004.png", "frame_00008.png"};
        EXPECT_EQ(written, named ? expected : std::vector<std::string>{}) << named;
    }
}

volatile sig_atomic_t g_previousHandlerRan = 0;

// Ctrl-C while watched: recorded, passed on to the handler that was there, and the run
// ends at its next turn as terminated; the handler is put back when the watch ends.
// A headless run's clipboard is a string of its own; the empty text is no text.
TEST(HeadlessBackendTest, TheClipboardKeepsItsTextInMemory)
{
    platform::HeadlessBackend backend({}, {});
    platform::Clipboard* const clipboard = backend.clipboard();
    ASSERT_NE(clipboard, nullptr);
    EXPECT_FALSE(clipboard->hasText());
    EXPECT_EQ(clipboard->text(), std::nullopt);
    clipboard->setText("kept");
    EXPECT_TRUE(clipboard->hasText());
    EXPECT_EQ(clipboard->text(), "kept");
    clipboard->setText("");
    EXPECT_FALSE(clipboard->hasText());
    clipboard->setText("again");
    clipboard->clear();
    EXPECT_EQ(clipboard->text(), std::nullopt);
}

TEST(HeadlessBackendTest, AStopSignalEndsTheRunAtItsNextTurn)
{
    struct sigaction previous = {};
    previous.sa_handler = [](int) { g_previousHandlerRan = 1; };
    struct sigaction saved = {};
    sigaction(SIGINT, &previous, &saved);
    platform::watchStopSignals();
    platform::HeadlessConfig config;
    config.framePresented = [](uint64_t frame, const platform::Image*, uint32_t) {
        if (frame == 5)
            raise(SIGINT);
    };
    const auto run = runHeadless("end 10\n", [](Application&) { return std::make_unique<CounterDelegate>(0); },
                                 std::move(config));
    const int received = platform::stopSignal();
    platform::unwatchStopSignals();
    EXPECT_EQ(platform::stopSignal(), 0);
    struct sigaction after = {};
    sigaction(SIGINT, &saved, &after);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.log.size(), 5u);
    EXPECT_EQ(received, SIGINT);
    EXPECT_STREQ(platform::stopSignalName(received), "SIGINT");
    EXPECT_EQ(g_previousHandlerRan, 1);
    EXPECT_EQ(after.sa_handler, previous.sa_handler);
}

// A 440 Hz tone, buffer k of the run.
std::vector<uint8_t> toneBuffer(uint32_t k)
{
    std::vector<uint8_t> bytes(platform::AudioFormat::kBufferBytes);
    for (uint32_t frame = 0; frame < platform::AudioFormat::kFramesPerBuffer; ++frame) {
        const double t = double(k * platform::AudioFormat::kFramesPerBuffer + frame) / platform::AudioFormat::kSampleRate;
        const auto sample = int16_t(std::lround(8000 * std::sin(2 * 3.141592653589793 * 440 * t)));
        for (int channel = 0; channel < 2; ++channel) {
            bytes[frame * 4 + channel * 2] = uint8_t(sample);
            bytes[frame * 4 + channel * 2 + 1] = uint8_t(uint16_t(sample) >> 8);
        }
    }
    return bytes;
}

// Plays the tone from launch, and closes the output after `closeAfter` callbacks.
class ToneDelegate final : public platform::ApplicationDelegate {
public:
    explicit ToneDelegate(uint32_t closeAfter)
        : m_closeAfter(closeAfter)
    {
    }
    bool didFinishLaunching(Application& application) override
    {
        platform::AudioOutput& output = application.backend().audioOutput();
        EXPECT_TRUE(output.open([this, &output] {
            ++callbacks;
            output.enqueue(toneBuffer(callbacks));
            if (callbacks == m_closeAfter)
                output.close();
        }));
        EXPECT_FALSE(output.open([] {}));
        output.enqueue(toneBuffer(0));
        return true;
    }
    static inline uint32_t callbacks = 0;

private:
    uint32_t m_closeAfter;
};

uint32_t readLittleEndian(const std::vector<uint8_t>& bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[at + size_t(i)];
    return value;
}

TEST(HeadlessBackendTest, SinkIsAskedOncePerBufferOfVirtualTime)
{
    ToneDelegate::callbacks = 0;
    uint64_t pumped = 0;
    runHeadless("end 10\n", [](Application&) { return std::make_unique<ToneDelegate>(0); }, {},
                [&](platform::HeadlessBackend& backend) { pumped = backend.pumpedAudioOutput().callbacksRun(); });
    EXPECT_EQ(ToneDelegate::callbacks, 215u);
    EXPECT_EQ(pumped, 215u);
}

// The file holds the run's time line: the enqueued buffers, silence after the output
// closed, and nothing of a buffer enqueued ahead of the clock past the run's end.
TEST(HeadlessBackendTest, WavSinkWritesTheEnqueuedSamplesOnTheRunsTimeLineAndNoCallbackFollowsClose)
{
    constexpr size_t kFrame = platform::AudioFormat::kBytesPerFrame;
    struct Case {
        const char* script;
        uint32_t closeAfter;
        uint32_t callbacks;
        size_t frames;
    };
    // Closed after 20 callbacks, then 10 s of run; or open to the end of 1 s, by which
    // 22 buffers (45,056 frames) were enqueued.
    const Case cases[] = {{"end 10\n", 20, 20, 441'000}, {"end 1\n", 0, 21, 44'100}};
    for (const Case& c : cases) {
        ToneDelegate::callbacks = 0;
        platform::HeadlessConfig config;
        config.wavPath = tempPath("tone.wav");
        runHeadless(c.script, [&c](Application&) { return std::make_unique<ToneDelegate>(c.closeAfter); }, config);
        EXPECT_EQ(ToneDelegate::callbacks, c.callbacks) << c.script;

        std::ifstream file(config.wavPath, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        ASSERT_GE(bytes.size(), 44u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        EXPECT_EQ(readLittleEndian(bytes, 4, 4), bytes.size() - 8);
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(readLittleEndian(bytes, 20, 2), 1u);
        EXPECT_EQ(readLittleEndian(bytes, 22, 2), 2u);
        EXPECT_EQ(readLittleEndian(bytes, 24, 4), 44'100u);
        EXPECT_EQ(readLittleEndian(bytes, 34, 2), 16u);
        EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
        EXPECT_EQ(readLittleEndian(bytes, 40, 4), bytes.size() - 44);

        std::vector<uint8_t> expected;
        for (uint32_t k = 0; k <= c.callbacks; ++k) {
            const auto buffer = toneBuffer(k);
            expected.insert(expected.end(), buffer.begin(), buffer.end());
        }
        expected.resize(c.frames * kFrame, 0);
        ASSERT_EQ(bytes.size() - 44, expected.size()) << c.script;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + 44)) << c.script;
    }
}

TEST(HeadlessBackendTest, HeadlessRunsPaceFramesOnTheLoopNotAThread)
{
    platform::HeadlessBackend backend({}, {});
    EXPECT_FALSE(backend.wantsPacingThread());
}

TEST(HeadlessBackendTest, VirtualClockStartsAtTheConfiguredDate)
{
    platform::HeadlessConfig config;
    config.startDateMicroseconds = 1'300'000'000'000'000;
    int64_t wall = 0;
    runHeadless("end 1.5\n", [&](Application&) {
        platform::RunLoop::main().post([&] { wall = platform::wallClockMicroseconds(); });
        return nullptr;
    }, config);
    EXPECT_EQ(wall, 1'300'000'000'000'000);
}

} // namespace

namespace {

// The counter's frames at 24 a second, with a first responder that writes down each key
// and memory warning beside the number of frames presented when it came.
class FrameEventDelegate final : public platform::ApplicationDelegate {
public:
    FrameEventDelegate(platform::HeadlessBackend& backend, std::vector<std::string>& record)
        : m_backend(backend)
        , m_record(record)
    {
    }
    ~FrameEventDelegate() override
    {
        m_timer->invalidate();
        m_view->resignFirstResponder();
    }
    platform::Window* window() const override { return m_window.get(); }

    bool didFinishLaunching(Application& application) override
    {
        m_window = makeRef<platform::Window>();
        m_view = makeRef<KeyCounterView>(*this);
        m_window->addSubview(m_view);
        m_window->makeKeyAndVisible();
        m_view->becomeFirstResponder();
        m_timer = Timer::schedule(platform::RunLoop::main(), 1.0 / 24, true, [this, &application](Timer&) {
            ++m_view->counter;
            m_view->layer().setNeedsDisplay();
            m_view->layer().displayIfNeeded();
            if (m_view->counter == 8)
                application.terminate(0);
        });
        return true;
    }
    void didReceiveMemoryWarning(Application&) override { note("memwarn"); }

    void note(const std::string& what)
    {
        m_record.push_back(what + " after " + std::to_string(m_backend.framesPresented()));
    }

private:
    class KeyCounterView final : public platform::View {
    public:
        explicit KeyCounterView(FrameEventDelegate& owner)
            : View(makeRect(0, 0, kWidth, kHeight))
            , m_owner(owner)
        {
        }
        bool canBecomeFirstResponder() const override { return true; }
        void keyDown(const platform::KeyInput& key) override { m_owner.note(std::string("down ") + char(key.character)); }
        void keyUp(const platform::KeyInput& key) override { m_owner.note(std::string("up ") + char(key.character)); }
        void displayLayer(platform::Layer& layer) override
        {
            const auto pixels = counterPixels(counter);
            layer.setContents(platform::Image::copyOf(pixels.data(), kWidth, kHeight, kWidth * 4,
                                                      platform::PixelLayout::Xrgb32));
        }
        uint32_t counter = 0;

    private:
        ~KeyCounterView() override = default;
        FrameEventDelegate& m_owner;
    };

    platform::HeadlessBackend& m_backend;
    std::vector<std::string>& m_record;
    Ref<platform::Window> m_window;
    Ref<KeyCounterView> m_view;
    Ref<Timer> m_timer;
};

platform::ScriptEvent keyEvent(char character, std::optional<uint64_t> afterFrame)
{
    platform::ScriptEvent event;
    event.kind = platform::ScriptEvent::Kind::Key;
    event.key.character = char32_t(character);
    event.afterFrame = afterFrame;
    return event;
}

TEST(HeadlessBackendTest, FrameEventsComeRightAfterTheirFrameAndPostedOnesJoinThem)
{
    std::vector<std::string> record;
    std::vector<uint64_t> checksumsSeen;
    platform::HeadlessBackend* running = nullptr;
    platform::HeadlessConfig config;
    config.log = [](const std::string&) {};
    config.framePresented = [&](uint64_t frame, const platform::Image* image, uint32_t checksum) {
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(checksum, platform::imageChecksum(*image));
        checksumsSeen.push_back(frame);
        // A driver's input: one for a later frame, one beside a frame of the script, and
        // one for a frame already gone, which comes at the next turn.
        if (frame == 2) {
            running->post(keyEvent('p', 4));
            running->post(keyEvent('q', 5));
        }
        if (frame == 6)
            running->post(keyEvent('r', 1));
    };
    auto script = platform::parseInputScript("@0 key down a\n@3 key up a\n@3 memwarn\n@5 key down b\n");
    ASSERT_FALSE(script.error) << *script.error;
    platform::HeadlessBackend backend(config, std::move(script.script));
    running = &backend;
    const int code = platform::applicationMain(0, nullptr, backend, nullptr, [&](Application&) {
        return std::make_unique<FrameEventDelegate>(backend, record);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(record, (std::vector<std::string>{"down a after 0", "up a after 3", "memwarn after 3", "down p after 4",
                                                "down b after 5", "down q after 5", "down r after 6"}));
    EXPECT_EQ(checksumsSeen, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(backend.eventsDelivered());
}

} // namespace

namespace {

// Opens the output at 1 s and at 3 s, each time for three buffers of the tone.
class TwoTonesDelegate final : public platform::ApplicationDelegate {
public:
    ~TwoTonesDelegate() override
    {
        for (const Ref<Timer>& timer : m_timers)
            timer->invalidate();
    }
    bool didFinishLaunching(Application& application) override
    {
        platform::AudioOutput& output = application.backend().audioOutput();
        for (const double at : {1.0, 3.0}) {
            m_timers.push_back(Timer::schedule(platform::RunLoop::main(), at, false, [this, &output](Timer&) {
                EXPECT_TRUE(output.open([this, &output] {
                    if (++m_buffers % 3 == 0)
                        output.close();
                    else
                        output.enqueue(toneBuffer(m_buffers));
                }));
                output.enqueue(toneBuffer(m_buffers));
            }));
        }
        return true;
    }

private:
    uint32_t m_buffers = 0;
    std::vector<Ref<Timer>> m_timers;
};

// Writes down each key with its location and the modifiers the backend holds as it comes.
class ModifierRecorder final : public platform::BackendClient {
public:
    explicit ModifierRecorder(const platform::Backend& backend)
        : m_backend(backend)
    {
    }
    void touchesArrived(platform::TouchPhase, std::span<const platform::TouchInput>, double) override {}
    void keyArrived(const platform::KeyInput& key, bool down, double) override
    {
        std::string line = std::string(down ? "down " : "up ") + char(key.character);
        if (key.location == platform::KeyLocation::NumPad)
            line += " numpad";
        static constexpr std::pair<uint32_t, const char*> kNames[] = {{platform::kShiftKey, "shift"},
                                                                      {platform::kControlKey, "control"},
                                                                      {platform::kAltKey, "alt"},
                                                                      {platform::kCommandKey, "command"}};
        for (const auto& [bit, name] : kNames) {
            if (m_backend.modifierKeys() & bit)
                line += std::string(" +") + name;
        }
        log.push_back(line);
    }
    void textEditArrived(const platform::TextEdit&) override {}
    void lifeCycleEvent(platform::LifeCycleEvent) override {}
    void deviceRotated(int) override {}
    void runEnded() override {}

    std::vector<std::string> log;

private:
    const platform::Backend& m_backend;
};

TEST(HeadlessBackendTest, ModifierLinesHoldTheirKeysForWhatComesAfterAndTypeNothing)
{
    auto script = platform::parseInputScript("@0 key down a\n"
                                             "@0 key down shift\n"
                                             "@0 key down b\n"
                                             "@0 key down control\n"
                                             "@0 key down command\n"
                                             "@0 key up shift\n"
                                             "@0 key up b\n"
                                             "@0 key up command\n"
                                             "@0 key down alt\n"
                                             "@0 key up control\n"
                                             "@0 key down 5 numpad\n");
    ASSERT_FALSE(script.error) << *script.error;
    platform::HeadlessConfig config;
    config.log = [](const std::string&) {};
    platform::HeadlessBackend backend(config, std::move(script.script));
    EXPECT_EQ(backend.modifierKeys(), 0u);
    ModifierRecorder client(backend);
    platform::RunLoop& loop = platform::RunLoop::main();
    backend.attach(&client, loop);
    backend.eventSource().pumpEvents();
    backend.attach(nullptr, loop);
    EXPECT_EQ(client.log, (std::vector<std::string>{"down a", "down b +shift", "up b +control +command",
                                                    "down 5 numpad +alt"}));
    EXPECT_EQ(backend.modifierKeys(), uint32_t(platform::kAltKey)) << "Alt is still down";
}

// Writes down what the scripted sensors deliver.
class SensorRecorder final : public platform::AccelerometerClient, public platform::LocationClient {
public:
    void accelerationArrived(const platform::AccelerationSample& s) override
    {
        log.push_back("acceleration " + std::to_string(int(s.timestampMilliseconds)) + " " + std::to_string(s.x) + " "
                      + std::to_string(s.y) + " " + std::to_string(s.z));
    }
    void locationArrived(const platform::LocationSample& s) override
    {
        log.push_back("location " + std::to_string(int(s.timestampMilliseconds)) + " " + std::to_string(s.latitude)
                      + " " + std::to_string(s.speed));
    }
    void headingArrived(double timestamp, double degrees) override
    {
        log.push_back("heading " + std::to_string(int(timestamp)) + " " + std::to_string(degrees));
    }
    void locationFailed(int32_t code) override { log.push_back("error " + std::to_string(code)); }

    std::vector<std::string> log;
};

TEST(HeadlessBackendTest, SensorReadingsReachRunningSensorsAtTheirLinesTime)
{
    auto script = platform::parseInputScript("accelerometer\n"
                                             "geolocation\n"
                                             "0.1 acceleration 1 2 3\n"
                                             "0.25 acceleration 0.5 0 -1\n"
                                             "0.25 location 10 20 30 4 5 6\n"
                                             "0.3 heading 45\n"
                                             "0.4 location services off\n"
                                             "0.5 location error 1\n"
                                             "0.6 acceleration 9 9 9\n");
    ASSERT_FALSE(script.error) << *script.error;
    platform::HeadlessConfig config;
    config.log = [](const std::string&) {};
    platform::HeadlessBackend backend(config, std::move(script.script));
    ASSERT_NE(backend.accelerometer(), nullptr);
    ASSERT_NE(backend.locationService(), nullptr);
    ModifierRecorder client(backend);
    SensorRecorder sensors;
    platform::RunLoop& loop = platform::RunLoop::main();
    backend.attach(&client, loop);
    auto turnTo = [&](uint64_t milliseconds) {
        backend.virtualClock().advanceTo(milliseconds * 1'000'000);
        backend.eventSource().pumpEvents();
    };
    // Stopped sensors read nothing; the services switch holds all the same.
    turnTo(100);
    backend.accelerometer()->start(sensors);
    backend.locationService()->start(sensors);
    turnTo(300);
    EXPECT_TRUE(backend.locationService()->servicesEnabled());
    turnTo(400);
    EXPECT_FALSE(backend.locationService()->servicesEnabled());
    backend.accelerometer()->stop();
    turnTo(600);
    backend.attach(nullptr, loop);
    EXPECT_EQ(sensors.log, (std::vector<std::string>{"acceleration 250 0.500000 0.000000 -1.000000",
                                                     "location 250 10.000000 6.000000", "heading 300 45.000000",
                                                     "error 1"}));

    platform::HeadlessBackend bare(config, {});
    EXPECT_EQ(bare.accelerometer(), nullptr) << "a machine without the script's sensor lines has none";
    EXPECT_EQ(bare.locationService(), nullptr);
}

TEST(HeadlessBackendTest, WavSinkKeepsTheRunsTimeLineAcrossClosings)
{
    platform::HeadlessConfig config;
    config.wavPath = tempPath("two-tones.wav");
    runHeadless("end 5\n", [](Application&) { return std::make_unique<TwoTonesDelegate>(); }, config);

    std::ifstream file(config.wavPath, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(readLittleEndian(bytes, 4, 4), bytes.size() - 8);
    EXPECT_EQ(readLittleEndian(bytes, 40, 4), bytes.size() - 44);
    // A second of silence, three buffers of the tone, silence up to 3 s (the output
    // closed a buffer after its last one), three more buffers, silence to the run's end.
    constexpr size_t kFrame = platform::AudioFormat::kBytesPerFrame;
    std::vector<uint8_t> expected(44'100 * kFrame, 0);
    for (uint32_t k = 0; k < 3; ++k) {
        const auto buffer = toneBuffer(k);
        expected.insert(expected.end(), buffer.begin(), buffer.end());
    }
    const size_t firstClose = 44'100 + 3 * platform::AudioFormat::kFramesPerBuffer;
    expected.resize(expected.size() + (3 * 44'100 - firstClose) * kFrame, 0);
    for (uint32_t k = 3; k < 6; ++k) {
        const auto buffer = toneBuffer(k);
        expected.insert(expected.end(), buffer.begin(), buffer.end());
    }
    expected.resize(5 * 44'100 * kFrame, 0);
    ASSERT_EQ(bytes.size() - 44, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + 44));
}

TEST(HeadlessBackendTest, WavSinkThatNeverOpenedHoldsTheRunsSilence)
{
    platform::HeadlessConfig config;
    config.wavPath = tempPath("never.wav");
    std::filesystem::remove(config.wavPath);
    runHeadless("end 1\n", [](Application&) { return nullptr; }, config);
    std::ifstream file(config.wavPath, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    constexpr size_t kData = 44'100 * platform::AudioFormat::kBytesPerFrame;
    ASSERT_EQ(bytes.size(), 44u + kData);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(readLittleEndian(bytes, 40, 4), kData);
    EXPECT_TRUE(std::all_of(bytes.begin() + 44, bytes.end(), [](uint8_t b) { return b == 0; }));
}

} // namespace

TEST(HeadlessBackendTest, ThePickersAnswerFromTheScriptAndTheCameraScreenExistsOnlyWithAnswers)
{
    using Kind = platform::PickAnswer::Kind;
    {
        platform::HeadlessBackend backend({}, {});
        ASSERT_NE(backend.cameraPicker(), nullptr);
        EXPECT_FALSE(backend.cameraPicker()->available());
        EXPECT_EQ(backend.imagePicker()->pickImage().kind, Kind::Cancel);
    }
    const auto parsed = platform::parseInputScript("pick image /a/p.png\ncameraui video /c/v.mp4\n");
    ASSERT_FALSE(parsed.error) << *parsed.error;
    platform::HeadlessBackend backend({}, parsed.script);
    EXPECT_TRUE(backend.cameraPicker()->available());
    EXPECT_EQ(backend.imagePicker()->pickImage(), (platform::PickAnswer{Kind::Image, "/a/p.png"}));
    EXPECT_EQ(backend.cameraPicker()->capture(), (platform::PickAnswer{Kind::Video, "/c/v.mp4"}));
    EXPECT_EQ(backend.cameraPicker()->capture().kind, Kind::Cancel);
}
