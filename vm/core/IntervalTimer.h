// The interval timer of the sampler: a thread that sets a word to 1 every interval.
//
// The sampler's tick runs only at the safe points of the running code; the timer is what
// tells it that another sample is due. The thread sleeps real time (a timed wait between
// threads never follows a virtual clock) and never locks: it only stores into the word,
// which the virtual machine's thread reads and clears.
//
// Stopping clears the timer's word pointer and joins the thread. The thread took the
// pointer once when it started, so it may set the word once more, after its current
// sleep, before it sees that it is stopped and ends.
#pragma once

#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace ovrik {

class IntervalTimer {
public:
    IntervalTimer(uint32_t milliseconds, std::atomic<int32_t>* word)
        : m_milliseconds(milliseconds)
        , m_word(word)
    {
    }
    // Stops the thread first.
    ~IntervalTimer();

    IntervalTimer(const IntervalTimer&) = delete;
    IntervalTimer& operator=(const IntervalTimer&) = delete;

    // Clears the word pointer and waits for the thread to end; nothing when it has.
    void stop();

    uint32_t intervalMilliseconds() const { return m_milliseconds; }
    // Null once stopped.
    std::atomic<int32_t>* word() const { return m_word.load(std::memory_order_relaxed); }

private:
    friend std::unique_ptr<IntervalTimer> startIntervalTimer(uint32_t milliseconds, std::atomic<int32_t>* word);

    static void run(void* timer);

    const uint32_t m_milliseconds;
    std::atomic<std::atomic<int32_t>*> m_word;
    platform::Thread m_thread;
};

// A running timer that stores 1 into `word` every `milliseconds`; null when the system
// gives no thread.
std::unique_ptr<IntervalTimer> startIntervalTimer(uint32_t milliseconds, std::atomic<int32_t>* word);

} // namespace ovrik
