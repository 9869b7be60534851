// Methods of real pools for the tests of the method-frame chain.
//
// The pools come from the block reader, which keeps namespace kinds of its own, so this
// header names none of the reader's types and the tests that use it may include the
// core's headers.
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
