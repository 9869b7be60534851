// The verifier's rules for property accesses that consult the bindings of the type
// inferred for the object: a name bound to a slot is written as a slot access, one
// bound to an accessor has its argument checked against the accessor's signature, a
// call of a known method is a direct call (of Math's or String's typed variant where
// the arguments fit one), an element of a typed vector has the vector's element type,
// and everything else stays a lookup by name at run time.
#include "vm/abc/Verifier.h"

#include "vm/abc/BindingTable.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/AvmCore.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/String.h"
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
        if (!valueType)
            valueType = vectorElementType(type, name, m_state->stackTopSlot());
        m_writer->emitOpWithTwoOperands(m_state.get(), in.pc, OP_getproperty, name.index, uint32_t(n), valueType);
        break;
    }
    pop(n - 1);
    setTop(valueType, false);
}

Traits* Verifier::vectorElementType(Traits* objectType, const NameOperand& name, int32_t indexSlot)
{
    if (!objectType || name.record.isAttribute() || !(name.record.flags & multiname_flag::kRuntimeName))
        return nullptr;
    BuiltinType element = BuiltinType::None;
    switch (objectType->builtinType()) {
    case BuiltinType::VectorInt:
        element = BuiltinType::Int;
        break;
    case BuiltinType::VectorUint:
        element = BuiltinType::Uint;
        break;
    case BuiltinType::VectorDouble:
        element = BuiltinType::Number;
        break;
    default:
        return nullptr;
    }
    // Only a plain index names an element: a name in another namespace is a property.
    Multiname multiname;
    m_pool->makeMultiname(name.index, multiname);
    if (multiname.isNsset()) {
        const NamespaceSet* set = multiname.getNsset();
        if (!set || !set->containsAnyPublicNamespace())
            return nullptr;
    } else {
        const Namespace* ns = multiname.getNamespace();
        if (!ns || !ns->isPublic())
            return nullptr;
    }
    if (!isNumeric(m_state->slot(indexSlot).type))
        return nullptr;
    return builtin(element);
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
        // An element of a typed vector takes the vector's element type.
        if (Traits* element = vectorElementType(type, name, value - 1))
            coerceSlot(value, element);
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
        const Binding called = typedVariant(type, name, argc, binding);
        const uint32_t dispatchIndex = bindingIndex(called);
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

Binding Verifier::typedVariant(Traits* type, const NameOperand& name, int32_t argc, Binding binding)
{
    const bool onMath = type->itraits() && isBuiltin(type->itraits(), BuiltinType::Math);
    const bool onString = isBuiltin(type, BuiltinType::String);
    if (!onMath && !onString)
        return binding;
    String* variantName = m_core->internString(m_core->concatStrings(m_core->newStringLatin1("_"), name.record.name));
    Binding variant = kBindingNone;
    for (TraitsBindings* bindings = getTraitsBindings(*type); bindings && variant == kBindingNone;
         bindings = bindings->base())
        variant = bindings->table()->findAnyNamespace(variantName);
    if (!isMethodBinding(variant))
        return binding;
    MethodSignature* signature = boundMethod(type, bindingIndex(variant))->signature();
    const int32_t top = m_state->stackTopSlot();
    // Argument i (from 1) lies argc - i entries below the top.
    auto argumentType = [&](int32_t i) { return m_state->slot(top - (argc - i)).type; };
    if (onMath) {
        // Math's variants take Numbers: any numeric arguments, as many as they take.
        if (uint32_t(argc) != signature->paramCount())
            return binding;
        for (int32_t i = 1; i <= argc; ++i) {
            if (!isNumeric(argumentType(i)))
                return binding;
        }
        return variant;
    }
    // String's variants take the very types they declare.
    if (uint32_t(argc) < signature->requiredCount() || uint32_t(argc) > signature->paramCount())
        return binding;
    for (int32_t i = 1; i <= argc; ++i) {
        if (argumentType(i) != signature->paramType(uint32_t(i)))
            return binding;
    }
    return variant;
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
