#include "player/script3/RuntimeSecurityCallouts.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/Script3Host.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityHost.h"

#include "vm/core/StringHolders.h"

#include <strings.h>

namespace vello {

namespace {

bool isApplicationContext(const SecurityContext* context)
{
    return context && context->getSandboxType() == kSandboxApplication;
}

// The UTF-8 text of one of the application's names; empty for none.
std::string nameText(ovrik::String* name)
{
    const ovrik::Utf8StringHolder text(name);
    return text.c_str() ? std::string(text.c_str(), size_t(text.length())) : std::string();
}

} // namespace

SecurityDecisionCallout* Script3Host::makeDecisionCallout(int32_t sandboxType)
{
    // Made without a core too: only the runtime's names read it.
    auto* const core = dynamic_cast<ovrik::PlayerAvmCore*>(avmCore());
    if (sandboxType == kSandboxApplication)
        return new (gc()) ApplicationFileSecurityDecisionCallout(core);
    if (sandboxType == kSandboxRuntime)
        return new (gc()) KesselRuntimeSecurityDecisionCallout(core);
    return nullptr;
}

// ---- The application's callout.

int32_t ApplicationFileSecurityDecisionCallout::checkLoad(const SecurityContext* loaderContext, const SecurityContext*)
{
    const int32_t loader = loaderContext ? loaderContext->getSandboxType() : kSandboxRemote;
    return loader == kSandboxRuntime || loader == kSandboxApplication ? kNoOpinion : kLoadRefused;
}

int32_t ApplicationFileSecurityDecisionCallout::accessorDecision(const SecurityDomain* accessor, const SecurityDomain*)
{
    return accessor && accessor->isApplicationSandbox() ? kAllow : kNoOpinion;
}

int32_t ApplicationFileSecurityDecisionCallout::targetDecision(const SecurityDomain* accessor, const SecurityDomain*)
{
    const int32_t type = accessor ? accessor->sandboxType() : kSandboxRemote;
    return type == kSandboxRuntime || type == kSandboxApplication ? kAllow : kRefuse;
}

int32_t ApplicationFileSecurityDecisionCallout::matchUrl(const SecurityDomain* domain, const char* urlText, bool)
{
    if (!domain || !domain->isApplicationSandbox())
        return kMatchNoOpinion;
    return urlText && strncasecmp(urlText, "app:", 4) == 0 ? kMatch : kNoMatch;
}

std::optional<std::string> ApplicationFileSecurityDecisionCallout::getSharedObjectFolder(const SecurityContext* context)
{
    if (!isApplicationContext(context))
        return std::nullopt;
    return std::string("#SharedObjects");
}

std::optional<std::string> ApplicationFileSecurityDecisionCallout::getSharedObjectStore(const SecurityContext* context)
{
    if (!isApplicationContext(context) || !m_core || !m_core->securityCallout())
        return std::nullopt;
    const std::string path = nameText(m_core->securityCallout()->applicationStorageDirectory());
    return path.empty() ? std::nullopt : std::optional<std::string>(path);
}

std::optional<std::string> ApplicationFileSecurityDecisionCallout::getApplicationValue(const SecurityContext* context)
{
    if (!isApplicationContext(context) || !m_core || !m_core->securityCallout())
        return std::nullopt;
    const std::string key = nameText(m_core->securityCallout()->applicationKey());
    return key.empty() ? std::nullopt : std::optional<std::string>(key);
}

int32_t ApplicationFileSecurityDecisionCallout::getSetting(const SecurityContext* context, const char* name,
                                                           SecuritySettingValue& out)
{
    if (!isApplicationContext(context) || !name)
        return kNoOpinion;
    if (const SecurityContextTable* table = context->table(); table && table->host().isShuttingDown())
        return kNoOpinion;
    const std::string setting = name;
    if (setting == "allow" || setting == "always" || setting == "defaultalways" || setting == "p2pallow"
        || setting == "p2palways")
        out = true;
    else if (setting == "klimit" || setting == "defaultklimit")
        // No storage limit: the application's shared objects may grow.
        out = int32_t(-2);
    else if (setting == "windowlessDisable")
        out = false;
    else
        out = std::monostate();
    return kAllow;
}

// ---- The runtime's callout.

std::optional<std::string> KesselRuntimeSecurityDecisionCallout::getDomainName(const SecurityContext*)
{
    // The core's two application names: the application's id and its publisher's.
    const std::string first = m_core ? nameText(m_core->applicationId()) : std::string();
    const std::string second = m_core ? nameText(m_core->publisherId()) : std::string();
    if (first.empty() && second.empty())
        return std::string("runtime##runtime");
    if (second.empty())
        return "runtime#" + first;
    return "runtime#" + first + "." + second;
}

} // namespace vello
