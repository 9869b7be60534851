// STAND-IN for the player's background work manager, until the manager of files and SQL
// takes its place behind the same `queueBackgroundWork`. One worker thread runs the
// queued works one at a time in the order they came; a finished work is announced to the
// player's thread by a message of its message queue, where it completes and is deleted.
// The manager is a client of that queue, which owns it: the player's shutdown closes it,
// and it abandons every work not yet completed, the running one included. The manager
// keeps every work until it deletes it on the player's thread, the running one once the
// worker has let it go, never under the worker.
#pragma once

#include "player/host/ASyncManager.h"

#include "memory/Condition.h"
#include "memory/Monitor.h"
#include "memory/TSafeThread.h"

#include <deque>
#include <memory>
#include <vector>

namespace vello {

class BackgroundWork;

class BackgroundWorkStandIn final : public NetworkASync, private ASyncCloseTarget {
public:
    // Works have finished; a message dropped unread leaves them to the manager.
    struct Completion final : NetworkASyncMessage<Completion, BackgroundWorkStandIn> {};

    // Registered with `queue` for `player`, its worker started.
    BackgroundWorkStandIn(ASyncManager& queue, CorePlayer* player);
    // Runs when the queue reaps the closed manager: the worker has ended by then, or is
    // told to and waited for.
    ~BackgroundWorkStandIn() override;

    // Player's thread: the manager owns the work from now on. A closed manager abandons
    // it at once.
    void queueWork(BackgroundWork* work);
    // Player's thread, on delivery: the finished works complete, in order, and go.
    void handleMessage(Completion& completion);

    ASyncCloseTarget* closeTarget() override { return this; }
    // The player's shutdown found the worker busy: it takes no further work.
    void abortWork() override;

private:
    struct State {
        std::deque<std::unique_ptr<BackgroundWork>> queue;
        BackgroundWork* current = nullptr;
        // Run, not yet completed.
        std::deque<std::unique_ptr<BackgroundWork>> finished;
        bool stopping = false;
        Gelmo::Condition workAvailable;
        // Works the worker let go of after the stop, abandoned already.
        std::vector<std::unique_ptr<BackgroundWork>> released;
    };

    // The queue closes the manager: every work queued or finished is abandoned and
    // deleted, the running one abandoned.
    void close() override;
    void playerGone(int) override {}

    static void threadMain(void* manager);
    void workerLoop();
    void stop();

    Gelmo::Monitor<State> m_state;
    Gelmo::TSafeThread m_thread;
};

// What the player's `queueBackgroundWork` does: the work goes to the player's manager,
// made on first use over the player's message queue; a player without a queue abandons
// and deletes it.
void queueBackgroundWork(CorePlayer* player, BackgroundWork* work);

} // namespace vello
