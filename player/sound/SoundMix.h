// The process's one software sound mixer: the list of playing channels, the limits on
// who may join, the platform output's opening and closing, and the mixing pass that
// fills each output buffer of 2,048 frames of 44,100 Hz 16-bit stereo.
//
// Every list change and every pass runs under the sound lock (recursive, held by the
// process-wide globals). Marking a channel for stop is an atomic byte write that needs
// no lock; the removal that follows takes it.
#pragma once

#include "player/sound/SoundStandIns.h"
#include "player/sound/SoundTimeline.h"

#include "media/audio/SoundMixKernels.h"
#include "media/audio/SoundXform.h"

#include "memory/CriticalSection.h"

#include <cstddef>
#include <cstdint>

namespace media {
struct SSound;
}

namespace vello {

class CSoundChannel;
class ScriptSoundObject;
class PlatformSoundMix;
class ScriptPlayer;
class SecurityContext;
class SoundHost;

class CoreSoundMix {
public:
    static constexpr int32_t kMaxLiveChannels = 32;
    static constexpr int32_t kMaxOldMovieChannels = 8;
    static constexpr int32_t kPoolBuffers = 32;
    static constexpr int32_t kOutputBuffers = 2;

    // One output buffer as handed to the platform.
    struct OutputRecord {
        bool queued = false;
        uint8_t* data = nullptr;
        int32_t size = 0;
        int32_t index = 0;
        int32_t bytesConsumed = 0;
        OutputRecord* next = nullptr;
    };

    virtual ~CoreSoundMix();

    CoreSoundMix(const CoreSoundMix&) = delete;
    CoreSoundMix& operator=(const CoreSoundMix&) = delete;

    // The platform part of this mixer (the object itself).
    virtual PlatformSoundMix* getPlatform() = 0;
    // Whether the output may close after a long idle stretch.
    virtual bool closeWhenIdle() = 0;

    Gelmo::CriticalSection& soundLock() const { return m_soundLock; }

    // False when refused by the limits, when the output cannot open (every channel is then
    // stopped) or when the channel fails to start; the caller keeps its reference.
    bool addChannel(CSoundChannel* channel, int32_t swfVersion);
    void removeStoppedChannels();
    void stopChannel(CSoundChannel* channel);
    void stopSound(const media::SSound* sound);
    // Channels the timeline started; with a name, only those whose sound character's
    // export name equals it ignoring case.
    void stopTimelineSounds(const SoundTimeline* timeline, const char* name);
    void stopAll();
    void stopPlayerChannels(const SoundHost* player);
    // The player's channels whose security context `context` may access.
    void stopAccessibleChannels(const SecurityContext* context, const SoundHost* player);
    // Channels of `movie`: through their script channel object, their timeline or their
    // security context.
    void stopMovieChannels(const ScriptPlayer* movie);
    // The older-engine Sound object goes: no listed channel points at it any more.
    void forgetSoundObject(const ScriptSoundObject* object);
    // Whether a listed channel has a security context that `context` may not access.
    bool soundsInaccessible(const SecurityContext* context);
    bool isSoundPlaying(const media::SSound* sound);
    // Counts channels already marked for stop.
    bool hasPlayerChannels(const SoundHost* player);
    // Channels owned by a timeline that goes away move to its player's main timeline.
    void retargetTimeline(const SoundTimeline* timeline);

    bool startChannel(CSoundChannel* channel);
    // Main thread, each frame: starts deferred channels, asks script channels of the
    // player for data, and hands the pass what it must not read itself (the transforms
    // gathered through timelines, the stream stop bytes), then publishes the ActionScript
    // 2 positions the pass recorded.
    void serviceChannels(SoundHost* player);

    void openOutput();
    void closeOutput();
    void closeIfIdle();
    void pausePlayer(const SoundHost* player);
    void pauseChannel(const CSoundChannel* channel);
    void resumePlayer(const SoundHost* player);
    void resumeChannel(CSoundChannel* channel);

