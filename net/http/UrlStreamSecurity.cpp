#include "net/http/UrlStreamSecurity.h"

namespace vello {

UrlStreamSecurity::UrlStreamSecurity(Gelmo::GC* gc, SecurityContext* context, int32_t mode)
    : Gelmo::GCRoot(gc)
    , m_securityContext(context)
    , m_mode(mode)
{
}

} // namespace vello
