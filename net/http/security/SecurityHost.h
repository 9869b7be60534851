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

class PolicyFileManager;
class PolicyFileSocket;
class PolicySocketTransport;
class ScriptNameHashTable;
class ScriptPlayer;
class SecurityCallbackData;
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
    // decision of the policy files already read, 1 allowed, 2 refused, 3 not decided yet
    // (a file it needs is loading, or no file was asked for yet).
    virtual int32_t checkPolicyAccess(SecurityContext* context, const UrlResolution& url);
    // Hands a policy file's URL to the policy-file manager for `context`'s requests.
    virtual bool loadPolicyFile(const char* url, SecurityContext* context);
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

    // ---- What the policy files ask of the player.
    // The player's policy-file manager; none here.
    virtual PolicyFileManager* policyFileManager() { return nullptr; }
    // Whether a policy-file line of the level goes anywhere (the trace or the log file);
    // nothing is formatted otherwise.
    virtual bool wantsPolicyFileLog(int32_t /*level*/) { return false; }
    // One line of the policy-file log: the message's key and its arguments.
    virtual void logPolicyFileEvent(int32_t /*level*/, const char* /*text*/) { }
    // Whether a redirect's final URL lies in the domain of the URL asked for.
    virtual bool sameDomain(const char* finalUrl, const char* requestedUrl);
    // The answer for a request no policy file decides, which it completes: 0 for a
    // refusal. Refused here; the player asks its stored per-domain settings.
    virtual int32_t resolveWithoutPolicy(SecurityCallbackData& request);
    // The player's scheme filter for a policy file `context` asks for: true passes.
    virtual bool filterUrlScheme(const char* /*url*/, SecurityContext* /*context*/) { return true; }
    // Starts the HTTP load of a policy file, in the player's own user-interface context;
    // its end comes to the manager's `httpLoadComplete`. Nothing loads here.
    virtual void loadPolicyFileUrl(const char* /*url*/) { }
    // The transport of a policy-file socket; none here (the player makes it over its
    // sockets), and without one a socket policy file fails its exchange at once.
    virtual std::unique_ptr<PolicySocketTransport> makePolicySocketTransport(PolicyFileSocket& /*socket*/);
    // Whether the player's socket-security checker counts a peer address as secure; no
    // checker is installed here.
    virtual bool isSecureSocketAddress(const platform::SocketAddress& /*address*/) { return false; }
    // The entity table the callers of the XML tokenizer pass (the globals').
    virtual const char* entityTable();

    // ---- What the signed-library cache asks of the player.
    // The application's storage directory, where the cache's folder goes; false without.
    virtual bool applicationStorageDirectory(std::string& /*path*/) { return false; }
    // Whether the globals forbid `context` (null: the player) reading local files.
    virtual bool isLocalFileReadDisabledFor(const SecurityContext* /*context*/) const { return false; }
    // The administrator's cache size in megabytes; -1 when not set.
    virtual int32_t administratorCacheSize() { return -1; }
    // An integer of the player's settings store; -1 without a store.
    virtual int32_t playerSettingInt(const char* /*name*/) { return -1; }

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
