// A live audio player over pumped speaker outputs, a hand-moved millisecond clock and
// messages made here, for the tests of the core speaker and its speaker.
#pragma once

#include "player/host/CorePlayer.h"
#include "player/sound/CoreSpeaker.h"
#include "player/sound/LinuxSpeaker.h"
#include "player/sound/SoundTimeline.h"
#include "player/sound/SpeakerManager.h"

#include "testsupport/CollectorFixture.h"

#include "memory/RuntimeClocks.h"
#include "platform/SpeakerOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vello::livetest {

// Pumped outputs that keep what they played; the WAV kind for the first when a path is
// given.
class PumpedOutputs final : public platform::SpeakerOutputFactory {
public:
    std::unique_ptr<platform::SpeakerOutput> makeSpeakerOutput() override
    {
        std::unique_ptr<Recording> output = std::make_unique<Recording>();
        made.push_back(output.get());
        return output;
    }

    class Recording final : public platform::PumpedSpeakerOutput {
    public:
        std::vector<std::vector<uint8_t>> played;

    private:
        void consume(std::span<const uint8_t> bytes) override { played.emplace_back(bytes.begin(), bytes.end()); }
    };

    // Every output made; a speaker destroys its output when it stops, so only the last
    // one made since its latest start is alive.
    std::vector<Recording*> made;
};

// `timerMilliseconds` on a clock moved by hand, for the length of a scope.
class HandClock {
public:
    HandClock()
    {
        micros() = 1'000'000;
        Gelmo::setTimerSource([] { return micros().load(); });
    }
    ~HandClock() { Gelmo::setTimerSource(nullptr); }
    HandClock(const HandClock&) = delete;
    void advanceMs(uint64_t ms) { micros() += ms * 1000; }

    static std::atomic<uint64_t>& micros()
    {
        static std::atomic<uint64_t> now{0};
        return now;
    }
};

// An audio message: header byte `format`, then `body`.
inline std::unique_ptr<media::QKMessage> audioMessage(uint8_t format, const std::vector<uint8_t>& body,
                                                      uint32_t timestamp, uint32_t streamId = 1)
{
    auto message = std::make_unique<media::QKMessage>(uint32_t(body.size() + 1));
    message->setType(8);
    message->setDataSize(uint32_t(body.size() + 1));
    message->payload()[0] = format;
    if (!body.empty())
        std::memcpy(message->payload() + 1, body.data(), body.size());
    message->setTimestamp(timestamp);
    message->setStreamId(streamId);
    return message;
}

inline std::unique_ptr<media::QKMessage> emptyMessage(uint32_t timestamp)
{
    auto message = std::make_unique<media::QKMessage>(0);
    message->setTimestamp(timestamp);
    return message;
}

// 16-bit little-endian mono PCM at 11,025 Hz: format 0x36.
constexpr uint8_t kPcm11kMono = 0x36;

// `frames` samples of value `value`.
inline std::vector<uint8_t> pcmBody(int32_t frames, int16_t value = 1000)
{
    std::vector<uint8_t> body(size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i)
        std::memcpy(&body[size_t(i) * 2], &value, 2);
    return body;
}

// 40 ms at 11,025 Hz.
constexpr int32_t kFrames40ms = 441;

class LiveAudioTest : public ovrik::test::CollectorTest {
protected:
    LiveAudioTest()
    {
        manager.setOutputs(&outputs);
        player->sound().m_speakerManager = &manager;
    }
    ~LiveAudioTest() override
    {
        speaker.reset();
        player.reset();
    }

    std::unique_ptr<CoreSpeaker> makeSpeaker()
    {
        return std::make_unique<CoreSpeaker>(player.get(), nullptr);
    }
    LinuxSpeaker& linuxSpeaker() { return *static_cast<LinuxSpeaker*>(speaker->speaker()); }
    PumpedOutputs::Recording* lastOutput() { return outputs.made.empty() ? nullptr : outputs.made.back(); }

    int32_t sendPcm(uint32_t timestamp, int32_t frames = kFrames40ms, int16_t value = 1000,
                    const SoundTimeline* timeline = nullptr)
    {
        return speaker->acceptMessage(audioMessage(kPcm11kMono, pcmBody(frames, value), timestamp), timeline, nullptr);
    }

    HandClock clock;
    PumpedOutputs outputs;
    CTSpeakerManager manager;
    std::unique_ptr<CorePlayer> player = std::make_unique<CorePlayer>(gc());
    std::unique_ptr<CoreSpeaker> speaker;
};

} // namespace vello::livetest
