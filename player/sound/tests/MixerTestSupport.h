// A mixer over a recording sink, a player over a collector, and sounds whose samples
// tell where they came from, for the tests of the player's side of the sound code.
#pragma once

#include "player/core/SCharacter.h"
#include "player/host/CorePlayer.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"

#include "testsupport/SoundTestSupport.h"

#include "testsupport/CollectorFixture.h"

#include "memory/RuntimeClocks.h"
#include "platform/AudioOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace vello::mixtest {

using media::soundtest::formatWord;

// A pumped sink that keeps every buffer it is given, can refuse to open, answers a
// chosen start delay and keeps the callback for a late call.
class RecordingOutput : public platform::NullAudioOutput {
public:
    bool open(Callback callback) override
    {
        saved = callback;
        return NullAudioOutput::open(std::move(callback));
    }
    uint32_t enqueue(std::span<const uint8_t> bytes) override
    {
        const bool open = isOpen();
        NullAudioOutput::enqueue(bytes);
        return open ? delay : 0;
    }

    bool refuse = false;
    uint32_t delay = 0;
    std::vector<std::vector<uint8_t>> buffers;
    Callback saved;

protected:
    bool start() override { return !refuse; }
    void consume(std::span<const uint8_t> bytes) override { buffers.emplace_back(bytes.begin(), bytes.end()); }
};

// `timerMilliseconds` on a clock moved by hand, for the length of a scope.
class ManualTimer {
public:
    explicit ManualTimer(uint64_t startMicroseconds)
    {
        micros() = startMicroseconds;
        Gelmo::setTimerSource([] { return micros().load(); });
    }
    ~ManualTimer() { Gelmo::setTimerSource(nullptr); }
    ManualTimer(const ManualTimer&) = delete;

    static std::atomic<uint64_t>& micros()
    {
        static std::atomic<uint64_t> now{0};
        return now;
    }
};

// The sound lock, counting how often the system lock is taken.
class CountingLock : public Gelmo::CriticalSection {
public:
    void lock() override
    {
        ++locks;
        CriticalSection::lock();
    }
    int locks = 0;
};

// 16-bit PCM whose frame i holds i on the left and -i on the right (mono: i).
struct PcmSound {
    PcmSound(int32_t frames, int rate = 44100, bool stereo = true)
    {
        for (int32_t i = 0; i < frames; ++i) {
            samples.push_back(int16_t(i));
            if (stereo)
                samples.push_back(int16_t(-i));
        }
        record.m_format = formatWord(media::kSoundPcmLittle, rate, stereo);
        record.m_data = reinterpret_cast<const uint8_t*>(samples.data());
        record.m_dataLength = int32_t(samples.size() * sizeof(int16_t));
        record.m_sampleCount = frames;
        record.m_complete = true;
    }
    PcmSound(const PcmSound&) = delete;

    std::vector<int16_t> samples;
    media::SSound record;
};

// A sound character record: of `movie` (null for one no movie defined), exported as
// `name` when given.
struct SoundCharacter {
    explicit SoundCharacter(DisplayMovie* movie, const char* name = nullptr)
    {
        record.init(CharacterType::Sound, 1, 14, movie);
        record.exportName = name;
    }
    SoundCharacter(const SoundCharacter&) = delete;

    SCharacter record{};
};

class MixerTest : public ovrik::test::CollectorTest {
protected:
    MixerTest() { mix.reset(new PlatformSoundMix(lock, output)); }
    ~MixerTest() override
    {
        mix->destroy();
        mix.reset();
        other.reset();
        player.reset();
    }

    // A channel of `player` (one creator reference) playing `sound`.
    CSoundChannel* channel(media::SSound& sound, CorePlayer* of = nullptr, const void* context = nullptr)
    {
        auto* c = new CSoundChannel(of ? of : player.get(), context);
        c->m_sound = &sound;
        return c;
    }

    // The frames the mixer produced (after the two priming buffers), as 16-bit stereo.
    std::vector<int16_t> mixed(size_t fromBuffer = 2) const
    {
        std::vector<int16_t> out;
        for (size_t b = fromBuffer; b < output.buffers.size(); ++b) {
            const auto& bytes = output.buffers[b];
            const size_t at = out.size();
            out.resize(at + bytes.size() / 2);
            std::memcpy(out.data() + at, bytes.data(), bytes.size());
        }
        return out;
    }

    CountingLock lock;
    RecordingOutput output;
    std::unique_ptr<CorePlayer> player = std::make_unique<CorePlayer>(gc());
    std::unique_ptr<CorePlayer> other = std::make_unique<CorePlayer>(gc());
    std::unique_ptr<PlatformSoundMix> mix;
};

} // namespace vello::mixtest
