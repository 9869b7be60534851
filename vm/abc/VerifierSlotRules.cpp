// The verifier's rules for the slot instructions: a slot is reached by its index in
// the type the verifier inferred, so the type must be known and its slot layout must
// not depend on another pool's classes.
#include "vm/abc/Verifier.h"

#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/Opcodes.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Traits.h"

#include "platform/Assert.h"

#include <string>

namespace ovrik {

namespace {

std::string decimalText(uint64_t value) { return std::to_string(value); }

} // namespace

Traits* Verifier::slotTypeOf(Traits* type, uint32_t slotId)
{
    if (!type)
        reportFailure(errors::kIllegalEarlyBinding, {"*"});
    resolveSignatures(*type, m_toplevel);
    // A base from another pool could lay its slots out differently when that pool is
    // loaded again; the bases without slots of their own do not matter.
    for (Traits* base = type->base(); base; base = base->base()) {
        TraitsBindings* baseBindings = getTraitsBindings(*base);
        if (baseBindings->slotCount() == 0)
            break;
        if (base->pool() != type->pool()) {
            const std::string name = typeName(type);
            reportFailure(errors::kIllegalEarlyBinding, {name});
        }
    }
    TraitsBindings* bindings = getTraitsBindings(*type);
    const uint32_t index = slotId - 1;
    if (slotId == 0 || index >= bindings->slotCount()) {
        const std::string name = typeName(type);
        reportFailure(errors::kSlotExceedsCount, {decimalText(slotId), decimalText(bindings->slotCount()), name});
    }
    return bindings->slotType(index);
}

bool Verifier::hasGlobalScope() const
{
    const ScopeTypeChain* chain = outerChain();
    return (chain && chain->size() > 0) || m_state->scopeDepth > 0;
}

FrameSlot Verifier::globalScopeEntry() const
{
    const ScopeTypeChain* chain = outerChain();
    if (chain && chain->size() > 0)
        return FrameSlot{chain->scopeTraits(0), true, false};
    TARMO_ASSERT(m_state->scopeDepth > 0);
    return m_state->scope(0);
}

void Verifier::ruleGetslot(const Instruction& in)
{
    checkStack(1, 1);
    const int32_t object = m_state->stackTopSlot();
    Traits* slotType = slotTypeOf(m_state->slot(object).type, in.operands.imm30);
    ensureNonNull(object);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    setTop(slotType, false);
}

void Verifier::ruleSetslot(const Instruction& in)
{
    checkStack(2, 0);
    const int32_t value = m_state->stackTopSlot();
    const int32_t object = value - 1;
    Traits* slotType = slotTypeOf(m_state->slot(object).type, in.operands.imm30);
    coerceSlot(value, slotType);
    ensureNonNull(object);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    pop(2);
}

void Verifier::ruleGetglobalslot(const Instruction& in)
{
    checkStack(0, 1);
    if (!hasGlobalScope())
        reportFailure(errors::kGetScopeObjectOutOfBounds, {"0"});
    Traits* slotType = slotTypeOf(globalScopeEntry().type, in.operands.imm30);
    m_writer->emitOpWithOperand(m_state.get(), in.pc, in.opcode, in.operands.imm30 - 1, slotType);
    push(slotType, false);
}

void Verifier::ruleSetglobalslot(const Instruction& in)
{
    checkStack(1, 0);
    if (!hasGlobalScope())
        reportFailure(errors::kGlobalSlotWithoutGlobalScope);
    Traits* slotType = slotTypeOf(globalScopeEntry().type, in.operands.imm30);
    coerceSlot(m_state->stackTopSlot(), slotType);
    m_writer->emitOpWithOperand(m_state.get(), in.pc, in.opcode, in.operands.imm30 - 1, slotType);
    pop();
}

} // namespace ovrik
