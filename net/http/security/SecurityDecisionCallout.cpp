#include "net/http/security/SecurityDecisionCallout.h"

#include "net/http/security/SecurityContext.h"

namespace vello {

int32_t LocalFileSecurityDecisionCallout::checkLoad(const SecurityContext* loaderContext,
                                                    const SecurityContext* loadedContext)
{
    if (!loaderContext || !loadedContext)
        return kNoOpinion;
    const int32_t loader = loaderContext->getSandboxType();
    const int32_t loaded = loadedContext->getSandboxType();
    const auto untrustedLocal
        = [](int32_t type) { return type == kSandboxLocalWithFile || type == kSandboxLocalWithNetwork; };
    return loader != loaded && untrustedLocal(loader) && untrustedLocal(loaded) ? kLoadRefused : kNoOpinion;
}

} // namespace vello
