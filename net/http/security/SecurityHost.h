// The player as its security records know it: the floor right above the text heap and
// below the older engine's object kernel, which reads contexts on every access. It holds
// the security state of the running code (`PlayerSecurity`, rooted so that the contexts
// it names stay alive) and the table of every context and domain of the player.
//
// What the records need from higher floors (the globals' enforcement record and trust
// lists, the settings store, the dialog and its pause, the debugger channel, the
// policy-based access check) they ask through the virtual operations below, which the
// player overrides; what they hold of higher floors (the older engine's name tables, the
// callouts that hold the virtual machine core) is made through them too.
#pragma once

#include "net/http/security/PlayerSecurity.h"
#include "net/http/security/SecurityContextTable.h"

#include "player/core/TextHeap.h"

#include "memory/GCRoot.h"

#include <cstdint>

namespace vello {

class ScriptNameHashTable;
class ScriptPlayer;
class SecurityDecisionCallout;
class UrlResolution;

class SecurityHost : public TextHeap {
public:
    // The local-security preference when neither the globals nor the settings set one.
    static constexpr int32_t kPreferenceNotSet = 0;

    virtual ~SecurityHost();

    SecurityHost(const SecurityHost&) = delete;
    SecurityHost& operator=(const SecurityHost&) = delete;

    // The security of the code that runs.
    PlayerSecurity& security() { return m_security; }
    const PlayerSecurity& security() const { return m_security; }
    // The player's one table of security contexts and domains.
    SecurityContextTable& securityContexts() { return m_securityContexts; }
    const SecurityContextTable& securityContexts() const { return m_securityContexts; }

    // ---- What the security records ask of the player and its globals.
    // The globals' enforcement record; a player without globals keeps its own, enforced.
    virtual LocalSecurityEnforcement& localSecurityEnforcement() { return m_ownEnforcement; }
    // Whether the globals' trust lists trust the path of a file URL.
    virtual bool isTrustedLocalPath(const char* /*url*/) { return false; }
    // The globals' local-security preference when set, else the player settings' (2
    // never ask, 3 trusted); not set here.
    virtual int32_t localSecurityPreference() { return kPreferenceNotSet; }
    // The globals' setting that lets local-trusted content reach the application sandbox.
    virtual bool trustedAccessToApplicationSandbox() { return false; }
    // The globals' authoring-installation test.
    virtual bool isAuthoringInstalled() { return false; }
    // Whether the player has a host user interface to show dialogs in.
    virtual bool hasHostUserInterface() { return true; }
    virtual bool isShuttingDown() const { return false; }
    // The local-security dialog for a failing path and the other side's name: 2 opens
    // the settings page. This platform shows nothing and answers 1 at once.
    virtual int32_t showLocalSecurityDialog(const char* /*path*/, const char* /*otherName*/, bool /*otherIsLocal*/)
    {
        return 1;
    }
    // The player's pause (true) and resume (false) around that dialog.
    virtual void pauseForDialog(bool /*paused*/) { }
    // A text and the time it was stored, under a player-settings key.
    virtual void storeSetting(const char* /*name*/, const char* /*value*/) { }
    // The globals' settings base URL; null without one.
    virtual const char* settingsBaseUrl() { return nullptr; }
    // The player's language code.
    virtual const char* languageCode() { return "en"; }
    // Opens `url` in a new window ("_blank").
    virtual void openUrlInNewWindow(const char* /*url*/) { }
    // A refused access on the debugger's message channel; nothing without a debugger.
    virtual void sendSecurityViolation(int32_t /*code*/, const char* /*url*/, const char* /*otherUrl*/) { }
    // The policy-based access of `context` to content at `url` that anyone may reach: the
    // decision of the policy files, 1 allowed. Refused (2) until policy files exist.
    virtual int32_t checkPolicyAccess(SecurityContext* /*context*/, const UrlResolution& /*url*/) { return 2; }
    // Hands a policy file's URL to the policy-file loader for `context`'s requests.
    virtual bool loadPolicyFile(const char* /*url*/, SecurityContext* /*context*/) { return true; }
    // The two settings-panel operations (panel 0, and any other panel number) with an
    // optional text; the answer is the operation's.
    virtual bool openSettingsPanel(double /*panel*/, const char* /*text*/) { return false; }
    // The host's URL hook, told of a refused decision's URL and target.
    virtual void filterUrlThroughHost(const char* /*url*/, const char* /*target*/) { }
    // Whether a movie always takes a security domain of its own.
    virtual bool wantsSeparateSecurityDomain(const ScriptPlayer* /*movie*/) const { return false; }
    // The decision callout of a new domain of sandbox type 4 (the runtime's) or 5 (the
    // application's), bound to the player's virtual machine core; null without one.
    virtual SecurityDecisionCallout* makeDecisionCallout(int32_t /*sandboxType*/) { return nullptr; }
    // A new name table of `buckets` for a security domain; none below the object kernel.
    virtual ScriptNameHashTable* makeNameTable(int32_t /*buckets*/) { return nullptr; }
    // A new older-engine action context pushed for player-UI work, and popped and freed
    // again (PlayerUiActionScope); nothing below the display list.
    virtual void pushPlayerUiActionContext() { }
    virtual void popPlayerUiActionContext() { }

protected:
    explicit SecurityHost(Gelmo::GC* gc);

    PlayerSecurity m_security;
    // Keeps the contexts of the record alive: the player is not a collected object.
    Gelmo::GCRoot m_securityRoot;
    SecurityContextTable m_securityContexts;

private:
    LocalSecurityEnforcement m_ownEnforcement {true, false, false};
};

} // namespace vello
