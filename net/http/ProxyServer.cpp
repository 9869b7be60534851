#include "net/http/ProxyServer.h"

#include "net/http/AsciiText_p.h"

#include "platform/SystemInfo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vello {

namespace {

using http_detail::foldLower;

// The settings and their lock, shared by every proxy object.
ProxyServer::Settings s_settings;
std::unique_ptr<Gelmo::CriticalSection> s_lock;
std::atomic<ProxyServer*> s_processProxy{nullptr};

bool equalsNoCase(const std::string& a, const char* b)
{
    const size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (foldLower(a[i]) != foldLower(b[i]))
            return false;
    }
    return true;
}

// Holds the settings' lock, when there is one, for a scope.
class SettingsGuard {
public:
    SettingsGuard()
        : m_lock(s_lock.get())
    {
        if (m_lock)
            m_lock->enter();
    }
    ~SettingsGuard()
    {
        if (m_lock)
            m_lock->leave();
    }
    SettingsGuard(const SettingsGuard&) = delete;
    SettingsGuard& operator=(const SettingsGuard&) = delete;

private:
    Gelmo::CriticalSection* m_lock;
};

} // namespace

ProxyServer::~ProxyServer()
{
    teardown();
    s_settings = {};
    ProxyServer* self = this;
    s_processProxy.compare_exchange_strong(self, nullptr);
}

bool ProxyServer::createLock()
{
    if (!s_lock)
        s_lock = std::make_unique<Gelmo::CriticalSection>();
    return true;
}

void ProxyServer::teardown()
{
    // Nothing watches the settings, so there is no change source to remove.
    s_lock.reset();
}

void ProxyServer::setSettings(Settings settings)
{
    const SettingsGuard guard;
    s_settings = std::move(settings);
}

void ProxyServer::settingsChanged(void* context)
{
    if (context)
        static_cast<ProxyServer*>(context)->onSettingsChanged();
}

ProxyServer* ProxyServer::processProxy()
{
    return s_processProxy.load();
}

void ProxyServer::setProcessProxy(ProxyServer* server)
{
    s_processProxy.store(server);
}

bool ProxyServer::getProxy(const char* host, int32_t /*port*/, bool secure, std::string& outHost, int32_t& outPort)
{
    const SettingsGuard guard;
    const bool enabled = secure ? s_settings.httpsEnabled : s_settings.httpEnabled;
    if (!enabled)
        return false;
    for (const std::string& exception : s_settings.exceptions) {
        if (host && equalsNoCase(exception, host))
            return false;
    }
    const std::string& proxyHost = secure ? s_settings.httpsHost : s_settings.httpHost;
    const int32_t proxyPort = secure ? s_settings.httpsPort : s_settings.httpPort;
    if (proxyHost.empty() || proxyPort == 0)
        return false;
    outHost = proxyHost;
    outPort = proxyPort;
    return true;
}

// ---- The Linux settings.

LinuxProxyServer::LinuxProxyServer()
{
    createLock();
    setSettings(settingsFromEnvironment([](const char* name) -> const char* {
        // Kept for the call: the settings copy what they take.
        thread_local std::string value;
        const auto found = platform::environmentVariable(name);
        if (!found)
            return nullptr;
        value = *found;
        return value.c_str();
    }));
    // Only a platform that watches its settings hooks the change callback in.
    startMonitoring(&ProxyServer::settingsChanged);
}

bool LinuxProxyServer::parseProxy(const std::string& text, std::string& host, int32_t& port)
{
    std::string rest = text;
    if (const size_t scheme = rest.find("://"); scheme != std::string::npos)
        rest.erase(0, scheme + 3);
    // Credentials in the proxy's URL are not used: the transport answers no proxy
    // challenge.
    if (const size_t at = rest.rfind('@'); at != std::string::npos)
        rest.erase(0, at + 1);
    if (const size_t slash = rest.find('/'); slash != std::string::npos)
        rest.erase(slash);
    int32_t parsedPort = 80;
    const size_t colon = rest.rfind(':');
    if (colon != std::string::npos && rest.find(']', colon) == std::string::npos) {
        char* end = nullptr;
        const long value = std::strtol(rest.c_str() + colon + 1, &end, 10);
        if (*end != '\0' || value < 0 || value > 65535)
            return false;
        parsedPort = int32_t(value);
        rest.erase(colon);
    }
    if (rest.empty())
        return false;
    host = rest;
    port = parsedPort;
    return true;
}

std::vector<std::string> LinuxProxyServer::parseExceptions(const std::string& text)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of(", \t", start);
        const std::string name = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!name.empty())
            names.push_back(name);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return names;
}

} // namespace vello
