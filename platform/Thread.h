// System threads, thread identity, scheduling and sleeping.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

// Identifies a live thread; 0 is never a thread.
using ThreadId = uint64_t;

ThreadId currentThreadId();

// Gives up the rest of the calling thread's time slice.
void yieldThread();

// Suspends the calling thread for at least that long, resuming after signals.
void sleepMilliseconds(uint32_t milliseconds);

// The highest address of the calling thread's stack (stacks grow down from it), found
// once per thread (on the main thread from the C library's record of the stack's end,
// without the system's slower query). Null when the system cannot tell.
void* currentThreadStackTop();
// The lowest address the calling thread's stack may grow down to, asked of the system
// once per thread. Null when the system cannot tell.
void* currentThreadStackLowest();

// Sets the calling thread's scheduling: 0 is the ordinary time-sharing policy, higher
// values ask for that much more precedence. Answers 0 or the system's error number.
int setCurrentThreadPriority(int priority);

class Thread {
public:
    using Body = void (*)(void* argument);

    Thread() = default;
    // A thread that was neither joined nor detached is detached: it keeps running on
    // its own.
    ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts `body(argument)` on a new system thread. Answers 0 or the system's error
    // number; the object must not hold an attached thread. The start allocates nothing
    // that the new thread frees: a thread's first use of the C library's allocator
    // maps an arena of its own, which a thread that never allocates should not pay for.
    int start(Body body, void* argument);
    // Waits for the thread to end and releases it.
    void join();
    // Lets the thread end on its own, once it has taken its body from this object.
    void detach();
    bool attached() const { return m_attached; }

private:
    static void* run(void* self);

    uint64_t m_handle = 0;
    bool m_attached = false;
    // What the new thread runs, read by it before it sets m_bodyTaken; only then may
    // the object go away under a running thread.
    Body m_body = nullptr;
    void* m_argument = nullptr;
    std::atomic<bool> m_bodyTaken{false};
};

} // namespace platform
