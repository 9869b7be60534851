// Scopes that change, for their lifetime, whose rules the player's older-engine services
// apply: the security context of the code in force with its movie, the active movie
// alone, or whether refused accesses are reported.
#pragma once

namespace vello {

class ObjectHost;
class ScriptPlayer;
class SecurityContext;

// Makes `context` the player's current and executing context and its movie (when it
// has one) the active movie; the previous ones come back at the end. A null context
// changes nothing.
class StrictModeManager {
public:
    StrictModeManager(ObjectHost& player, SecurityContext* context);
    ~StrictModeManager();

    StrictModeManager(const StrictModeManager&) = delete;
    StrictModeManager& operator=(const StrictModeManager&) = delete;

private:
    ObjectHost& m_player;
    bool m_entered = false;
    SecurityContext* m_current = nullptr;
    SecurityContext* m_executing = nullptr;
    ScriptPlayer* m_active = nullptr;
};

// No movie is active for the scope: names compare by the root movie's rules.
class ActiveScriptPlayerReset {
public:
    explicit ActiveScriptPlayerReset(ObjectHost& player);
    ~ActiveScriptPlayerReset();

    ActiveScriptPlayerReset(const ActiveScriptPlayerReset&) = delete;
    ActiveScriptPlayerReset& operator=(const ActiveScriptPlayerReset&) = delete;

private:
    ObjectHost& m_player;
    ScriptPlayer* m_active;
};

// Security warnings on or off for the scope; the previous setting comes back at its end.
class ScopedSecurityWarnings {
public:
    ScopedSecurityWarnings(ObjectHost& player, bool on);
    ~ScopedSecurityWarnings();

    ScopedSecurityWarnings(const ScopedSecurityWarnings&) = delete;
    ScopedSecurityWarnings& operator=(const ScopedSecurityWarnings&) = delete;

private:
    ObjectHost& m_player;
    bool m_saved;
};

} // namespace vello
