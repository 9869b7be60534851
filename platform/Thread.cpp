#include "platform/Thread.h"

#include "platform/Assert.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

// Where the C library's start found the end of the main thread's stack; the C library
// exports it, and its own stack query starts from it.
extern "C" void* __libc_stack_end;

namespace platform {

static_assert(sizeof(pthread_t) <= sizeof(uint64_t), "thread handle does not fit");

namespace {

pthread_t nativeThread(uint64_t handle)
{
    return static_cast<pthread_t>(handle);
}

} // namespace

ThreadId currentThreadId()
{
    return static_cast<ThreadId>(pthread_self());
}

void yieldThread()
{
    sched_yield();
}

void sleepMilliseconds(uint32_t milliseconds)
{
    timespec remaining{};
    remaining.tv_sec = time_t(milliseconds / 1000);
    remaining.tv_nsec = long(milliseconds % 1000) * 1'000'000;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

namespace {

// The calling thread's stack bounds, each found once.
struct ThreadStack {
    void* top = nullptr;
    void* lowest = nullptr;
    bool topKnown = false;
    bool lowestKnown = false;
};

ThreadStack& threadStack()
{
    thread_local ThreadStack stack;
    return stack;
}

// The system's answer. For the main thread it reads the process's memory map, which
// is not cheap.
void askSystem(ThreadStack& stack)
{
    stack.lowestKnown = true;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* lowest = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &lowest, &size) == 0) {
        stack.lowest = lowest;
        if (!stack.topKnown)
            stack.top = static_cast<char*>(lowest) + size;
    }
    pthread_attr_destroy(&attributes);
    stack.topKnown = true;
}

// The top of the main thread's stack without the memory map, as the system's query
// itself places it: the page above the word where the C library's start recorded the
// stack's end. Null off the main thread.
void* mainThreadStackTop()
{
    if (gettid() != getpid() || !__libc_stack_end)
        return nullptr;
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(__libc_stack_end) & ~(page - 1)) + page);
}

} // namespace

void* currentThreadStackTop()
{
    // The collector asks for the top at its first entry, and the main thread answers
    // without the memory map; only the lowest address needs it there.
    ThreadStack& stack = threadStack();
    if (!stack.topKnown) {
        stack.top = mainThreadStackTop();
        stack.topKnown = stack.top != nullptr;
        if (!stack.topKnown)
            askSystem(stack);
    }
    return stack.top;
}

void* currentThreadStackLowest()
{
    ThreadStack& stack = threadStack();
    if (!stack.lowestKnown)
        askSystem(stack);
    return stack.lowest;
}

int setCurrentThreadPriority(int priority)
{
    if (priority <= 0) {
        sched_param parameters{};
        parameters.sched_priority = 0;
        return pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters);
    }
    // Linux gives each thread its own nice value, addressed by its kernel id.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -priority) != 0)
        return errno;
    return 0;
}

Thread::~Thread()
{
    if (m_attached)
        detach();
}

void* Thread::run(void* self)
{
    auto* thread = static_cast<Thread*>(self);
    const Body body = thread->m_body;
    void* const argument = thread->m_argument;
    thread->m_bodyTaken.store(true, std::memory_order_release);
    body(argument);
    return nullptr;
}

int Thread::start(Body body, void* argument)
{
    TARMO_ASSERT(!m_attached);
    m_body = body;
    m_argument = argument;
    m_bodyTaken.store(false, std::memory_order_relaxed);
    pthread_t thread{};
    const int error = pthread_create(&thread, nullptr, &Thread::run, this);
    if (error != 0)
        return error;
    m_handle = static_cast<uint64_t>(thread);
    m_attached = true;
    return 0;
}

void Thread::join()
{
    if (!m_attached)
        return;
    pthread_join(nativeThread(m_handle), nullptr);
    m_attached = false;
}

void Thread::detach()
{
    if (!m_attached)
        return;
    // The thread reads its body from this object, which may die once detached.
    while (!m_bodyTaken.load(std::memory_order_acquire))
        yieldThread();
    pthread_detach(nativeThread(m_handle));
    m_attached = false;
}

} // namespace platform
