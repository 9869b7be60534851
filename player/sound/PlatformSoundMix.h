// The mixer over this system's sound output: two queue buffers of 8,192 bytes (2,048
// frames of 44,100 Hz 16-bit stereo) circulate; while the output plays one, its
// callback has the mixer fill the other.
//
// The output calls back on its own thread (or, for the pumped sinks, on the pumping
// thread) each time it has finished the oldest buffer it was given. The callback enters
// the heap first, then takes the sound lock, then fills: an aborted heap bars it before
// it touches the lock.
#pragma once

#include "player/sound/SoundMix.h"

#include "platform/AudioOutput.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vello {

class PlatformSoundMix final : public CoreSoundMix {
public:
    static constexpr int32_t kQueueBufferBytes = 8'192;
    static constexpr int32_t kPrimingBytes = 128;

    // The mixer over an output the caller keeps alive until `destroy`.
    PlatformSoundMix(Gelmo::CriticalSection& soundLock, platform::AudioOutput& output);
    ~PlatformSoundMix() override;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    PlatformSoundMix* getPlatform() override { return this; }
    bool closeWhenIdle() override { return false; }

    bool openQueue(uint32_t format);
    void enqueue(OutputRecord& record);
    void closeQueue();
    void teardown();
    // The per-frame service, for a queue opened after a failed opening: it keeps a wall
    // clock of the frames due since its first call. The output's callbacks feed the mixer
    // here, so no buffer ever waits for the service to pace it, and it moves no data.
    void service();

    bool isQueueOpen() const { return m_started.load(std::memory_order_acquire); }
    bool lastOpenFailed() const { return m_lastOpenFailed; }
    // Mixed buffers lost because both queue buffers were in flight.
    uint32_t droppedBuffers() const { return m_droppedBuffers.load(std::memory_order_relaxed); }
    // What queue buffer `i` carries: -1 free, -2 free for a short priming buffer, else
    // the index of the output buffer in it.
    int32_t queueBufferState(int32_t i) const { return m_queueBufferState[i]; }
    // The output's volume, read from the first output opened and given to every later
    // one; negative until then.
    float volume() const { return m_volume; }
    // Whether the service's clock runs, and the frames due at its latest call.
    bool pacingClockStarted() const { return m_pacingStarted; }
    int64_t framesDue() const { return m_framesDue; }

private:
    // The output's callback: a queue buffer came back.
    void outputCallback();
    void init(uint32_t& format, int32_t& bufferCount, int32_t& bufferBytes);

    platform::AudioOutput& m_output;
    int32_t m_queueBufferSize = kQueueBufferBytes;
    std::atomic<bool> m_started{false};
    // The latest opening failed (cleared by a close): the next opening primes one buffer.
    bool m_lastOpenFailed = false;
    uint8_t m_queueBuffers[2][kQueueBufferBytes] = {};
    int32_t m_queueBufferState[2] = {-1, -2};
    // Queue buffers in flight, oldest first: the output gives them back in order.
    int32_t m_inFlight[2] = {};
    int32_t m_inFlightCount = 0;
    std::atomic<uint32_t> m_droppedBuffers{0};
    float m_volume = -1.0f;
    // The service's clock: its first call's time, and the frames due since (one buffer's
    // worth at the first call). No buffer is ever paced, so none are handed out.
    bool m_pacingStarted = false;
    uint64_t m_pacingBase = 0;
    int64_t m_framesDue = 0;
    // Entered and left once per service call; it guards no data of its own.
    std::unique_ptr<Gelmo::CriticalSection> m_privateLock;
};

} // namespace vello
