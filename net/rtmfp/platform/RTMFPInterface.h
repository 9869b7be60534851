// The bridge that runs one peer-to-peer endpoint for one connection: the endpoint's
// platform (clock, deferred work, datagram output, interface service, shutdown notice),
// its UDP sockets and the loop that waits on them and on four wake-up events.
//
// Threads. The loop runs on the connection transport's I/O thread, and every call into
// the stack is made there. Other threads reach the stack only through the hand-offs:
// `kickWritable`, `postCall` (queued work, never waited for), `runRequest` (run on the
// loop while the caller waits), `requestClose` (waits for the endpoint's shutdown) and
// `onNetworkChange`. Each signal of an event makes one loop turn.
//
// Lifecycle: new (0), open (1, after `openEndpoint`), closing (2, the endpoint shuts
// down) and closed (3, the endpoint reported its shutdown; the loop tears down and
// returns). No caller stays blocked: a request the loop can no longer serve is answered
// by the teardown, and a request or close after the state left 1 returns at once.
#pragma once

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/core/Metadata.h"
#include "net/rtmfp/core/TURNClient.h"
#include "net/rtmfp/groups/VelloGroups.h"
#include "net/rtmfp/platform/GroupAdapters.h"
#include "net/sockets/PrimitiveSockets.h"
#include "net/sockets/SelectLayer.h"

#include "memory/TThreadWait.h"
#include "platform/Mutex.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vello::rtmfp {

class RTMFPTURNClientAdapter;

// What the connection adapter gives the bridge: the endpoint's application callbacks
// and the connection-side steps the loop and the close take.
class RTMFPConnectionSide {
public:
    virtual ~RTMFPConnectionSide() = default;
    virtual RTMFP::IAPIAdapter* apiAdapter() = 0;
    // The writable-flows pass: one per writable kick.
    virtual void writableFlowsPass() = 0;
    // The address refresh ran out: the connection sends its peer info.
    virtual void peerInfoDue() = 0;
    // The close began (loop thread): the streams drop their flow synchronisation and the
    // pending incoming peers are refused, before the endpoint shuts down.
    virtual void closing() = 0;
    // The endpoint is about to be released (loop thread, or the owner's once no loop
    // runs): whatever the connection still holds of it goes now.
    virtual void endpointEnding() {}
};

// The connection's settings the bridge needs, read by the connection's maker.
struct RTMFPSettings {
    // The configured TURN server, a host name or an address literal; empty: no relay.
    std::string turnProxy;
    // The relay's UDP port: the standard TURN port unless a test names its server's.
    uint16_t turnPort = 3478;
    // The player's version text, the end of the relay's software text.
    std::string versionText;
};

class RTMFPInterface : public RTMFP::IPlatformAdapter {
public:
    enum State : int { kNew = 0, kOpen = 1, kClosing = 2, kClosed = 3 };
    // The endpoint's platform tokens of the direct socket and of the relay.
    static constexpr int kMainToken = 1;
    static constexpr int kTurnToken = 3;
    static constexpr size_t kMaxDatagram = 5000;
    static constexpr uint32_t kAddressRefreshMs = 5000;
    // What the connection's sessions get, tighter than the endpoint's defaults: a
    // connection gives up on a silent peer sooner and keeps its address bindings alive.
    static constexpr uint32_t kRetransmitLimitMs = 45000;
    static constexpr uint32_t kKeepalivePeriodMs = 20000;

    // A connection to exactly "rtmfp:" (in any case) contacts no server.
    static bool isServerlessUri(const char* uri);

    explicit RTMFPInterface(RTMFPConnectionSide& side);
    ~RTMFPInterface() override;

    // The bridge's part of the connect road (I/O thread): the main socket opened on the
    // IPv4 any-address, the endpoint made with its direct interface, the relay path when
    // configured, the sessions' retransmit limit and keepalive period; state 1. True at once when already open; false when the socket cannot
    // be opened.
    bool openEndpoint(const RTMFPSettings& settings);
    // The loop: 0 after a normal close, -1 after a failed wait.
    int run();

    // Loop thread: the close begins without waiting (the connection lost its server, or
    // could not reach it before the loop ran).
    void closeFromLoop() { beginClose(); }

    // Any thread.
    void requestClose();
    void kickWritable();
    void postCall(std::function<void()> call);
    // Runs `request` on the loop thread and returns once it ran; returns at once, without
    // running it, while the bridge is not open.
    void runRequest(std::function<void()> request);
    void keepaliveSessionsNow();
    void scheduleAddressRefresh();
    void onNetworkChange();

