// The verifier's rules for the instructions that type values: arithmetic, comparison
// and bit operations, conversions and type tests, iteration, and the memory
// instructions. Coercions are written before the instruction they serve.
#include "vm/abc/Verifier.h"

#include "vm/abc/TraitsBindings.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/Opcodes.h"
#include "vm/core/Traits.h"

#include <string>

namespace ovrik {

bool Verifier::isNumeric(const Traits* type)
{
    if (!type)
        return false;
    switch (type->builtinType()) {
    case BuiltinType::Int:
    case BuiltinType::Number:
    case BuiltinType::Uint:
        return true;
    default:
        return false;
    }
}

bool Verifier::isSpecial(const Traits* type)
{
    return isMachineObjectOrVoid(type);
}

void Verifier::setTop(Traits* type, bool nonNull)
{
    m_state->top() = FrameSlot{type, nonNull, false};
}

void Verifier::retypeTop(Traits* type) { setTop(type, m_state->top().nonNull); }

// --- Arithmetic, comparison and bit operations ---------------------------------------

void Verifier::ruleUnaryArithmetic(const Instruction& in)
{
    checkStack(1, 1);
    Traits* type = nullptr;
    switch (in.opcode) {
    case OP_negate:
    case OP_increment:
    case OP_decrement:
        type = builtin(BuiltinType::Number);
        break;
    case OP_not:
        type = builtin(BuiltinType::Boolean);
        break;
    default:
        type = builtin(BuiltinType::Int);
        break;
    }
    coerceSlot(m_state->stackTopSlot(), type);
    if (in.opcode == OP_not) {
        m_writer->emitOp(m_state.get(), in.pc, in.opcode, type);
        setTop(type, false);
        return;
    }
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    retypeTop(type);
}

void Verifier::ruleBinaryArithmetic(const Instruction& in)
{
    checkStack(2, 1);
    Traits* operandType = builtin(BuiltinType::Int);
    Traits* result = operandType;
    switch (in.opcode) {
    case OP_subtract:
    case OP_multiply:
    case OP_divide:
    case OP_modulo:
        operandType = result = builtin(BuiltinType::Number);
        break;
    case OP_urshift:
        result = builtin(BuiltinType::Uint);
        break;
    default:
        break;
    }
    const int32_t top = m_state->stackTopSlot();
    coerceSlot(top - 1, operandType);
    coerceSlot(top, operandType);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    pop();
    setTop(result, false);
}

void Verifier::ruleAdd(const Instruction& in)
{
    checkStack(2, 1);
    const FrameSlot& left = m_state->top(1);
    const FrameSlot& right = m_state->top();
    Traits* result = nullptr;
    bool nonNull = true;
    auto isKnownString = [&](const FrameSlot& slot) {
        return isBuiltin(slot.type, BuiltinType::String) && slot.nonNull;
    };
    if (isKnownString(left) || isKnownString(right)) {
        result = builtin(BuiltinType::String);
    } else if (isNumeric(left.type) && isNumeric(right.type)) {
        result = builtin(BuiltinType::Number);
        nonNull = false;
    } else {
        result = builtin(BuiltinType::Object);
    }
    m_writer->emitOp(m_state.get(), in.pc, OP_add, result);
    pop();
    setTop(result, nonNull);
}

void Verifier::ruleComparison(const Instruction& in)
{
    checkStack(2, 1);
    Traits* boolean = builtin(BuiltinType::Boolean);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    pop();
    setTop(boolean, false);
}

void Verifier::ruleRelational(const Instruction& in)
{
    checkStack(2, 1);
    const int32_t top = m_state->stackTopSlot();
    Traits* number = builtin(BuiltinType::Number);
    // A typed value compared with a number is compared as a number.
    auto typedButNotNumeric = [&](int32_t slot) {
        const Traits* type = m_state->slot(slot).type;
        return type && !isNumeric(type);
    };
    if (isNumeric(m_state->slot(top).type) && typedButNotNumeric(top - 1))
        coerceSlot(top - 1, number);
    if (isNumeric(m_state->slot(top - 1).type) && typedButNotNumeric(top))
        coerceSlot(top, number);
    Traits* boolean = builtin(BuiltinType::Boolean);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, boolean);
    pop();
    setTop(boolean, false);
}

// --- Conversion and type instructions ---------------------------------------------------

void Verifier::ruleConversion(const Instruction& in)
{
    checkStack(1, 1);
    BuiltinType kind = BuiltinType::Any;
    switch (in.opcode) {
    case OP_convert_i:
    case OP_coerce_i:
        kind = BuiltinType::Int;
        break;
    case OP_convert_u:
    case OP_coerce_u:
        kind = BuiltinType::Uint;
        break;
    case OP_convert_d:
    case OP_coerce_d:
        kind = BuiltinType::Number;
        break;
    case OP_convert_b:
    case OP_coerce_b:
        kind = BuiltinType::Boolean;
        break;
    case OP_coerce_s:
        kind = BuiltinType::String;
        break;
    case OP_coerce_o:
        kind = BuiltinType::Object;
        break;
    default:
        TARMO_FATAL("a conversion without a result type");
    }
    Traits* type = builtin(kind);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, type);
    retypeTop(type);
}

