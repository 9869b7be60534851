// One playing instance of a sound in the process's mixer: an event sound of a timeline
// or of a script, a timeline's stream sound, or a net stream's audio. Its creator fills
// the settings, then hands it to `CoreSoundMix::addChannel`; the mixing pass reads and
// advances it.
//
// The channel is not collected: it registers itself as a root of its player's collector,
// lives in the size-class allocator and is counted (born with its creator's reference;
// the mixer holds one while it is listed). Fields are written by the main thread and,
// under the sound lock, by the mixing pass; the bytes other threads write without the
// lock are atomic.
#pragma once

#include "player/sound/ScriptSoundObject.h"
#include "player/sound/SoundChannelLink.h"
#include "player/sound/SoundStandIns.h"
#include "player/sound/SoundTimeline.h"

#include "media/audio/SSound.h"
#include "media/audio/SoundDecomp.h"
#include "media/audio/SoundMixKernels.h"
#include "media/audio/SoundShifter.h"
#include "media/audio/SoundXform.h"
#include "media/audio/StreamBlockRing.h"
#include "player/core/Counted.h"

#include "memory/GCRoot.h"
#include "memory/SystemAlloc.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vello {

class CoreSoundMix;
class SecurityContext;
class SoundHost;
struct SCharacter;

class CSoundChannel : public Gelmo::GCRoot, public Counted {
public:
    static constexpr bool kBornHeld = true;

    // Loads the next stream block into the sound record and restarts the decompressor
    // on it; false when no block is there.
    using StreamFill = bool (*)(CSoundChannel& channel);

    enum SyncFlags : int32_t {
        kSyncNoMultiple = 1,
        kSyncStop = 2,
    };
    static constexpr int32_t kNoOutPoint = 0x7FFF'FFFF;
    // Room for shifted frames beyond a request.
    static constexpr int32_t kShiftOverflowBytes = 8192;

    // Registers the root with the player's collector; out point none; fades in.
    CSoundChannel(SoundHost* player, const void* securityContext);
    ~CSoundChannel() override;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Stops the channel in its mixer when it is listed.
    void stop();
    // The channel's own transform, made the identity on first use, then these values.
    // Written under the sound lock.
    void setTransform(const media::SoundXform& xform);
    // The channel's own transform; null until one is set.
    const media::SoundXform* ownTransform() const { return m_ownXform; }
    // The movie frame the stream has reached (0 when not listed), with the fraction of the
    // next frame when asked.
    int32_t streamFrame(double* fraction = nullptr) const;

    // The time compression of a net stream's audio, made on first use.
    void ensureShifter();
    const media::SoundShifter* shifter() const { return m_shifter.get(); }
    // Shifted frames that did not fit into the last request, delivered first by the next.
    int32_t shiftedFramesHeld() const { return m_shiftOverflow ? m_shiftOverflow->frames : 0; }

    // The sound-info settings, as a StartSound tag gives them.
    void setEnvelope(const media::SoundEnvelope& envelope);
    bool isStream() const { return m_streamFill != nullptr; }
    bool isStopped() const { return m_stop.load(std::memory_order_relaxed) != 0; }
    bool isListed() const { return m_mixer != nullptr; }
    bool isCompleted() const { return m_completed.load(std::memory_order_relaxed) != 0; }
    // The stream ran out of data in the mixer.
    bool isDrained() const { return m_drained; }
    SoundHost* player() const { return m_player; }
    const SecurityContext* securityContext() const { return static_cast<const SecurityContext*>(m_securityContext); }
    // What a stream's fill routine restarts on the next block: the borrowed decompressor
    // when one is set, else the channel's own.
    media::CSoundDecomp* decompressor() const { return m_borrowedDecomp ? m_borrowedDecomp : m_decomp.get(); }
    // A stream's decompressor that someone else owns (a net stream's decoder set, which
    // switches it with the format of each message); the channel decodes with it and never
    // deletes it, and makes none of its own while one is set. Null goes back to the
    // channel's own. Set by the fill routine, or before the channel is added.
    void borrowDecompressor(media::CSoundDecomp* decomp) { m_borrowedDecomp = decomp; }
    CSoundChannel* next() const { return m_next; }
    void setNext(CSoundChannel* next) { m_next = next; }
    // The spread of each side's samples in the latest pass; the first read starts the
    // measuring.
    int32_t leftPeak();
    int32_t rightPeak();
    // What the last service gathered from the owning timeline for the pass: the stream
    // transforms of its display ancestors, then its player's.
    const media::SoundXform& timelineXform() const { return m_timelineXform; }

