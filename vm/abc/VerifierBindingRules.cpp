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

void Verifier::ruleCallproperty(const Instruction& in)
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
    ensureNonNull(receiver);
    const bool dropsResult = in.opcode == OP_callpropvoid;
    if (isMethodBinding(binding)) {
        const uint32_t dispatchIndex = bindingIndex(binding);
        MethodInfo* method = boundMethod(type, dispatchIndex);
        MethodSignature* signature = method->signature();
        const uint32_t count = uint32_t(argc);
        if (count >= signature->requiredCount() &&
            (count <= signature->paramCount() || signature->acceptsExtraArguments())) {
            coerceArguments(method, argc);
            Traits* result = signature->returnType();
            // An interface's methods have no fixed place in its implementers' tables.
            if (type->isInterface())
                m_writer->emitMethodCall(m_state.get(), in.pc, in.opcode, method, 0, count, result);
            else
                m_writer->emitMethodCall(m_state.get(), in.pc, OP_callmethod, method, dispatchIndex, count, result);
            if (dropsResult)
                m_writer->emitOp(m_state.get(), in.pc, OP_pop, nullptr);
            pop(int32_t(n - 1));
            setTop(result, false);
            if (dropsResult)
                pop();
            return;
        }
    }
    const BindingKind kind = bindingKind(binding);
    if ((kind == BindingKind::Var || kind == BindingKind::Const) && argc == 1 && convertsByCall(in, type, binding))
        return;
    m_writer->emitOpWithTwoOperands(m_state.get(), in.pc, in.opcode, name.index, uint32_t(argc), nullptr);
    pop(int32_t(n - 1));
    setTop(nullptr, false);
    if (dropsResult)
        pop();
}

bool Verifier::convertsByCall(const Instruction& in, Traits* type, Binding binding)
{
    Traits* slotType = typeOfBinding(*type, binding);
    Traits* instance = slotType ? slotType->itraits() : nullptr;
    if (!instance)
        return false;
    uint8_t conversion = 0;
    switch (instance->builtinType()) {
    case BuiltinType::Int:
        conversion = OP_convert_i;
        break;
    case BuiltinType::Uint:
        conversion = OP_convert_u;
        break;
    case BuiltinType::Number:
        conversion = OP_convert_d;
        break;
    case BuiltinType::Boolean:
        conversion = OP_convert_b;
        break;
    case BuiltinType::String:
        conversion = OP_convert_s;
        break;
    default:
        break;
    }
    if (conversion) {
        // A call of a primitive type's class converts its argument.
        m_writer->emitOp(m_state.get(), in.pc, conversion, instance);
        setTop(instance, true);
    } else if (isBuiltin(slotType->base(), BuiltinType::Class) && !slotType->m_nativeClassFactory) {
        // A call of a script class coerces its argument to the class's instances.
        m_writer->emitOp(m_state.get(), in.pc, OP_coerce, instance);
        retypeTop(instance);
    } else {
        return false;
    }
    if (in.opcode == OP_callpropvoid) {
        m_writer->emitOp(m_state.get(), in.pc, OP_pop, nullptr);
        m_writer->emitOp(m_state.get(), in.pc, OP_pop, nullptr);
        pop(2);
        return true;
    }
    m_writer->emitDropSecond(m_state.get(), in.pc);
    m_state->top(1) = m_state->top();
    pop();
    return true;
}

} // namespace ovrik
