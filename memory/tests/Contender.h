// Another thread that enters a section, says so, and leaves again: shows whether a
// section is free for other threads.
#pragma once

#include "memory/CriticalSection.h"
#include "memory/TThreadWait.h"

#include <thread>

namespace Gelmo {

class Contender {
public:
    explicit Contender(CriticalSection& section)
        : m_section(section)
        , m_thread([this] {
            m_section.enter();
            m_entered.signal();
            m_section.leave();
        })
    {
    }

    // A failing test may still hold the section on this thread: give it up until the
    // contender gets in, so it can end.
    ~Contender()
    {
        while (!enteredWithin(50))
            m_section.leave();
        m_thread.join();
    }

    Contender(const Contender&) = delete;
    Contender& operator=(const Contender&) = delete;

    bool enteredWithin(int32_t milliseconds)
    {
        if (!m_hasEntered)
            m_hasEntered = !m_entered.wait(milliseconds);
        return m_hasEntered;
    }

private:
    CriticalSection& m_section;
    TThreadWait m_entered;
    bool m_hasEntered = false;
    std::thread m_thread;
};

} // namespace Gelmo
