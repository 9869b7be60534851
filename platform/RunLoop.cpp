#include "platform/RunLoop.h"

#include "platform/Assert.h"
#include "platform/Clock.h"
#include "platform/Timer.h"

#include <algorithm>

namespace platform {

struct RunLoop::Waiter {
    enum class State : uint8_t { Pending, Running, Ran, Cancelled };
    State state = State::Pending;
};

RunLoop& RunLoop::main()
{
    static RunLoop loop;
    return loop;
}

RunLoop::RunLoop()
    : m_thread(currentThreadId())
{
}

RunLoop::~RunLoop()
{
    cancelWaiters();
    // What the bodies and items captured dies after the lock is released.
    std::vector<Ref<Timer>> timers;
    std::vector<Timer::Body> bodies;
    std::deque<Entry> unrun;
    takeEverything(timers, bodies, unrun);
}

void RunLoop::takeEverything(std::vector<Ref<Timer>>& timers, std::vector<std::function<void(Timer&)>>& bodies,
                             std::deque<Entry>& unrun)
{
    MutexLocker locker(m_mutex);
    timers.swap(m_timers);
    for (Ref<Timer>& timer : timers) {
        timer->m_valid = false;
        timer->m_loop = nullptr;
        bodies.push_back(std::move(timer->m_body));
    }
    unrun.swap(m_queue);
    m_quitting = false;
    m_quitCode = 0;
}

void RunLoop::drain()
{
    TARMO_ASSERT(isLoopThread());
    cancelWaiters();
    {
        std::vector<Ref<Timer>> timers;
        std::vector<Timer::Body> bodies;
        std::deque<Entry> unrun;
        takeEverything(timers, bodies, unrun);
    }
    acceptWaiters();
}

void RunLoop::setEventSource(EventSource* source)
{
    m_source = source ? source : &m_defaultSource;
}

void RunLoop::post(Item item)
{
    {
        MutexLocker locker(m_mutex);
        m_queue.push_back({std::move(item), nullptr});
    }
    m_source->wake();
}

bool RunLoop::performAndWait(Item item)
{
    if (isLoopThread()) {
        item();
        return true;
    }
    auto waiter = std::make_shared<Waiter>();
    MutexLocker locker(m_mutex);
    if (m_refusingWaiters)
        return false;
    m_queue.push_back({std::move(item), waiter});
    m_source->wake();
    while (waiter->state == Waiter::State::Pending || waiter->state == Waiter::State::Running)
        m_waiterCondition.wait(m_mutex);
    return waiter->state == Waiter::State::Ran;
}

void RunLoop::cancelWaiters()
{
    std::vector<Item> dropped;
    {
        MutexLocker locker(m_mutex);
        m_refusingWaiters = true;
        for (Entry& entry : m_queue) {
            if (entry.waiter && entry.waiter->state == Waiter::State::Pending) {
                entry.waiter->state = Waiter::State::Cancelled;
                dropped.push_back(std::move(entry.item));
            }
        }
        m_waiterCondition.broadcast();
    }
    // The dropped items' captures die here, outside the lock, in case they post.
}

void RunLoop::acceptWaiters()
{
    MutexLocker locker(m_mutex);
    m_refusingWaiters = false;
}

RunLoop::HookId RunLoop::addDisplayHook(Item hook)
{
    const HookId id = m_nextHookId++;
    m_hooks.push_back({id, std::move(hook)});
    return id;
}

void RunLoop::removeDisplayHook(HookId id)
{
    std::erase_if(m_hooks, [id](const Hook& hook) { return hook.id == id; });
}

void RunLoop::runOneTurn()
{
    TARMO_ASSERT(isLoopThread());
    size_t queuedBeforeTurn = 0;
    {
        MutexLocker locker(m_mutex);
        queuedBeforeTurn = m_queue.size();
    }
    fireDueTimers();
    runQueuedItems(queuedBeforeTurn);
    m_source->pumpEvents();
    runDisplayHooks();
}

int RunLoop::run()
{
    for (;;) {
        runOneTurn();
        {
            MutexLocker locker(m_mutex);
            if (m_quitting) {
                m_quitting = false;
                return m_quitCode;
            }
        }
        if (!hasWorkNow())
            m_source->waitUntil(nextTimerDeadline());
    }
}

void RunLoop::quit(int code)
{
    {
        MutexLocker locker(m_mutex);
        m_quitting = true;
        m_quitCode = code;
    }
    m_source->wake();
}

uint64_t RunLoop::nextTimerDeadline() const
{
    MutexLocker locker(m_mutex);
    uint64_t deadline = EventSource::kNoDeadline;
    for (const Ref<Timer>& timer : m_timers) {
        if (timer->m_valid)
            deadline = std::min(deadline, timer->m_fireTime);
    }
    return deadline;
}

void RunLoop::addTimer(Ref<Timer> timer)
{
    MutexLocker locker(m_mutex);
    m_timers.push_back(std::move(timer));
}

Ref<Timer> RunLoop::takeTimer(Timer* timer)
{
    auto found = std::find_if(m_timers.begin(), m_timers.end(),
                              [timer](const Ref<Timer>& held) { return held.get() == timer; });
    if (found == m_timers.end())
        return nullptr;
    Ref<Timer> taken = std::move(*found);
    m_timers.erase(found);
    return taken;
}

void RunLoop::fireDueTimers()
{
    std::vector<Ref<Timer>> due;
    uint64_t now = 0;
    {
        MutexLocker locker(m_mutex);
        now = monotonicNanoseconds();
        for (const Ref<Timer>& timer : m_timers) {
            if (timer->m_valid && timer->m_fireTime <= now)
                due.push_back(timer);
        }
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const Ref<Timer>& a, const Ref<Timer>& b) { return a->m_fireTime < b->m_fireTime; });
    for (const Ref<Timer>& timer : due)
        timer->fire(now);
}

void RunLoop::runQueuedItems(size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        Entry entry;
        {
            MutexLocker locker(m_mutex);
            if (m_queue.empty())
                return;
            entry = std::move(m_queue.front());
            m_queue.pop_front();
            if (entry.waiter) {
                if (entry.waiter->state == Waiter::State::Cancelled)
                    continue;
                entry.waiter->state = Waiter::State::Running;
            }
        }
        runEntry(entry);
    }
}

void RunLoop::runEntry(Entry& entry)
{
    // Frees the waiter even when the item throws.
    struct Release {
        RunLoop& loop;
        Waiter* waiter;
        ~Release()
        {
            if (!waiter)
                return;
            MutexLocker locker(loop.m_mutex);
            waiter->state = Waiter::State::Ran;
            loop.m_waiterCondition.broadcast();
        }
    } release{*this, entry.waiter.get()};
    entry.item();
}

void RunLoop::runDisplayHooks()
{
    // A hook may add or remove hooks: each runs only while still present.
    std::vector<HookId> ids;
    ids.reserve(m_hooks.size());
    for (const Hook& hook : m_hooks)
        ids.push_back(hook.id);
    for (HookId id : ids) {
        auto found = std::find_if(m_hooks.begin(), m_hooks.end(), [id](const Hook& hook) { return hook.id == id; });
        if (found != m_hooks.end()) {
            Item body = found->body;
            body();
        }
    }
}

bool RunLoop::hasWorkNow() const
{
    MutexLocker locker(m_mutex);
    if (!m_queue.empty())
        return true;
    const uint64_t now = monotonicNanoseconds();
    return std::any_of(m_timers.begin(), m_timers.end(),
                       [now](const Ref<Timer>& timer) { return timer->m_valid && timer->m_fireTime <= now; });
}

} // namespace platform
