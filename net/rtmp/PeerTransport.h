// The peer-to-peer side of a connection's transport: the stack that carries rtmfp
// connections. The connection layer holds it through this interface and makes it with
// the factory that the peer-to-peer library installs; without one, an rtmfp attempt
// fails and the peer ids and nonces are empty.
#pragma once

#include "media/audio/AudioMessage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vello {

class ConnectionStream;
class NetConnection;
class NetConnectionIO;

// A queue's flow towards peers.
class PeerSendFlow {
public:
    virtual ~PeerSendFlow() = default;
    virtual bool isWritable() const = 0;
    // 0 to 1: the share of the flow's data lost.
    virtual double lossRatio() const = 0;
};

// What a stream's channel knows of the peer flow of its message class: the stack keeps
// it current from its own thread, the channel, the fan-out and the statistics read it
// from theirs. With no flow open it is writable and reports nothing.
class PeerFlowGauge final : public PeerSendFlow {
public:
    bool isWritable() const override
    {
        return !m_open.load(std::memory_order_acquire) || m_writable.load(std::memory_order_acquire);
    }
    double lossRatio() const override { return m_loss.load(std::memory_order_relaxed); }
    bool isOpen() const { return m_open.load(std::memory_order_acquire); }
    // The smoothed round trip of the flow's session, milliseconds.
    double roundTripMs() const { return m_roundTrip.load(std::memory_order_relaxed); }
    void update(bool writable, double loss, double roundTripMs)
    {
        m_loss.store(loss, std::memory_order_relaxed);
        m_roundTrip.store(roundTripMs, std::memory_order_relaxed);
        m_writable.store(writable, std::memory_order_release);
        m_open.store(true, std::memory_order_release);
    }
    void setWritable(bool writable) { m_writable.store(writable, std::memory_order_release); }
    void clear()
    {
        m_open.store(false, std::memory_order_release);
        m_writable.store(true, std::memory_order_release);
        m_loss.store(0, std::memory_order_relaxed);
        m_roundTrip.store(0, std::memory_order_relaxed);
    }

private:
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_writable{true};
    std::atomic<double> m_loss{0};
    std::atomic<double> m_roundTrip{0};
};

// What the connection's service gives the stack for the streams peers opened to this
// side on their own (main thread).
class PeerStreamMaker {
public:
    virtual ~PeerStreamMaker() = default;
    // How many accepted peer streams may run at once; asked only when a peer waits.
    virtual uint32_t limit() = 0;
    // A new stream on the connection for the peer's stream id; null refuses the peer.
    virtual ConnectionStream* makeStream(uint32_t streamId) = 0;
    // The peer's flow is bound to the stream made for it.
    virtual void onBound(ConnectionStream& stream) = 0;
};

// A group stream's multicast statistics, nineteen figures in the order the script
// class's record takes them: the four byte rates, the eight counts to and from peers,
// the server's two rates and two counts, IP multicast's rate and two counts.
using PeerMulticastFigures = std::array<double, 19>;

// What became of a message handed to the stack: sent; not now (the transport keeps it
// and offers it again at the next writable pass); refused (its stream can have no flow,
// the transport drops it).
enum class PeerSendResult : int { Sent = 0, Later = 1, Refused = 2 };

class PeerTransport {
public:
    virtual ~PeerTransport() = default;

    // Starts connecting to host and port for the uri; false when refused.
    virtual bool connect(const char* host, int port, const char* uri) = 0;
    // Runs on the I/O thread until the peer-to-peer connection ends; -1 when it never
    // came up.
    virtual int runSelectLoop() = 0;
    // Any thread: wakes the select loop.
    virtual void wake() = 0;
    virtual void close() = 0;

    virtual bool isConnected() const = 0;
    virtual bool reportsRtmfp() const = 0;
    virtual int state() const = 0;
    virtual std::string nearId() const = 0;
    virtual std::string farId() const = 0;
    virtual std::string nearNonce() const = 0;
    virtual std::string farNonce() const = 0;

    // A change of the network: true when the stack handled it itself.
    virtual bool onNetworkChange() = 0;
    // The server accepted the connection's connect command.
    virtual void onConnectAccepted() = 0;
    // The server's "NetConnection.AddressChange.Notify".
    virtual void onAddressChange() = 0;
    // Main thread: the service of the peer-info record (kind 11) the stack queued once
    // established; the peer info goes out.
    virtual void onPeerInfoRecord() = 0;
    // Sends one whole message for the stream (none: the connection's own traffic); the
    // message stays the caller's.
    virtual PeerSendResult sendMessage(ConnectionStream* stream, const media::QKMessage& message) = 0;
    // The stream's data goes to its peers: the stack pulls it itself.
    virtual void pullStreamData(ConnectionStream& stream) = 0;

    // ---- A stream's peer-to-peer side (player side).
    // What the stream connects to: a peer ID in hexadecimal, a group specifier ("G:"),
    // or empty for a server stream.
    virtual void setStreamTarget(ConnectionStream& stream, const std::string& target) = 0;
    // Opens the stream's data flow ahead of its first message; nothing for no stream.
    virtual void requestStreamDataFlow(ConnectionStream* stream) = 0;
    // The stream is closing: its flows close and the stack forgets it.
    virtual void closeStream(ConnectionStream& stream) = 0;
    // A stream made for a peer or a group: its target set and its data flow opened (a
    // group target joins its group); true when the stream has a group.
    virtual bool registerPeerStream(ConnectionStream& stream, const std::string& target)
    {
        setStreamTarget(stream, target);
        requestStreamDataFlow(&stream);
        return false;
    }
    // Main thread, the connection's service: each stream a peer opened and nobody
    // decided on yet goes to `maker`, or is refused once the maker's limit of accepted
    // streams run.
    virtual void servicePendingPeers(PeerStreamMaker& /*maker*/) {}

    // ---- A group stream's requests (player side, main thread): each waits for the
    // stack unless said to be posted, and answers its default when the stream has no
    // group or the stack is not open.
    // The stream's multicast statistics; false when it plays or publishes no group stream.
    virtual bool multicastInfo(ConnectionStream& stream, PeerMulticastFigures& out) = 0;
    // Selectors 0 to 5: push neighbour limit (a count), window, relay margin,
    // availability update and fetch periods (seconds), availability to all (1 or 0).
    virtual double multicastProperty(ConnectionStream& stream, int selector) = 0;
    // Posted: the value is clamped to what the group keeps when the work runs.
    virtual void setMulticastProperty(ConnectionStream& stream, int selector, double value) = 0;
    // 0 when the group plays the name, else 1.
    virtual int playGroupStream(ConnectionStream& stream, const char* name) = 0;
    // Posted: 0 when posted, 1 without a group.
    virtual int publishGroupStream(ConnectionStream& stream, const char* name) = 0;
    // Posted.
    virtual void unpublishGroupStream(ConnectionStream& stream) = 0;
};

using PeerTransportFactory = std::unique_ptr<PeerTransport> (*)(NetConnection& connection, NetConnectionIO& transport);

// The factory every later rtmfp attempt uses; null removes it.
void installPeerTransportFactory(PeerTransportFactory factory);
PeerTransportFactory peerTransportFactory();

} // namespace vello
