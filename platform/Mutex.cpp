#include "platform/Mutex.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <pthread.h>

namespace platform {

namespace {

static_assert(sizeof(pthread_mutex_t) <= Mutex::kStorageSize, "mutex storage too small");
static_assert(alignof(pthread_mutex_t) <= 16, "mutex storage under-aligned");
static_assert(sizeof(pthread_cond_t) <= ConditionVariable::kStorageSize, "condition storage too small");
static_assert(alignof(pthread_cond_t) <= 16, "condition storage under-aligned");

pthread_mutex_t* nativeMutex(unsigned char* storage)
{
    return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}

pthread_cond_t* nativeCondition(unsigned char* storage)
{
    return std::launder(reinterpret_cast<pthread_cond_t*>(storage));
}

timespec monotonicDeadline(uint32_t milliseconds)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t nanoseconds = int64_t(now.tv_nsec) + int64_t(milliseconds % 1000) * 1'000'000;
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + time_t(milliseconds / 1000) + time_t(nanoseconds / 1'000'000'000);
    deadline.tv_nsec = long(nanoseconds % 1'000'000'000);
    return deadline;
}

ConditionVariable::WaitResult waitResult(int error)
{
    if (error == 0)
        return ConditionVariable::WaitResult::Woken;
    return error == ETIMEDOUT ? ConditionVariable::WaitResult::TimedOut : ConditionVariable::WaitResult::Failed;
}

} // namespace

Mutex::Mutex(Kind kind)
{
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0)
        return;
    const int type = kind == Kind::Recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL;
    if (pthread_mutexattr_settype(&attributes, type) == 0)
        m_valid = pthread_mutex_init(new (m_storage) pthread_mutex_t, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
}

Mutex::~Mutex()
{
    if (!m_valid)
        return;
    pthread_mutex_t* mutex = nativeMutex(m_storage);
    if (pthread_mutex_trylock(mutex) != 0)
        return;
    pthread_mutex_unlock(mutex);
    pthread_mutex_destroy(mutex);
}

void Mutex::lock()
{
    if (m_valid)
        pthread_mutex_lock(nativeMutex(m_storage));
}

void Mutex::unlock()
{
    if (m_valid)
        pthread_mutex_unlock(nativeMutex(m_storage));
}

bool Mutex::tryLock()
{
    return m_valid && pthread_mutex_trylock(nativeMutex(m_storage)) == 0;
}

ConditionVariable::ConditionVariable()
{
    pthread_condattr_t attributes;
    if (pthread_condattr_init(&attributes) != 0)
        return;
    if (pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0)
        m_valid = pthread_cond_init(new (m_storage) pthread_cond_t, &attributes) == 0;
    pthread_condattr_destroy(&attributes);
}

ConditionVariable::~ConditionVariable()
{
    if (m_valid)
        pthread_cond_destroy(nativeCondition(m_storage));
}

ConditionVariable::WaitResult ConditionVariable::wait(Mutex& mutex)
{
    if (!m_valid || !mutex.m_valid)
        return WaitResult::Failed;
    return waitResult(pthread_cond_wait(nativeCondition(m_storage), nativeMutex(mutex.m_storage)));
}

ConditionVariable::WaitResult ConditionVariable::waitFor(Mutex& mutex, uint32_t milliseconds)
{
    if (!m_valid || !mutex.m_valid)
        return WaitResult::Failed;
    const timespec deadline = monotonicDeadline(milliseconds);
    return waitResult(pthread_cond_timedwait(nativeCondition(m_storage), nativeMutex(mutex.m_storage), &deadline));
}

int ConditionVariable::signal()
{
    return m_valid ? pthread_cond_signal(nativeCondition(m_storage)) : EINVAL;
}

int ConditionVariable::broadcast()
{
    return m_valid ? pthread_cond_broadcast(nativeCondition(m_storage)) : EINVAL;
}

} // namespace platform
