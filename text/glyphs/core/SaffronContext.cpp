#include "text/glyphs/core/SaffronContext.h"

#include "text/glyphs/core/CoreAlloc_p.h"

namespace saffron {

SaffronContext* createSaffronContext(void* client)
{
    auto* context = static_cast<SaffronContext*>(detail::coreAlloc(sizeof(SaffronContext)));
    if (context)
        context->m_client = client;
    return context;
}

void freeSaffronContext(SaffronContext* context)
{
    detail::coreFree(context);
}

void* saffronContextClient(const SaffronContext* context)
{
    return context ? context->m_client : nullptr;
}

} // namespace saffron
