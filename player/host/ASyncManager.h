// How worker threads hand their results to the main thread.
//
// A worker never touches a player's objects: it posts a message addressed to a client (a
// `NetworkASync` that lives on the main thread) to the one process-wide queue of the
// `ASyncManager`. The main thread drains the queue within a time budget and delivers each
// message under the entry protocol of its client's player. The manager's lock guards the
// client list and the queue; it is never held while a message is delivered, so workers
// post while the main thread delivers. A player that shuts down closes its clients and
// drops its messages, waiting a bounded time for clients whose worker still runs.
#pragma once

#include "memory/CriticalSection.h"
#include "memory/GCHiddenPointer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
class RunLoop;
}

namespace vello {

class ASyncManager;
class CoreGlobals;
class CorePlayer;
class NetworkASync;
class PolledSocket;
class ScriptPlayer;
class SObject;
class URLStream;

// The script-side object that drives a client (a loader, a sound, a connection), as the
// manager's sweeps see it; the client classes that have one supply it.
class ASyncOwner {
public:
    virtual ~ASyncOwner() = default;
    // The display object the owner loads into or plays for, or null.
    virtual SObject* displayObject() = 0;
    // Whether `client` must keep running for `player`; the per-frame sweep cancels the
    // owner when it need not.
    virtual bool keepRunningFor(CorePlayer* player, NetworkASync* client) = 0;
    virtual void cancel() = 0;
};

// The transfer under a client that has no owner; a sweep by id aborts it.
class ASyncTransport {
public:
    virtual ~ASyncTransport() = default;
    virtual void abort(int32_t status, int32_t detail, int32_t reason) = 0;
};

// What a client's owner object answers when the queue closes the client or its player
// goes away; the client classes supply it.
class ASyncCloseTarget {
public:
    virtual ~ASyncCloseTarget() = default;
    virtual void close() = 0;
    virtual void playerGone(int reason) = 0;
};

// A message from a worker: owned by the queue from its posting on (each message owns the
// next one), deleted by the main thread after delivery or when dropped.
class NetworkASyncMessageImpl {
public:
    NetworkASyncMessageImpl() = default;
    NetworkASyncMessageImpl(const NetworkASyncMessageImpl&) = delete;
    NetworkASyncMessageImpl& operator=(const NetworkASyncMessageImpl&) = delete;
    virtual ~NetworkASyncMessageImpl() = default;
    // Hands the message to its client (null when none).
    virtual void deliver(NetworkASync* client) = 0;

    std::unique_ptr<NetworkASyncMessageImpl> next;
    // Stamped by the posting.
    int32_t clientId = 0;
};

// Binds a message class to the client class that handles it: delivery calls the
// target's `handleMessage` with the message; a null client stays null and is not called.
template <class Message, class Target>
class NetworkASyncMessage : public NetworkASyncMessageImpl {
public:
    void deliver(NetworkASync* client) final
    {
        if (Target* target = static_cast<Target*>(client))
            target->handleMessage(static_cast<Message&>(*this));
    }
};

// The base of every client. Registered at construction; closed once its owner closes it
// or its player shuts down; deleted by the manager's reaping once closed and idle.
class NetworkASync {
public:
    // A client of `player`, registered with the manager of the player's globals.
    explicit NetworkASync(CorePlayer* player);
    // A client registered with `manager`.
    NetworkASync(ASyncManager& manager, CorePlayer* player);
    NetworkASync(const NetworkASync&) = delete;
    NetworkASync& operator=(const NetworkASync&) = delete;

    // Both idle and closed.
    virtual bool isReleasable() const { return idle.load() && closed.load(); }
    // After the queue closed the client.
    virtual void onClosed() {}
    // The object the queue tells to close, and that its player is going away; may be null.
    virtual ASyncCloseTarget* closeTarget() = 0;
    // The client's own pending stream notice, given when a frame drains the notices.
    virtual void noticeStream() {}
    // The URL stream a client found by its id is, or null for any other client.
    virtual URLStream* asUrlStream() { return nullptr; }
    // The socket a client is, polled every tick; null for clients that are not sockets.
    virtual PolledSocket* socketView() { return nullptr; }
    // At shutdown, for a client of the player whose worker is running.
    virtual void abortWork() {}
    // When the globals close every client, after its closed flag is set.
    virtual void shutdownNotice() {}
    // The sweeps' view of the client: its owner and its transport, either may be null.
    virtual ASyncOwner* asyncOwner() { return nullptr; }
    virtual ASyncTransport* asyncTransport() { return nullptr; }
    // While shutdown waits: the milliseconds left of the wait, and its whole length.
    virtual void waitForWork(int32_t, int32_t) {}
    virtual ~NetworkASync() = default;

    // Any thread: takes the message and queues it for this client, or deletes it when the
    // client is closed. The first message of an empty queue wakes the main thread.
    void postMessage(NetworkASyncMessageImpl* message);

    // No worker of the client runs; read by workers without the lock.
    std::atomic<bool> idle{true};
    // The client takes no more messages.
    std::atomic<bool> closed{false};
    int32_t clientId = 0;
    NetworkASync* nextClient = nullptr;
    // Set to null when a shutdown abandons the client to its worker.
    CorePlayer* player;
    Gelmo::GCHiddenPointer<ScriptPlayer*> movie{nullptr};
    ASyncManager& manager;
};

class ASyncManager {
public:
    // The whole of the shutdown's wait for busy workers, polled every kShutdownPollMs.
    static constexpr int32_t kShutdownWaitMs = 60'000;
    static constexpr uint32_t kShutdownPollMs = 20;
    // The one-shot service's budget, and the coalesced wake's divisor of the frame period.
    static constexpr double kServiceAllBudgetMs = 3'600'000.0;
    static constexpr double kWakeBudgetFactor = 0.33;
    // The wake's frame period while no client's player has a root movie.
    static constexpr double kDefaultFramePeriodMs = 1000.0 / 24.0;
    // The log category of the shutdown's notice.
    static constexpr int kLogCategory = 2;

