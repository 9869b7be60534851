// Which HTTP or HTTPS proxy, if any, a request to a host goes through.
//
// The settings are process-wide, shared by every proxy object, and guarded by one
// recursive lock: the HTTP and the HTTPS proxy (enabled, host, port) and the host names
// that go direct. `ProxyServer` is the interface; `LinuxProxyServer` fills the settings
// once from the environment ("http_proxy", "https_proxy", "no_proxy") and watches
// nothing (`startMonitoring` answers 1001, not supported). The platform globals make one
// and publish it as the process's proxy; requests ask it before they go out.
#pragma once

#include "memory/CriticalSection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vello {

class ProxyServer {
public:
    // What `startMonitoring` answers where settings are not watched.
    static constexpr int32_t kMonitoringNotSupported = 1001;

    using ChangeCallback = void (*)(void* context);

    // The process-wide settings.
    struct Settings {
        bool httpEnabled = false;
        std::string httpHost;
        int32_t httpPort = 0;
        bool httpsEnabled = false;
        std::string httpsHost;
        int32_t httpsPort = 0;
        // Whole host names that bypass the proxy, ASCII case ignored.
        std::vector<std::string> exceptions;
    };

    ProxyServer() = default;
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;
    // Tears the settings down and clears them.
    virtual ~ProxyServer();
    // Deletes the object; nothing for null.
    static void destroy(ProxyServer* server) { delete server; }

    // The proxy for a request to `host` (the port is not consulted): true with its host
    // and port, false (the outputs untouched) to go direct.
    virtual bool getProxy(const char* host, int32_t port, bool secure, std::string& outHost, int32_t& outPort);
    virtual void onSettingsChanged() {}
    // Starts watching the platform's settings: 0, or a status.
    virtual int32_t startMonitoring(ChangeCallback callback) = 0;

    // The recursive lock of the settings; made once. True.
    static bool createLock();
    // Destroys the lock and forgets the monitoring.
    static void teardown();
    // Replaces the settings under the lock (a platform that reads them, and tests).
    static void setSettings(Settings settings);
    // The change callback handed to startMonitoring: `context` is a proxy server.
    static void settingsChanged(void* context);

    // The proxy of the process, published by the platform globals; may be null.
    static ProxyServer* processProxy();
    static void setProcessProxy(ProxyServer* server);
};

class LinuxProxyServer : public ProxyServer {
public:
    // Makes the lock, reads the environment, and asks to watch (which this platform
    // cannot).
    LinuxProxyServer();
    int32_t startMonitoring(ChangeCallback) override { return kMonitoringNotSupported; }

    // The settings an environment gives: `variable(name)` answers a variable's value or
    // null. "http_proxy" and "https_proxy" ("[scheme://][user@]host[:port][/]", port 80
    // by default) enable their proxies; "no_proxy" lists the hosts that go direct,
    // separated by commas or blanks.
    template <class Variable>
    static Settings settingsFromEnvironment(Variable&& variable);

private:
    static bool parseProxy(const std::string& text, std::string& host, int32_t& port);
    static std::vector<std::string> parseExceptions(const std::string& text);
};

template <class Variable>
ProxyServer::Settings LinuxProxyServer::settingsFromEnvironment(Variable&& variable)
{
    Settings settings;
    const auto first = [&](const char* lower, const char* upper) -> std::string {
        if (const char* value = variable(lower))
            return value;
        if (upper) {
            if (const char* value = variable(upper))
                return value;
        }
        return {};
    };
    // The upper-case "HTTP_PROXY" is left alone: a web server's environment may carry a
    // request's "Proxy:" header under that name.
    settings.httpEnabled = parseProxy(first("http_proxy", nullptr), settings.httpHost, settings.httpPort);
    settings.httpsEnabled = parseProxy(first("https_proxy", "HTTPS_PROXY"), settings.httpsHost, settings.httpsPort);
    settings.exceptions = parseExceptions(first("no_proxy", "NO_PROXY"));
    return settings;
}

} // namespace vello
