#include "platform/SharedSegment.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace platform {

int sharedSegmentGet(int32_t key, size_t size, bool create, unsigned mode)
{
    const int flags = int(mode & 0777) | (create ? IPC_CREAT : 0);
    return shmget(key_t(key), size, flags);
}

void* sharedSegmentAttach(int id)
{
    void* const address = shmat(id, nullptr, 0);
    return address == reinterpret_cast<void*>(-1) ? nullptr : address;
}

int sharedSegmentDetach(void* address)
{
    return address && shmdt(address) == 0 ? 0 : -1;
}

bool sharedSegmentAttachCount(int id, uint32_t& count)
{
    shmid_ds status {};
    if (shmctl(id, IPC_STAT, &status) != 0)
        return false;
    count = uint32_t(status.shm_nattch);
    return true;
}

bool sharedSegmentRemove(int id)
{
    return shmctl(id, IPC_RMID, nullptr) == 0;
}

static std::string semaphorePath(const std::string& name)
{
    return !name.empty() && name[0] == '/' ? name : "/" + name;
}

bool NamedSemaphore::open(const std::string& name, unsigned mode, unsigned value)
{
    close();
    sem_t* const handle = sem_open(semaphorePath(name).c_str(), O_CREAT, mode_t(mode), value);
    if (handle == SEM_FAILED)
        return false;
    m_handle = handle;
    return true;
}

bool NamedSemaphore::wait(uint32_t timeoutMilliseconds)
{
    if (!m_handle)
        return false;
    timespec due {};
    clock_gettime(CLOCK_MONOTONIC, &due);
    due.tv_sec += time_t(timeoutMilliseconds / 1000);
    due.tv_nsec += long(timeoutMilliseconds % 1000) * 1000000L;
    if (due.tv_nsec >= 1000000000L) {
        due.tv_sec += 1;
        due.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(static_cast<sem_t*>(m_handle), CLOCK_MONOTONIC, &due) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

void NamedSemaphore::post()
{
    if (m_handle)
        sem_post(static_cast<sem_t*>(m_handle));
}

void NamedSemaphore::close()
{
    if (m_handle)
        sem_close(static_cast<sem_t*>(m_handle));
    m_handle = nullptr;
}

void NamedSemaphore::unlink(const std::string& name)
{
    sem_unlink(semaphorePath(name).c_str());
}

uint32_t currentUserId()
{
    return uint32_t(getuid());
}

} // namespace platform
