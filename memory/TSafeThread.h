// A worker thread that can be asked to quit. Its body runs inside a heap entry record,
// so it may use the heap, and an out-of-memory abort on it ends the body and the thread.
#pragma once

#include "platform/Thread.h"

#include <cstdint>
#include <memory>

namespace Gelmo {

class TSafeThread {
public:
    using Entry = void (*)(void* argument);

    // How long destruction waits for a running body to quit.
    static constexpr uint32_t kDestroyStopMilliseconds = 2000;

    // The thread type names the kind of worker (the frame pacer, the script watchdog,
    // a loader); the system records it.
    explicit TSafeThread(int threadType = 0);
    // Stops the thread, waiting at most kDestroyStopMilliseconds. A body still running
    // then is left to end on its own; it must not use this object any more.
    ~TSafeThread();

    TSafeThread(const TSafeThread&) = delete;
    TSafeThread& operator=(const TSafeThread&) = delete;

    // Starts `entry(argument)` on a new thread with a clear quit request; priority 0 is
    // the ordinary scheduling, higher values ask for more precedence. False when the
    // previous body still runs or the system could not make the thread.
    bool start(Entry entry, void* argument, int priority = 0);

    // True from a successful start until the body has returned.
    bool isRunning() const;

    // Whether the thread was asked to quit; the body polls it.
    bool shouldQuit() const;

    // Asks the body to quit and waits until it has returned (woken as it returns) or the
    // limit passed. True when the thread has ended (or never ran).
    bool stop(uint32_t milliseconds);

    int threadType() const { return m_threadType; }

private:
    struct Control;

    // How often a stop looks again where the system gives it no condition to wait on.
    static constexpr uint32_t kStopPollMilliseconds = 20;

    static void run(void* packedControl);

    int m_threadType;
    // Shared with the running body, so a body that outlives this object still finds its
    // flags when it ends.
    std::shared_ptr<Control> m_control;
    platform::Thread m_thread;
};

} // namespace Gelmo
