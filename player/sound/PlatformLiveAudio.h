// The drivers through which live audio reaches the machine's sound hardware: the capture
// driver a microphone device opens, reads and closes, and the output driver through
// which a live audio player (`CoreSpeaker`) plays its decoded blocks apart from the
// mixer. `LinuxSpeaker` is this system's output driver.
#pragma once

#include <cstdint>

namespace vello {

class CoreSpeaker;
class MicrophoneDevice;
struct OutputBuffer;

class PlatformMicrophoneBase {
public:
    explicit PlatformMicrophoneBase(MicrophoneDevice* owner)
        : m_owner(owner)
    {
    }
    virtual ~PlatformMicrophoneBase() = default;
    PlatformMicrophoneBase(const PlatformMicrophoneBase&) = delete;
    PlatformMicrophoneBase& operator=(const PlatformMicrophoneBase&) = delete;

    // Copies a waiting chunk of captured 16-bit samples (the size given to `open`) into
    // `destination` and sets `hasData`, or sleeps a millisecond and clears it; `spare` is
    // always cleared. False once the owner's capture thread has been asked to quit. The
    // capture thread's only.
    virtual bool read(int16_t* destination, bool& hasData, bool& spare) = 0;
    // Starts capturing in the owner's format in chunks of `chunkBytes`; on failure
    // whatever was taken is released again.
    virtual bool open(uint32_t chunkBytes) = 0;
    // Stops capturing and releases everything; harmless when nothing is open.
    virtual void close() = 0;

    MicrophoneDevice* owner() const { return m_owner; }

protected:
    MicrophoneDevice* m_owner;
};

class PlatformSpeakerBase {
public:
    explicit PlatformSpeakerBase(CoreSpeaker* owner)
        : m_owner(owner)
    {
    }
    virtual ~PlatformSpeakerBase() = default;
    PlatformSpeakerBase(const PlatformSpeakerBase&) = delete;
    PlatformSpeakerBase& operator=(const PlatformSpeakerBase&) = delete;

    // Returns once no output callback is inside the speaker's lock; true unless the
    // speaker cannot play.
    virtual bool sync() = 0;
    // Stops output, releases the output and hands every waiting buffer back to the owner.
    virtual void stop() = 0;
    virtual void close() = 0;
    // Paused, queued buffers wait and the output plays silence.
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual bool isPaused() const = 0;
    // Queues one filled buffer (also while paused) and starts output when needed.
    virtual void play(OutputBuffer* buffer) = 0;
    // After the owner made a buffer, and before it frees one.
    virtual void bufferCreated(OutputBuffer* buffer) = 0;
    virtual void bufferReleased(OutputBuffer* buffer) = 0;

    CoreSpeaker* owner() const { return m_owner; }

protected:
    CoreSpeaker* m_owner;
};

} // namespace vello
