#include "FakePools.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/ScopeChain.h"
#include "vm/exec/MethodEnv.h"

namespace coretest {

namespace {
constexpr Gelmo::GCAllocFlags kFlags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;
} // namespace

// Pools without blocks: reading a block makes types, which these tests fake.
struct FakePools::State {
    Gelmo::GC* gc;
};

FakePools::FakePools(Gelmo::GC* gc, ovrik::StringTable*)
    : m_state(std::make_unique<State>())
{
    m_state->gc = gc;
}

FakePools::~FakePools() = default;

ovrik::MethodEnv* FakePools::env(bool nativePool, ovrik::CodeContext* codeContext, uint32_t api)
{
    auto* pool = new (m_state->gc, kFlags) ovrik::PoolObject(nativePool, api);
    auto* method = new (m_state->gc, kFlags) ovrik::MethodInfo(pool);
    auto* abcEnv = new (m_state->gc, kFlags) ovrik::AbcEnv();
    abcEnv->m_pool = pool;
    abcEnv->m_codeContext = codeContext;
    auto* env = new (m_state->gc, kFlags) ovrik::MethodEnv();
    env->m_method = method;
    env->m_scope = ovrik::ScopeChain::create(m_state->gc, nullptr, abcEnv,
                                             ovrik::ScopeTypeChain::createEmpty(m_state->gc, nullptr), nullptr,
                                             nullptr);
    return env;
}

} // namespace coretest
