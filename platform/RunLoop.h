// The main thread's run loop: posted work, timers, outside events and display hooks,
// one turn at a time.
//
// A turn runs, in order: the timers that are due, by fire time; the items that were
// queued before the turn began (an item posted during a turn runs in the next one); the
// event source's events; the display hooks. Between turns the loop sleeps in its event
// source until the next timer is due or something wakes it.
#pragma once

#include "platform/EventSource.h"
#include "platform/Mutex.h"
#include "platform/Ref.h"
#include "platform/Thread.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class Timer;

class RunLoop {
public:
    using Item = std::function<void()>;
    using HookId = uint64_t;

    // The loop of the thread that first asked for it: the application's main thread.
    static RunLoop& main();

    // A loop run by the thread that makes it.
    RunLoop();
    // Its timers are invalidated; items never run are dropped, and blocked waiters are
    // freed as by `cancelWaiters`.
    ~RunLoop();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The source the loop sleeps in and takes events from (not owned); null restores the
    // default one.
    void setEventSource(EventSource* source);
    EventSource& eventSource() const { return *m_source; }

    bool isLoopThread() const { return currentThreadId() == m_thread; }

    // Queues an item from any thread; items run in the order they were posted.
    void post(Item item);
    // A deferred step with a delay of 0: runs in the next turn even when posted during
    // one.
    void postNextTurn(Item item) { post(std::move(item)); }

    // Runs the item on the loop's thread and answers whether it ran. From another
    // thread the caller blocks until a turn ran it, or until `cancelWaiters`, which
    // answers false and drops the item; on the loop's own thread it runs at once.
    bool performAndWait(Item item);
    // Frees every blocked `performAndWait` with false; from then on calls from other
    // threads answer false at once until `acceptWaiters`.
    void cancelWaiters();
    void acceptWaiters();

    // Called after each turn's events, in the order added.
    HookId addDisplayHook(Item hook);
    void removeDisplayHook(HookId id);

    // Drops what a finished run left: queued items are not run, timers are invalidated,
    // blocked waiters are freed with false (later ones are accepted again) and a pending
    // quit is forgotten, so that the next run starts as a new loop would. The loop's
    // thread; display hooks stay with whoever added them.
    void drain();

    // One turn; the loop's thread.
    void runOneTurn();
    // Turns, sleeping when nothing is due, until `quit`; answers the quit code.
    int run();
    // Ends `run` after the current turn; any thread.
    void quit(int code);
    // Ends the current sleep early; any thread.
    void wake() { m_source->wake(); }

    // The fire time of the earliest valid timer, or EventSource::kNoDeadline.
    uint64_t nextTimerDeadline() const;

private:
    friend class Timer;

    struct Waiter;
    struct Entry {
        Item item;
        std::shared_ptr<Waiter> waiter;
    };
    struct Hook {
        HookId id;
        Item body;
    };

    // Takes every timer and queued item out of the loop (invalidated) into the caller's
    // lists, whose captures then die outside the lock.
    void takeEverything(std::vector<Ref<Timer>>& timers, std::vector<std::function<void(Timer&)>>& bodies,
                        std::deque<Entry>& unrun);
    void addTimer(Ref<Timer> timer);
    // Takes the loop's reference to the timer out of its list (the caller holds the lock
    // and releases the reference after unlocking).
    Ref<Timer> takeTimer(Timer* timer);

    void fireDueTimers();
    void runQueuedItems(size_t count);
    void runDisplayHooks();
    void runEntry(Entry& entry);
    bool hasWorkNow() const;

    const ThreadId m_thread;
    DefaultEventSource m_defaultSource;
    EventSource* m_source = &m_defaultSource;

    mutable Mutex m_mutex;
    ConditionVariable m_waiterCondition;
    std::deque<Entry> m_queue;
    std::vector<Ref<Timer>> m_timers;
    bool m_refusingWaiters = false;

    std::vector<Hook> m_hooks;
    HookId m_nextHookId = 1;
    bool m_quitting = false;
    int m_quitCode = 0;
};

} // namespace platform
