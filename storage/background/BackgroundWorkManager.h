// The player's background work manager: one worker thread that runs the slow jobs of the
// player (file operations, pipe writes, image decoding; every SQL operation through the
// SQL subclass) one at a time in the order they were queued, and reports each finished
// job to the main thread as a message of the player's message queue, where the job
// completes inside the player's entry.
//
// The globals hold at most one manager, made by the first `queueBackgroundWork`. A
// manager idle for `kIdleTimeoutMs` with no completion undelivered posts a time-out; its
// delivery shuts the manager down: it is closed and detached from the globals, its worker
// leaves, and the message queue's sweep deletes it once the worker has ended (`idle`
// here means that no worker thread runs). The next work makes a fresh manager.
//
// One lock, the monitor, guards the queue and the worker's state. It comes before the
// message queue's own lock: the time-out is posted under it, completions after it.
#pragma once

#include "player/core/BackgroundWork.h"
#include "player/host/ASyncManager.h"

#include "memory/Condition.h"
#include "memory/Monitor.h"
#include "memory/TSafeThread.h"

#include <cstdint>
#include <memory>

namespace vello {

class BackgroundWorkManager;

// The services of one worker loop, on the worker's stack: its file manager is made on
// first use and deleted with the loop.
class BackgroundServicesImpl final : public BackgroundServices {
public:
    explicit BackgroundServicesImpl(BackgroundWorkManager* manager);
    ~BackgroundServicesImpl() override;

    CTFileManager* getFileManager() override;

    BackgroundWorkManager* manager() const { return m_manager; }

private:
    BackgroundWorkManager* m_manager;
    std::unique_ptr<CTFileManager> m_fileManager;
};

class BackgroundWorkManager : public NetworkASync {
public:
    // How long an idle worker waits before it reports a time-out; kNoIdleTimeout waits
    // without limit.
    static constexpr int32_t kIdleTimeoutMs = 10'000;
    static constexpr int32_t kNoIdleTimeout = -1;
    // How long each round of `waitForWorker` waits for the worker to end.
    static constexpr uint32_t kWorkerStopMs = 500'000;

    // The waiting works, linked through `next`, and the worker's state; every field is
    // read and written under the monitor.
    struct State {
        BackgroundWork* first = nullptr;
        BackgroundWork* last = nullptr;
        // The work whose `run` executes now.
        BackgroundWork* current = nullptr;
        bool stopping = false;
        // The last idle wait ended by its limit.
        bool timedOut = false;
        // Completions posted and not yet delivered.
        int32_t completionsPending = 0;
        Gelmo::Condition workAvailable;

        void append(BackgroundWork* work);
        // Null when nothing waits.
        BackgroundWork* takeFirst();
    };

    // A finished work on its way to the main thread; the message owns it.
    struct CompletionMessage final : NetworkASyncMessage<CompletionMessage, BackgroundWorkManager> {
        explicit CompletionMessage(BackgroundWork* finished)
            : work(finished)
        {
        }
        std::unique_ptr<BackgroundWork> work;
    };
    // The idle wait ran out with nothing to do.
    struct TimeoutMessage final : NetworkASyncMessage<TimeoutMessage, BackgroundWorkManager> {};

    // A client of the player's message queue (of `queue`), its worker not started yet.
    explicit BackgroundWorkManager(CorePlayer* player);
    BackgroundWorkManager(ASyncManager& queue, CorePlayer* player);
    // Ends the thread (waiting a bounded time), then deletes the works still waiting
    // without cancelling them.
    ~BackgroundWorkManager() override;

    // Main thread.
    void startThread();
    // Any thread: the manager owns the work from now on; the worker is woken when the
    // queue was empty. A stopping manager takes it too: its destructor deletes it.
    void queueWork(BackgroundWork* work);
    // No work waits; the running one does not count.
    bool isQueueEmpty();
    void wakeWorker();
    // Until the worker thread has ended; for a worker already told to leave.
    void waitForWorker();

    // Message deliveries, main thread.
    void handleMessage(CompletionMessage& message) { onCompletion(message); }
    void handleMessage(TimeoutMessage& message) { onTimeout(message); }
    void onCompletion(CompletionMessage& message);
    void onTimeout(TimeoutMessage& message);

    // Main thread: detaches the manager from the globals, cancels the running work and
    // cancels and deletes the waiting ones, and tells the worker to leave once nothing
    // waits. Does not wait for the worker. Also the player's shutdown request.
    virtual void stop();
    // Main thread: closes the manager (its messages are dropped from now on), then stops.
    virtual void shutdown();

    ASyncCloseTarget* closeTarget() override { return nullptr; }
    void abortWork() override { stop(); }

    // Tests shorten the idle wait (the worker's current wait is woken and ends); the
    // runtime keeps kIdleTimeoutMs.
    void setIdleTimeoutMsForTesting(int32_t milliseconds);

protected:
    // Worker thread, with the monitor held, each time before the worker waits for work.
    virtual void beforeWait(State&) {}
    // Worker thread, as the loop ends, no lock held.
    virtual void workerExiting() {}

private:
    static void threadMain(void* manager);
    void workerLoop();
    // One idle wait of the worker; the monitor is held.
    void waitForNextWork();
    // Deletes the works of a chain taken off the queue.
    static void deleteChain(BackgroundWork* work);

    // Read by the worker under the monitor.
    int32_t m_idleTimeoutMs = kIdleTimeoutMs;
    Gelmo::Monitor<State> m_monitor;
    // Last: destroyed before the monitor, so no worker waits on it by then.
    Gelmo::TSafeThread m_thread{0};
};

// The player's manager, made over the player's message queue (and started) on first use.
// Null when the player has no message queue or has shut down. Main thread.
BackgroundWorkManager* getBackgroundWorkManager(CorePlayer* player);
// Main thread: hands `work` to the player's manager, which owns it from now on. Without a
// manager the work is cancelled and deleted at once.
void queueBackgroundWork(BackgroundWork* work, CorePlayer* player);

} // namespace vello
