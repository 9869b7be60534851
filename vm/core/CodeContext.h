// The context code runs in: which domain it resolves names in and which compatibility
// switches it was made for.
//
// Every pool environment is made with one; the player makes one per movie and adds the
// movie and its security context after these fields. Native code that calls scripts on
// behalf of a movie pushes a method frame that names the movie's context.
#pragma once

#include "memory/GCObject.h"

namespace ovrik {

class CompatibilityFlags;
class DomainEnv;

class CodeContext : public Gelmo::GCScannedObject {
public:
    CodeContext(DomainEnv* domainEnv, CompatibilityFlags* compatibilityFlags)
        : m_domainEnv(domainEnv)
        , m_compatibilityFlags(compatibilityFlags)
    {
    }

    DomainEnv* domainEnv() const { return m_domainEnv; }
    CompatibilityFlags* compatibilityFlags() const { return m_compatibilityFlags; }

private:
    DomainEnv* m_domainEnv;
    CompatibilityFlags* m_compatibilityFlags;
};

} // namespace ovrik
