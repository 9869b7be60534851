// Outputs that play in real time on a thread of their own: the SDL2 device and, where
// there is none, a null output that pulls one buffer per 2,048 frames of a clock.
//
// Enqueued buffers wait in a short queue, oldest first. Each time the device wants a
// period, the oldest buffer is taken (silence makes up the rest of the period, or the
// whole of it when nothing waits) and, when one was taken, the callback runs: that
// buffer came back. The callback runs on the output's thread, never under the queue's
// lock; `close` waits for a running callback, so it must not be called while holding a
// lock the callback takes.
#pragma once

#include "platform/AudioOutput.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class QueuedAudioOutput : public AudioOutput {
public:
    uint32_t enqueue(std::span<const uint8_t> bytes) override;
    bool isOpen() const override { return m_open.load(std::memory_order_acquire); }

    uint64_t buffersPlayed() const { return m_buffersPlayed.load(std::memory_order_acquire); }
    uint64_t bytesPlayed() const { return m_bytesPlayed.load(std::memory_order_acquire); }
    // Enqueued buffers lost because the queue was full.
    uint64_t buffersRefused() const { return m_buffersRefused.load(std::memory_order_relaxed); }

protected:
    static constexpr size_t kQueueDepth = 4;

    // Remembers the callback and empties the queue; the device starts after this.
    void beginOpen(Callback callback);
    // After the device has stopped: no callback runs any more.
    void endClose();
    // The device's period: the oldest buffer into `out`, then the callback.
    void pull(std::span<uint8_t> out);

private:
    struct Slot {
        std::array<uint8_t, AudioFormat::kBufferBytes> bytes;
        size_t size = 0;
    };

    Mutex m_lock;
    std::array<Slot, kQueueDepth> m_slots{};
    size_t m_head = 0;
    size_t m_count = 0;
    Callback m_callback;
    std::atomic<bool> m_open{false};
    std::atomic<uint64_t> m_buffersPlayed{0};
    std::atomic<uint64_t> m_bytesPlayed{0};
    std::atomic<uint64_t> m_buffersRefused{0};
};

// Plays nothing, in real time: a thread pulls one buffer per 2,048 frames of the clock it
// is given (nanoseconds from any fixed origin; the real monotonic clock by default). The
// thread checks the clock every few real milliseconds, so a clock that stands still
// pulls nothing.
class RealtimeNullAudioOutput final : public QueuedAudioOutput {
public:
    using NanosecondClock = std::function<uint64_t()>;

    explicit RealtimeNullAudioOutput(NanosecondClock clock = {});
    ~RealtimeNullAudioOutput() override;

    bool open(Callback callback) override;
    void close() override;

private:
    static void run(void* self);

    NanosecondClock m_clock;
    Thread m_thread;
    std::atomic<bool> m_stop{false};
    uint64_t m_start = 0;
};

// The SDL2 audio device (44,100 Hz, signed 16-bit native order, stereo, periods of 2,048
// frames). Without a device it plays through a real-time null output instead, so that
// opening only fails where that fails too. Built when SDL2 is found.
class SdlAudioOutput final : public AudioOutput {
public:
    SdlAudioOutput();
    ~SdlAudioOutput() override;

    bool open(Callback callback) override;
    uint32_t enqueue(std::span<const uint8_t> bytes) override;
    void close() override;
    bool isOpen() const override;
    void setVolume(float volume) override;

    // True while the SDL2 device (not the fallback) plays.
    bool usesDevice() const { return m_device != 0; }
    uint64_t buffersPlayed() const;

    // Whether this build has the SDL2 output at all.
    static bool available();
    // Takes the one line the output writes: that it plays silently, the first time it
    // finds no device.
    void setLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }

private:
    class Device;
    friend class Device;

    std::unique_ptr<QueuedAudioOutput> m_queue;
    uint32_t m_device = 0;
    bool m_subsystem = false;
    std::function<void(const std::string&)> m_log;
    bool m_toldSilent = false;
};

} // namespace platform