    // Produces output buffer `index` (silence when asked, else a pass) and hands it to the
    // platform.
    void fillBuffer(int32_t index, bool silent);
    // The platform queued output buffer `index`, which starts sounding after `delay` ms.
    void bufferQueued(int32_t index, uint32_t delayMilliseconds);
    // One pass into output buffer `index`.
    void mixBuffer(int32_t index);
    void allocBuffers();
    void freeBuffers();
    void destroy();

    // Read by tests and by the pass's callers.
    CSoundChannel* firstChannel() const { return m_channels; }
    int32_t idlePasses() const { return m_idlePasses; }
    int32_t samplesPerPass() const { return m_samplesPerPass; }
    // The frames the platform's output holds queued at once (frames per output buffer
    // times its buffer count): the least a script sound's ring must keep.
    int32_t outputMinimumFrames() const { return m_samplesPerPass * m_outputBufferCount; }
    bool captureEnabled() const { return m_capture; }
    // The mixer keeps a copy of the last frames it mixed per channel from now on (a net
    // stream's play asks it).
    void enableCapture();
    const void* bufferOwner(int32_t i) const { return m_bufferOwners[i]; }
    const int16_t* leftSnapshot() const { return m_leftSnapshot; }
    const int16_t* rightSnapshot() const { return m_rightSnapshot; }
    const OutputRecord& outputRecord(int32_t index) const { return m_records[index]; }

protected:
    explicit CoreSoundMix(Gelmo::CriticalSection& soundLock);
    // The platform's choices: format, buffer count and buffer size in bytes.
    void setOutputShape(uint32_t format, int32_t bufferCount, int32_t bufferBytes);
    // The next buffer of the pool, allocated zeroed on first use; null once all are used.
    uint8_t* nextChannelBuffer();
    void resetChannelBuffers() { m_nextChannelBuffer = 0; }

    uint32_t m_outputFormat = 0;

private:
    struct PassState;
    void mixChannel(CSoundChannel& channel, PassState& pass);
    void mixStream(CSoundChannel& channel, uint8_t* buffer, int32_t wanted, int32_t index);
    // A stream channel's shifter path: frames a shift left over from the last request,
    // then the shift of `got` frames just decoded at `frames` with room for `wanted`;
    // each answers the frames delivered there.
    static int32_t takeShiftedFrames(CSoundChannel& channel, uint8_t* frames, int32_t wanted);
    static int32_t shiftFrames(CSoundChannel& channel, uint8_t* frames, int32_t got, int32_t wanted);
    void mixEvent(CSoundChannel& channel, uint8_t* buffer, int32_t wanted);
    void mixScriptEvent(CSoundChannel& channel, uint8_t* buffer, int32_t wanted, int32_t index);
    void endChannel(CSoundChannel& channel);
    void finishChannelBuffer(CSoundChannel& channel, uint8_t* buffer, int32_t frames, uint32_t format);
    bool queueIsOpen();
    // Marks every channel that matches under the lock, then removes the marked ones.
    template <class Match>
    void stopMatching(Match match);
    int32_t countListed() const;

    Gelmo::CriticalSection& m_soundLock;
    CSoundChannel* m_channels = nullptr;
    int32_t m_idlePasses = 0;
    int32_t m_samplesPerPass = 0;
    int32_t m_outputBufferCount = 4;
    bool m_opening = false;
    int32_t m_framesPerBuffer = 0;
    int32_t m_bytesPerBuffer = 0;
    uint8_t* m_outputBuffers[kOutputBuffers] = {};
    int32_t m_channelBufferSize = 0;
    int32_t m_nextChannelBuffer = 0;
    uint8_t* m_pool[kPoolBuffers] = {};
    int32_t m_accumulator[media::kAccumulatorSamples] = {};
    bool m_capture = false;
    int16_t m_leftSnapshot[media::kSnapshotFrames] = {};
    int16_t m_rightSnapshot[media::kSnapshotFrames] = {};
    const void* m_bufferOwners[kPoolBuffers] = {};
    OutputRecord m_records[kOutputBuffers];
};

} // namespace vello
