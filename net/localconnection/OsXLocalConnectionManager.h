// The platform binding of a local-connection mailbox, which is also the manager of it:
// one object carries the manager, the segment's operations and the binding.
#pragma once

#include "net/localconnection/LcdAccessor.h"
#include "net/localconnection/LocalConnectionManager.h"

#include <memory>

namespace platform {
class NamedSemaphore;
}

namespace vello {

// The platform binding of a mailbox: the segment found by its key (made and initialised
// by the first player to come), the semaphore, the lock recursive per thread and per kind,
// and the clock read when the lock was taken.
class OsXLocalConnectionManager : public LocalConnectionManager, public CoreLcdAccessor {
public:
    OsXLocalConnectionManager(LocalConnectionHost& host, bool perUser);
    OsXLocalConnectionManager(std::unique_ptr<LocalConnectionHost> host, bool perUser);
    ~OsXLocalConnectionManager() override;

    bool hasMailbox() const { return m_segmentAddress != nullptr; }
    bool perUser() const { return m_perUser; }

    int lock() override;
    void unlock() override;
    uint32_t currentTick() override { return m_lockTick; }
    uint32_t staleTickLimit() override { return 300; }

    // How long a lock waits for another player: one that died holding the semaphore must
    // not hang every other player; a wait that times out is a failed lock.
    static constexpr uint32_t kLockWaitMilliseconds = 1000;

private:
    void open();
    int& depth();

    uint8_t* m_segmentAddress = nullptr;
    uint32_t m_lockTick = 0;
    std::unique_ptr<platform::NamedSemaphore> m_semaphore;
    std::unique_ptr<int> m_segmentId;
    bool m_perUser = false;
};

} // namespace vello
