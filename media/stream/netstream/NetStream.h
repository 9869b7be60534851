// The native object behind one net stream: playing or publishing over a net connection,
// playing a local file, or playing bytes the movie appends. It owns the byte stream of
// appended bytes, the playback buffer, the unbuffered queue, its output channels
// towards the connection, its consumer lists (the timelines that show its video or play
// its audio), its sound player and its locks.
//
// Threads: the main thread (script calls, the per-frame service, status delivery), the
// connection's transport thread (inbound messages), the local loader's thread and the
// mixer's thread. Where two locks are held, `m_timeLock` comes before the buffer's.
//
// Its VP6 decoder reads the queued video through the stream's `VideoMessageQueue` face:
// the hook that gives it is installed wherever this object is linked in.
#pragma once

#include "media/stream/containers/ByteStream.h"
#include "media/stream/netstream/PlaybackBuffer.h"
#include "media/stream/netstream/PublishQueue.h"
#include "media/stream/netstream/RateRecord.h"
#include "media/stream/netstream/UnbufferedQueue.h"

#include "media/camera/VideoPublishStream.h"

#include "memory/CriticalSection.h"
#include "net/rtmp/ConnectionStream.h"
#include "net/rtmp/PeerTransport.h"
#include "net/rtmp/RtmpMessageQueue.h"
#include "player/display/ConsumerLists.h"
#include "player/display/VP6VideoDecompressor.h"
#include "player/objects/ScriptAtom.h"
#include "player/sound/MicrophoneInstance.h"
#include "player/sound/SoundStandIns.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vello {

class CorePlayer;
class CoreSpeaker;
class CSoundChannel;
class SObject;
class RtmpChunkWriter;
class ScriptNetConnection;
struct NativeCallInfo;
class ScriptObject;
class StreamFileSource;
class VideoDecompressor;
class SecurityCallbackData;

// A newer-engine array of subscriber stream objects: a direct publisher's "peerStreams"
// or its connection's "unconnectedPeerStreams". An entry is deleted by its index (the
// array keeps its length, the slot becomes undefined) and added at the end.
class PeerStreamArray {
public:
    virtual ~PeerStreamArray() = default;
    virtual uint32_t length() const = 0;
    // The object at the index; null for an entry that is not an object.
    virtual void* objectAt(uint32_t index) const = 0;
    // Anything but undefined at the index.
    virtual bool isDefinedAt(uint32_t index) const = 0;
    virtual void deleteAt(uint32_t index) = 0;
    virtual void push(void* object) = 0;
};

// One extra member name of a status event's info object.
struct StatusName {
    const char* name;
    const StatusName* next;
};

