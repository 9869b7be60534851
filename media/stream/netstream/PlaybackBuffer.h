// The received-message store of a playing net stream: four queues of messages that have
// arrived but are not yet due (0 audio, 1 video, 2 data, 3 in-buffer seek markers), the
// history of played messages, the stream's sound channel and the state of buffering.
// Queues are linked through the messages' first link, the history both ways.
//
// Every operation holds the buffer's lock for its whole run; the lock is recursive.
// Whoever holds both takes the player's sound lock first.
#pragma once

#include "media/audio/AudioMessage.h"
#include "media/audio/AudioTranscoder.h"
#include "media/audio/SSound.h"
#include "memory/CriticalSection.h"
#include "player/sound/SoundDecompSet.h"

#include <cstdint>

namespace vello {

class CorePlayer;
class CoreSoundMix;
class SecurityContext;
class CSoundChannel;
class NetStream;

class PlaybackBuffer {
public:
    static constexpr int kQueues = 4;
    // More queued video than this fills the buffer whatever its length.
    static constexpr int32_t kFullVideoCount = 127;
    // An empty audio message ends buffering early only past this much.
    static constexpr uint32_t kEmptyAudioMinimum = 40;

    // The format of the audio being played; a reset gives flags 15 and started 1.
    struct AudioFormat {
        int32_t flags = 15;
        uint32_t sampleCount = 0;
        uint32_t pendingSamples = 0;
        uint8_t started = 1;
        // 0 to 3: 5.5, 11, 22 and 44 kHz.
        uint8_t rateIndex = 0;
        int32_t soundFormat = 0;
    };

    explicit PlaybackBuffer(CorePlayer* player);
    ~PlaybackBuffer();
    PlaybackBuffer(const PlaybackBuffer&) = delete;
    PlaybackBuffer& operator=(const PlaybackBuffer&) = delete;

    // Under the lock; set once by the stream at the end of its construction.
    void setOwner(NetStream* owner);
    NetStream* owner() const { return m_owner; }

    // A full reset (keepPosition clear) empties every queue and the history; one that
    // keeps the position restarts the audio path only.
    void reset(bool pauseSent, bool keepPosition);
    void drainPendingAudio(bool flushLast, bool noAudioTrim);
    // Whether buffering may end now that `message` (or nothing) was queued.
    bool isFullEnough(const media::QKMessage* message);
    // The same under the lock, with the end of buffering when it answers yes.
    void checkFull(const media::QKMessage* message);

    // Milliseconds between the earliest head and the latest tail; 1 for a single time, 0
    // when empty. `bufferLengthLocked` is for callers that hold the lock.
    uint32_t bufferLength();
    uint32_t bufferLengthLocked() const;
    double queueSpan(int index);
    double queueBytes(int index);
    int32_t queueCount(int index);
    int32_t maxQueueCount();
    int32_t maxHistoryCount();

    int32_t seekEndIndex();
    bool hasSeekEnd() { return seekEndIndex() != -1; }
    media::QKMessage* videoMessageAt(int32_t index);
    bool hasCommandFrame4Ahead();

    // Milliseconds between one-millisecond gains of the live catch-up; 0 for none.
    uint32_t catchUpInterval();
    // Called by the clock, which holds the lock.
    void catchUpStep();

    // Drops every message at or after `time`; with `addEndMarker` an AVC queue then
    // ends with an end-of-sequence message at that time.
    void truncateAt(uint32_t time, bool addEndMarker);
    // Type 18 joins the data queue (true); any other message stays the caller's.
    bool appendDataMessage(media::QKMessage* message);
    // Links the message at the tail of its queue; the buffer owns it from here.
    void enqueue(media::QKMessage* message);
    // The inbound entry: the pause, seek, key-frame and audio-format rules, then the
    // link and the buffer-full test. `local` for appended bytes and re-queueing, clear
    // for network and file messages. The buffer owns the message either way.
    void enqueue(media::QKMessage* message, bool local);
    // The head of the queue handed out unless a user pause holds it; the caller owns it.
    media::QKMessage* takeHead(int index);
    // The head when it is due by the playback clock; null when none is.
    media::QKMessage* takeDue(int index);
    // The queue's head unlinked, with the AVC counts kept in step; the caller owns it.
    media::QKMessage* dropHead(int index);
    // The per-frame care of the stream's sound channel: an idle channel dropped, the
    // pending audio drained, and a channel made and added to the mixer once audio may
    // play.
    void serviceSoundChannel(NetStream& stream);
    // The message's first AMF0 value is the name "onMetaData" (any letter case).
    bool isOnMetaData(const media::QKMessage& message);
    // The mixer the stream's sound goes to: the player's timeline mixer.
    CoreSoundMix* soundMix(bool create) const;
    // The pitch shifter the catch-up needs, on the sound channel when there is one.
    void ensurePitchShifter();

    media::QKMessage* head(int index) const { return m_heads[index]; }
    media::QKMessage* tail(int index) const { return m_tails[index]; }
    Gelmo::CriticalSection& lock() { return m_lock; }
    CorePlayer* player() const { return m_player; }

