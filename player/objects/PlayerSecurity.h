// What a player knows of the security of the code that runs: the contexts in force, the
// test between domains, the warnings switch, the script-access and networking settings
// and the trust flags of the running link.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace vello {

class SecurityContext;

struct PlayerSecurity {
    // The security context of the running movie (null when none runs) and the root's.
    SecurityContext* currentContext() const { return m_currentContext; }
    void setCurrentContext(SecurityContext* context) { m_currentContext = context; }
    SecurityContext* getRootSecurityContext() const { return m_rootContext; }
    void setRootSecurityContext(SecurityContext* context) { m_rootContext = context; }
    SecurityContext* loaderContext() const { return m_loaderContext; }
    void setCrossDomainAccess(std::function<bool(const SecurityContext*, const SecurityContext*)> test) { m_crossDomainAccess = std::move(test); }
    // Security warnings: while on, refused accesses are reported to an attached debugger
    // (off until something turns them on; `ScopedSecurityWarnings` switches them).
    bool securityWarnings() const { return m_securityWarnings; }
    void setSecurityWarnings(bool on) { m_securityWarnings = on; }
    // The code a report of a refused access carries.
    static constexpr int kViolationAccessRefused = 7;
    int allowNetworkingMode() const { return m_networkingMode; }
    // The mode's name: "all", "internal" or "none" (empty for another value).
    const char* allowNetworkingName() const
    {
        static constexpr std::array<const char*, 3> kNames = {"all", "internal", "none"};
        return m_networkingMode >= 0 && m_networkingMode < 3 ? kNames[size_t(m_networkingMode)] : "";
    }
    // The security contexts of the running movie and of its loader, stored; the older
    // engine's global environment also points its root atom back at the current one
    // (`ScriptGlobals::setSecurityContexts`).
    void setSecurityContexts(SecurityContext* current, SecurityContext* loader)
    {
        m_currentContext = current;
        m_loaderContext = loader;
    }

    SecurityContext* m_currentContext = nullptr;
    SecurityContext* m_rootContext = nullptr;
    SecurityContext* m_loaderContext = nullptr;
    SecurityContext* m_executingContext = nullptr;
    std::function<bool(const SecurityContext*, const SecurityContext*)> m_crossDomainAccess;
    bool m_securityWarnings = false;
    // Script access 0 (not set) to 3 and networking 0 (all) to 2.
    int32_t m_scriptAccess = 0;
    int32_t m_networkingMode = 0;
    bool m_noContextSubstitution = false;
    bool m_trustAllRequests = false;
    bool m_inTrustedScriptLink = false;
    // Set while the settings store reads or writes a setting.
    bool m_settingsAccess = false;
};

} // namespace vello