void Verifier::ruleToString(const Instruction& in)
{
    checkStack(1, 1);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    setTop(builtin(BuiltinType::String), true);
}

void Verifier::ruleToObject(const Instruction& in)
{
    checkStack(1, 1);
    ensureNonNull(m_state->stackTopSlot());
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    setTop(m_state->top().type, true);
}

void Verifier::ruleCoerceAny(const Instruction& in)
{
    checkStack(1, 1);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    retypeTop(nullptr);
}

void Verifier::ruleCoerce(const Instruction& in)
{
    checkStack(1, 1);
    Traits* type = lookupTypeName(in.operands.imm30);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, type);
    retypeTop(type);
}

void Verifier::ruleIstype(const Instruction& in)
{
    checkStack(1, 1);
    Traits* type = lookupTypeName(in.operands.imm30);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, type);
    setTop(builtin(BuiltinType::Boolean), false);
}

void Verifier::ruleAstype(const Instruction& in)
{
    checkStack(1, 1);
    Traits* target = lookupTypeName(in.operands.imm30);
    Traits* value = m_state->top().type;
    if (target == value)
        return;
    // Any, Object and void between themselves are decided by the base chain alone.
    auto isLoose = [&](const Traits* t) {
        return !t || isBuiltin(t, BuiltinType::Object) || isBuiltin(t, BuiltinType::Void);
    };
    bool needsCheck = false;
    if (!(isLoose(target) && isLoose(value)) &&
        (!target || !value || isSpecial(target) || isSpecial(value)))
        needsCheck = true;
    if (!needsCheck && target) {
        needsCheck = true;
        for (Traits* base = value; base; base = base->base()) {
            if (base == target) {
                needsCheck = false;
                break;
            }
        }
    }
    if (!needsCheck)
        return;
    m_writer->emitOp(m_state.get(), in.pc, OP_astype, target);
    setTop(isSpecial(target) ? builtin(BuiltinType::Object) : target, false);
}

void Verifier::ruleAstypelate(const Instruction& in)
{
    checkStack(2, 1);
    const Traits* classType = m_state->top().type;
    Traits* result = classType ? classType->itraits() : nullptr;
    if (isSpecial(result))
        result = builtin(BuiltinType::Object);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, result);
    pop();
    setTop(result, false);
}

// --- Iteration ----------------------------------------------------------------------------

void Verifier::ruleNext(const Instruction& in)
{
    checkStack(2, 1);
    requireExactType(m_state->stackTopSlot(), builtin(BuiltinType::Int));
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    pop();
    setTop(in.opcode == OP_hasnext ? builtin(BuiltinType::Int) : nullptr, false);
}

void Verifier::ruleHasnext2(const Instruction& in)
{
    checkStack(0, 1);
    const uint32_t objectRegister = in.operands.imm30;
    const uint32_t indexRegister = in.operands.imm30b;
    checkRegister(objectRegister);
    checkRegister(indexRegister);
    if (objectRegister == indexRegister)
        reportFailure(errors::kHasNext2NeedsDistinctRegisters);
    requireExactType(int32_t(indexRegister), builtin(BuiltinType::Int));
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    // The loop walks the object's prototype chain into that register, which may end null.
    FrameSlot& object = m_state->local(int32_t(objectRegister));
    object.nonNull = false;
    object.withScope = false;
    push(builtin(BuiltinType::Boolean), false);
}

// --- Memory instructions ------------------------------------------------------------------

void Verifier::ruleLoad(const Instruction& in)
{
    checkStack(1, 1);
    coerceSlot(m_state->stackTopSlot(), builtin(BuiltinType::Int));
    uint8_t written = in.opcode;
    // A load that a sign extension of its own width follows is written as one
    // sign-extending load; the extension is checked and written after it as usual.
    const uint8_t* next = in.operands.next;
    if (next < codeEnd()) {
        if (in.opcode == OP_li8 && *next == OP_sxi8)
            written = OP_lix8;
        else if (in.opcode == OP_li16 && *next == OP_sxi16)
            written = OP_lix16;
    }
    m_writer->emitOp(m_state.get(), in.pc, written, nullptr);
    const bool isFloat = in.opcode == OP_lf32 || in.opcode == OP_lf64;
    setTop(builtin(isFloat ? BuiltinType::Number : BuiltinType::Int), false);
}

void Verifier::ruleStore(const Instruction& in)
{
    checkStack(2, 0);
    const bool isFloat = in.opcode == OP_sf32 || in.opcode == OP_sf64;
    const int32_t top = m_state->stackTopSlot();
    coerceSlot(top - 1, builtin(isFloat ? BuiltinType::Number : BuiltinType::Int));
    coerceSlot(top, builtin(BuiltinType::Int));
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    pop(2);
}

void Verifier::ruleSignExtend(const Instruction& in)
{
    checkStack(1, 1);
    coerceSlot(m_state->stackTopSlot(), builtin(BuiltinType::Int));
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    setTop(builtin(BuiltinType::Int), false);
}

} // namespace ovrik
