// Sound output: 44,100 Hz, 16-bit stereo, in buffers of 8,192 bytes (2,048 frames).
//
// The mixer opens the output with a callback, enqueues mixed buffers, and is called back
// each time the output has finished a buffer, to enqueue the next. The sinks here are
// pumped: their owner decides when a buffer is finished (the headless backend does so
// once per 2,048 frames of virtual time).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace platform {

namespace detail {
class WavWriter;
}

struct AudioFormat {
    static constexpr uint32_t kSampleRate = 44'100;
    static constexpr uint32_t kChannels = 2;
    static constexpr uint32_t kBitsPerSample = 16;
    static constexpr uint32_t kBytesPerFrame = kChannels * kBitsPerSample / 8;
    static constexpr uint32_t kBufferBytes = 8'192;
    static constexpr uint32_t kFramesPerBuffer = kBufferBytes / kBytesPerFrame;
};

class AudioOutput {
public:
    // A buffer came back: the place to enqueue the next one.
    using Callback = std::function<void()>;

    virtual ~AudioOutput() = default;

    // False when the output cannot be opened or is open already.
    virtual bool open(Callback callback) = 0;
    // Plays at most one buffer's worth of the bytes; answers the delay in milliseconds
    // before they start. Nothing while closed.
    virtual uint32_t enqueue(std::span<const uint8_t> bytes) = 0;
    // No callback comes after this returns.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // The output's volume, from 0 (silent) to 1 (the buffers as given); the outputs that
    // play in real time scale what they play by it. It outlasts a close.
    float volume() const { return m_volume.load(std::memory_order_relaxed); }
    virtual void setVolume(float volume)
    {
        m_volume.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
    }

private:
    std::atomic<float> m_volume{1.0f};
};

// A sink that plays nothing: `pump(n)` runs n callbacks on the caller's thread.
class NullAudioOutput : public AudioOutput {
public:
    // Told when the output opens (true) and closes (false), so the owner can start and
    // stop pumping.
    using StateObserver = std::function<void(bool open)>;

    ~NullAudioOutput() override;

    bool open(Callback callback) override;
    uint32_t enqueue(std::span<const uint8_t> bytes) override;
    void close() override;
    bool isOpen() const override { return m_open; }

    // Runs up to n callbacks, stopping early when one closes the output.
    void pump(uint32_t count);
    // Time the sink's owner let pass with nothing to play (the output closed), in frames:
    // a sink that keeps the run's time line takes it as silence.
    void passSilence(uint64_t frames) { keepSilence(frames); }
    // The end of the owner's time line, `frames` frames from its start: a sink that keeps
    // it is brought to exactly that length, with silence where it took less and without
    // what it took past it (buffers enqueued ahead of the clock).
    void endTimeLine(uint64_t frames) { keepLength(frames); }
    void setStateObserver(StateObserver observer) { m_stateObserver = std::move(observer); }

    uint64_t callbacksRun() const { return m_callbacksRun; }
    uint64_t bytesEnqueued() const { return m_bytesEnqueued; }

protected:
    // Where an opened sink starts and ends its own output; false refuses the opening.
    virtual bool start() { return true; }
    virtual void consume(std::span<const uint8_t>) {}
    virtual void finish() {}
    virtual void keepSilence(uint64_t) {}
    virtual void keepLength(uint64_t) {}

private:
    Callback m_callback;
    StateObserver m_stateObserver;
    bool m_open = false;
    uint64_t m_callbacksRun = 0;
    uint64_t m_bytesEnqueued = 0;
};

// The null sink that also appends every enqueued buffer, and the silence its owner passes
// it, to one WAV file: made at the first opening (or by the end of the time line or the
// sink's end, when it never opened), its header brought up to date at each close; a later
// opening goes on where the last close left it.
class WavAudioOutput final : public NullAudioOutput {
public:
    explicit WavAudioOutput(std::string path);
    ~WavAudioOutput() override;

private:
    bool start() override;
    void consume(std::span<const uint8_t> bytes) override;
    void finish() override;
    void keepSilence(uint64_t frames) override;
    void keepLength(uint64_t frames) override;
    // The file, made with an empty header the first time; false when it cannot be.
    bool makeFile();

    const std::string m_path;
    std::unique_ptr<detail::WavWriter> m_writer;
};

} // namespace platform
