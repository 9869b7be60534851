// The speaker of a live audio player on this system: it plays the owner's output buffers,
// in the order received, on a speaker output of its own (`platform/SpeakerOutput.h`), apart
// from the mixer's output. The output is made when the second buffer arrives, in the
// owner's format at that moment; two periods circulate, each refilled by the output
// callback with the oldest waiting buffer, or with silence when paused or when nothing
// waits. Every buffer copied out, or given back by a stop, goes back to the owner.
//
// The output callback runs on the output's thread (or, for a pumped output, the pumping
// thread): it enters the runtime by the entry protocol before it takes the speaker's lock,
// and calls `CoreSpeaker::bufferDone` inside that lock.
#pragma once

#include "player/sound/PlatformLiveAudio.h"

#include "platform/SpeakerOutput.h"

#include "memory/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace vello {

class LinuxSpeaker final : public PlatformSpeakerBase {
public:
    // A period holds 4 × (8,192 ÷ bytes per frame) bytes: 16,384 for 16-bit mono, 8,192
    // for 16-bit stereo, 32,768 for 8-bit mono.
    static constexpr uint32_t kPeriodUnit = 8'192;

    // Outputs come from `outputs` (null: the speaker never starts).
    LinuxSpeaker(CoreSpeaker* owner, platform::SpeakerOutputFactory* outputs);
    ~LinuxSpeaker() override;

    bool sync() override;
    void stop() override;
    // Stops, and gives back what still waits for a start that never came: the owner frees
    // its buffers after a close.
    void close() override;
    void pause() override { m_paused.store(true, std::memory_order_release); }
    void resume() override { m_paused.store(false, std::memory_order_release); }
    bool isPaused() const override { return m_paused.load(std::memory_order_acquire); }
    void play(OutputBuffer* buffer) override;
    void bufferCreated(OutputBuffer*) override {}
    void bufferReleased(OutputBuffer*) override {}

    // The output format of the owner's current sound format.
    static platform::SpeakerFormat formatOf(const CoreSpeaker& owner);
    static uint32_t periodBytesOf(const platform::SpeakerFormat& format);

    bool isRunning();
    uint32_t handedOver();
    uint32_t queueBufferBytes();
    size_t waitingCount();
    platform::SpeakerOutput* output() { return m_output.get(); }

private:
    // The output's callback: the entry protocol, then the fill step.
    size_t outputCallback(std::span<uint8_t> period);
    size_t fill(std::span<uint8_t> period);
    void startOutput();
    OutputBuffer* takeWaiting();
    void returnWaiting();

    std::atomic<bool> m_paused{false};
    std::unique_ptr<platform::SpeakerOutput> m_output;
    OutputBuffer* m_waiting = nullptr;
    OutputBuffer* m_waitingTail = nullptr;
    Gelmo::CriticalSection m_lock;
    bool m_running = false;
    uint32_t m_handedOver = 0;
    uint32_t m_queueBufferBytes = 0;
    // The running output's silence.
    uint8_t m_silence = 0;
    platform::SpeakerOutputFactory* m_outputs;
};

} // namespace vello