    // How the main thread is woken for messages, given the client of the post.
    using Wake = std::function<void(NetworkASync& client)>;

    // Made on the main thread, whose run loop the wake posts to; `globals` (or none)
    // takes the manager's log lines.
    explicit ASyncManager(CoreGlobals* globals);
    ~ASyncManager();
    ASyncManager(const ASyncManager&) = delete;
    ASyncManager& operator=(const ASyncManager&) = delete;

    // Any thread.
    int32_t newClientId();
    void addClient(NetworkASync* client);
    // The client with the id unless it is closed; null otherwise.
    NetworkASync* findClient(int32_t id);
    // The first client with the id that is closed, or null.
    NetworkASync* findClosedClient(int32_t id);
    // The ids of the open clients that are sockets, in list order.
    std::vector<int32_t> socketClientIds();

    // Main thread: delivers queued messages while less than `budget` milliseconds have
    // passed, at least one per call. A drain from inside a delivery returns at once.
    void processMessages(double budget);
    // The tick's gate.
    void serviceMessagesInTick(double budget) { processMessages(budget); }
    // The platform's wake: nothing while a tick runs.
    void serviceMessages(double budget);
    // Deletes the clients that are releasable and whose player is null, is `player`, or
    // when no player is given; tells the owners of the others whose player is going away.
    void reapClients(CorePlayer* player);
    // Closes the player's clients and drops its messages; waits at most the shutdown
    // limit for clients whose worker still runs.
    void shutdownPlayer(CorePlayer* player);
    // Closes the open clients that belong to `movie` (whose movie link names it): their
    // workers are told to stop and what they still post is dropped. The player's own
    // reaping deletes them once idle. For a movie stopped while its player runs on.
    void shutDownClientsOf(ScriptPlayer* movie);

    // The value a sweep by id compares with: the client id offset into the upper half of
    // the unsigned 32-bit range, so it cannot be mistaken for a small display value.
    static constexpr uint32_t kClientIdTargetBase = 0x80000000u;
    static uintptr_t clientIdTarget(int32_t clientId)
    {
        return uintptr_t(uint32_t(clientId) + kClientIdTargetBase);
    }
    // Cancels the clients whose owner's display object is `target` (a null display object
    // matches nothing) or, with `byId`, whose `clientIdTarget` is `target`: owners are
    // cancelled, and with `byId` an ownerless client's transport is aborted. The calls are
    // made after the lock is left. For a loader unloading its content and a movie torn
    // down (CorePlayer::cancelRequestsForMovie).
    void cancelClientsOf(uintptr_t target, bool byId);
    void cancelClientsOf(SObject* target) { cancelClientsOf(reinterpret_cast<uintptr_t>(target), false); }
    // The per-frame sweep: cancels the owners of `player`'s clients that need not keep
    // running for it. The owners are asked under the lock and cancelled after it is left.
    void pollClientsOfPlayer(CorePlayer* player);
    // The globals' shutdown: every client closed and told so (under the lock).
    void closeAllClients();

    // Raised and lowered by the player's tick around its work (main thread).
    std::atomic<int32_t> inTickCount{0};

    // The wake (tests record it); none restores the run-loop wake.
    void setWake(Wake wake);
    // The shutdown's wait (tests lower it).
    void setShutdownWaitMs(int32_t milliseconds) { m_shutdownWaitMs = milliseconds; }
    // Messages queued now.
    size_t queuedCount();

private:
    friend class NetworkASync;

    struct MessageQueue {
        std::unique_ptr<NetworkASyncMessageImpl> first;
        NetworkASyncMessageImpl* last = nullptr;
        bool processingQueue = false;
        // Detaches every message, then deletes them in order.
        void clear();
        void append(std::unique_ptr<NetworkASyncMessageImpl> message);
        // Detaches the first message.
        std::unique_ptr<NetworkASyncMessageImpl> takeFirst();
    };

    // The posting's locked part: true when the queue was empty before.
    bool enqueue(std::unique_ptr<NetworkASyncMessageImpl> message);
    void wake(NetworkASync& client);
    // The run-loop wake: one coalesced drain pending at most.
    void postServiceToRunLoop(NetworkASync& client);
    double wakeBudget(int32_t clientId);
    // Closes one client of a shutting-down player and tells its owner.
    static void closeClient(NetworkASync& client);
    void logLine(const char* text);
    NetworkASync* clientsHead();

    NetworkASync* m_clients = nullptr;
    Gelmo::PlatformCriticalSection m_lock;
    MessageQueue m_queue;
    int32_t m_lastClientId = 0;
    CoreGlobals* m_globals;
    platform::RunLoop* m_runLoop;
    Wake m_wake;
    std::atomic<bool> m_servicePosted{false};
    std::atomic<int32_t> m_wakeClientId{0};
    // Read by a posted service: null once the manager is gone.
    std::shared_ptr<ASyncManager*> m_self;
    int32_t m_shutdownWaitMs = kShutdownWaitMs;
};

} // namespace vello
