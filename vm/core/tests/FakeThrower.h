// A stand-in for the toplevel's throwers: raises a plain C++ exception that records the
// error number, so tests can catch and inspect it.
#pragma once

#include "vm/core/ErrorThrower.h"

namespace ovrik {

class FakeThrower final : public ErrorThrower {
public:
    struct Raised {
        int32_t errorId = 0;
    };

    [[noreturn]] void throwVerifyError(int32_t errorId) override { throw Raised{errorId}; }
};

} // namespace ovrik
