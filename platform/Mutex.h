// The system mutex and condition variable, behind opaque storage so that no code
// outside platform/ sees the operating system's headers.
//
// Both types report whether the system could make them (`valid`); an invalid object
// ignores every operation. Callers above decide what an invalid lock means for them.
#pragma once

#include <cstdint>

namespace platform {

class ConditionVariable;

class Mutex {
public:
    enum class Kind : uint8_t { Plain, Recursive };

    explicit Mutex(Kind kind = Kind::Plain);
    // A mutex that another thread still holds is left alone rather than destroyed
    // under its feet; destroying a held mutex is undefined for the system.
    ~Mutex();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    bool valid() const { return m_valid; }
    void lock();
    void unlock();
    bool tryLock();

    static constexpr unsigned kStorageSize = 64;

private:
    friend class ConditionVariable;

    alignas(16) unsigned char m_storage[kStorageSize];
    bool m_valid = false;
};

// Holds a mutex for the life of a scope.
class MutexLocker {
public:
    explicit MutexLocker(Mutex& mutex)
        : m_mutex(mutex)
    {
        m_mutex.lock();
    }
    ~MutexLocker() { m_mutex.unlock(); }

    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    Mutex& m_mutex;
};

class ConditionVariable {
public:
    enum class WaitResult : uint8_t { Woken, TimedOut, Failed };

    ConditionVariable();
    ~ConditionVariable();

    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    bool valid() const { return m_valid; }

    // The caller holds `mutex` exactly once. A wake-up may be spurious.
    WaitResult wait(Mutex& mutex);
    // A relative wait on the monotonic clock, so wall-clock changes do not stretch it.
    WaitResult waitFor(Mutex& mutex, uint32_t milliseconds);

    // Both answer 0 or the system's error number.
    int signal();
    int broadcast();

    static constexpr unsigned kStorageSize = 64;

private:
    alignas(16) unsigned char m_storage[kStorageSize];
    bool m_valid = false;
};

} // namespace platform