class NetStream : public AudioConsumerThreadList,
                  public VideoConsumerThreadList,
                  public ConnectionStream,
                  public VideoMessageQueue,
                  public NetStreamAudioStandIn,
                  public VideoPublishStream,
                  public AudioPublishStream {
public:
    static constexpr uint32_t kBufferLimitCap = 600'000;
    static constexpr int32_t kVideoCharacter = 10;
    enum Mode : int32_t { kIdle = 0, kPublishing = 1, kPlaying = 2 };

    NetStream(CorePlayer* player, ScriptNetConnection* connection, int32_t creatorArgument);
    ~NetStream() override;
    NetStream(const NetStream&) = delete;
    NetStream& operator=(const NetStream&) = delete;

    // ---- Consumers.
    void addAudioConsumer(DisplayTimeline* timeline, void* slot, bool exclusive) override;
    void removeAudioConsumer(DisplayTimeline* timeline) override;
    // Status event to the client object: the info given, or one made of the strings
    // and, for a stream with a script object, the extra names with their values. With
    // `wantResult`, true when the handler answered the boolean true.
    virtual bool dispatchStatus(const char* code, const char* level, const char* description = nullptr,
                                const char* details = nullptr, const ScriptAtom* info = nullptr,
                                const StatusName* names = nullptr, const uintptr_t* values = nullptr,
                                bool wantResult = false);
    // The newer engine's object of the stream; null for an older-engine stream.
    virtual void* getScriptObject() = 0;
    void addVideoConsumer(DisplayTimeline* timeline, void* slot, bool exclusive) override;
    void removeVideoConsumer(DisplayTimeline* timeline) override;
    int32_t getProducerType() override { return kNetStream; }
    // A call's reply: "onResult" or "onStatus" of the target; true when the script was
    // aborted.
    virtual bool dispatchResult(bool isResult, ScriptObject* target, const ScriptAtom* argument);

    // The reset for a new play.
    void resetForPlay();
    // The four channels fresh and, with the publish queue's two sources, registered
    // with the connection's chunk writer; unregistered in the order the writer expects.
    void registerOutputs();
    void unregisterOutputs();

    // ---- Buffer measures and entries.
    uint32_t bufferLengthMs();
    double queueLengthSeconds(int index);
    double queueByteLength(int index);
    media::QKMessage* bufferedVideoMessageAt(int32_t index) override;
    bool isSeekDataReady();
    void applyBufferTime(uint32_t time, bool full);
    void truncateBufferAt(uint32_t time, bool addEndMarker);
    void sendTransmitState(bool start);
    void queueUnbuffered(media::QKMessage* message);
    // The lock of whichever queue is in use (none without one); `leaveActiveQueueLock`
    // leaves the lock this thread's matching `lockMessageQueue` entered, even when the
    // queue in use changed in between.
    void lockMessageQueue() override;
    void leaveActiveQueueLock() override;

    // ---- Decoder questions, sound and lists.
    int32_t decoderUnitsNeeded() const;
    static int32_t defaultUnitsNeeded() { return 0; }
    bool decoderAcceptsMessage(int32_t value) const;
    bool isDecoderActive() const;
    bool hasPlatformDecoder() const { return false; }
    bool forceFrameShown() const { return false; }
    // Five values: volume, ll, lr, rl, rr.
    void setSoundTransform(const int32_t transform[5]);
    const int32_t* soundTransform() const { return m_soundTransform.get(); }
    CoreSpeaker* currentSoundPlayer();
    // Takes the stream out of the list that starts at `*head` (linked through
    // `m_nextStream`); false when it is not there.
    static bool unlinkFromList(NetStream** head, NetStream* stream);
    // The completion of a pending security decision: the request it holds is posted.
    static void postRequestCallback(SecurityCallbackData& data, int32_t result);

    // ---- Closing.
    void closeStream();
    void detachConnection();
    void releaseDisplays();

    // ---- What the buffer asks of its stream.
    bool isAppendedBytesMode() const { return m_appendMode != 0; }
    media::AvcHeaderStore& avcHeaderStore() { return m_avcHeader; }
    bool isPaused() const override { return m_paused != 0; }
    bool playsLocalFile() const { return m_fileStream != nullptr; }
    bool historyInUse() const;
    int32_t movieSwfVersion() const;
    void setTimeReset(bool value) { m_timeReset = value ? 1 : 0; }
    bool hasVideoDecoder() const { return m_videoDecoder != nullptr; }
    // A video consumer whose timeline shows a video object, as the last change of the
    // list left it: asked by the buffer under its lock, which comes after the consumer
    // lock, so it reads a flag rather than the list.
    bool hasVideoDisplayConsumer();
    // Under the consumer lock, after the list changed.
    void noteVideoDisplayConsumers();
    std::atomic<bool> m_videoDisplayConsumer{false};
    uint32_t liveDelayLimit() const { return m_liveDelayLimit; }
    // A full reset of the buffer: the client-side seek state, the time reset, the
    // decoder told.
    void onBufferReset();
    // A played message offered to the history: kept while the history is in use; the
    // copy form keeps it in any case.
    void keepAudioHistory(media::QKMessage* message, bool noAudioTrim);
    void keepHistoryCopy(media::QKMessage* message);
    // The history's span in milliseconds while it is in use, else 0.
    double historySpan();
    // The stream time from the last marker that moved a user-paused stream (main thread).
    void applyMarkerTime();

    // ---- ConnectionStream.
    uint32_t streamId() const override { return uint32_t(m_streamId); }
    void addSentBytes(uint8_t type, uint32_t count) override;
    void addReceivedBytes(uint8_t type, uint32_t count) override;
    bool sendsUnbound() const override { return false; }
    bool sendsToPeersOnly() const override { return m_directPublisher != 0; }
    bool discardsOutgoing() const override { return false; }
    bool inPeerToPeerMode() const override { return false; }
    RtmpMessageQueue* incomingQueue(int index) override { return m_channels[size_t(index)].get(); }
    void deliverAudio(media::QKMessage* message) override;
    void deliverVideo(media::QKMessage* message) override;
    void deliverData(media::QKMessage* message) override;
    void deliverPeerToPeer(media::QKMessage* message) override;
    void setDeliveryMeasure(double measure) override { m_deliveryMeasure = measure; }
    // The peer-to-peer side (PeerSide.cpp): what the stack reads and sets of the stream
    // from its own thread.
    bool peerAudioReliable() const override { return m_audioReliable.load() != 0; }
    bool peerVideoReliable() const override { return m_videoReliable.load() != 0; }
    bool peerDataReliable() const override { return m_dataReliable.load() != 0; }
    uint32_t peerStartTime() const override;
    void setPeerStreamId(uint32_t streamId) override;
    void setPeerNonces(const std::string& nearText, const std::string& farText) override;
    // An accepted peer's stream names its peer by the peer's ID.
    void setPeerFarId(const std::string& peerId) override;
    PeerFlowGauge* peerFlowGauge(int messageClass) override;
    void onPeerStreamFinished() override { m_peerEnded.store(true); }
    bool takePeerStreamEnd(uintptr_t* value) override;
    // The constructor's peer or group stream: its number from the connection, its
    // channels and publish queue on it, and its place with the connection's peer-to-peer
    // side; a group specifier that joins no group fails the connect.
    void registerPeerTarget();
    // The nonces of the stream's peer session, copied under `m_peerLock`.
    std::string peerNonce(bool nearSide);
    void onStreamBegin() override;
    void onStreamEnd(int event) override;
    void onRecorded() override {}
    void onBufferEmpty() override;
    void onBufferReady() override;
    void onValueNotification(uint32_t value, bool stored) override;
    void clearPending() override;
    void onConnectionLost() override;
    void onMulticastReset() override;
    bool isDecodingVideo() const override { return m_videoDecoder != nullptr; }
    bool hasPendingVideo() const override { return m_playback.head(1) != nullptr; }
    // The network time of the stream's next event: `nextEventTime`.
    double nextDeadline() const override;
    // `deliverDataMessage`, or `processDataMessage` while the play-complete status is
    // pending.
    bool serviceDataMessage() override;
    void serviceLocalFile() override;
    // `closeStream` when a close was asked for, the request cleared.
    void serviceDeferredClose() override;
    void deliverStatusRecord(const std::string& code, const std::string& level, const char* key,
                             uintptr_t value) override;
    void deleteAll() override;

    // ---- The playback clock and the stream time.
    // The stream time in milliseconds by which queued messages are released: the sound
    // channel's played samples while its audio plays, else the buffer's wall clock.
    int32_t playbackClock(PlaybackBuffer& buffer);
    // `m_time` from a message released or taken.
    void updateTimeFromMessage(const media::QKMessage& message);
    // `m_time` from a time in milliseconds; -1 leaves it.
    void updateTime(int64_t timeMs, bool force);
    // Seeking within the buffer is on for this stream and its connection.
    bool inBufferSeekActive() const;
    // The buffer time asked for: the messages moved between the playback buffer and the
    // unbuffered queue when it turns off or on, the server told the new length, a
    // paused, user-paused, buffer-managed stream paused at the server first.
    void setBufferTime(uint32_t time);
    // The client's "pause" towards the server; without force only for a paused
    // buffer-managed stream with a buffer time. Never for a local file.
    void sendPause(bool force);
    // ---- The service pass (main thread, once a frame).
    // The video step: the frame shown now chosen and decoded, late frames decoded or
    // dropped, the buffer's events, sound channel, pending buffer time and pause cap
    // looked after. False when the last decode of the pass showed nothing.
    bool serviceVideo() override;
    // The network time in ms at which the stream next needs service; 4,294,967,295 for
    // none.
    double nextEventTime();
    // The decoder runs, except on an open peer-to-peer connection while no video is
    // queued.
    void updateDecoderActivity();
    // A local file's decoder is shown unless the file is all there and no video waits.
    void updateLocalDecoderActivity();
    // 0 without a decoder.
    int32_t setDecoderVisible(bool visible);
    // The decoder kept when it decodes the message's codec, else replaced.
    void selectVideoDecoder(SObject* video, const media::QKMessage& message);
    // The message (or, with none, only the bindings) to every video object that shows
    // the stream; 1 when one received a frame.
    int32_t decodeVideo(const media::QKMessage* message, bool show, bool decodeOnly);
    // The frames the decoder holds back for an AVC message; 0 for another message or
    // without a decoder (every decoder of this system holds none back).
    int32_t offerAvcMessageToDecoder(const media::QKMessage& message);
    // The same, with the frames the decoder produced meanwhile.
    // One message to channel 0 (audio), 1 (video) or 2 (data and commands); taken in
    // any case. A queued audio or video message goes through the publish queue when the
    // stream has a buffer time.
    void sendMessage(media::QKMessage* message, int channel, bool queued);
    // The messages a stream sends its peer: "onStatus" with level, code and, when given,
    // description; "|RtmpSampleAccess" with the two grants; those followed by Stream Begin
    // of the stream's id.
    void sendStatus(const char* level, const char* code, const char* description);
    void sendSampleAccess();
    void sendPlayBegin();
    // In-buffer seeking and stepping over the call record of the command dispatcher:
    // the seek answers whether the buffer served it; a step moves n frames (negative
    // backwards).
    bool seekInBuffer(uint32_t target, NativeCallInfo* call, bool forward, bool isStep);
    void step(int32_t frames, NativeCallInfo* call);
    // A subscribing peer of a direct publisher: whether the publisher accepts it, leaving
    // the publisher's subscribers, and how many subscribe.
    // The command call's "publish" on a server connection: sent to the server, published
    // to the group, or served to this connection's subscribers by a direct publisher.
    void publishCommand(NativeCallInfo* call);
    // "seek" or "seekRaw" with the call's arguments, and "pauseRaw" at the stream's whole
    // seconds.
    void sendSeek(NativeCallInfo* call, bool raw);
    void sendPauseRaw(NativeCallInfo* call, bool pause);
    bool onPeerConnect(NetStream* subscriber);
    void leavePeerStreams();
    // A direct publisher's close: its subscribers go to the connection's list of
    // unconnected peer streams with the publisher's time.
    void releasePeerSubscribers();
    int32_t peerSubscriberCount();
    // The one native entry of both script engines (the older engine's native 2101): the
    // method index picks construction, the createStream reply, the command call, close,
    // attachments, send, the buffer settings, the getters and setters, the info object
    // and the move to another connection.
    static void dispatchCommand(NativeCallInfo* call);
    // The command call: `values` are the receiver, the command name, the responder and
    // the command's arguments.
    void callCommand(NativeCallInfo* call, const ScriptAtom* values, int32_t count);
    // The newer engine's subscriber arrays: this stream's "peerStreams" and its
    // connection's "unconnectedPeerStreams"; a stream without a script object has none.
    virtual PeerStreamArray* peerStreams() { return nullptr; }
    virtual PeerStreamArray* unconnectedPeerStreams() { return nullptr; }
    // A command message (type 20 or 17) the connection hands the stream on the main
    // thread: replies to the stream's calls, statuses with the pause-pacing bookkeeping,
    // a subscribing peer's commands, and calls of the client's methods, answered when
    // the caller asked for a reply. Malformed messages are dropped.
    void onCommandMessage(const media::QKMessage& message) override;
    // A subscribing peer's "play" with the values received: the name played from the
    // first publisher that accepts it, or false to stop.
    void onPeerPlay(const ScriptAtom* values, int32_t count);
    // The publisher's stream time from the net timer; a sent frame ticks the meter.
    void updatePublishTime(bool frameSent);

    // ---- The camera's and the microphone's feed (VideoPublishStream, AudioPublishStream).
    // The stream joins the producer's stream consumers, leaving the one it had; null
    // detaches, as leaving the connection does. The producer clears the member when it
    // lets the stream go first.
    void attachCamera(VideoConsumerStreamList* camera);
    void attachMicrophone(AudioConsumerStreamList* microphone);
    bool publishing() const override { return m_mode == kPublishing; }
    // The video channel is ready for the next frame, or the publish queue takes it.
    bool connected() const override;
    bool videoFlowBlocked() const override;
    bool directPublisherWithoutPeers() const override;
    void noteVideoFrameSkipped() override;
    // A camera time on the publish clock.
    uint32_t mapTimestamp(uint32_t timestamp) override;
    // A camera's video (channel 1) or a microphone's audio (channel 0), queued.
    void sendMessage(std::unique_ptr<media::QKMessage> message) override;
    void noteVideoFrameSent() override { updatePublishTime(true); }
    int32_t publishState() const override { return m_mode; }
    void updatePublishTime() override { updatePublishTime(false); }
    // The microphone's latest audio time attaches the publish clock to it; -1 (an
    // empty message) detaches it.
    void notePublishedAudio(int64_t timestamp) override;
    VideoConsumerStreamList* m_camera = nullptr;
    AudioConsumerStreamList* m_microphone = nullptr;
    // The frame-rate meter: a frame counted, or without one the rate decaying while no
    // frame comes, and starting again from 0 after more than 4 s of silence.
    void tickFrameRate(bool frame);
    int32_t decodeVideoCounted(const media::QKMessage* message, bool show, bool decodeOnly, int32_t* frames);
    // The buffer time the connection's thread hands over: applied at once from SWF 8
    // on, else at the next service pass.
    void setBufferTimeFromTransport(uint32_t time);

    // ---- Appended bytes.
    // A slice of the FLV file the movie appends; its messages join the buffer as the
    // transport's would.
    void appendBytes(const uint8_t* bytes, uint32_t length);
    // A seek point of the appended file: "onSeekPoint" of the client of a newer-engine
    // stream, with the time in seconds and the tag's position.
    void onSeekPoint(double seconds, double position);

    // ---- Inbound messages.
    // A group stream's peer id begins with "G:" or "g:".
    bool playsGroupStream() const
    {
        return m_peerId.size() >= 2 && (m_peerId[0] == 'G' || m_peerId[0] == 'g') && m_peerId[1] == ':';
    }
    // A video command frame of a client-side seek consumed; false for another message.
    bool processCommandFrame(const media::QKMessage* message, bool ignoreEnd = false);
    void setClientSeekState(int32_t state);
    // Seeking within the buffer is possible here (without the script's switch).
    bool canSeekInBuffer() const;
    bool inBufferSeekEnabled() const { return inBufferSeekActive(); }
    void setInBufferSeek(bool value) { m_inBufferSeek = value ? 1 : 0; }
    // The live catch-up limit of appended bytes, or of a live stream from a server.
    void setBufferTimeMax(uint32_t time);
    // 5 s after the first underrun, 10 s after later ones: the buffer time's floor.
    double noteUnderrun();
    // Raises the buffer time to the underrun's floor (main thread).
    void applyUnderrunBufferTime();
    // The service pass's share of what the mixer's thread asked for.
    void serviceMixerRequests();
    // One due data message taken and delivered; 1 when one was processed.
    int32_t processDataMessage();
    // The per-frame delivery of one due data message to the client; false when none was
    // delivered.
    bool deliverDataMessage();
    // A data message's handler (its first AMF0 value) called on the client with the
    // other values, at most 63, unless the filter (a null-ended list) names it; the
    // server's "|RtmpSampleAccess" sets the two sample-access grants instead.
    void dispatchDataMessage(const uint8_t* data, int32_t length, const char* const* filter);
    // The time of the sound player that plays the stream while it runs, else the time
    // that takes every due message.
    uint32_t soundPlayerTime();
    // An audio message to the consumer timelines or the stream's own sound player.
    void playAudioMessage(media::QKMessage* message);
    // Every data and then every video message of the playback buffer to the unbuffered
    // queue; audio dropped up to an AAC sequence header, which plays at once.
    void moveBufferToUnbuffered();
    // The fill routine of the stream's own sound channel (its `m_streamFill`; the channel
    // names the stream through `m_netStream`): one due audio message becomes the
    // channel's sound data, decoded with the decoder set's decompressor for its format,
    // or a block of silence stands in. False when nothing is supplied. Runs in the mixing
    // pass, under the sound lock.
    static bool audioDataCallback(CSoundChannel& channel);
    // The channel's speed: controlled while the stream has its own channel, the hint
    // the live catch-up's pace (0, 16, 32 or 64).
    bool speedControl() const override { return m_playback.m_soundChannel != nullptr; }
    int32_t audioSpeedHint() const override
    {
        return int32_t(const_cast<PlaybackBuffer&>(m_playback).catchUpInterval());
    }

    // ---- Statistics.
    enum RateIndex : int {
        kVideoBytes,
        kAudioBytes,
        kDataBytes,
        kAllBytes,
        kVideoPlayback,
        kAudioPlayback,
        kVideoRendering,
        kRateRecords
    };
    // The statistics clock, asked on behalf of the connection.
    uint32_t netTimeMs() const { return vello::netTimeMs(m_connection); }
    // One message of that type sent or received, under the statistics lock.
    void countMessageBytes(uint8_t type, uint32_t size);
    // Type 0 all bytes, 8 and 40 audio, 9 and 41 video, 18 and 50 data; others 0.
    double bytesPerSecond(int8_t type);
    double byteCount(int8_t type);
    double maxBytesPerSecond();
    double playbackBytesPerSecond() const;
    // Frames the playback dropped and camera frames the stream could not take.
    double droppedFrames() const { return m_droppedFrames + VideoPublishStream::m_droppedFrames; }
    // Milliseconds; 0 without a peer flow.
    double srtt() const;
    // Types 8 and 9; others 0.
    double lossRate(int8_t type) const;
    void setLossRate(int8_t type, double value);
    // The group's multicast statistics, asked of the connection's peer-to-peer side;
    // false for a stream outside a group or without that side.
    bool getMulticastInfo(PeerMulticastFigures& figures);
    // The peer-to-peer side of the stream's connection, or null.
    PeerTransport* peerSide() const;
    // A group stream's play starts over: the playback buffer empties, keeping its
    // position while the user holds the play paused.
    void resetGroupPlayback();
    // The quality-of-service line of a stream going back to idle; empty when the
    // frame-rate meter holds no sample.
    std::string qualityOfServiceLine() const;
    // Writes that line to the statistics log.
    void logQualityOfService() const;
    static constexpr int kStatisticsLogCategory = 1;

    // ---- Members, in object order.
    struct ByteStreamLink final : media::ByteStreamOwner {
        explicit ByteStreamLink(NetStream& stream)
            : m_stream(stream)
        {
        }
        void enqueueNetworkMessage(media::QKMessage* message) override;
        void markDataEnded() override;
        bool isAppendedBytesMode() const override { return m_stream.isAppendedBytesMode(); }
        uint32_t streamId() const override { return m_stream.streamId(); }
        void onSeekPoint(double seconds, double position) override { m_stream.onSeekPoint(seconds, position); }
        media::AvcHeaderStore& avcHeaderStore() override { return m_stream.m_avcHeader; }
        NetStream& m_stream;
    };
    ByteStreamLink m_byteStreamLink{*this};
    media::ByteStream m_byteStream{m_byteStreamLink};
    uint8_t m_appendMode = 0;
    // Set by the marker processing of the thread that fills the buffer, read by the main
    // thread's seeks and steps.
    std::atomic<int32_t> m_clientSeekState{0};
    uint32_t m_underrunBufferTime = 2'000;
    int32_t m_underrunCount = 0;
    media::AvcHeaderStore m_avcHeader;
    ScriptNetConnection* m_connection;
    NetStream* m_nextStream = nullptr;
    int32_t m_streamId = 0;
    int32_t m_mode = kIdle;
    StreamFileSource* m_fileStream = nullptr;
    std::unique_ptr<int32_t[]> m_soundTransform;
    uint8_t m_checkPolicyFile = 0;
    uint8_t m_closeRequested = 0;
    uint8_t m_paused = 0;
    uint8_t m_playRequested = 0;
    uint8_t m_playStatusPending = 0;
    // 0 audio, 1 video, 2 data and commands, 3 spare.
    std::array<std::unique_ptr<RtmpMessageQueue>, 4> m_channels;
    PlaybackBuffer m_playback;
    PublishQueue m_publishQueue;
    // The writer the outputs went to; a transport retired since took them with it.
    RtmpChunkWriter* m_outputWriter = nullptr;
    int32_t m_soundSwfVersion = 0;
    uint32_t m_backBufferTime = 3'000;
    uint8_t m_inBufferSeek = 0;
    uint8_t m_transmitStopped = 0;
    int32_t m_creatorArgument;
    ThreadConsumerList m_audioConsumers{};
    UnbufferedQueue m_unbufferedQueue;
    uint32_t m_pauseStartTime = 0;
    ScriptObject* m_clientObject = nullptr;
    CorePlayer* m_player;
    Gelmo::CriticalSection m_timeLock;
    double m_time = 0;
    double m_timeOrigin = 0;
    double m_peerSwitchTime = 0;
    uint8_t m_timeReset = 1;
    uint8_t m_dispatchingStatus = 0;
    int32_t m_lastSoundResult = 0;
    CoreSpeaker* m_soundPlayer = nullptr;
    void* m_audioSource = nullptr;
    Gelmo::CriticalSection m_audioConsumerLock;
    VideoDecompressor* m_videoDecoder = nullptr;
    void* m_videoSource = nullptr;
    Gelmo::CriticalSection m_videoConsumerLock;
    ThreadConsumerList m_videoConsumers{};
    uint8_t m_videoConsumersChanged = 0;
    Gelmo::CriticalSection m_fpsLock;
    Gelmo::CriticalSection m_statsLock;
    // The frame-rate meter: a sliding window over the last 16 frame times.
    double m_currentFps = 0;
    // Every frame a decoder of this stream decoded for a video object.
    uint32_t m_decodedFrames = 0;
    // The sum of per-frame rates and their number, while statistics are logged.
    double m_fpsMeterSum = 0;
    uint32_t m_fpsMeterSamples = 0;
    uint32_t m_fpsEarliest = 0;
    uint32_t m_fpsLatest = 0;
    uint32_t m_fpsCount = 0;
    std::array<uint32_t, 16> m_fpsTimes{};
    int32_t m_videoCodec = 0;
    int32_t m_audioCodec = 0;
    uint32_t m_bufferTime = 0;
    // Written by the connection's thread, taken by the service pass.
    std::atomic<uint32_t> m_pendingBufferTime{0};
    // Set by the sound channel's fill on the mixer's thread, acted on by the service pass:
    // an underrun's raised buffer time to apply, and the local file's messages wanted
    // because the audio queue ran empty.
    std::atomic<bool> m_underrunRaisePending{false};
    std::atomic<bool> m_fileDeliveryWanted{false};
    // The time of the last unbuffered video message the span rules chose.
    uint32_t m_lastShownTime = 0;
    uint32_t m_bufferLimitCap = kBufferLimitCap;
    PublishClock m_publishClock;
    uint32_t m_liveDelayLimit = 0;
    uint8_t m_audioSampleAccessGranted = 0;
    uint8_t m_videoSampleAccessGranted = 0;
    double m_droppedFrames = 0;
    double m_audioLoss = 0;
    double m_videoLoss = 0;
    // Guarded by `m_statsLock` for the byte records.
    std::array<RateRecord, kRateRecords> m_rates{};
    // Where the wall clock starts when audio restarts it; set by the step and play paths.
    uint32_t m_clockStart = 0;
    double m_deliveryMeasure = 1;
    // The peer id or group specifier given at creation; `m_peerIdIsPeer` when it names
    // a peer.
    std::string m_peerId;
    bool m_peerIdIsPeer = false;
    uint8_t m_directPublisher = 0;
    std::string m_publishName;
    std::string m_peerPlayName;
    std::string m_nearNonce;
    std::string m_farNonce;
    // 0 false, 1 true, 2 not set. Read by the peer-to-peer side's thread.
    std::atomic<int32_t> m_audioReliable{2};
    std::atomic<uint8_t> m_videoReliable{1};
    std::atomic<uint8_t> m_dataReliable{1};
    uint8_t m_audioSampleAccess = 0;
    uint8_t m_videoSampleAccess = 0;
    // Set by the peer's commands on the main thread, read by a publisher's fan-out on the
    // thread that produces the media.
    std::atomic<uint8_t> m_receiveAudio{1};
    std::atomic<uint8_t> m_receiveVideo{1};
    std::atomic<uint8_t> m_peerPaused{0};
    uint8_t m_peerWaitKeyFrame = 0;
    Gelmo::CriticalSection m_peerLock;
    // What each output channel knows of its peer flow, kept by the peer-to-peer side.
    std::array<PeerFlowGauge, 4> m_peerFlows;
    // An incoming peer's stream: it counts its message times from its clock origin.
    std::atomic<bool> m_servesPeer{false};
    // The peer side ended (set on the stack's thread), and the connection reported it.
    std::atomic<bool> m_peerEnded{false};
    bool m_peerEndReported = false;
    void* m_groupAttachment = nullptr;

protected:
    // A user control message to the server: through the connection's transport, which
    // is woken to send it.
    virtual void sendUserControl(const uint8_t* payload, uint32_t length);
    // A newer-engine value converted through the compiled class's toplevel, which the
    // class's stream overrides; an older-engine stream has no such values.
    virtual bool convertValue(uintptr_t, ScriptAtom&) { return false; }
    // The client's "onSeekPoint" of a newer-engine stream (the class's stream overrides
    // it); the older engine has no seek-point call.
    virtual void callSeekPoint(double, double) {}
    // A frame was shown: the newer engine's stream object hears a "render" event; an
    // older-engine stream has no such event.
    virtual void dispatchRenderEvent() {}
    // A newer-engine publisher's client decides (the compiled class's stream overrides
    // this); a stream without that class accepts, as a client without the method does.
    virtual bool callScriptPeerConnect(NetStream*) { return true; }
    // The newer engine's object encoding of the stream (the compiled class's stream
    // answers it); an older-engine stream has none and speaks AMF0.
    virtual uint32_t streamObjectEncoding() const { return 0; }
    // Runs `body` (a data message's client call, or a command message's handlers) in the
    // newer engine's code context of the client object's movie, left on every way out;
    // the compiled class's stream enters it. An older-engine stream has no such context
    // and runs the body as it is.
    virtual void runInClientCodeContext(const std::function<void()>& body) { body(); }

private:
    // Null while the stream is destroyed: the subclass has gone already.
    void* scriptObjectOrNull() { return m_destroying ? nullptr : getScriptObject(); }
    // `onCommandMessage` inside the strict-mode scope and code context of its movie.
    void handleCommandMessage(const media::QKMessage& message);
    bool m_destroying = false;
    void releaseVideoDecoder();
    // A direct publisher's message: a copy to each subscriber that wants its channel,
    // under `m_peerLock`; the message itself goes.
    void fanOut(media::QKMessage* message, int channel);
    // The stream of the connection whose script object this is; null for none.
    NetStream* peerStreamOf(void* object);
    // Publishing under a name without a server: a group stream's and a direct
    // publisher's, and their stop.
    void publishToGroup(const ScriptAtom* name);
    void publishDirect(const ScriptAtom* name);
    void unpublishDirect();
};

// Native 2101 in the older engine's table.
void installNetStreamCommands();

// The connection is taken apart: every stream on it deleted, each taken off the list
// under the stream lock and deleted outside it.
void deleteConnectionStreams(ScriptNetConnection& connection);
// The older engine's object goes: the stream leaves its connection's list and is
// deleted, and the object forgets it.
void netStreamScriptDestructor(ScriptObject* object, NetStream* stream);

} // namespace vello
