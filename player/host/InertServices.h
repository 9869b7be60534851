// Services the player asks of its host that this host does not provide, each answering
// "no" at once so that every caller takes its path without them. The player's debugger,
// its external interface and the key states have neutral answers of their own (no
// debugger attached, no page, no key down and no lock key on); what is here is the
// host's deferred-actions manager.
#pragma once

#include "memory/TSafeThread.h"

#include "platform/Mutex.h"

namespace vello {

// The host's own deferred actions, which the player waits for before it reaps or
// invalidates.
class DoActionsManager {
public:
    virtual ~DoActionsManager() = default;
    virtual bool hasPendingActions() const { return false; }
    // Whether the host runs actions of its own now.
    virtual bool isActive() const { return false; }
};

// This host's manager: never active, nothing pending. Its worker thread is made and
// never started, and its recursive lock made (valid when the system could make it);
// the lock is ended before the thread object.
class OsXDoActionsManager final : public DoActionsManager {
public:
    OsXDoActionsManager() = default;

    bool threadRunning() const { return m_thread.isRunning(); }
    bool lockValid() const { return m_lock.valid(); }

private:
    Gelmo::TSafeThread m_thread;
    platform::Mutex m_lock{platform::Mutex::Kind::Recursive};
};

} // namespace vello
