// The platform class of the globals: the platform's start-up and teardown inside the
// first reference and the last release, and the process's published globals.
#pragma once

#include "player/host/CoreGlobals.h"

#include "net/http/ProxyServer.h"

namespace vello {

class CTGlobals : public CoreGlobals {
public:
    CTGlobals();

    // The globals the platform start-up published; null outside a build.
    static CTGlobals* current();

    // Two recursive locks for the platform's own use.
    Gelmo::PlatformCriticalSection& embeddedLock(int index) { return m_embeddedLocks[index]; }

protected:
    // Publishes the globals, makes the platform's services object, sets up the clock
    // and time zone and reads the configuration files from the application bundle.
    void platformStart() override;
    void platformStop() override;

private:
    Gelmo::PlatformCriticalSection m_embeddedLocks[2];
    // The platform's services object made by the start-up, deleted by the teardown.
    std::unique_ptr<VirtualGlobals> m_platformVirtualGlobals;
    // The process's proxy settings, read once at the start-up and published for requests.
    std::unique_ptr<ProxyServer> m_proxyServer;
};

} // namespace vello
