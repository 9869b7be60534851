// Capture sources: the scripted one of headless runs, fed by virtual time, the headless
// backend's, and SDL2's capture device on the dummy driver.
#include "platform/CaptureInput.h"
#include "platform/HeadlessBackend.h"
#include "platform/InputScript.h"
#include "platform/FileData.h"
#include "platform/Thread.h"
#include "platform/WavWriter_p.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace platform {
namespace {

struct Chunks {
    std::vector<std::vector<int16_t>> got;
    CaptureInput::Deliver deliver()
    {
        return [this](std::span<const int16_t> samples) { got.emplace_back(samples.begin(), samples.end()); };
    }
};

TEST(CaptureInputTest, AScriptedSourceDeliversWholeChunksAsVirtualTimePasses)
{
    CaptureScript script;
    script.toneHz = 1000;
    script.toneAmplitude = 10'000;
    ScriptedCaptureInput input(script);
    Chunks chunks;
    ASSERT_TRUE(input.start(8000, 256, chunks.deliver()));
    EXPECT_FALSE(input.start(8000, 256, chunks.deliver())) << "started already";
    // 31 ms hold 248 samples: no whole chunk yet; 1 ms more completes it.
    input.advance(31'000'000);
    EXPECT_TRUE(chunks.got.empty());
    input.advance(1'000'000);
    ASSERT_EQ(chunks.got.size(), 1u);
    ASSERT_EQ(chunks.got[0].size(), 256u);
    // 1 kHz at 8 kHz: a period of eight samples, peaking at the second.
    EXPECT_EQ(chunks.got[0][0], 0);
    EXPECT_EQ(chunks.got[0][2], 10'000);
    EXPECT_EQ(chunks.got[0][6], -10'000);
    // Fractions of a sample carry over rather than getting lost.
    for (int i = 0; i < 256; ++i)
        input.advance(125'000);
    EXPECT_EQ(input.samplesDelivered(), 256u + 256u);
    EXPECT_EQ(chunks.got.size(), 2u);
    input.stop();
    input.advance(1'000'000'000);
    EXPECT_EQ(chunks.got.size(), 2u) << "nothing after the stop";
}

TEST(CaptureInputTest, AScriptedSourcePlaysItsOwnSamplesInALoopAtItsRate)
{
    CaptureScript script;
    script.samples = {1, 2, 3, 4};
    script.sampleRate = 4000;
    ScriptedCaptureInput input(script);
    Chunks chunks;
    ASSERT_TRUE(input.start(8000, 10, chunks.deliver()));
    input.advance(1'250'000);
    ASSERT_EQ(chunks.got.size(), 1u);
    EXPECT_EQ(chunks.got[0], (std::vector<int16_t>{1, 1, 2, 2, 3, 3, 4, 4, 1, 1}));
}

TEST(CaptureInputTest, TheHeadlessBackendRecordsOnlyWhatItsScriptNames)
{
    HeadlessBackend silent({}, {});
    EXPECT_EQ(silent.captureInputs(), nullptr);

    const InputScriptResult parsed = parseInputScript("capture tone 440 9000\nend 1\n");
    ASSERT_FALSE(parsed.error) << *parsed.error;
    ASSERT_TRUE(parsed.script.capture);
    EXPECT_EQ(parsed.script.capture->toneHz, 440);
    EXPECT_EQ(parsed.script.capture->toneAmplitude, 9000);
    HeadlessBackend backend({}, parsed.script);
    ASSERT_NE(backend.captureInputs(), nullptr);
    std::unique_ptr<CaptureInput> input = backend.captureInputs()->makeCaptureInput();
    ASSERT_NE(input, nullptr);
    Chunks chunks;
    ASSERT_TRUE(input->start(16'000, 320, chunks.deliver()));
    EXPECT_TRUE(input->isRunning());
    input->stop();
    EXPECT_FALSE(input->isRunning());

    for (const char* bad : {"capture\n", "capture tone\n", "capture tone 0 100\n", "capture tone 440 40000\n",
                            "capture noise 440 100\n", "capture tone 440 100\ncapture tone 440 100\n", "capture wav\n",
                            "capture wav a.wav\ncapture tone 440 100\n"})
        EXPECT_TRUE(parseInputScript(bad).error) << bad;
}

TEST(CaptureInputTest, ACaptureWavLinePlaysTheFilesSamplesFromTheScriptsDirectory)
{
    const std::string directory = ::testing::TempDir() + "capture_wav";
    std::filesystem::create_directories(directory);
    {
        detail::WavWriter writer;
        ASSERT_TRUE(writer.create(directory + "/my voice.wav", 4000, 1, 16));
        const uint8_t data[] = {1, 0, 2, 0, 3, 0};
        writer.append(data);
    }
    InputScriptResult parsed = parseInputScript("capture wav my voice.wav  \nend 1\n");
    ASSERT_FALSE(parsed.error) << *parsed.error;
    EXPECT_EQ(parsed.script.captureFile, "my voice.wav");
    EXPECT_EQ(loadCaptureFile(parsed.script, directory), std::nullopt);
    ASSERT_TRUE(parsed.script.capture);
    EXPECT_EQ(parsed.script.capture->samples, (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(parsed.script.capture->sampleRate, 4000u);

    // The headless backend's sources play the script's capture as it stands.
    ScriptedCaptureInput scripted(*parsed.script.capture);
    Chunks chunks;
    ASSERT_TRUE(scripted.start(8000, 8, chunks.deliver()));
    scripted.advance(1'000'000);
    ASSERT_EQ(chunks.got.size(), 1u);
    EXPECT_EQ(chunks.got[0], (std::vector<int16_t>{1, 1, 2, 2, 3, 3, 1, 1}));

    InputScript noFile = parseInputScript("capture wav missing.wav\n").script;
    EXPECT_NE(loadCaptureFile(noFile, directory).value_or("").find("cannot read"), std::string::npos);
    {
        OutputFile text;
        ASSERT_TRUE(text.open(directory + "/text.wav", OutputFile::Mode::Truncate));
        text.write("not a sound");
    }
    InputScript notWav = parseInputScript("capture wav " + directory + "/text.wav\n").script;
    EXPECT_NE(loadCaptureFile(notWav, "/nowhere").value_or("").find("not a RIFF WAVE file"), std::string::npos)
        << "an absolute path is taken as it stands";
    InputScript tone = parseInputScript("capture tone 440 100\n").script;
    EXPECT_EQ(loadCaptureFile(tone, directory), std::nullopt);
    EXPECT_TRUE(tone.capture->samples.empty());
}

TEST(CaptureInputTest, AnSdlCaptureDeviceOnTheDummyDriverDeliversChunks)
{
    if (!SdlCaptureInput::available())
        GTEST_SKIP() << "built without SDL2";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SdlCaptureInput input;
    std::atomic<int> chunks{0};
    std::atomic<size_t> samples{0};
    if (!input.start(8000, 256, [&](std::span<const int16_t> got) {
            samples += got.size();
            ++chunks;
        }))
        GTEST_SKIP() << "SDL2 does not load here, or its dummy driver offers no capture";
    EXPECT_TRUE(input.isRunning());
    for (int i = 0; i < 2500 && chunks.load() < 3; ++i)
        sleepMilliseconds(2);
    EXPECT_GE(chunks.load(), 3);
    input.stop();
    const int after = chunks.load();
    sleepMilliseconds(60);
    EXPECT_EQ(chunks.load(), after) << "nothing after the stop";
    EXPECT_FALSE(input.isRunning());
}

} // namespace
} // namespace platform