    // Loop thread.
    void refreshTime();
    // The addresses the peer info names, as "address:port" texts: the relayed address
    // when the TURN server granted one. The system lists no local interface addresses
    // for the main socket here, so the direct path is left to the server's view of it.
    std::vector<std::string> peerInfoAddresses() const;
    // The first writable report of any send flow, and serverless connections: from then
    // on the writable kicks wake the loop.
    void setServerFlowWritable() { m_serverFlowWritable.store(true, std::memory_order_release); }
    void markEstablished() { m_established = true; }
    bool isEstablished() const { return m_established; }
    bool turnAllocated() const { return m_turnAllocated; }
    void setTurnAllocated() { m_turnAllocated = true; }
    RTMFP::Instance* instance() const { return m_instance; }
    // Its own certificate names this endpoint: the peer ID others open sessions to.
    RTMFP::BasicCryptoAdapter* cryptoAdapter() const { return m_cryptoAdapter; }
    RTMFP::SimpleTURNClient* turnClient() const { return m_turnClient; }
    // The endpoint's groups controller, made with the endpoint and closed between the
    // relay and the endpoint (loop thread).
    RTMFP::VelloGroupsController* groupsController() const { return m_groupsController; }
    // The groups controller's IP-multicast sockets, waited on after the bridge's own
    // members (loop thread).
    RTMFPVelloGroupsControllerAdapter& multicastSockets() { return m_multicastSockets; }
    RTMFPTURNClientAdapter* turnAdapter() const { return m_turnAdapter.get(); }
    int mainInterface() const { return m_mainInterface; }
    int turnInterface() const { return m_turnInterface; }
    const PlatformPrimitiveSocketUDP& mainSocket() const { return m_socket; }
    // The time-out of the loop's last wait.
    uint32_t lastWaitTimeout() const { return m_lastWaitTimeout; }

    int state() const { return m_state.load(std::memory_order_acquire); }

    // The endpoint's platform.
    uint32_t getCurrentTime() override { return m_now; }
    void postWork(int kind, RTMFPUtil::Object* object, uintptr_t extra) override;
    void requestInterfaceService(int platformToken) override;
    bool sendPacket(const uint8_t* bytes, uint32_t length, const void* sockaddr, uint32_t sockaddrLength,
                    int platformToken) override;
    void onShutdownComplete() override;

private:
    struct WorkNode {
        // Endpoint work when `call` is empty.
        std::function<void()> call;
        int kind = 0;
        RTMFPUtil::Object* object = nullptr;
    };

    void buildTurnPath(const RTMFPSettings& settings);
    uint32_t waitTimeout();
    void dispatch(int ready);
    void runOneWork();
    void runPendingRequest();
    void readDatagram(PlatformPrimitiveSocketUDP& socket, int id);
    void serviceInterfaces();
    void beginClose();
    void teardown();
    void enqueue(std::unique_ptr<WorkNode> node);
    static void onAddressRefreshTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);

    RTMFPConnectionSide& m_side;
    std::atomic<int> m_state{kNew};
    int m_mainInterface = -1;
    int m_turnInterface = -1;
    bool m_mainWantsService = false;
    bool m_turnWantsService = false;
    PlatformPrimitiveSocketUDP m_socket;
    std::unique_ptr<RTMFPTURNClientAdapter> m_turnAdapter;
    RTMFP::SimpleTURNClient* m_turnClient = nullptr;
    RTMFP::VelloGroupsController* m_groupsController = nullptr; // retained
    bool m_turnAllocated = false;
    std::atomic<bool> m_serverFlowWritable{false};
    bool m_established = false;
    uint32_t m_now = 0;
    uint32_t m_lastWaitTimeout = 0;
    RTMFP::Instance* m_instance = nullptr;
    RTMFP::BasicCryptoAdapter* m_cryptoAdapter = nullptr;
    std::unique_ptr<RTMFP::RTMPMetadataAdapter> m_metadataAdapter;

    platform::Mutex m_workLock;
    std::deque<std::unique_ptr<WorkNode>> m_work;

    // The one request slot; its lock also orders a request against the teardown.
    platform::Mutex m_requestLock;
    std::function<void()> m_request;
    Gelmo::TThreadWait m_replyWait;
    Gelmo::TThreadWait m_closeWait;

    RTMFPUtil::Timer* m_addressRefreshTimer = nullptr;
    std::atomic<bool> m_addressRefreshPending{false};

    PlatformSelect m_select;
    PlatformSelectEvent m_writableEvent;
    PlatformSelectEvent m_closeEvent;
    PlatformSelectEvent m_workEvent;
    PlatformSelectEvent m_requestEvent;
    PlatformSelectSocket m_socketMember;
    PlatformSelectSocket m_turnSocketMember;
    // After the wait and the main socket it appends to and sends by.
    RTMFPVelloGroupsControllerAdapter m_multicastSockets{m_select, m_socket};
};

} // namespace vello::rtmfp