    // ---- The wall clock, in milliseconds of the stream's statistics clock.
    uint32_t wallClock() const;
    void startWallClock(uint32_t base);
    void stopWallClock();
    // Audio alone restarts a stopped clock at the stream's clock start.
    void startWallClockForAudio();
    // The audio base is set and the sound channel has started sounding.
    bool hasAudioClock() const;

    // ---- Release timing, under the lock.
    // The head of the video queue is due by the clock; never while buffering, nor
    // with `suppress`.
    bool isVideoFrameDue(bool suppress);
    // A key frame before the clock is queued behind older video, so the decoder may
    // skip to it. `message` is the frame in hand.
    bool isKeyFrameOverdue(const media::QKMessage* message, bool suppress);
    // The buffer ran dry: buffering again, with the underrun's raised buffer time. Inside
    // the channel's fill (a `MixerFill` on the mixer's thread) the raise is only marked;
    // the stream's service pass on the main thread applies it, as the buffer time belongs
    // to the main thread.
    void enterBuffering();
    // Marks the current thread as running the sound channel's fill while it lives.
    class MixerFill {
    public:
        MixerFill();
        ~MixerFill();
        MixerFill(const MixerFill&) = delete;
        MixerFill& operator=(const MixerFill&) = delete;
        static bool active();
    };
    // The head taken off with the AVC counts and the last taken time kept; buffering
    // starts when that empties the buffer. The caller holds the lock and owns the
    // message.
    media::QKMessage* popHead(int index);
    // Nothing more can be decoded: no length, or the decoder needs more than the queued
    // AVC units and no end of sequence is queued.
    bool isDecodeReady();

    // ---- Events, marked under the lock by any thread and delivered on the main thread.
    // The end of the data: the flush is reported once until a reset.
    void markDataEnded();
    void noteInBufferSeek(int32_t position);
    void noteStep();
    void setBufferTime(uint32_t time) { m_bufferTime = time; }
    // At most every 100 ms: the marks taken under the lock and reported as status
    // events in a fixed order, the buffer's empty and full transitions as they came.
    void deliverEvents(NetStream& stream);
    // The command frames of a client-side seek at the head of the video queue and
    // between its frames are consumed; the seek ends with the queue.
    void processSeekCommands();
    bool hasStepTarget() const { return m_stepTarget != -1; }
    void clearMarkerQueue(bool tellDecoder);
    void clearHeldMarkers();
    bool rewindPending() const { return m_rewindPending != 0; }
    // The played history: its oldest kept message (video when in use, else audio, else
    // null) and the rewind of its video from the last key frame to the queue's front.
    media::QKMessage* historyStart();
    bool rewindIntoHistory();
    // ---- The played history and the seeks and steps served from the buffer.
    // A copy of a played message joins its history queue, trimmed to the back-buffer
    // time in whole key-frame units (`noAudioTrim` keeps an audio-only history whole).
    void keepHistory(media::QKMessage* message, bool noAudioTrim);
    // Milliseconds between the earliest audio or video history head and the latest tail;
    // 1 for a single time, 0 when both are empty.
    double historySpan();
    // The time a step of n frames (negative backwards) seeks to, -1 when the messages
    // run out; may set the step's display limit.
    int64_t stepTarget(int32_t frames);
    // Rebuilds the queues so that decoding restarts at a key frame at or before the
    // target and audio and data restart at it; false when the buffer cannot serve it.
    bool seekInBuffer(uint32_t target, bool forward, bool& restartDecoder, bool& unmatchedSeekStart);
    // A type-23 marker on its way in (the lock held): whether it goes on into its queue.
    bool handleMarker(media::QKMessage* marker);
    // While buffering, the full test again with the video tail, else the audio tail.
    void recheckFull();
    // The time of the last marker that moved a user-paused stream, for the main thread;
    // -1 for none.
    int64_t takeMarkerTime();
    bool eosCountNonZero() const { return m_eosCount != 0; }
    int32_t nalCount() const { return m_nalCount; }
    // The mixer's thread takes audio heads too: read and reset under the lock.
    int32_t takeLastTakenTime()
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        const int32_t time = m_lastTakenTime;
        m_lastTakenTime = -1;
        return time;
    }
    void setLastTakenTime(int32_t time) { m_lastTakenTime = time; }
    // The one-message delay line of the audio path: the message held before goes to the
    // pending-audio list.
    void holdMessage(media::QKMessage* message);
    uint32_t liveDelayLimit() const;
    uint32_t m_lastEventTime = 0;

