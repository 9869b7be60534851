// The code writer of verify-all mode: notes every method and type that a verified
// method can reach, so that the execution manager verifies them too.
//
// It sits in the emit pass's chain behind the scope writer, which has recorded the
// scope chains of the closures, classes and activations the method makes by the time
// this writer sees them; a queued method is thus verified under the chain it will run
// under.
#pragma once

#include "vm/abc/CodeWriter.h"

#include <cstdint>

namespace ovrik {

class BaseExecMgr;
class PoolObject;

class VerifyallWriter final : public NullWriter {
public:
    VerifyallWriter(CodeWriter* next, PoolObject* pool, BaseExecMgr* execMgr)
        : NullWriter(next)
        , m_pool(pool)
        , m_execMgr(execMgr)
    {
    }

    // `newactivation` queues the activation type.
    void emitOp(FrameState* state, const uint8_t* pc, uint8_t opcode, Traits* type) override;
    // `newclass` queues the class object's type and the instance type, `newfunction`
    // the function's method and the Function type.
    void emitOpWithOperand(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                           Traits* type) override;

private:
    PoolObject* m_pool;
    BaseExecMgr* m_execMgr;
};

} // namespace ovrik
