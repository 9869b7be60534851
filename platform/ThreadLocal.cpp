#include "platform/ThreadLocal.h"

#include <pthread.h>

namespace platform {

static_assert(sizeof(pthread_key_t) <= sizeof(unsigned), "thread-local key does not fit");

ThreadLocalKey::ThreadLocalKey()
{
    pthread_key_t key{};
    m_valid = pthread_key_create(&key, nullptr) == 0;
    m_key = static_cast<unsigned>(key);
}

ThreadLocalKey::~ThreadLocalKey()
{
    if (m_valid)
        pthread_key_delete(static_cast<pthread_key_t>(m_key));
}

void* ThreadLocalKey::get() const
{
    return m_valid ? pthread_getspecific(static_cast<pthread_key_t>(m_key)) : nullptr;
}

void ThreadLocalKey::set(void* value)
{
    if (m_valid)
        pthread_setspecific(static_cast<pthread_key_t>(m_key), value);
}

} // namespace platform
