// Small stand-ins for the records of later subsystems that the older engine's object
// kernel reads: the security context and its domain, the display object of a timeline,
// the player's debugger and the text fields bound to variables. Each holds only the
// fields the kernel uses and is replaced by the real record when its subsystem lands.
#pragma once

#include "player/objects/ScriptAtom.h"

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <string>
#include <utility>

namespace vello {

class ScriptObject;
class ScriptPlayer;
class ScriptThread;
class SObject;
class StringRep16;

// Stand-in: a security domain is compared by identity.
class SecurityDomain {};

// Stand-in: the security context of a movie, its domain and its movie's SWF version.
class SecurityContext {
public:
    SecurityContext(SecurityDomain* domain, int swfVersion)
        : m_domain(domain)
        , m_swfVersion(swfVersion)
    {
    }
    SecurityDomain* securityDomain() const { return m_domain; }
    int swfVersion() const { return m_swfVersion; }
    // The sandbox type: 0 remote, 1 local with file, 2 local with network, 3 local
    // trusted, 4 the runtime's own, 5 the application sandbox.
    int sandboxType() const { return m_sandboxType; }
    void setSandboxType(int type) { m_sandboxType = type; }
    // The sandbox type's name ("remote" to "application"); null for another number.
    const char* getSandboxTypeName() const
    {
        static constexpr const char* kNames[] = {"remote",       "localWithFile", "localWithNetwork",
                                                 "localTrusted", "runtime",       "application"};
        return m_sandboxType >= 0 && m_sandboxType < 6 ? kNames[m_sandboxType] : nullptr;
    }
    // The owner word of the movie (0 when unset).
    uintptr_t owner() const { return m_owner; }
    void setOwner(uintptr_t owner) { m_owner = owner; }
    // The movie of the context, or null.
    ScriptPlayer* getScriptPlayer() const { return m_scriptPlayer; }
    void setScriptPlayer(ScriptPlayer* movie) { m_scriptPlayer = movie; }
    // The domain-sharing flag: work attributed to the context may run as the player's
    // current context of the same domain.
    bool sharesDomain() const { return m_sharesDomain; }
    void setSharesDomain(bool shares) { m_sharesDomain = shares; }
    // The movie's URL text, as access refusals report it.
    const std::string& url() const { return m_url; }
    void setUrl(std::string url) { m_url = std::move(url); }
    // The context whose URL this one inherits while it is set (null: its own URL holds).
    void setParent(SecurityContext* parent) { m_parent = parent; }
    // The context's own URL, or its parent's while it inherits.
    const std::string& getOwnOrParentUrl() const { return m_parent ? m_parent->getOwnOrParentUrl() : m_url; }
    // Stand-in for the older movies' access test: two contexts of SWF 8 or older reach
    // each other; otherwise only within one domain (the stand-in for the full check).
    // No context reaches nothing and is reached by nothing.
    bool canAccessOld(const SecurityContext* other) const;
    // Stand-in for the newer engine's access test: a context reaches itself and the
    // contexts of its own domain; no context reaches nothing. Refusals are not reported
    // yet (the security layer's report comes with it).
    bool canAccess(const SecurityContext* other) const;
    // Stand-in: 1 (allowed) where canAccess holds, else 2, the refusal of a plain
    // cross-domain access.
    int getAccessStatus(const SecurityContext* other) const { return canAccess(other) ? 1 : 2; }
    // Stand-in: the effective security domain, whatever kind is asked for.
    SecurityDomain* getSecurityDomain(int /*kind*/) const { return m_domain; }
    // Stand-in: whether the context carries either trust flag (a trusted loader or
    // loaded content); set by the security layer, none yet.
    bool hasTrustFlag() const { return m_trusted; }
    void setTrustFlag(bool trusted) { m_trusted = trusted; }

    // Lookups for calls: a method a call does not find on an object of this context is
    // looked for again with no movie active; a function found that way counts only when
    // its own context was cloned from another (as the built-ins' context is).
    bool retriesLookups() const { return m_retriesLookups; }
    void setRetriesLookups(bool retries) { m_retriesLookups = retries; }
    bool isClone() const { return m_clone; }
    // A context of the same domain, version and sandbox for `movie`: it does not retry
    // lookups and is a clone.
    SecurityContext cloneFor(ScriptPlayer* movie) const
    {
        SecurityContext made = *this;
        made.m_scriptPlayer = movie;
        made.m_retriesLookups = false;
        made.m_clone = true;
        return made;
    }

private:
    SecurityDomain* m_domain;
    int m_swfVersion;
    int m_sandboxType = 0;
    uintptr_t m_owner = 0;
    ScriptPlayer* m_scriptPlayer = nullptr;
    std::string m_url;
    SecurityContext* m_parent = nullptr;
    bool m_sharesDomain = false;
    bool m_retriesLookups = false;
    bool m_clone = false;
    bool m_trusted = false;
};

// Two contexts of which the first may reach the second's objects at once: the same
// context, or two of one domain.
inline bool sameSecurityDomain(const SecurityContext* a, const SecurityContext* b)
{
    return a && b && (a == b || a->securityDomain() == b->securityDomain());
}

inline bool SecurityContext::canAccessOld(const SecurityContext* other) const
{
    if (!other)
        return false;
    if (m_swfVersion <= 8 && other->m_swfVersion <= 8)
        return true;
    return sameSecurityDomain(this, other);
}

inline bool SecurityContext::canAccess(const SecurityContext* other) const
{
    return sameSecurityDomain(this, other);
}

// A rectangle a debugger message carries.
struct DebuggerRect {
    int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// Stand-in: the player's debugger, told of script problems and member deletions, and
// handed the player's messages.
class PlayerDebugger {
public:
    virtual ~PlayerDebugger() = default;
    virtual void noteScriptProblem(int problem) = 0;
    virtual void noteMemberDeleted(ScriptObject* object, StringRep16* name) = 0;
    // A message of `kind` with a value and its first `count` further arguments (first
    // text, second text, rectangle, flag); the rest are empty.
    struct Message {
        int kind = 0;
        int32_t value = 0;
        int count = 0;
        const char* first = nullptr;
        const char* second = nullptr;
        DebuggerRect rect;
        bool flag = false;
    };
    virtual void message(const Message&) {}
};

// Stand-in: the text fields bound to variables. `empty` gives every field bound to the
// variable `name` of `timeline` an empty text and marks its display object changed.
// Fields are found by their variable's full path ("_level0/a:name").
class BoundTextFields {
public:
    virtual ~BoundTextFields() = default;
    virtual bool any() const = 0;
    virtual void empty(SObject* timeline, StringRep16* name) = 0;
    // The text the field bound to `path` shows now (what the user typed), or null when no
    // field is bound to it.
    virtual StringRep16* currentText(const char* /*path*/) { return nullptr; }
    // The scroll line and the largest scroll line (both from 0) of the field bound to
    // `path`; false when no field is bound to it.
    virtual bool scrollLines(const char* /*path*/, int32_t& /*scroll*/, int32_t& /*maxScroll*/) { return false; }
};

} // namespace vello
