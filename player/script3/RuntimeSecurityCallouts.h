// The decision callouts of the two sandboxes that hold the virtual machine core: the
// application's (the packaged application's own content, "app:" URLs) and the
// runtime's own domain. Both allow what their content asks; the application's refuses
// other content reaching in, the runtime's refuses everyone reaching in.
#pragma once

#include "net/http/security/SecurityDecisionCallout.h"

namespace ovrik {
class PlayerAvmCore;
}

namespace vello {

class ApplicationFileSecurityDecisionCallout final : public SecurityDecisionCallout {
public:
    explicit ApplicationFileSecurityDecisionCallout(ovrik::PlayerAvmCore* core)
        : m_core(core)
    {
    }

    int32_t checkUrlScheme(const SecurityContext*, const char*) override { return kAllow; }
    int32_t checkSecureLoad(const SecurityContext*, const char*) override { return kAllow; }
    int32_t checkReserved() override { return kNoOpinion; }
    // Only the runtime's and the application's content may load application content.
    int32_t checkLoad(const SecurityContext* loaderContext, const SecurityContext* loadedContext) override;
    int32_t checkRequest(const SecurityContext*, const char*) override { return kAllow; }
    int32_t accessorDecision(const SecurityDomain* accessor, const SecurityDomain* target) override;
    int32_t targetDecision(const SecurityDomain* accessor, const SecurityDomain* target) override;
    int32_t checkLocalContent(const SecurityContext*) override { return kAllow; }
    int32_t checkDisplayObjectAccess(const SecurityContext*, const void*) override { return kAllow; }
    // An application domain takes exactly the "app:" URLs.
    int32_t matchUrl(const SecurityDomain* domain, const char* urlText, bool exact) override;
    // The application runtime's names: the core holds no runtime object that has them
    // yet, so there are none.
    std::optional<std::string> getDomainName(const SecurityContext*) override { return std::nullopt; }
    // Shared objects of application content: the application storage directory, its
    // "#SharedObjects" folder, and the application's key as their identity.
    std::optional<std::string> getSharedObjectStore(const SecurityContext* context) override;
    std::optional<std::string> getSharedObjectFolder(const SecurityContext* context) override;
    std::optional<std::string> getApplicationValue(const SecurityContext* context) override;
    // The application sandbox's fixed per-domain settings, unless the player shuts down.
    int32_t getSetting(const SecurityContext* context, const char* name, SecuritySettingValue& out) override;
    // The write is taken and dropped.
    int32_t setSetting(const SecurityContext*, const char*, const SecuritySettingValue&) override { return kAllow; }

    ovrik::PlayerAvmCore* core() const { return m_core; }

private:
    ovrik::PlayerAvmCore* m_core;
};

class KesselRuntimeSecurityDecisionCallout final : public SecurityDecisionCallout {
public:
    explicit KesselRuntimeSecurityDecisionCallout(ovrik::PlayerAvmCore* core)
        : m_core(core)
    {
    }

    int32_t checkUrlScheme(const SecurityContext*, const char*) override { return kAllow; }
    int32_t checkSecureLoad(const SecurityContext*, const char*) override { return kAllow; }
    int32_t checkReserved() override { return kNoOpinion; }
    int32_t checkLoad(const SecurityContext*, const SecurityContext*) override { return kNoOpinion; }
    int32_t checkRequest(const SecurityContext*, const char*) override { return kAllow; }
    int32_t accessorDecision(const SecurityDomain*, const SecurityDomain*) override { return kAllow; }
    int32_t targetDecision(const SecurityDomain*, const SecurityDomain*) override { return kRefuse; }
    int32_t checkLocalContent(const SecurityContext*) override { return kAllow; }
    int32_t checkDisplayObjectAccess(const SecurityContext*, const void*) override { return kAllow; }
    int32_t matchUrl(const SecurityDomain*, const char*, bool) override { return kMatchNoOpinion; }
    // "runtime#" with the application's two names: "runtime##runtime" without either,
    // "runtime#" and the first alone, else "runtime#first.second".
    std::optional<std::string> getDomainName(const SecurityContext* context) override;
    std::optional<std::string> getSharedObjectStore(const SecurityContext*) override { return std::nullopt; }
    std::optional<std::string> getSharedObjectFolder(const SecurityContext*) override { return std::nullopt; }
    std::optional<std::string> getApplicationValue(const SecurityContext*) override { return std::nullopt; }
    int32_t getSetting(const SecurityContext*, const char*, SecuritySettingValue&) override { return kNoOpinion; }
    int32_t setSetting(const SecurityContext*, const char*, const SecuritySettingValue&) override { return kNoOpinion; }

    ovrik::PlayerAvmCore* core() const { return m_core; }

private:
    ovrik::PlayerAvmCore* m_core;
};

} // namespace vello