    // ---- Pause protocol.
    uint8_t m_pausePending = 0;
    uint8_t m_userPaused = 0;
    uint8_t m_resumePending = 0;
    int32_t m_pendingPauseNotifies = 0;

private:
    Gelmo::CriticalSection m_lock;

public:
    int32_t m_lastMessageTime = -1;
    int32_t m_lastVideoTime = -1;
    uint8_t m_pauseNotifyPending = 0;
    uint8_t m_unpauseNotifyPending = 0;
    uint8_t m_playEventPending = 0;
    uint8_t m_serverStopped = 0;
    uint8_t m_seekNotifyPending = 0;
    int32_t m_seekNotifyPosition = 0;
    media::QKMessage* m_savedVideoHeader = nullptr;
    media::QKMessage* m_savedAudioHeader = nullptr;
    media::QKMessage* m_savedMetaData = nullptr;
    uint8_t m_stepNotifyPending = 0;
    int32_t m_stepTarget = -1;
    int32_t m_shownTime = -1;
    uint8_t m_markerHold = 0;
    media::QKMessage* m_heldMarkers = nullptr;
    uint8_t m_rewindPending = 0;
    uint8_t m_transitionPending = 0;
    int32_t m_eosCount = 0;
    int32_t m_nalCount = 0;
    uint8_t m_bufferManaged = 0;
    uint8_t m_buffering = 0;
    uint8_t m_bufferFull = 0;
    uint8_t m_audioClockFallback = 0;
    uint8_t m_flushPending = 0;
    uint8_t m_freshStart = 0;
    uint8_t m_pauseSent = 0;
    uint8_t m_waitDisplay = 0;
    uint8_t m_waitKeyFrame = 0;
    uint8_t m_audioRestart = 0;
    uint8_t m_wallStopped = 0;
    // Set by a position-keeping reset of a paused stream whose history is in use.
    uint8_t m_holdFlag = 0;
    double m_audioOffset = 0;
    // 44,100 Hz units.
    uint32_t m_samplesQueued = 0;
    double m_queuedTime = 0;
    double m_audioTime = 0;
    int32_t m_emptyTime = -1;
    int32_t m_fullTime = -1;
    uint32_t m_bufferTime = 0;
    uint32_t m_createdTime = 0;
    uint32_t m_wallStart = 0;
    uint32_t m_wallBase = 0;
    int32_t m_lastTakenTime = -1;
    uint32_t m_lastPopTime = 0;

private:
    media::QKMessage* m_heads[kQueues] = {};
    media::QKMessage* m_tails[kQueues] = {};
    NetStream* m_owner = nullptr;
    CorePlayer* m_player;

public:
    double m_lastClock = 0;
    double m_lastClockWall = 0;
    SoundDecompSet m_decoderSet;
    CSoundChannel* m_soundChannel = nullptr;
    // The sound record the channel plays from: the current message's payload after its
    // format byte, in the format the decoder delivers.
    media::SSound m_channelSound;
    // The decompressor the channel decoded the last message with; another one (or none)
    // starts from the beginning of its data.
    media::CSoundDecomp* m_channelDecoder = nullptr;
    // The channel's decoder was told the data ended, after the last audio message.
    uint8_t m_channelEndFed = 0;
    // The audio queue held a message when the channel was last looked after.
    uint8_t m_audioPending = 0;
    // The security context given to the channel; it carries the channel's sample-access
    // state.
    SecurityContext* m_channelContext = nullptr;
    AudioFormat m_audioFormat;
    media::QKMessage* m_pendingAudioHead = nullptr;
    media::QKMessage* m_pendingAudioTail = nullptr;
    media::QKMessage* m_pendingAudioLast = nullptr;
    int32_t m_audioBaseTime = -1;
    uint8_t m_audioArrived = 0;
    media::AudioTranscoder m_audioConverter;
    uint32_t m_catchUpTime = 0;
    media::QKMessage* m_historyHeads[kQueues] = {};
    media::QKMessage* m_historyTails[kQueues] = {};

private:
    // The history's and the seek's queue surgery, under the lock.
    void saveTrimmed(media::QKMessage* message);
    void trimHistoryHead(int index);
    void moveVideoHistoryBack(media::QKMessage* start);
    bool moveServerSeekStartBack();
    void recountVideo();
    void pushVideoFront(media::QKMessage* message);
    void insertVideoAfter(media::QKMessage* after, media::QKMessage* message);
    void pushFront(int index, media::QKMessage* message);
    bool rebuildForSeek(uint32_t target, bool forward, bool& restartDecoder, bool& unmatchedSeekStart,
                        bool& timeMoved, int64_t& audioTime);
    bool finishSeek(bool& unmatchedSeekStart);
    // Set by the marker handling on the enqueuing thread, taken by the service pass.
    int64_t m_markerTime = -1;

    void releaseQueues();
    // The channel let go of, under the sound lock and the buffer's.
    void releaseChannel();
    // Offers a message's payload after its header byte to the channel's decoder; true
    // when it was refused.
    bool offerToDecoder(media::QKMessage* message);
};

// A message's time: the extension byte over the 24-bit timestamp.
inline uint32_t messageTime(const media::QKMessage& message)
{
    return message.timestamp();
}

// The sound formats whose messages are queued; others are dropped on entry.
bool isPlayableSoundFormat(int32_t format);

// Video payload helpers: the codec (low nibble of the first byte), the frame type (high
// nibble), and the AVC packet type (second byte).
bool isAvcVideo(const media::QKMessage& message);
bool isAvcEndOfSequence(const media::QKMessage& message);
bool isAvcCodedUnit(const media::QKMessage& message);
// A video command frame (frame type 5) and its code (second byte); -1 for another.
int32_t commandFrameCode(const media::QKMessage& message);

} // namespace vello
