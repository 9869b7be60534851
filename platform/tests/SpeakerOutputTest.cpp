// Live-audio outputs: the pumped sink's two periods and their refills, its WAV twin in the
// output's format, the headless backend's outputs pumped on its virtual clock and its
// scripted microphones, and an SDL2 device on the dummy driver.
#include "platform/SpeakerOutput.h"

#include "platform/HeadlessBackend.h"
#include "platform/MicrophoneList.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace platform {
namespace {

// Fills each period with its sequence number, `written` bytes of it.
struct Counter {
    size_t operator()(std::span<uint8_t> period)
    {
        ++fills;
        std::memset(period.data(), int(fills), period.size());
        return std::min(written, period.size());
    }
    size_t written = 16;
    int fills = 0;
};

class Recording final : public PumpedSpeakerOutput {
public:
    std::vector<std::vector<uint8_t>> played;

private:
    void consume(std::span<const uint8_t> bytes) override { played.emplace_back(bytes.begin(), bytes.end()); }
};

TEST(SpeakerOutputTest, APumpedOutputPrimesTwoPeriodsAndRefillsEachOnceItPlayed)
{
    Recording output;
    Counter counter;
    ASSERT_TRUE(output.start({8'000, 1, 16}, 32, [&](std::span<uint8_t> p) { return counter(p); }));
    EXPECT_EQ(counter.fills, 2) << "both periods primed at the start";
    EXPECT_FALSE(output.start({8'000, 1, 16}, 32, [&](std::span<uint8_t> p) { return counter(p); }));
    output.pump(3);
    ASSERT_EQ(output.played.size(), 3u);
    EXPECT_EQ(output.played[0], std::vector<uint8_t>(16, 1)) << "only what the fill wrote plays";
    EXPECT_EQ(output.played[1], std::vector<uint8_t>(16, 2));
    EXPECT_EQ(output.played[2], std::vector<uint8_t>(16, 3));
    EXPECT_EQ(counter.fills, 5);
    EXPECT_EQ(output.periodsPlayed(), 3u);
    EXPECT_EQ(output.bytesPlayed(), 48u);
    // 32 bytes of 16-bit mono at 8 kHz: 2 ms.
    EXPECT_EQ(output.periodNanoseconds(), 2'000'000u);
    output.stop();
    output.pump(1);
    EXPECT_EQ(output.played.size(), 3u);
    EXPECT_FALSE(output.isRunning());
}

TEST(SpeakerOutputTest, AWavOutputWritesItsFormatAndStartsOverForAnother)
{
    const std::string path = ::testing::TempDir() + "speaker_output.wav";
    const auto read = [&] {
        std::ifstream file(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    const auto word = [](const std::vector<uint8_t>& b, size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint32_t(b[at + size_t(i)]) << (8 * i);
        return v;
    };
    {
        WavSpeakerOutput output(path);
        Counter counter;
        ASSERT_TRUE(output.start({11'025, 2, 8}, 64, [&](std::span<uint8_t> p) { return counter(p); }));
        output.pump(2);
        output.stop();
        std::vector<uint8_t> bytes = read();
        ASSERT_EQ(bytes.size(), 44u + 32u);
        EXPECT_EQ(word(bytes, 22, 2), 2u);
        EXPECT_EQ(word(bytes, 24, 4), 11'025u);
        EXPECT_EQ(word(bytes, 34, 2), 8u);
        EXPECT_EQ(word(bytes, 40, 4), 32u);
        // The same format goes on where the stop left the file.
        ASSERT_TRUE(output.start({11'025, 2, 8}, 64, [&](std::span<uint8_t> p) { return counter(p); }));
        output.pump(1);
        output.stop();
        EXPECT_EQ(read().size(), 44u + 48u);
        // Another format makes the file again.
        ASSERT_TRUE(output.start({16'000, 1, 16}, 64, [&](std::span<uint8_t> p) { return counter(p); }));
        output.pump(1);
    }
    const std::vector<uint8_t> bytes = read();
    ASSERT_EQ(bytes.size(), 44u + 16u);
    EXPECT_EQ(word(bytes, 24, 4), 16'000u);
    EXPECT_EQ(word(bytes, 34, 2), 16u);
    std::remove(path.c_str());
}

TEST(SpeakerOutputTest, TheHeadlessBackendMakesPumpedOutputsAndListsTheScriptsMicrophones)
{
    const InputScriptResult parsed = parseInputScript("microphone Desk Mic\nmicrophone  Headset  \nend 1\n");
    ASSERT_FALSE(parsed.error) << *parsed.error;
    HeadlessBackend backend({}, parsed.script);
    MicrophoneList* microphones = backend.microphones();
    ASSERT_NE(microphones, nullptr);
    EXPECT_EQ(microphones->count(), 2);
    EXPECT_EQ(microphones->defaultIndex(), 0);
    EXPECT_EQ(microphones->name(0), "Desk Mic");
    EXPECT_EQ(microphones->name(1), "Headset");
    EXPECT_EQ(microphones->name(2), "");

    std::unique_ptr<SpeakerOutput> output = backend.speakerOutputs()->makeSpeakerOutput();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(backend.speakerOutputsMade(), 1u);
    std::atomic<int> fills{0};
    // 800 bytes of 16-bit mono at 8 kHz: 50 ms a period.
    ASSERT_TRUE(output->start({8'000, 1, 16}, 800, [&](std::span<uint8_t> p) {
        ++fills;
        return p.size();
    }));
    auto* pumped = static_cast<PumpedSpeakerOutput*>(output.get());
    EXPECT_EQ(pumped->periodsPlayed(), 0u);
    output->stop();
    EXPECT_EQ(fills.load(), 2);
}

TEST(SpeakerOutputTest, InputScriptMicrophoneLinesAreBounded)
{
    EXPECT_TRUE(parseInputScript("microphone\n").error);
    std::string many;
    for (int i = 0; i < 17; ++i)
        many += "microphone m" + std::to_string(i) + "\n";
    const InputScriptResult parsed = parseInputScript(many);
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ(*parsed.error, "line 17: more than 16 microphones");
}

TEST(SpeakerOutputTest, AnSdlOutputPlaysOnTheDummyDriverAndGivesPeriodsBack)
{
    if (!SdlSpeakerOutput::available())
        GTEST_SKIP() << "built without SDL2";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SdlSpeakerOutput output;
    std::atomic<int> fills{0};
    // 2,048 frames of 16-bit stereo at 44,100 Hz: about 46 ms a period.
    if (!output.start({44'100, 2, 16}, 8'192, [&](std::span<uint8_t> p) {
            ++fills;
            std::memset(p.data(), 0, p.size());
            return p.size();
        }))
        GTEST_SKIP() << "SDL2 does not load here";
    EXPECT_TRUE(output.isRunning());
    for (int i = 0; i < 2500 && output.periodsPlayed() < 3; ++i)
        sleepMilliseconds(2);
    EXPECT_GE(output.periodsPlayed(), 3u);
    output.stop();
    const int after = fills.load();
    sleepMilliseconds(60);
    EXPECT_EQ(fills.load(), after) << "no fill after the stop";
    EXPECT_FALSE(output.isRunning());
}

TEST(SpeakerOutputTest, SdlMicrophonesAreSdlsCaptureDevices)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SdlMicrophoneList list;
    // The dummy driver lists no capture device; a machine without SDL2 lists none either.
    EXPECT_GE(list.count(), 0);
    EXPECT_EQ(list.defaultIndex(), 0);
    EXPECT_EQ(list.name(-1), "");
}

} // namespace
} // namespace platform
