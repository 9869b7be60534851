// Scopes over the player's security state, and the record of a decision that waits.
//
//   StrictModeManager           makes a context the active one and the one that executes
//                               (with its movie as the active movie); puts the previous
//                               ones back at its end
//   ActiveScriptPlayerReset     no active context and no active movie for its lifetime
//   ScopedSecurityWarnings      refused accesses reported, or not, for its lifetime
//   ScopedLocalSecurityDialogs  local-file failures may raise the dialog, or not
//   PlayerUiActionScope         the player's own user-interface context, in an action
//                               context of its own (the per-domain settings code)
//   SecurityCallbackData        a pending decision for a load, a sound, a stream, a
//                               socket or a policy-based access check
//
// Scopes nest strictly: each restores exactly what it saved.
#pragma once

#include "net/http/HttpHeaders.h"
#include "net/http/security/ScriptPlayerHandle.h"

#include "platform/SocketAddress.h"

#include "memory/GCRoot.h"
#include "memory/SizeClassMalloc.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace vello {

class ScriptPlayer;
class SecurityContext;
class SecurityHost;

class StrictModeManager {
public:
    // `enter` of the context (null: nothing changes).
    StrictModeManager(SecurityHost& player, SecurityContext* context);
    // The scope of an older-engine object's recorded context (none for no object).
    template <class Object>
    static StrictModeManager StrictModeManagerForObject(SecurityHost& player, const Object* object)
    {
        return StrictModeManager(player, object ? object->securityContext() : nullptr);
    }
    ~StrictModeManager() { exit(); }

    StrictModeManager(const StrictModeManager&) = delete;
    StrictModeManager& operator=(const StrictModeManager&) = delete;

    // Stores the player and clears the rest.
    void init(SecurityHost& player);
    // Makes `context` active and executing, unless it changes nothing: the active context
    // already, one anyone may reach while another is active, or a copy of the active
    // one's domain (which leaves a SWF 7 or later active context in charge, and an older
    // one executing).
    void enter(SecurityContext* context);
    // Puts back what `enter` replaced.
    void exit();
    bool entered() const { return m_enteredFlag; }

private:
    SecurityHost* m_corePlayer = nullptr;
    SecurityContext* m_saveActiveActionScriptPlayerHandle = nullptr;
    SecurityContext* m_saveExecutingActionScriptPlayerHandle = nullptr;
    ScriptPlayer* m_saveActiveMovie = nullptr;
    bool m_enteredFlag = false;
};

class ActiveScriptPlayerReset {
public:
    explicit ActiveScriptPlayerReset(SecurityHost& player);
    ~ActiveScriptPlayerReset();

    ActiveScriptPlayerReset(const ActiveScriptPlayerReset&) = delete;
    ActiveScriptPlayerReset& operator=(const ActiveScriptPlayerReset&) = delete;

private:
    SecurityHost& m_player;
    SecurityContext* m_savedContext;
    ScriptPlayer* m_savedMovie;
};

class ScopedSecurityWarnings {
public:
    ScopedSecurityWarnings(SecurityHost& player, bool value);
    ~ScopedSecurityWarnings();

    ScopedSecurityWarnings(const ScopedSecurityWarnings&) = delete;
    ScopedSecurityWarnings& operator=(const ScopedSecurityWarnings&) = delete;

private:
    bool m_saved;
    SecurityHost& m_player;
};

class ScopedLocalSecurityDialogs {
public:
    ScopedLocalSecurityDialogs(SecurityHost& player, bool value);
    ~ScopedLocalSecurityDialogs();

    ScopedLocalSecurityDialogs(const ScopedLocalSecurityDialogs&) = delete;
    ScopedLocalSecurityDialogs& operator=(const ScopedLocalSecurityDialogs&) = delete;

private:
    bool m_saved;
    SecurityHost& m_player;
};

// Enters the player-UI context and pushes a new older-engine action context for the
// work; the end pops and frees that context and leaves the manager.
class PlayerUiActionScope {
public:
    explicit PlayerUiActionScope(SecurityHost& player);
    ~PlayerUiActionScope();

    PlayerUiActionScope(const PlayerUiActionScope&) = delete;
    PlayerUiActionScope& operator=(const PlayerUiActionScope&) = delete;

private:
    SecurityHost& m_player;
    StrictModeManager m_manager;
};

// A decision that cannot be answered at once: it carries the request until the answer
// arrives through `complete`, which calls the requester's completion function and then
// deletes the record. Made with new; a root of the collector over its whole block while
// it waits, so the contexts and objects it names stay alive.
class SecurityCallbackData : public Gelmo::GCRoot, public Gelmo::SizeClassAllocated {
public:
    // Called with the record and the decision: 1 allowed, 0 refused.
    using Completion = void (*)(SecurityCallbackData& request, int32_t result);

    SecurityCallbackData(SecurityHost& player, SecurityContext* context, Completion completion,
                         const char* requesterUrl, const char* targetUrl, const char* hookUrl, const char* hookTarget,
                         int32_t value, bool firstFlag, bool secondFlag);
    ~SecurityCallbackData() override;

    SecurityCallbackData(const SecurityCallbackData&) = delete;
    SecurityCallbackData& operator=(const SecurityCallbackData&) = delete;


    // Unless the player shuts down: a refusal goes to the host's URL hook, then the
    // completion function is called. The record is deleted in any case.
    void complete(int32_t result);

    SecurityHost* m_player;
    SecurityContext* m_context;
    Completion m_completion;
    // The requester's URL and the target URL.
    std::string m_requesterUrl;
    std::string m_targetUrl;
    // The URL the request was made with and a target text, for the host's URL hook.
    std::string m_hookUrl;
    std::string m_hookTarget;
    int32_t m_value;
    std::array<bool, 2> m_flags;
    // The names of the request's own headers, when the decision is about them.
    std::unique_ptr<HttpHeaderName> m_headerList;
    // An object the requester relates to the decision (kept alive by the root).
    void* m_related = nullptr;
    // Hands the record an object it owns from here on: the completion takes it back,
    // and a record that goes without its completion (its player shuts down first, or the
    // file it waits on is dropped) deletes it.
    template <class Related>
    void holdRelated(std::unique_ptr<Related> related)
    {
        m_related = related.release();
        m_releaseRelated = [](void* object) { delete static_cast<Related*>(object); };
    }
    // The owned object back (null when there is none).
    template <class Related>
    std::unique_ptr<Related> takeRelated()
    {
        m_releaseRelated = nullptr;
        return std::unique_ptr<Related>(static_cast<Related*>(std::exchange(m_related, nullptr)));
    }
    std::array<CountedPtr<ScriptPlayerHandle>, 2> m_playerHandles;
    // The words of the requesting subsystems, zero but the log-reasons flag.
    bool m_wantsData = false;
    bool m_wantsHeaders = false;
    bool m_quiet = false;
    bool m_logReasons = true;
    SecurityCallbackData* m_nextWaiting = nullptr;
    bool m_checkOnly = false;
    int32_t* m_resultWord = nullptr;
    // The message-queue client (a URL stream) that waits for the decision.
    int32_t m_clientId = 0;
    // A socket's request: where its peer address came from (kRequestAddress...,
    // PolicyFileManager.h), the address and the port.
    int32_t m_addressState = 0;
    platform::SocketAddress m_peerAddress;
    int32_t m_port = 0;

private:
    // Deletes `m_related` when the record owns it.
    void (*m_releaseRelated)(void*) = nullptr;
};

} // namespace vello
