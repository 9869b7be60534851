#include "FakePools.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/tests/AbcTestSupport.h"
#include "vm/core/ScopeChain.h"
#include "vm/exec/MethodEnv.h"

#include <deque>

namespace coretest {

namespace {
constexpr Gelmo::GCAllocFlags kFlags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;
} // namespace

struct FakePools::State {
    Gelmo::GC* gc;
    ovrik::test::FakeBinder binder;
    ovrik::test::FakeTypes types;
    ovrik::AbcReadContext context;
    std::deque<ovrik::test::Bytes> blocks;
    // One null native row: enough for a binding record that has native tables.
    const ovrik::NativeMethodEntry* nativeRows[1] = {nullptr};
};

FakePools::FakePools(Gelmo::GC* gc, ovrik::StringTable* strings)
    : m_state(std::make_unique<State>())
{
    m_state->gc = gc;
    m_state->types.strings = strings;
    m_state->context.gc = gc;
    m_state->context.strings = strings;
    m_state->context.binder = &m_state->binder;
    m_state->context.types = &m_state->types;
    m_state->context.modules = {};
}

FakePools::~FakePools() = default;

ovrik::MethodEnv* FakePools::env(bool nativePool, ovrik::CodeContext* codeContext, uint32_t api)
{
    const ovrik::test::Bytes& bytes = m_state->blocks.emplace_back(ovrik::test::BlockBytes{}.bytes());
    ovrik::AbcBuffer* buffer = new (m_state->gc) ovrik::AbcBuffer(bytes.data(), bytes.size());
    ovrik::PoolBindingInfo binding{};
    if (nativePool) {
        binding.nativeMethods = m_state->nativeRows;
        binding.nativeMethodCount = 1;
    }
    ovrik::PoolObject* pool = ovrik::parseAbcBlock(m_state->context, buffer, nullptr, nullptr, &binding, api);
    EXPECT_EQ(pool->isNative(), nativePool);

    auto* method = new (m_state->gc) ovrik::MethodInfo(pool, nullptr, ovrik::MethodInfo::kSynthesisedId, 0);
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
