// What the connection, its message queues and the transport's routing ask of a net
// stream attached to the connection. The net stream object implements it; the
// connection layer knows streams only through it, so it includes nothing of the player.
#pragma once

#include "media/audio/AudioMessage.h"

#include <cstdint>
#include <string>

namespace vello {

class PeerFlowGauge;
class RtmpMessageQueue;

class ConnectionStream {
public:
    // The stream's incoming queues by message kind.
    enum QueueIndex : int { kAudioQueue = 0, kVideoQueue = 1, kOtherQueue = 2, kType23Queue = 3 };

    virtual ~ConnectionStream() = default;

    // The server's id of the stream; 0 until the stream learns it.
    virtual uint32_t streamId() const = 0;
    // Each message sent for and received by the stream: its whole type byte and size.
    virtual void addSentBytes(uint8_t type, uint32_t count) = 0;
    virtual void addReceivedBytes(uint8_t type, uint32_t count) = 0;

    // Messages are sent before the stream has its id.
    virtual bool sendsUnbound() const = 0;
    // The stream's output goes to peers only: the peer-to-peer stack pulls it.
    virtual bool sendsToPeersOnly() const = 0;
    // Outgoing messages are thrown away instead of sent.
    virtual bool discardsOutgoing() const = 0;

    // Received media reaches the stream through its peer-to-peer input.
    virtual bool inPeerToPeerMode() const = 0;
    virtual RtmpMessageQueue* incomingQueue(int index) = 0;
    // The inputs take the message they are given.
    virtual void deliverAudio(media::QKMessage* message) = 0;
    virtual void deliverVideo(media::QKMessage* message) = 0;
    virtual void deliverData(media::QKMessage* message) = 0;
    virtual void deliverPeerToPeer(media::QKMessage* message) = 0;
    // 1 minus the loss ratio of the peer-to-peer flow the last message came on.
    virtual void setDeliveryMeasure(double measure) = 0;

    // The server's user control events for the stream.
    virtual void onStreamBegin() = 0;
    // Events 1 (end of stream data) and 2 (stream dry).
    virtual void onStreamEnd(int event) = 0;
    virtual void onRecorded() = 0;
    virtual void onBufferEmpty() = 0;
    virtual void onBufferReady() = 0;
    // A value event's number; `stored` says the stream keeps it as its last value.
    virtual void onValueNotification(uint32_t value, bool stored) = 0;
    virtual void clearPending() = 0;

    // The connection's transport went away under the stream.
    virtual void onConnectionLost() = 0;
    // What the player's frame planning reads: the stream decodes video, is paused, has
    // video waiting, and the time (milliseconds) its next picture is due.
    virtual bool isDecodingVideo() const = 0;
    virtual bool isPaused() const = 0;
    virtual bool hasPendingVideo() const = 0;
    virtual double nextDeadline() const = 0;

    // ---- The connection's per-frame service of the stream (main thread).
    // The video step: true when it showed or tried something.
    virtual bool serviceVideo() = 0;
    // One due data message delivered to the stream's client (while the play-complete
    // status is pending, only taken and processed); false when none was.
    virtual bool serviceDataMessage() = 0;
    // A stream that plays a local file: one step of the file's loader (only the data
    // messages go on while the play-complete status is pending).
    virtual void serviceLocalFile() = 0;
    // A close the stream asked for while it could not run: carried out now.
    virtual void serviceDeferredClose() = 0;
    // A status record queued for the stream: its own status dispatch with the code, the
    // level and the record's one key (null for none) with its value word.
    virtual void deliverStatusRecord(const std::string& code, const std::string& level, const char* key,
                                     uintptr_t value) = 0;

    // A command message (type 20 or 17) for the stream, handed over on the main thread;
    // the connection releases it afterwards. A stream that serves no commands ignores it.
    virtual void onCommandMessage(const media::QKMessage&) {}

    // The connection is being taken apart (or the player shuts down): the stream is
    // deleted with it and never reaches the connection again.
    virtual void deleteAll() = 0;

    // ---- What the peer-to-peer stack asks of a stream on an rtmfp connection. The
    // defaults are those of a stream with no peer-to-peer properties set.
    // Whether the stream's audio, video and data go fully reliable on peer flows.
    virtual bool peerAudioReliable() const { return true; }
    virtual bool peerVideoReliable() const { return true; }
    virtual bool peerDataReliable() const { return true; }
    // The stream's clock origin, subtracted from the timestamps of the messages it sends.
    virtual uint32_t peerStartTime() const { return 0; }
    // An accepted incoming peer stream takes the id the peer's flow carries.
    virtual void setPeerStreamId(uint32_t) {}
    // The hexadecimal nonces of the session the stream's first flow runs in.
    virtual void setPeerNonces(const std::string&, const std::string&) {}
    // Main thread: the peer ID of an accepted incoming peer stream's peer.
    virtual void setPeerFarId(const std::string&) {}
    // Every peer flow of the stream closed: the stream has finished.
    virtual void onPeerStreamFinished() {}
    // Main thread, once after the stream finished: true with the word of the stream's
    // script object, which the connection's "NetStream.Connect.Closed" names.
    virtual bool takePeerStreamEnd(uintptr_t*) { return false; }
    // The gauge of the stream's peer flow of a message class (0 audio, 1 video, 2 data
    // and commands, 3 the rest), which the stack keeps current; none by default.
    virtual PeerFlowGauge* peerFlowGauge(int) { return nullptr; }
    // Main thread: the group stream the stream plays was reset
    // ("NetStream.MulticastStream.Reset"); its multicast playback starts over.
    virtual void onMulticastReset() = 0;
};

} // namespace vello
