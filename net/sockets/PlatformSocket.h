// The TCP client socket behind every script-level socket. The connection is made on a
// worker thread, so that name resolution and the blocking connect never stop the main
// thread; everything after it (readiness test, receive, send, close, state changes and
// notifications) happens on the main thread in `poll`, which the player's timer calls
// once per tick for every open socket (`pollSockets`).
//
// The hand-over from the worker is the connect result and the worker-done flag (the
// message queue's `idle`), stored with release and read with acquire, so the poll that
// sees the result sees the worker's writes to the carrier and the address. A socket is
// never reclaimed while its worker runs: the queue reclaims only idle, closed clients.
#pragma once

#include "net/sockets/NetSocket.h"
#include "net/sockets/PrimitiveSockets.h"

#include "player/host/SocketPoll.h"

#include "memory/TSafeThread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vello {

class PlatformSocket : public NetSocket, public PolledSocket {
public:
    // The platform's thread kind of the connect worker.
    static constexpr int kConnectWorkerKind = 112;
    // A connect still running this long after the worker started is given up.
    static constexpr uint32_t kConnectTimeoutMs = 15'000;
    // How long destruction waits for the worker.
    static constexpr uint32_t kWorkerStopMs = 2'000;
    // One receive per tick takes at most this much: content older than SWF 9 reads in
    // small pieces.
    static constexpr size_t kReceiveBytes = 65'536;
    static constexpr size_t kOldContentReceiveBytes = 1'024;
    static constexpr int kFirstSizedVersion = 9;

    // A closed socket over a fresh carrier (tests give their own).
    explicit PlatformSocket(CorePlayer* player,
                            std::unique_ptr<PlatformPrimitiveSocketTCP> carrier = nullptr);
    // Closes the carrier and gives the worker kWorkerStopMs to end.
    ~PlatformSocket() override;

    PolledSocket* socketView() override { return this; }
    // The player shuts down or the movie stops: the connect, under way or still to begin,
    // fails at once, so that the worker ends.
    void abortWork() override { m_carrier->abortConnect(); }

    // False unless closed; otherwise connecting (state 1) on the worker.
    bool connect(const char* host, int port) override;
    // Connecting to the address (state 2) on the worker; the state is not tested first.
    bool connectAddress(const PlatformSocketAddress& address, const char* host, int port) override;
    void onConnect(int, bool) override {}
    void onClose(int, bool) override {}
    const char* getHost() const override { return m_host.c_str(); }
    int getPort() const override { return m_port; }
    // The resolved address: given to `connectAddress`, or the carrier's remote address
    // after a connect by name.
    const PlatformSocketAddress& getAddress() const override { return m_address; }
    int send(const void* data, size_t length) override { return m_carrier->send(data, length); }
    void close() override { m_carrier->close(); }

    bool localAddressText(std::string& text, int& family) const { return m_carrier->localAddressText(text, family); }
    bool remoteAddressText(std::string& text, int& family) const { return m_carrier->remoteAddressText(text, family); }
    int localPort() const { return m_carrier->localPort(); }
    int remotePort() const { return m_carrier->remotePort(); }

    // Main thread, once per tick: the worker's result becomes the state (a success by
    // name passes through state 2), a connect past its time is given up, and a connected
    // socket flushes, then receives once when readable.
    void poll() override;

    PlatformPrimitiveSocketTCP& carrier() { return *m_carrier; }
    bool isWorkerRunning() const { return m_worker.isRunning(); }

private:
    enum ConnectResult : int32_t { kNoResult = -1, kFailed = 0, kConnected = 3 };

    bool startWorker();
    static void runConnect(void* self);
    // The worker's body: the result it leaves.
    int32_t connectOnWorker();
    // Reads once; a result below 1 closes the connection.
    void receiveOnce();

    Gelmo::TSafeThread m_worker{kConnectWorkerKind};
    bool m_byAddress = false;
    std::unique_ptr<PlatformPrimitiveSocketTCP> m_carrier;
    std::string m_host;
    PlatformSocketAddress m_address;
    int m_port = -1;
    std::atomic<int32_t> m_connectResult{kNoResult};
    // `timerMilliseconds` when the worker started; 0 until the first connect.
    std::atomic<uint32_t> m_connectStart{0};
};

} // namespace vello
