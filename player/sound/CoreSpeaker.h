// A live audio player: plays a stream of audio messages (a net stream's audio, or the
// microphone audio a timeline plays) apart from the mixer, through a speaker of its own.
//
// Each message is decoded with a decompressor, transformed and handed to the speaker as
// an output buffer. The player keeps the audio queued near a target latency learnt from
// the jitter of the arrivals: it keeps the speaker paused until the target is buffered,
// plays faster through a sound shifter when too much is, and drops messages when it falls
// three seconds behind. Speex packets go through a jitter buffer, which gives them back in
// timestamp order with lost packets concealed.
//
// Messages arrive on the thread that feeds the player (the main thread for net streams,
// the microphone's capture thread for its audio); `bufferDone` comes from the speaker's
// output thread inside the speaker's lock. `m_lock` guards what the two share; the speaker
// is never called with `m_lock` held by the feeding side.
#pragma once

#include "player/sound/PlatformLiveAudio.h"

#include "media/audio/AudioMessage.h"
#include "media/audio/AudioTranscoder.h"
#include "media/audio/LatencyEstimator.h"
#include "media/audio/SSound.h"
#include "media/audio/SoundDecomp.h"
#include "media/audio/SoundShifter.h"
#include "media/audio/SoundXform.h"

#include "memory/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct JitterBuffer_;

namespace vello {

class CoreSpeaker;
class SoundHost;
class SoundTimeline;

// One decoded block, its samples right after the header in one block of the plain
// allocator.
struct OutputBuffer {
    // The speaker's while the buffer waits there.
    OutputBuffer* speakerLink = nullptr;
    CoreSpeaker* owner = nullptr;
    // In the owner's list of buffers.
    OutputBuffer* next = nullptr;
    bool free = false;
    uint32_t capacity = 0;
    uint32_t byteCount = 0;
    // Stream time in milliseconds: the message's timestamp plus the buffer's duration.
    uint32_t endTime = 0;
    uint32_t durationMs = 0;

    uint8_t* samples() { return reinterpret_cast<uint8_t*>(this + 1); }
    int16_t* samples16() { return reinterpret_cast<int16_t*>(this + 1); }

    // Null when the block cannot be had.
    static OutputBuffer* make(CoreSpeaker* owner, uint32_t capacity);
    static void destroy(OutputBuffer* buffer);
};
static_assert(sizeof(OutputBuffer) % alignof(int16_t) == 0, "16-bit samples follow the header");

class CoreSpeaker {
public:
    // Nellymoser 8 kHz, 16-bit mono.
    static constexpr uint32_t kInitialFormat = 0x52;
    // Room for what a shifter adds when it drains.
    static constexpr uint32_t kShifterRoom = 2'960;
    static constexpr int32_t kJitterStep = 20;
    static constexpr int32_t kSpeexSpan = 40;
    // A message of this stream id carries its sound transform in its last 20 bytes: five
    // 32-bit values in native order (volume, ll, lr, rl, rr).
    static constexpr uint32_t kTransformStreamId = 0xFF'FFFF;
    static constexpr uint32_t kTransformBytes = 20;
    // MP3 blocks say their own length: one frame's worth is decoded at a time.
    static constexpr int32_t kMp3BlockFrames = 1'152;

    // A player for `player`'s audio, made for `netStream` (null for a timeline's
    // microphone audio); listed with the globals' speaker manager.
    CoreSpeaker(SoundHost* player, const void* netStream);
    ~CoreSpeaker();
    CoreSpeaker(const CoreSpeaker&) = delete;
    CoreSpeaker& operator=(const CoreSpeaker&) = delete;

