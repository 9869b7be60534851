// Live-audio output: one device per live audio player, of any rate, channel count and
// sample width, apart from the mixer's output.
//
// An output circulates two periods of a size its owner chooses. `start` has the owner's
// callback fill both (on the calling thread) and starts playing; each time a period has
// finished playing, the callback refills it, on the output's thread, and the output plays
// the bytes it wrote next. A period may come back shorter than its size: only what the
// callback wrote plays. 16-bit samples are signed in native order; 8-bit samples are
// unsigned, 128 the silence.
//
// The sinks here are pumped (the owner decides when a period has played: the headless
// backend once per period of virtual time) or play in real time on SDL2's audio thread.
#pragma once

#include "platform/Mutex.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

namespace detail {
class WavWriter;
}

struct SpeakerFormat {
    uint32_t sampleRate = 8'000;
    uint32_t channels = 1;
    // 8 or 16.
    uint32_t bitsPerSample = 16;

    uint32_t bytesPerFrame() const { return channels * bitsPerSample / 8; }
    uint8_t silenceByte() const { return bitsPerSample == 8 ? 0x80 : 0; }
    bool operator==(const SpeakerFormat&) const = default;
};

class SpeakerOutput {
public:
    static constexpr int kPeriods = 2;
    // Refills a period: writes at most `period.size()` bytes and answers how many.
    using Fill = std::function<size_t(std::span<uint8_t> period)>;

    virtual ~SpeakerOutput() = default;

    // Primes both periods through `fill` on the calling thread, then plays. False when
    // the output cannot play that format or is started already; nothing plays then.
    virtual bool start(const SpeakerFormat& format, uint32_t periodBytes, Fill fill) = 0;
    // Waits for a running fill; none runs after this returns. Harmless when stopped.
    // Must not be called while holding a lock the fill takes.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// Where a live audio player gets its outputs.
class SpeakerOutputFactory {
public:
    // Null when none can be had.
    virtual std::unique_ptr<SpeakerOutput> makeSpeakerOutput() = 0;

protected:
    ~SpeakerOutputFactory() = default;
};

// Plays nothing: `pump(n)` plays the oldest period n times, each refilled on the caller's
// thread once it has played.
class PumpedSpeakerOutput : public SpeakerOutput {
public:
    // Told when the output starts (true) and stops (false), so its owner can pump it.
    using StateObserver = std::function<void(PumpedSpeakerOutput& output, bool running)>;

    ~PumpedSpeakerOutput() override;

    bool start(const SpeakerFormat& format, uint32_t periodBytes, Fill fill) override;
    void stop() override;
    bool isRunning() const override { return m_running.load(std::memory_order_acquire); }

    // Plays up to `count` periods; stops early when the output stops.
    void pump(uint32_t count);
    void setStateObserver(StateObserver observer) { m_observer = std::move(observer); }

    const SpeakerFormat& format() const { return m_format; }
    uint32_t periodBytes() const { return m_periodBytes; }
    uint64_t periodsPlayed() const { return m_periodsPlayed; }
    uint64_t bytesPlayed() const { return m_bytesPlayed; }
    // The period duration in nanoseconds of the current format.
    uint64_t periodNanoseconds() const;

protected:
    // Where a started sink begins, takes each played period and ends.
    virtual bool begin() { return true; }
    virtual void consume(std::span<const uint8_t>) {}
    virtual void end() {}

private:
    struct Period {
        std::vector<uint8_t> bytes;
        size_t size = 0;
    };

    // Guards the periods and the callback against a stop from another thread; never held
    // while the callback runs.
    Mutex m_lock{Mutex::Kind::Recursive};
    std::array<Period, kPeriods> m_periods;
    size_t m_head = 0;
    Fill m_fill;
    StateObserver m_observer;
    SpeakerFormat m_format;
    uint32_t m_periodBytes = 0;
    std::atomic<bool> m_running{false};
    // Counts the starts, so a refill that a stop or a new start overtook is dropped.
    uint64_t m_generation = 0;
    // What a pump refills a period into; only the pumping thread touches it.
    std::vector<uint8_t> m_scratch;
    uint64_t m_periodsPlayed = 0;
    uint64_t m_bytesPlayed = 0;
};

// The pumped output that also writes what it plays to a WAV file in its format: the file
// is made at the first start, and made again by a start in another format.
class WavSpeakerOutput final : public PumpedSpeakerOutput {
public:
    explicit WavSpeakerOutput(std::string path);
    ~WavSpeakerOutput() override;

private:
    bool begin() override;
    void consume(std::span<const uint8_t> bytes) override;
    void end() override;

    const std::string m_path;
    std::unique_ptr<detail::WavWriter> m_writer;
    SpeakerFormat m_fileFormat;
};

// An SDL2 audio device of its own, opened in the output's format with periods as its
// buffer size; its audio thread runs the fill. Without SDL2 (or without a device) it
// does not start. Built when SDL2 is found.
class SdlSpeakerOutput final : public SpeakerOutput {
public:
    SdlSpeakerOutput();
    ~SdlSpeakerOutput() override;

    bool start(const SpeakerFormat& format, uint32_t periodBytes, Fill fill) override;
    void stop() override;
    bool isRunning() const override { return m_device != 0; }

    uint64_t periodsPlayed() const;
    // Whether this build has SDL2 at all.
    static bool available();

private:
    class Device;

    std::unique_ptr<Device> m_state;
    uint32_t m_device = 0;
    bool m_subsystem = false;
};

} // namespace platform
