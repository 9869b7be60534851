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

    auto handoff = std::make_unique<std::shared_ptr<Control>>(m_control);
    if (m_thread.start(&TSafeThread::run, handoff.get()) != 0) {
        m_control->set(&Control::running, false);
        return false;
    }
    handoff.release();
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
    const std::unique_ptr<std::shared_ptr<Control>> handoff(static_cast<std::shared_ptr<Control>*>(packedControl));
    Control& control = **handoff;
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
