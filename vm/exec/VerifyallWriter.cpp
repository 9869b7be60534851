#include "vm/exec/VerifyallWriter.h"

#include "vm/abc/PoolObject.h"
#include "vm/core/Opcodes.h"
#include "vm/core/Traits.h"
#include "vm/exec/BaseExecMgr.h"

namespace ovrik {

void VerifyallWriter::emitOp(FrameState* state, const uint8_t* pc, uint8_t opcode, Traits* type)
{
    if (opcode == OP_newactivation && type)
        m_execMgr->queueTraits(type);
    NullWriter::emitOp(state, pc, opcode, type);
}

void VerifyallWriter::emitOpWithOperand(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                                        Traits* type)
{
    if (opcode == OP_newclass && type) {
        m_execMgr->queueTraits(type);
        if (type->itraits())
            m_execMgr->queueTraits(type->itraits());
    } else if (opcode == OP_newfunction) {
        if (operand < m_pool->methodCount())
            m_execMgr->queueMethod(m_pool->methodAt(operand));
        if (type)
            m_execMgr->queueTraits(type);
    }
    NullWriter::emitOpWithOperand(state, pc, opcode, operand, type);
}

} // namespace ovrik
