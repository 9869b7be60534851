// What a player knows of the security of the code that runs: the active and executing
// contexts with the active movie, the root movie's and the loader's contexts, the
// warnings and local-security dialog switches, the script-access and networking
// settings and the trust flags of the running link.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vello {

class ScriptPlayer;
class SecurityContext;

// The globals' local-security switches: the first sandbox decision reads the flag and
// locks it, so the setting cannot change after it.
struct LocalSecurityEnforcement {
    bool m_enforce = false;
    bool m_set = false;
    bool m_locked = false;
};

struct PlayerSecurity {
    // The active context: the context of the code the player considers current (null
    // when none runs). The scopes of SecurityScopes.h switch it with the executing one.
    SecurityContext* currentContext() const { return m_currentContext; }
    void setCurrentContext(SecurityContext* context) { m_currentContext = context; }
    // The context whose code actually runs.
    SecurityContext* executingContext() const { return m_executingContext; }
    SecurityContext* getRootSecurityContext() const { return m_rootContext; }
    void setRootSecurityContext(SecurityContext* context) { m_rootContext = context; }
    SecurityContext* loaderContext() const { return m_loaderContext; }
    // Security warnings: while on, refused accesses are reported to an attached debugger
    // (off until something turns them on; `ScopedSecurityWarnings` switches them).
    bool securityWarnings() const { return m_securityWarnings; }
    void setSecurityWarnings(bool on) { m_securityWarnings = on; }
    // Whether a local-file failure may raise the local-security dialog
    // (`ScopedLocalSecurityDialogs` switches it).
    bool localSecurityDialogs() const { return m_localSecurityDialogs; }
    void setLocalSecurityDialogs(bool on) { m_localSecurityDialogs = on; }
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

    // The collector finds the contexts through these words (the host roots the record):
    // keep them first and pointers only.
    SecurityContext* m_currentContext = nullptr;
    SecurityContext* m_rootContext = nullptr;
    SecurityContext* m_loaderContext = nullptr;
    SecurityContext* m_executingContext = nullptr;
    // The movie whose rules the running code follows (its version, its names' case):
    // the active context's movie while a scope of SecurityScopes.h holds it, or the movie
    // a player service runs code of.
    ScriptPlayer* m_activeScriptPlayer = nullptr;
    bool m_securityWarnings = false;
    bool m_localSecurityDialogs = true;
    // Script access 0 (not set) to 3 and networking 0 (all) to 2.
    int32_t m_scriptAccess = 0;
    int32_t m_networkingMode = 0;
    // The player's special execution mode: a copied context never runs as the active
    // one of its domain.
    bool m_noContextSubstitution = false;
    bool m_trustAllRequests = false;
    bool m_inTrustedScriptLink = false;
    // Set while the settings store reads or writes a setting.
    bool m_settingsAccess = false;
};

} // namespace vello
