// The real-time outputs: the null output paced by an injected clock, and the SDL2 device
// on SDL's dummy driver.
#include "platform/RealtimeAudioOutput.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

constexpr uint64_t kPeriodNanos = 1'000'000'000ull * AudioFormat::kFramesPerBuffer / AudioFormat::kSampleRate + 1;

// Waits (in real time, generously) until the condition holds; the answer is the condition.
template <class Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 5000 && !condition(); ++i)
        sleepMilliseconds(2);
    return condition();
}

// Enqueues a buffer whose bytes are its sequence number each time one comes back.
struct Feeder {
    explicit Feeder(AudioOutput& out)
        : output(out)
    {
    }
    void feed()
    {
        const std::vector<uint8_t> bytes(AudioFormat::kBufferBytes, uint8_t(next++));
        output.enqueue(bytes);
    }
    AudioOutput& output;
    std::atomic<int> next{1};
    std::atomic<int> callbacks{0};
};

TEST(RealtimeAudioOutputTest, NullOutputPullsOneBufferPerPeriodOfItsClock)
{
    std::atomic<uint64_t> now{1'000};
    RealtimeNullAudioOutput output([&] { return now.load(); });
    Feeder feeder(output);
    ASSERT_TRUE(output.open([&] {
        ++feeder.callbacks;
        feeder.feed();
    }));
    EXPECT_FALSE(output.open([] {})) << "already open";
    feeder.feed();
    feeder.feed();
    sleepMilliseconds(20);
    EXPECT_EQ(output.buffersPlayed(), 0u) << "a clock that stands still pulls nothing";

    now += 3 * kPeriodNanos;
    EXPECT_TRUE(eventually([&] { return output.buffersPlayed() == 3; }));
    sleepMilliseconds(10);
    EXPECT_EQ(output.buffersPlayed(), 3u);
    EXPECT_EQ(feeder.callbacks.load(), 3);
    EXPECT_EQ(output.bytesPlayed(), 3u * AudioFormat::kBufferBytes);
    output.close();
    const int after = feeder.callbacks.load();
    now += 10 * kPeriodNanos;
    sleepMilliseconds(10);
    EXPECT_EQ(feeder.callbacks.load(), after) << "no callback after close";
    EXPECT_EQ(output.enqueue(std::vector<uint8_t>(16)), 0u);
}

TEST(RealtimeAudioOutputTest, QueuedBuffersAnswerTheDelayOfThoseAhead)
{
    std::atomic<uint64_t> now{0};
    RealtimeNullAudioOutput output([&] { return now.load(); });
    ASSERT_TRUE(output.open([] {}));
    const std::vector<uint8_t> bytes(AudioFormat::kBufferBytes);
    std::vector<uint32_t> delays;
    for (int i = 0; i < 5; ++i)
        delays.push_back(output.enqueue(bytes));
    EXPECT_EQ(delays, (std::vector<uint32_t>{0, 46, 92, 138, 0}));
    EXPECT_EQ(output.buffersRefused(), 1u);
}

// A queue whose periods the test pulls by hand.
class HandPulledOutput final : public QueuedAudioOutput {
public:
    bool open(Callback callback) override
    {
        beginOpen(std::move(callback));
        return true;
    }
    void close() override { endClose(); }
    using QueuedAudioOutput::pull;
};

TEST(RealtimeAudioOutputTest, PlayedSamplesAreScaledByTheVolumeTruncatingTowardZero)
{
    HandPulledOutput output;
    ASSERT_TRUE(output.open([] {}));
    const std::vector<int16_t> samples = {32767, -32768, 3, -3, 0, 1000};
    struct Row {
        float volume;
        std::vector<int16_t> played;
    };
    for (const Row& row : {Row{1.0f, samples}, Row{0.5f, {16383, -16384, 1, -1, 0, 500}},
                           Row{0.0f, {0, 0, 0, 0, 0, 0}}, Row{-2.0f, {0, 0, 0, 0, 0, 0}},
                           Row{7.0f, samples}}) {
        output.setVolume(row.volume);
        output.enqueue(std::span(reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2));
        std::vector<int16_t> period(samples.size() + 2, 99);
        output.pull(std::span(reinterpret_cast<uint8_t*>(period.data()), period.size() * 2));
        std::vector<int16_t> expected = row.played;
        expected.insert(expected.end(), {0, 0}); // silence makes up the period
        EXPECT_EQ(period, expected) << "volume " << row.volume;
    }
}

TEST(RealtimeAudioOutputTest, SdlOutputPlaysOnTheDummyDriver)
{
    if (!SdlAudioOutput::available())
        GTEST_SKIP() << "built without SDL2";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SdlAudioOutput output;
    Feeder feeder(output);
    ASSERT_TRUE(output.open([&] {
        ++feeder.callbacks;
        feeder.feed();
    }));
    feeder.feed();
    feeder.feed();
    EXPECT_TRUE(output.usesDevice());
    EXPECT_TRUE(eventually([&] { return feeder.callbacks.load() >= 3; }));
    output.close();
    output.setVolume(0.25f);
    EXPECT_EQ(output.volume(), 0.25f) << "the volume outlasts a close";
    EXPECT_FALSE(output.isOpen());
}

} // namespace
} // namespace platform