    // Settings the creator fills before adding the channel.
    SoundTimeline* m_startingTimeline = nullptr;
    SoundTimeline* m_owningTimeline = nullptr;
    // The character a timeline or the older engine started; its record outlives the
    // channel's place in the list (its release stops the channels first).
    const SCharacter* m_soundCharacter = nullptr;
    media::SSound* m_sound = nullptr;
    media::SoundEnvelope m_envelope;
    int32_t m_syncFlags = 0;
    int32_t m_loops = 0;
    int32_t m_inPoint = 0;
    int32_t m_outPoint = kNoOutPoint;
    StreamFill m_streamFill = nullptr;
    SoundTimeline* m_streamTimeline = nullptr;
    // The ActionScript 3 object of a channel that `Sound.play` started.
    SoundChannelLink* m_scriptChannel = nullptr;
    ScriptSoundObject* m_soundObject = nullptr;
    // The net stream whose audio this is: asked for a playback-speed hint.
    NetStreamAudioStandIn* m_netStream = nullptr;
    bool m_deferredStart = false;
    // A timeline stream's blocks: the main thread feeds the ring, the pass drains it
    // through `fillFromStreamRing` (its fill routine) and never reads the movie itself.
    std::unique_ptr<media::StreamBlockRing> m_streamRing;
    // The fill routine of a stream fed through `m_streamRing`: the next block becomes
    // the sound record's data and the decompressor moves onto it; false (a block of
    // silence) when the main thread has not fed one yet.
    static bool fillFromStreamRing(CSoundChannel& channel);

    // Stream bookkeeping: set by the fill routine. A block that stands for a frame
    // without one plays as a block of silence.
    int32_t m_blockFramesLeft = 0;
    bool m_blockIsSilence = false;
    int32_t m_firstBlockAdjustment = 0;
    bool m_firstBlock = false;

    // Positions, at 44,100 Hz unless noted.
    int32_t m_bufferSamples[2] = {0, 0};
    int32_t m_playedSamples = 0;
    int32_t m_lastBufferSamples = 0;
    // Milliseconds of `timerMilliseconds`.
    uint32_t m_bufferStartTime = 0;
    int32_t m_envelopePosition = 0;
    // In frames of the sound's own rate.
    int32_t m_currentPosition = 0;
    int32_t m_endPosition = 0;
    int32_t m_swfVersion = 0;

private:
    friend class CoreSoundMix;

    SoundHost* const m_player;
    CoreSoundMix* m_mixer = nullptr;
    CSoundChannel* m_next = nullptr;

    std::atomic<uint8_t> m_stop{0};
    std::atomic<uint8_t> m_completed{0};
    std::atomic<uint8_t> m_peakTracking{0};

    bool m_fadeIn = true;
    bool m_silentBlock = false;
    bool m_ended = false;
    bool m_drained = false;
    bool m_havePreviousFrame = false;
    uint8_t m_previousFrame[4] = {};

    std::unique_ptr<media::CSoundDecomp> m_decomp;
    // Not owned: see `borrowDecompressor`.
    media::CSoundDecomp* m_borrowedDecomp = nullptr;
    // Shifted frames beyond the room of the request that produced them.
    struct ShiftOverflow {
        alignas(int16_t) uint8_t bytes[kShiftOverflowBytes];
        int32_t read = 0;
        int32_t frames = 0;
    };
    std::unique_ptr<media::SoundShifter> m_shifter;
    Gelmo::SystemBlock<ShiftOverflow> m_shiftOverflow;
    media::SoundXform* m_ownXform = nullptr;
    // What the main thread gathered for the pass from the owning timeline's display
    // ancestors and the stream state (`serviceChannels`), under the sound lock.
    media::SoundXform m_timelineXform;
    std::atomic<uint8_t> m_streamStopSeen{0};
    // Positions of the ActionScript 2 object the pass recorded for the main thread to
    // publish: a position to set (-1 none) and growth to add.
    std::atomic<int32_t> m_soundObjectPosition{-1};
    std::atomic<int32_t> m_soundObjectGrowth{0};

    std::atomic<int32_t> m_leftPeak{0};
    std::atomic<int32_t> m_rightPeak{0};

    const void* const m_securityContext;
};

} // namespace vello
