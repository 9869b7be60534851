// The verifier's rules for property accesses that consult the bindings of the type
// inferred for the object: a name bound to a slot is written as a slot access, one
// bound to an accessor has its argument checked against the accessor's signature, and
// everything else stays a lookup by name at run time.
#include "vm/abc/Verifier.h"

#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/Multiname.h"
#include "vm/core/Opcodes.h"
#include "vm/core/Traits.h"

#include "platform/Assert.h"

#include <string>

namespace ovrik {

Binding Verifier::lookupBinding(Traits* type, const NameOperand& name, Traits** declarer)
{
    if (declarer)
        *declarer = nullptr;
    if (!type)
        return kBindingNone;
    resolveSignatures(*type, m_toplevel);
    // Only a name with a local name and its namespaces, no run-time part and no
    // attribute mark can have a binding.
    constexpr uint32_t kNotByName =
        multiname_flag::kAttribute | multiname_flag::kRuntimeNamespace | multiname_flag::kRuntimeName;
    if ((name.record.flags & kNotByName) != 0 || !name.record.name)
        return kBindingNone;
    Multiname multiname;
    m_pool->makeMultiname(name.index, multiname);
    if (multiname.isNsset() ? !multiname.getNsset() : !multiname.getNamespace())
        return kBindingNone;
    TraitsBindings* bindings = getTraitsBindings(*type);
    Traits* found = nullptr;
    const Binding binding = declarer ? bindings->findWithDeclarer(multiname, found) : bindings->findBinding(multiname);
    if (binding == kBindingAmbiguous) {
        const std::string printed = m_pool->printMultiname(name.index);
        if (declarer)
            m_toplevel->throwAmbiguousName(printed);
        m_toplevel->throwAmbiguousBinding(printed);
    }
    if (declarer)
        *declarer = found;
    return binding;
}

MethodInfo* Verifier::boundMethod(Traits* type, uint32_t dispatchIndex)
{
    TraitsBindings* bindings = getTraitsBindings(*type);
    MethodInfo* method = dispatchIndex < bindings->methodCount() ? bindings->methodAt(dispatchIndex) : nullptr;
    if (!method)
        reportFailure(errors::kCorruptABC);
    method->resolveTypes(m_toplevel);
    return method;
}

void Verifier::ruleGetproperty(const Instruction& in) { getProperty(in, readNameOperand(in.operands.imm30)); }

void Verifier::getProperty(const Instruction& in, const NameOperand& name)
{
    const int32_t n = 1 + name.runtimeCount;
    checkStack(n, 1);
    checkRuntimeOperands(name, 0);
    const int32_t object = m_state->stackTopSlot() - (n - 1);
    Traits* type = m_state->slot(object).type;
    const Binding binding = lookupBinding(type, name);
    Traits* valueType = binding != kBindingNone ? typeOfBinding(*type, binding) : nullptr;
    ensureNonNull(object);
    switch (bindingKind(binding)) {
    case BindingKind::Var:
    case BindingKind::Const:
        m_writer->emitOpWithOperand(m_state.get(), in.pc, OP_getslot, bindingIndex(binding), valueType);
        break;
    case BindingKind::Getter:
    case BindingKind::GetSet:
        coerceArguments(boundMethod(type, bindingIndex(binding)), 0);
        m_writer->emitOpWithTwoOperands(m_state.get(), in.pc, OP_getproperty, name.index, uint32_t(n), valueType);
        break;
    default:
        m_writer->emitOpWithTwoOperands(m_state.get(), in.pc, OP_getproperty, name.index, uint32_t(n), valueType);
        break;
    }
    pop(n - 1);
    setTop(valueType, false);
}

void Verifier::ruleSetproperty(const Instruction& in)
{
    const NameOperand name = readNameOperand(in.operands.imm30);
    const int32_t n = 2 + name.runtimeCount;
    checkStack(n, 0);
    checkRuntimeOperands(name, 1);
    const int32_t value = m_state->stackTopSlot();
    const int32_t object = value - (n - 1);
    Traits* type = m_state->slot(object).type;
    Traits* declarer = nullptr;
    const Binding binding = lookupBinding(type, name, in.opcode == OP_initproperty ? &declarer : nullptr);
    Traits* slotType = binding != kBindingNone ? typeOfBinding(*type, binding) : nullptr;
    ensureNonNull(object);
    const BindingKind kind = bindingKind(binding);
    // A constant is written only by the initialiser of the type that declares it; a
    // write from anywhere else is left to the run time, which refuses it.
    const bool initialisesConstant = kind == BindingKind::Const && declarer && declarer->init() == m_method;
    if (kind == BindingKind::Var || initialisesConstant) {
        coerceSlot(value, slotType);
        m_writer->emitOpWithTwoOperands(m_state.get(), in.pc, OP_setslot, bindingIndex(binding), uint32_t(object),
                                        slotType);
    } else if (kind == BindingKind::Setter || kind == BindingKind::GetSet) {
        MethodInfo* setter = boundMethod(type, bindingIndex(binding) + 1);
        coerceArguments(setter, 1);
        m_writer->emitOpWithTwoOperands(m_state.get(), in.pc, in.opcode, name.index, uint32_t(n),
                                        setter->signature()->returnType());
    } else {
        m_writer->emitOpWithTwoOperands(m_state.get(), in.pc, in.opcode, name.index, uint32_t(n), slotType);
    }
    pop(n);
}

void Verifier::ruleGetsuper(const Instruction& in)
{
    const NameOperand name = readNameOperand(in.operands.imm30);
    const int32_t n = 1 + name.runtimeCount;
    checkStack(n, 1);
    checkRuntimeOperands(name, 0);
    refuseAttribute(in, name);
    const int32_t object = m_state->stackTopSlot() - (n - 1);
    Traits* base = coerceToSuperType(object);
    const Binding binding = lookupBinding(base, name);
    Traits* valueType = binding != kBindingNone ? typeOfBinding(*base, binding) : nullptr;
    ensureNonNull(object);
    m_writer->emitOpWithTwoOperands(m_state.get(), in.pc, in.opcode, name.index, uint32_t(n), base);
    pop(n - 1);
    setTop(valueType, false);
}

void Verifier::ruleCallsuper(const Instruction& in)
{
    const NameOperand name = readNameOperand(in.operands.imm30);
    const int32_t argc = int32_t(in.operands.imm30b);
    const int64_t n = int64_t(argc) + 1 + name.runtimeCount;
    checkStack(n, 1);
    refuseAttribute(in, name);
    checkRuntimeOperands(name, argc);
    const int32_t receiver = m_state->stackTopSlot() - int32_t(n - 1);
    Traits* base = coerceToSuperType(receiver);
    const Binding binding = lookupBinding(base, name);
    Traits* result = nullptr;
    if (isMethodBinding(binding))
        result = boundMethod(base, bindingIndex(binding))->signature()->returnType();
    ensureNonNull(receiver);
    m_writer->emitOpWithTwoOperands(m_state.get(), in.pc, in.opcode, name.index, uint32_t(argc), base);
    pop(int32_t(n - 1));
    setTop(result, false);
    if (in.opcode == OP_callsupervoid)
        pop();
}

void Verifier::ruleConstructprop(const Instruction& in)
{
    const NameOperand name = readNameOperand(in.operands.imm30);
    const int32_t argc = int32_t(in.operands.imm30b);
    const int64_t n = int64_t(argc) + 1 + name.runtimeCount;
    checkStack(n, 1);
    refuseAttribute(in, name);
    checkRuntimeOperands(name, argc);
    const int32_t receiver = m_state->stackTopSlot() - int32_t(n - 1);
    Traits* type = m_state->slot(receiver).type;
    const Binding binding = lookupBinding(type, name);
    Traits* constructor = binding != kBindingNone ? typeOfBinding(*type, binding) : nullptr;
    ensureNonNull(receiver);
    m_writer->emitOpWithTwoOperands(m_state.get(), in.pc, in.opcode, name.index, uint32_t(argc), constructor);
    pop(int32_t(n - 1));
    Traits* instance = constructor ? constructor->itraits() : nullptr;
    setTop(instance, instance != nullptr);
}

} // namespace ovrik
