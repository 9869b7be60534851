#include "vm/core/IntervalTimer.h"

namespace ovrik {

IntervalTimer::~IntervalTimer()
{
    stop();
}

void IntervalTimer::stop()
{
    m_word.store(nullptr, std::memory_order_relaxed);
    if (m_thread.attached())
        m_thread.join();
}

void IntervalTimer::run(void* argument)
{
    auto* const timer = static_cast<IntervalTimer*>(argument);
    std::atomic<int32_t>* const word = timer->word();
    while (timer->word()) {
        platform::sleepMilliseconds(timer->m_milliseconds);
        word->store(1, std::memory_order_relaxed);
    }
}

std::unique_ptr<IntervalTimer> startIntervalTimer(uint32_t milliseconds, std::atomic<int32_t>* word)
{
    auto timer = std::make_unique<IntervalTimer>(milliseconds, word);
    if (timer->m_thread.start(&IntervalTimer::run, timer.get()) != 0)
        return nullptr;
    return timer;
}

} // namespace ovrik
