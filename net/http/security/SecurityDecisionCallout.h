// The decision callouts of the sandboxes: one object per security domain that needs one
// (the local sandboxes, the runtime's own and the application's), asked before the
// general rules for loads, requests, access between domains, URL matching, names and
// per-domain settings. The local-file callout is here; the application and runtime
// callouts hold the virtual machine core and live with the player's side of it.
//
// Decisions are numbers: 0 no opinion (the general rules decide), 1 allow, 2 or more
// refuse. `matchUrl` answers 0 no match, 1 match, 2 no opinion.
#pragma once

#include "memory/GCObject.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vello {

class SecurityContext;
class SecurityDomain;

// A per-domain player setting as a callout reads or writes it: none (null), a truth
// value or an integer.
using SecuritySettingValue = std::variant<std::monostate, bool, int32_t>;

class SecurityDecisionCallout : public Gelmo::GCObject {
public:
    static constexpr int32_t kNoOpinion = 0;
    static constexpr int32_t kAllow = 1;
    // What the callouts refuse with (any value of 2 or more refuses).
    static constexpr int32_t kRefuse = 5;
    // `checkLoad`'s refusal: local-with-filesystem and local-with-networking content
    // cannot load each other.
    static constexpr int32_t kLoadRefused = 2140;
    static constexpr int32_t kNoMatch = 0;
    static constexpr int32_t kMatch = 1;
    static constexpr int32_t kMatchNoOpinion = 2;

    virtual ~SecurityDecisionCallout() = default;

    // The URL scheme filter of loads and navigation.
    virtual int32_t checkUrlScheme(const SecurityContext* context, const char* url) = 0;
    // The load-request preparation.
    virtual int32_t checkSecureLoad(const SecurityContext* context, const char* url) = 0;
    virtual int32_t checkReserved() = 0;
    // Asked on the loaded content's callout when a movie's data arrives.
    virtual int32_t checkLoad(const SecurityContext* loaderContext, const SecurityContext* loadedContext) = 0;
    // The building of an HTTP request.
    virtual int32_t checkRequest(const SecurityContext* context, const char* url) = 0;
    // Access between two domains, asked of the accessor's callout and of the target's.
    virtual int32_t accessorDecision(const SecurityDomain* accessor, const SecurityDomain* target) = 0;
    virtual int32_t targetDecision(const SecurityDomain* accessor, const SecurityDomain* target) = 0;
    virtual int32_t checkLocalContent(const SecurityContext* context) = 0;
    // Bitmap drawing of a display object.
    virtual int32_t checkDisplayObjectAccess(const SecurityContext* context, const void* object) = 0;
    // Whether `domain` takes a URL text (0 no, 1 yes, 2 the general rules decide).
    virtual int32_t matchUrl(const SecurityDomain* domain, const char* urlText, bool exact) = 0;
    // The domain name of local-connection names; none for null.
    virtual std::optional<std::string> getDomainName(const SecurityContext* context) = 0;
    // The store and folder of shared-object paths; none for null.
    virtual std::optional<std::string> getSharedObjectStore(const SecurityContext* context) = 0;
    virtual std::optional<std::string> getSharedObjectFolder(const SecurityContext* context) = 0;
    virtual std::optional<std::string> getApplicationValue(const SecurityContext* context) = 0;
    // Per-domain player settings: 1 when the callout answered (`out` set) or took the
    // write, 0 when the settings store decides.
    virtual int32_t getSetting(const SecurityContext* context, const char* name, SecuritySettingValue& out) = 0;
    virtual int32_t setSetting(const SecurityContext* context, const char* name, const SecuritySettingValue& value) = 0;

protected:
    SecurityDecisionCallout() = default;
};

// The local sandboxes' callout (local-with-filesystem, local-with-networking, local
// trusted): no opinion on anything but local content, which it refuses, and the loads
// between the two untrusted local sandboxes.
class LocalFileSecurityDecisionCallout final : public SecurityDecisionCallout {
public:
    int32_t checkUrlScheme(const SecurityContext*, const char*) override { return kNoOpinion; }
    int32_t checkSecureLoad(const SecurityContext*, const char*) override { return kNoOpinion; }
    int32_t checkReserved() override { return kNoOpinion; }
    int32_t checkLoad(const SecurityContext* loaderContext, const SecurityContext* loadedContext) override;
    int32_t checkRequest(const SecurityContext*, const char*) override { return kNoOpinion; }
    int32_t accessorDecision(const SecurityDomain*, const SecurityDomain*) override { return kNoOpinion; }
    int32_t targetDecision(const SecurityDomain*, const SecurityDomain*) override { return kNoOpinion; }
    int32_t checkLocalContent(const SecurityContext*) override { return kRefuse; }
    int32_t checkDisplayObjectAccess(const SecurityContext*, const void*) override { return kNoOpinion; }
    int32_t matchUrl(const SecurityDomain*, const char*, bool) override { return kMatchNoOpinion; }
    std::optional<std::string> getDomainName(const SecurityContext*) override { return std::nullopt; }
    std::optional<std::string> getSharedObjectStore(const SecurityContext*) override { return std::nullopt; }
    std::optional<std::string> getSharedObjectFolder(const SecurityContext*) override { return std::nullopt; }
    std::optional<std::string> getApplicationValue(const SecurityContext*) override { return std::nullopt; }
    int32_t getSetting(const SecurityContext*, const char*, SecuritySettingValue&) override { return kNoOpinion; }
    int32_t setSetting(const SecurityContext*, const char*, const SecuritySettingValue&) override { return kNoOpinion; }
};

} // namespace vello
