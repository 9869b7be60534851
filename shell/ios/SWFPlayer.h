// The process-wide player object: it owns the platform globals, makes the one player
// over the runtime's collector and tears both down again. The runtime asks it for the
// player at its start and deletes it at its teardown.
#pragma once

#include "player/host/CTGlobals.h"

#include <functional>

namespace Gelmo {
class GC;
}

namespace platform {
class Application;
}

namespace vello {
class CorePlayer;
}

namespace runtime {

class SWFPlayer {
public:
    virtual ~SWFPlayer() = default;

    SWFPlayer(const SWFPlayer&) = delete;
    SWFPlayer& operator=(const SWFPlayer&) = delete;

    virtual vello::CorePlayer* player() const = 0;
    virtual vello::CTGlobals* platformGlobals() = 0;
    // The player's shutdown.
    virtual void shutdownPlayer() = 0;

    Gelmo::GC* collector() const { return m_gc; }

protected:
    // The platform globals are made in place; the collector is the runtime singleton's.
    SWFPlayer();

    Gelmo::GC* m_gc;
    vello::CTGlobals m_globals;
};

// The player object of this host.
class LinuxSWFPlayer final : public SWFPlayer {
public:
    // What the host sets on the globals before they make the player: the player's class,
    // the sound output, the trace. Installed before the runtime starts.
    using GlobalsSetUp = std::function<void(vello::CTGlobals&)>;
    static void setGlobalsSetUp(GlobalsSetUp setUp);

    // The singleton, made on the first call with that call's debugger flag; later calls
    // answer it whatever flag they pass. Null after the runtime deleted it, until the
    // next call makes a new one.
    static LinuxSWFPlayer* instance(bool debugger);
    // The singleton as it is, without making one.
    static LinuxSWFPlayer* current();

    // The player deleted, the globals torn down.
    ~LinuxSWFPlayer() override;

    vello::CorePlayer* player() const override { return m_player; }
    vello::CTGlobals* platformGlobals() override { return &m_globals; }
    void shutdownPlayer() override;

    platform::Application* application() const { return m_application; }

private:
    explicit LinuxSWFPlayer(bool debugger);

    vello::CorePlayer* m_player = nullptr;
    platform::Application* m_application = nullptr;
};

} // namespace runtime
