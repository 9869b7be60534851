// The verifier's rules for the instructions that name a property but need no binding
// of it to be checked: deletion, descendants and the super accesses that go through
// the base class's own lookup at run time; static calls; and the shared checks of name
// operands and of calls of known methods.
#include "vm/abc/Verifier.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/Opcodes.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Traits.h"

#include <string>

namespace ovrik {

Verifier::NameOperand Verifier::readNameOperand(uint32_t index)
{
    checkPoolIndex(index, m_pool->multinameCount());
    NameOperand name;
    name.index = index;
    m_pool->parseMultiname(index, name.record);
    if (name.record.flags & multiname_flag::kRuntimeNamespace)
        ++name.runtimeCount;
    if (name.record.flags & multiname_flag::kRuntimeName)
        ++name.runtimeCount;
    return name;
}

void Verifier::checkRuntimeOperands(const NameOperand& name, int32_t valuesAbove)
{
    const int32_t nameSlot = m_state->stackTopSlot() - valuesAbove;
    int32_t namespaceSlot = nameSlot;
    if (name.record.flags & multiname_flag::kRuntimeName) {
        --namespaceSlot;
        if (name.record.isQualified())
            requireExactType(nameSlot, builtin(BuiltinType::String));
    }
    if (name.record.flags & multiname_flag::kRuntimeNamespace)
        requireExactType(namespaceSlot, builtin(BuiltinType::Namespace));
}

void Verifier::refuseAttribute(const Instruction& in, const NameOperand& name)
{
    if (!name.record.isAttribute())
        return;
    const std::string printed = m_pool->printMultiname(name.index);
    reportFailure(errors::kIllegalOpMultinameCombination, {std::to_string(in.opcode), printed});
}

Traits* Verifier::coerceToSuperType(int32_t receiverSlot)
{
    Traits* base = superType();
    if (!base) {
        const std::string name = methodName();
        reportFailure(errors::kIllegalSuperCall, {name});
    }
    coerceSlot(receiverSlot, base);
    return base;
}

void Verifier::coerceArguments(MethodInfo* callee, int32_t argc)
{
    callee->resolveTypes(m_toplevel);
    MethodSignature* signature = callee->signature();
    const uint32_t required = signature->requiredCount();
    if (uint32_t(argc) < required || (uint32_t(argc) > signature->paramCount() && !signature->acceptsExtraArguments())) {
        const Utf8StringHolder name(callee->getName());
        const std::string calleeName = name.c_str() ? std::string(name.c_str(), size_t(name.length())) : "null";
        reportFailure(errors::kWrongArgumentCount, {calleeName, std::to_string(required), std::to_string(argc)});
    }
    const int32_t top = m_state->stackTopSlot();
    for (int32_t i = argc; i >= 1; --i) {
        Traits* type = uint32_t(i) <= signature->paramCount() ? signature->paramType(uint32_t(i)) : nullptr;
        coerceSlot(top - (argc - i), type);
    }
    coerceSlot(top - argc, signature->receiverType());
}

void Verifier::ruleDeleteOrDescendants(const Instruction& in)
{
    const NameOperand name = readNameOperand(in.operands.imm30);
    const int32_t n = 1 + name.runtimeCount;
    checkStack(n, 1);
    checkRuntimeOperands(name, 0);
    ensureNonNull(m_state->stackTopSlot() - (n - 1));
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    pop(n - 1);
    setTop(in.opcode == OP_deleteproperty ? builtin(BuiltinType::Boolean) : nullptr, false);
}

void Verifier::ruleSetsuper(const Instruction& in)
{
    const NameOperand name = readNameOperand(in.operands.imm30);
    const int32_t n = 2 + name.runtimeCount;
    checkStack(n, 0);
    checkRuntimeOperands(name, 1);
    refuseAttribute(in, name);
    const int32_t object = m_state->stackTopSlot() - (n - 1);
    Traits* base = coerceToSuperType(object);
    ensureNonNull(object);
    m_writer->emitOpWithTwoOperands(m_state.get(), in.pc, in.opcode, name.index, uint32_t(n), base);
    pop(n);
}

void Verifier::ruleConstructsuper(const Instruction& in)
{
    const int32_t argc = int32_t(in.operands.imm30);
    checkStack(int64_t(argc) + 1, 0);
    const int32_t receiver = m_state->stackTopSlot() - argc;
    Traits* base = coerceToSuperType(receiver);
    MethodInfo* init = base->init();
    if (!init)
        reportFailure(errors::kCorruptABC);
    coerceArguments(init, argc);
    ensureNonNull(receiver);
    m_writer->emitOpWithTwoOperands(m_state.get(), in.pc, in.opcode, 0, uint32_t(argc), base);
    pop(argc + 1);
}

void Verifier::ruleCallstatic(const Instruction& in)
{
    const uint32_t index = in.operands.imm30;
    const int32_t argc = int32_t(in.operands.imm30b);
    // A static call is bound through the environment's method table: the callee must
    // be a method of this pool that the environment holds.
    if (index >= m_pool->methodCount() || !m_abcEnv || index >= m_abcEnv->methodEnvCount() ||
        !m_abcEnv->methodEnvAt(index))
        reportFailure(errors::kCorruptABC);
    checkStack(int64_t(argc) + 1, 1);
    MethodInfo* callee = m_pool->methodAt(index);
    callee->resolveTypes(m_toplevel);
    MethodSignature* signature = callee->signature();
    if (!signature->receiverType()) {
        const Utf8StringHolder name(callee->getName());
        const std::string calleeName = name.c_str() ? std::string(name.c_str(), size_t(name.length())) : "null";
        const std::string caller = methodName();
        reportFailure(errors::kDirectCallOfUnboundFunction, {calleeName, caller});
    }
    coerceArguments(callee, argc);
    ensureNonNull(m_state->stackTopSlot() - argc);
    Traits* result = signature->returnType();
    m_writer->emitOpWithTwoOperands(m_state.get(), in.pc, in.opcode, uint32_t(callee->methodId()), uint32_t(argc),
                                    result);
    pop(argc);
    setTop(result, false);
}

} // namespace ovrik
