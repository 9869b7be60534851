#include "player/host/CTGlobals.h"

#include "player/host/PlayerStandIns.h"

#include "memory/RuntimeClocks.h"
#include "platform/Clock.h"

#include <atomic>

namespace vello {

namespace {

std::atomic<CTGlobals*> s_current{nullptr};

} // namespace

CTGlobals::CTGlobals()
{
    localSecurity = {};
    vmSettings.cacheSizes.bindings = 32;
    vmSettings.cacheSizes.metadata = 1;
    vmSettings.cacheSizes.methods = 32;
}

CTGlobals* CTGlobals::current()
{
    return s_current.load(std::memory_order_acquire);
}

void CTGlobals::platformStart()
{
    s_current.store(this, std::memory_order_release);
    if (factories.virtualGlobals) {
        m_platformVirtualGlobals.reset(factories.virtualGlobals(*this));
        virtualGlobals = m_platformVirtualGlobals.get();
    }
    Gelmo::timerMilliseconds();
    platform::refreshTimeZone();
    m_proxyServer = std::make_unique<LinuxProxyServer>();
    ProxyServer::setProcessProxy(m_proxyServer.get());

    // The directory comes from a file manager of the moment: the globals' own is made
    // at the end of the first reference.
    CTFileManager files;
    const VelloString directory(OSXFileManager::getBundlePath().c_str());
    readAdminConfig(&files, directory);
    readOemConfig(&files, directory);
    setConfigDirectory(directory);
}

void CTGlobals::platformStop()
{
    CTGlobals* self = this;
    s_current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    m_proxyServer.reset();
    // Each build makes its own: the last release must not leave it behind.
    if (m_platformVirtualGlobals) {
        if (virtualGlobals == m_platformVirtualGlobals.get())
            virtualGlobals = nullptr;
        m_platformVirtualGlobals.reset();
    }
}

} // namespace vello
