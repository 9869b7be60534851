// The environment of one pool in one domain, as the core reads it: the pool, its
// domain environment and the code context it was made with.
#pragma once

#include "memory/GCObject.h"

namespace ovrik {

class CodeContext;
class DomainEnv;
class PoolObject;

class AbcEnv : public Gelmo::GCObject {
public:
    PoolObject* pool() const { return m_pool; }
    DomainEnv* domainEnv() const { return m_domainEnv; }
    CodeContext* codeContext() const { return m_codeContext; }

    // Fields in declaration order; the block reader adds the rest.
    PoolObject* m_pool = nullptr;
    DomainEnv* m_domainEnv = nullptr;
    CodeContext* m_codeContext = nullptr;
};

} // namespace ovrik
