// A thread-local slot of the system: one pointer-sized value per thread.
#pragma once

namespace platform {

class ThreadLocalKey {
public:
    ThreadLocalKey();
    ~ThreadLocalKey();

    ThreadLocalKey(const ThreadLocalKey&) = delete;
    ThreadLocalKey& operator=(const ThreadLocalKey&) = delete;

    // False when the system had no key left to give.
    bool valid() const { return m_valid; }
    // Null on a thread that never set a value, and on an invalid key.
    void* get() const;
    void set(void* value);

private:
    unsigned m_key = 0;
    bool m_valid = false;
};

} // namespace platform
