// Methods of pools for the tests of the method-frame chain.
//
// The pools have no block: reading one would make real types, which these tests fake,
// so this header names none of the reader's types.
#pragma once

#include <cstdint>
#include <memory>

namespace Gelmo {
class GC;
}

namespace ovrik {
class CodeContext;
class MethodEnv;
class StringTable;
}

namespace coretest {

class FakePools {
public:
    FakePools(Gelmo::GC* gc, ovrik::StringTable* strings);
    ~FakePools();

    // The environment of a method of a new pool, read with native tables or without and
    // under the API versions `api`, whose environment names `codeContext`.
    ovrik::MethodEnv* env(bool nativePool, ovrik::CodeContext* codeContext, uint32_t api);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace coretest
