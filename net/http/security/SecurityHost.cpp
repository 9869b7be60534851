#include "net/http/security/SecurityHost.h"

namespace vello {

SecurityHost::SecurityHost(Gelmo::GC* gc)
    : TextHeap(gc)
    , m_securityRoot(gc, &m_security, sizeof m_security)
    , m_securityContexts(*this)
{
}

// The table forgets what it lists first: contexts the collector finalises later find no
// table to unlink from.
SecurityHost::~SecurityHost() = default;

} // namespace vello
