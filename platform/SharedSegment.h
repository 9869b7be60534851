// Memory segments shared between the processes of the machine (System V segments, whose
// keys and attach counts the kernel keeps right even after a process dies) and named
// semaphores (POSIX), so that players of different processes can share one mailbox.
// No code outside platform/ sees the system's headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The id of the segment registered under `key`, created with `size` bytes and the
// permission bits `mode` when there is none and `create` is set; -1 on failure. The size
// given for an existing segment is not checked against it.
int sharedSegmentGet(int32_t key, size_t size, bool create, unsigned mode);
// Maps the segment into this process; null on failure.
void* sharedSegmentAttach(int id);
// Unmaps a segment mapped by `sharedSegmentAttach`: 0, or -1 on failure.
int sharedSegmentDetach(void* address);
// How many mappings of the segment exist in all processes; false when the segment is
// not there (or cannot be read).
bool sharedSegmentAttachCount(int id, uint32_t& count);
// Marks the segment for removal: it goes when its last mapping goes.
bool sharedSegmentRemove(int id);

// A named semaphore of the machine. The handle is opaque; an object that failed to open
// ignores every operation.
class NamedSemaphore {
public:
    NamedSemaphore() = default;
    ~NamedSemaphore() { close(); }
    NamedSemaphore(const NamedSemaphore&) = delete;
    NamedSemaphore& operator=(const NamedSemaphore&) = delete;

    // Opens the semaphore `name` (a leading '/' is added when it has none), creating it
    // with `mode` and `value` when it does not exist. False when the system refuses.
    bool open(const std::string& name, unsigned mode, unsigned value);
    bool isOpen() const { return m_handle != nullptr; }
    // Waits at most `timeoutMilliseconds`; false on time-out or failure.
    bool wait(uint32_t timeoutMilliseconds);
    void post();
    void close();

    // Takes the name out of the system (the semaphore itself lives on while open).
    static void unlink(const std::string& name);

private:
    void* m_handle = nullptr;
};

// The real user id of this process.
uint32_t currentUserId();

} // namespace platform
