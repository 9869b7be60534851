// The security record of one URL stream: the context on whose behalf the stream loads
// and the rule set its checks follow. A root of the player's collector, so the context
// stays alive while the load runs; made by the opener of the stream, owned (and
// deleted) by the stream, or destroyed by the opener when no stream takes it.
#pragma once

#include "memory/GCRoot.h"
#include "memory/SizeClassMalloc.h"

#include <cstdint>
#include <memory>

namespace Gelmo {
class GC;
}

namespace vello {

class SecurityContext;

// From the size-class allocator: the root covers the record's own block.
class UrlStreamSecurity : public Gelmo::GCRoot, public Gelmo::SizeClassAllocated {
public:
    // The rule sets: 1 and 4 ask the policy files, 2 and 3 the same-origin rules, and 2
    // and 4 also refuse script URLs as responses.
    static constexpr int32_t kPolicyDecision = 1;
    static constexpr int32_t kSameOrigin = 2;
    static constexpr int32_t kSameOriginScriptsAllowed = 3;
    static constexpr int32_t kPolicyDecisionNoScripts = 4;

    UrlStreamSecurity(Gelmo::GC* gc, SecurityContext* context, int32_t mode);
    ~UrlStreamSecurity() override = default;

    SecurityContext* m_securityContext;
    int32_t m_mode;
};

using SecurityHolder = std::unique_ptr<UrlStreamSecurity>;

} // namespace vello
