// Sound capture: a source of 16-bit mono samples at a rate its owner chooses, handed in
// chunks to the owner's callback on the source's own thread (SDL2's audio thread) or on
// the thread that pumps it (the scripted source of headless runs).
//
// The callback must take only its owner's own lock: it runs on a thread that knows
// nothing of the runtime.
#pragma once

#include "platform/Mutex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace platform {

class CaptureInput {
public:
    // Takes one chunk of captured samples.
    using Deliver = std::function<void(std::span<const int16_t> samples)>;

    virtual ~CaptureInput() = default;

    // Starts delivering 16-bit mono samples at `sampleRate` in chunks of about
    // `chunkSamples`. False when the source cannot capture (or is started already).
    virtual bool start(uint32_t sampleRate, uint32_t chunkSamples, Deliver deliver) = 0;
    // Waits for a running delivery; none runs after this returns. Harmless when stopped.
    // Must not be called while holding a lock the callback takes.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// Where a microphone driver gets its capture sources.
class CaptureInputFactory {
public:
    // Null when none can be had (no microphone, or the run does not allow recording).
    virtual std::unique_ptr<CaptureInput> makeCaptureInput() = 0;

protected:
    ~CaptureInputFactory() = default;
};

// What a scripted source plays: a tone, or samples of its own (a WAV file's), looped.
struct CaptureScript {
    // Samples at `sampleRate`, played in a loop; empty: the tone below.
    std::vector<int16_t> samples;
    uint32_t sampleRate = 0;
    double toneHz = 440;
    // 0 gives silence.
    int16_t toneAmplitude = 8'000;
};

// A source that records nothing: `advance` delivers the samples the given span of
// virtual time holds, on the caller's thread, in chunks of the asked size (a remainder
// waits for the next advance).
class ScriptedCaptureInput final : public CaptureInput {
public:
    explicit ScriptedCaptureInput(CaptureScript script = {});
    ~ScriptedCaptureInput() override;

    bool start(uint32_t sampleRate, uint32_t chunkSamples, Deliver deliver) override;
    void stop() override;
    bool isRunning() const override { return m_running.load(std::memory_order_acquire); }

    void advance(uint64_t nanoseconds);
    uint32_t sampleRate() const { return m_rate; }
    uint64_t samplesDelivered() const { return m_delivered; }

private:
    int16_t sampleAt(uint64_t index) const;

    // Guards the callback against a stop from another thread.
    Mutex m_lock{Mutex::Kind::Recursive};
    CaptureScript m_script;
    Deliver m_deliver;
    uint32_t m_rate = 0;
    uint32_t m_chunkSamples = 0;
    std::atomic<bool> m_running{false};
    // Virtual time not yet turned into samples, in rate × nanoseconds.
    uint64_t m_pendingScaled = 0;
    uint64_t m_delivered = 0;
    std::vector<int16_t> m_chunk;
};

// SDL2's capture device, opened in 16-bit mono at the asked rate with chunks as its
// buffer size; its audio thread runs the callback. Without SDL2 (or without a capture
// device) it does not start. Built when SDL2 is found.
class SdlCaptureInput final : public CaptureInput {
public:
    SdlCaptureInput();
    ~SdlCaptureInput() override;

    bool start(uint32_t sampleRate, uint32_t chunkSamples, Deliver deliver) override;
    void stop() override;
    bool isRunning() const override { return m_device != 0; }

    static bool available();

private:
    struct State;

    std::unique_ptr<State> m_state;
    uint32_t m_device = 0;
    bool m_subsystem = false;
};

} // namespace platform
