// The player's side of ExternalInterface: the callbacks a movie registers for the
// container that embeds the player, the checks before script text or a request goes to
// that container, and the once-per-player support script. The container itself is the
// host's (`PlayerHostOperations`: `hostHasScriptingContainer`, `hostEvaluateScript`,
// `hostCallOut`, `hostCallbackAdded`); the Linux host embeds none, so nothing is
// available, evaluations and call-outs answer nothing and callback names go nowhere.
//
// Every text handed to a host is built by the movie: ids, function names and script
// text are pasted in unescaped, as the border format has them. A host with a real
// container must treat every request that comes back as untrusted text.
#pragma once

#include "memory/GCRoot.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ovrik {
class PlayerToplevel;
class ScriptObject;
} // namespace ovrik

namespace vello {

class CorePlayer;
class ScriptThread;
class SecurityContext;

// Asked before a script text or a request goes to the container: true lets it go, false
// drops it; a checker may throw instead.
class OutboundScriptingSecurityChecker {
public:
    virtual ~OutboundScriptingSecurityChecker() = default;
    virtual bool check(CorePlayer& player, const SecurityContext* context) = 0;
};

// The quiet checker: the host-page scripting permission, a refusal answered as false.
class OutboundScriptingSecurityCheckerAS2 final : public OutboundScriptingSecurityChecker {
public:
    bool check(CorePlayer& player, const SecurityContext* context) override;
};

// One registered callback: a root of the player's collector over its own block (so the
// function its subclass holds stays alive), in the player's list under its name.
class ExternalCallback : public Gelmo::GCRoot {
public:
    ExternalCallback(CorePlayer& player, std::string name, const SecurityContext* context);
    ~ExternalCallback() override = default;

    // From the size-class allocator, zeroed, so that the root covers the whole record.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // The container calls the callback with a request text and an arguments array (or
    // null): the answer text, or nothing.
    virtual std::optional<std::string> invoke(const char* request, ovrik::ScriptObject* arguments) = 0;
    // Whether the callback is an ActionScript 3 function.
    virtual bool isScript3() const { return false; }
    // The timeline whose code registered an older-engine callback (which goes with it);
    // null for none.
    virtual const ScriptThread* ownerTimeline() const { return nullptr; }

    CorePlayer& player() const { return m_player; }
    const std::string& name() const { return m_name; }
    const SecurityContext* securityContext() const { return m_securityContext; }

private:
    friend struct ExternalInterfaceState;
    friend bool externalInterfaceAddCallback(CorePlayer& player, std::unique_ptr<ExternalCallback> record,
                                             ovrik::PlayerToplevel* toplevel);
    friend void externalInterfaceRemoveTimelineCallbacks(CorePlayer& player, const ScriptThread* timeline);

    CorePlayer& m_player;
    std::string m_name;
    const SecurityContext* m_securityContext;
    std::unique_ptr<ExternalCallback> m_next;
};

// The player's external-interface record, made on first request and released with the
// movie (its callbacks with it).
struct ExternalInterfaceState {
    explicit ExternalInterfaceState(CorePlayer& player)
        : m_player(player)
    {
    }
    // The lists are unlinked one record at a time: a long list never recurses.
    ~ExternalInterfaceState();

    // The callback registered under `name`, or null.
    ExternalCallback* lookup(const char* name) const;

    // Whether the container support script was sent.
    bool m_supportScriptSent = false;
    CorePlayer& m_player;
    // Newest first.
    std::unique_ptr<ExternalCallback> m_callbacks;
    // The callbacks others took the place of, kept until the state goes.
    std::unique_ptr<ExternalCallback> m_replaced;
};

// The script that defines the container's twins of the XML writers (__vello__toXML and
// its helpers), sent once per player.
extern const char* const kExternalInterfaceSupportScript;

ExternalCallback* lookupExternalCallback(const ExternalInterfaceState& state, const char* name);

// Whether a container embeds the player.
bool externalInterfaceAvailable(CorePlayer& player);
// The container's id of the player object, or nothing.
std::optional<std::string> externalInterfaceObjectID(CorePlayer& player, int32_t flag);
// A request to the container, once `checker` lets it go: the reply, or nothing (also
// for a null or empty request and a refusal).
std::optional<std::string> externalInterfaceCallOut(CorePlayer& player, const SecurityContext* context,
                                                    const char* request, OutboundScriptingSecurityChecker& checker);
// The same for script text the container evaluates.
std::optional<std::string> externalInterfaceEvalScript(CorePlayer& player, const SecurityContext* context,
                                                       const char* script, OutboundScriptingSecurityChecker& checker);
// Sends the support script unless it was sent; marks it sent whatever the container
// answered.
void externalInterfaceInitScript(CorePlayer& player, const SecurityContext* context,
                                 OutboundScriptingSecurityChecker& checker);
// Registers `record` under its name: at the head of the list, or in the place of the
// callback of that name when the new one's context may access the old one's (which then
// moves to the replaced list). Refused: the record goes, and with a toplevel SecurityError
// 2059 is raised, without one false answered. The host hears of every name added.
bool externalInterfaceAddCallback(CorePlayer& player, std::unique_ptr<ExternalCallback> record,
                                  ovrik::PlayerToplevel* toplevel);
// Unlinks and destroys every active older-engine callback registered from `timeline`.
void externalInterfaceRemoveTimelineCallbacks(CorePlayer& player, const ScriptThread* timeline);

} // namespace vello