    // Takes the message: the milliseconds of audio it queued, or for a message ignored,
    // dropped, empty or not decodable the block value (the format's samples per block at
    // 44,100 Hz); 0 for Speex. The timeline (null for none) and the explicit transform
    // (null for none) decide the transform applied.
    int32_t acceptMessage(std::unique_ptr<media::QKMessage> message, const SoundTimeline* timeline,
                          const media::SoundXform* xform);
    // Decodes one block of the attached data into a buffer for the speaker: the frames
    // decoded; `outMs` the milliseconds queued.
    int32_t decodeBlock(const SoundTimeline* timeline, const media::QKMessage& message, int32_t& outMs,
                        const media::SoundXform* xform);
    // Empties everything for a new format: buffers, decoder, shifter, jitter buffer.
    void resetFormat();
    // Puts one Speex packet into the jitter buffer and plays what is due.
    void putSpeexPacket(const media::QKMessage& message);
    // The speaker is done with a buffer (played, or given back).
    void bufferDone(OutputBuffer* buffer);
    // Audio arrives and some is queued. Read without the lock.
    bool isPlaying() const;
    // The decoder when `formatCode` is the current format's, else null.
    media::CSoundDecomp* decoderFor(uint32_t formatCode) const;
    // Milliseconds of audio the message holds.
    uint32_t messageDuration(const media::QKMessage& message);
    // The position in stream time.
    uint32_t playbackTime();
    // The rate the speaker plays the current format at.
    int32_t outputRate() const;
    // The shifter's speed code for `bufferedMs` queued against a target: 0 (no speed-up)
    // up to 1.2 × the target, then 128, 64, 32 and 16 as the excess grows.
    static int32_t speedCode(int32_t bufferedMs, uint32_t targetMs);
    // A free buffer of exactly `bytes` of samples; null when none can be had.
    OutputBuffer* takeFreeBuffer(uint32_t bytes);

    // ---- What the speaker, the manager and the tests read.
    const media::SSound& format() const { return m_format; }
    PlatformSpeakerBase* speaker() const { return m_speaker.get(); }
    SoundHost* player() const { return m_player; }
    const void* netStream() const { return m_netStream; }
    int32_t bufferedMs() const { return m_bufferedMs.load(std::memory_order_acquire); }
    bool isStarting();
    bool lastWasEmpty() const { return m_lastWasEmpty.load(std::memory_order_acquire); }
    int32_t dropMs() const { return m_dropMs; }
    bool transcodes() const { return !m_noTranscode; }
    const media::SoundShifter* shifter() const { return m_shifter.get(); }
    media::LatencyEstimator latency();
    // The lock `allSilent` reads the empty flag under.
    Gelmo::CriticalSection& lock() { return m_lock; }

    // The manager's link.
    CoreSpeaker* m_managerNext = nullptr;

private:
    bool isSpeex() const { return m_format.formatCode() == media::kSoundSpeex; }
    int32_t blockValue() const;
    // Milliseconds of one block of the current format.
    int32_t blockDurationMs() const;
    int32_t samplesPerBlock() const;
    // Takes a transform the message carries in its tail, which is cut off.
    void takeCarriedXform(media::QKMessage& message);
    media::SoundXform blockXform(const SoundTimeline* timeline, const media::SoundXform* xform) const;
    // Queues `n` decoded frames of `buffer`: speed-up, counters, hand-over, start.
    int32_t queueBlock(OutputBuffer* buffer, int32_t n, uint32_t timestamp, int32_t& outMs);
    void resumeWhenBuffered();
    // The Speex packets the jitter buffer has due, decoded or concealed.
    void playDueSpeex();
    void concealSpeex(uint32_t timestamp, int32_t spanMs);
    void freeBuffers();

    std::atomic<int32_t> m_bufferedMs{0};
    bool m_starting = true;
    std::atomic<bool> m_lastWasEmpty{true};
    OutputBuffer* m_outputBuffers = nullptr;
    media::LatencyEstimator m_latency;
    uint32_t m_playTime = 0;
    uint32_t m_reportedTime = 0;
    uint32_t m_playTimeClock = 0;
    const void* m_netStream = nullptr;
    SoundHost* m_player = nullptr;
    media::SSound m_format;
    std::unique_ptr<media::CSoundDecomp> m_decoder;
    // The last message while the decoder still reads inside its payload.
    std::unique_ptr<media::QKMessage> m_heldMessage;
    int32_t m_dropMs = 0;
    Gelmo::CriticalSection m_lock;
    media::AudioTranscoder m_transcoder;
    bool m_noTranscode = true;
    std::unique_ptr<PlatformSpeakerBase> m_speaker;
    std::unique_ptr<media::SoundShifter> m_shifter;
    JitterBuffer_* m_jitterBuffer = nullptr;
    int32_t m_speexSpan = kSpeexSpan;
    Gelmo::CriticalSection m_speexLock;
    // The transform the message being decoded carried in its tail.
    std::optional<media::SoundXform> m_carriedXform;
    // A Speex packet taken out of the jitter buffer, decoded from here.
    std::vector<uint8_t> m_speexPacket;
    const SoundTimeline* m_speexTimeline = nullptr;
    const media::SoundXform* m_speexXform = nullptr;
};

} // namespace vello
