#include "memory/TSafeThread.h"

#include "memory/HeapEntryRecord.h"
#include "memory/RuntimeClocks.h"
#include "platform/Clock.h"
#include "platform/Mutex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Gelmo {

struct TSafeThread::Control {
    using Flag = bool Control::*;

    bool get(Flag flag) const
    {
        runningMutex.lock();
        const bool value = this->*flag;
        runningMutex.unlock();
        return value;
    }

    void set(Flag flag, bool value)
    {
        runningMutex.lock();
        this->*flag = value;
        runningMutex.unlock();
    }

    // Guards the two flags.
    mutable platform::Mutex runningMutex{platform::Mutex::Kind::Recursive};
    // Broadcast when the body has returned, so a stop wakes as soon as it ends.
    platform::ConditionVariable ended;
    bool running = false;
    bool quit = false;
    // The running body's own reference, set by the start and taken by the new thread
    // first thing: a handoff on the heap would be freed there, and a thread's first free
    // maps it an arena of the C library's allocator.
    std::shared_ptr<Control> self;
    Entry entry = nullptr;
    void* argument = nullptr;
    int priority = 0;
};

TSafeThread::TSafeThread(int threadType)
    : m_threadType(threadType)
    , m_control(std::make_shared<Control>())
{
}

TSafeThread::~TSafeThread()
{
    if (!stop(kDestroyStopMilliseconds))
        m_thread.detach();
}

bool TSafeThread::start(Entry entry, void* argument, int priority)
{
    if (isRunning())
        return false;
    // A body that ended on its own leaves its system thread to be reaped.
    m_thread.join();
    m_control->entry = entry;
    m_control->argument = argument;
    m_control->priority = priority;
    m_control->set(&Control::quit, false);
    m_control->set(&Control::running, true);

    m_control->self = m_control;
    if (m_thread.start(&TSafeThread::run, m_control.get()) != 0) {
        m_control->self.reset();
        m_control->set(&Control::running, false);
        return false;
    }
    return true;
}

bool TSafeThread::isRunning() const
{
    return m_control->get(&Control::running);
}

bool TSafeThread::shouldQuit() const
{
    return m_control->get(&Control::quit);
}

bool TSafeThread::stop(uint32_t milliseconds)
{
    Control& control = *m_control;
    control.set(&Control::quit, true);

    const uint64_t start = platform::realMonotonicNanoseconds();
    control.runningMutex.lock();
    while (control.running) {
        const uint64_t elapsed = (platform::realMonotonicNanoseconds() - start) / 1'000'000;
        if (elapsed >= milliseconds) {
            control.runningMutex.unlock();
            return false;
        }
        const auto left = uint32_t(milliseconds - elapsed);
        if (control.ended.waitFor(control.runningMutex, left) == platform::ConditionVariable::WaitResult::Failed) {
            // Without a working condition, look again after a short sleep.
            control.runningMutex.unlock();
            threadSleep(std::min(kStopPollMilliseconds, left));
            control.runningMutex.lock();
        }
    }
    control.runningMutex.unlock();
    m_thread.join();
    return true;
}

void TSafeThread::run(void* packedControl)
{
    const std::shared_ptr<Control> keep = std::move(static_cast<Control*>(packedControl)->self);
    Control& control = *keep;
    if (const int error = platform::setCurrentThreadPriority(control.priority))
        std::fprintf(stderr, "thread_policy_set: %s\n", std::strerror(error));
    // An abort ends the body; the record has released what the body held.
    Gelmo::runEntered([&control] { control.entry(control.argument); });
    control.runningMutex.lock();
    control.running = false;
    control.ended.broadcast();
    control.runningMutex.unlock();
}

} // namespace Gelmo
