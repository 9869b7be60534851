// The base of every client TCP socket: the connection state, its transitions and their
// notifications, and the send queue. Bytes that scripts write are queued here and handed
// to the platform socket only while it is connected. Everything here runs on the main
// thread; the connect worker of the platform socket never touches the state or queue.
//
// A socket is a client of the message queue: once closed (its close steps, or the queue
// closing it for a player that shuts down) the queue stops delivering to it and reclaims
// it once its worker is done. The queue's shutdown request is `close`.
#pragma once

#include "net/sockets/ChunkedByteQueue.h"
#include "net/sockets/PrimitiveSockets.h"

#include "player/host/ASyncManager.h"

#include <cstddef>
#include <cstdint>

namespace vello {

class CorePlayer;

class NetSocket : public NetworkASync, public ASyncCloseTarget {
public:
    enum State : int32_t {
        kClosed = 0,
        kConnectingByName = 1,
        kConnectingToAddress = 2,
        kConnected = 3,
    };

    // A closed socket with an empty send queue, a client of the player's message queue.
    explicit NetSocket(CorePlayer* player);
    ~NetSocket() override = default;

    ASyncCloseTarget* closeTarget() override { return this; }
    void playerGone(int) override {}

    // Starts connecting to a host name; false when starting failed.
    virtual bool connect(const char* host, int port) = 0;
    // Starts connecting to a resolved address.
    virtual bool connectAddress(const PlatformSocketAddress& address, const char* host, int port) = 0;
    // Hands queued bytes to `send` while connected, stopping at the first send that takes
    // fewer than it was given.
    virtual void flush();
    // `failed` 0: the connection is up; 1: it failed. `quiet`: the owner's own close.
    virtual void onConnect(int failed, bool quiet) = 0;
    // A connected socket was closed by the peer or by an error (both arguments 0).
    virtual void onClose(int zero, bool quiet) = 0;
    // error 0: `length` bytes arrived; 1: the readiness test failed (no data).
    virtual void onData(int error, const uint8_t* data, size_t length) = 0;
    virtual const char* getHost() const = 0;
    virtual int getPort() const = 0;
    virtual const PlatformSocketAddress& getAddress() const = 0;
    // The bytes the platform socket accepted (0 or less: none).
    virtual int send(const void* data, size_t length) = 0;
    // Closes the platform socket.
    void close() override = 0;
    // The state machine: a failed or abandoned connect always reports `onConnect(1, ..)`,
    // a connected socket that closes reports `onClose` unless closed quietly, and a
    // transition to closed runs the close steps.
    virtual void setState(int32_t newState, bool quiet);

    // The owner lets go: a quiet close, and the close steps also for a socket that never
    // connected, so that the message queue reclaims it.
    void abandon();

    // Queued unless the socket is closed, when the bytes are dropped without a report.
    void writeBytes(const void* data, size_t length);
    void writeString(const char* text);
    void writeByte(uint8_t value);

    int32_t state() const { return m_state; }
    ChunkedByteQueue& sendQueue() { return m_sendQueue; }

private:
    // Closes the platform socket, stops deliveries and runs the close hook.
    void runCloseSteps();

    int32_t m_state = kClosed;
    ChunkedByteQueue m_sendQueue;
};

} // namespace vello
