// The verifier's rules for finding the object that holds a name: the scope entries
// whose types bind it, the script that defines it, or a search left to the run time
// when a `with` scope could hold it or nothing known does.
#include "vm/abc/Verifier.h"

#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcTypeSystem.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Multiname.h"
#include "vm/core/Opcodes.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Traits.h"

#include <string>

namespace ovrik {

bool Verifier::isLookupName(const NameOperand& name)
{
    constexpr uint32_t kNotByName =
        multiname_flag::kAttribute | multiname_flag::kRuntimeNamespace | multiname_flag::kRuntimeName;
    if ((name.record.flags & kNotByName) != 0 || !name.record.name)
        return false;
    Multiname multiname;
    m_pool->makeMultiname(name.index, multiname);
    return multiname.isNsset() ? multiname.getNsset() != nullptr : multiname.getNamespace() != nullptr;
}

Traits* Verifier::definingScript(const NameOperand& name, MethodInfo** scriptInit)
{
    Multiname multiname;
    m_pool->makeMultiname(name.index, multiname);
    AbcTypeSystem* types = m_pool->core().types;
    MethodInfo* init = types ? types->findScript(m_pool, multiname) : nullptr;
    if (!init || isAmbiguous(init))
        return nullptr;
    if (scriptInit)
        *scriptInit = init;
    return declaringTraits(init);
}

void Verifier::checkScopeForLookup()
{
    const ScopeTypeChain* chain = outerChain();
    if (m_state->scopeDepth == 0 && (!chain || chain->size() == 0))
        reportFailure(errors::kFindPropertyWithoutScope);
}

void Verifier::findProperty(const Instruction& in, uint8_t opcode, const NameOperand& name)
{
    checkScopeForLookup();
    checkStack(name.runtimeCount, 1);
    Traits* object = builtin(BuiltinType::Object);
    // Left to the run time: a name that is not known until then, or one a `with`
    // scope's object could hold.
    auto searchAtRunTime = [&] {
        checkRuntimeOperands(name, 0);
        m_writer->emitOpWithOperand(m_state.get(), in.pc, opcode, name.index, object);
        pop(name.runtimeCount);
        push(object, true);
    };
    if (!isLookupName(name)) {
        searchAtRunTime();
        return;
    }
    const ScopeTypeChain* chain = outerChain();
    const int32_t outerSize = chain ? chain->size() : 0;
    // Without an outer chain local entry 0 is the global scope, which the script
    // lookup below stands for.
    const int32_t lowestLocal = outerSize == 0 ? 1 : 0;
    for (int32_t i = m_state->scopeDepth - 1; i >= lowestLocal; --i) {
        const FrameSlot entry = m_state->scope(i);
        if (lookupBinding(entry.type, name) != kBindingNone) {
            m_writer->emitOpWithOperand(m_state.get(), in.pc, OP_getscopeobject, uint32_t(i), nullptr);
            push(entry.type, entry.nonNull);
            return;
        }
        if (entry.withScope) {
            searchAtRunTime();
            return;
        }
    }
    for (int32_t i = outerSize - 1; i >= 1; --i) {
        Traits* type = chain->scopeTraits(i);
        if (lookupBinding(type, name) != kBindingNone) {
            m_writer->emitOpWithOperand(m_state.get(), in.pc, OP_getouterscope, uint32_t(i), nullptr);
            push(type, true);
            return;
        }
        if (chain->isWithScope(i)) {
            searchAtRunTime();
            return;
        }
    }
    MethodInfo* scriptInit = nullptr;
    if (Traits* script = definingScript(name, &scriptInit)) {
        if (scriptInit == m_method) {
            if (outerSize == 0)
                m_writer->emitOp(m_state.get(), in.pc, OP_getglobalscope, nullptr);
            else
                m_writer->emitOpWithOperand(m_state.get(), in.pc, OP_getouterscope, 0, nullptr);
        } else {
            m_writer->emitOpWithOperand(m_state.get(), in.pc, OP_finddef, name.index, script);
        }
        push(script, true);
        return;
    }
    const uint8_t global = opcode == OP_findpropstrict ? OP_findpropglobalstrict : OP_findpropglobal;
    m_writer->emitOpWithOperand(m_state.get(), in.pc, global, name.index, nullptr);
    push(object, true);
}

void Verifier::ruleFindproperty(const Instruction& in)
{
    const NameOperand name = readNameOperand(in.operands.imm30);
    findProperty(in, in.opcode, name);
}

void Verifier::ruleFinddef(const Instruction& in)
{
    const NameOperand name = readNameOperand(in.operands.imm30);
    checkStack(name.runtimeCount, 1);
    if (!isLookupName(name)) {
        const std::string printed = m_pool->printMultiname(name.index);
        reportFailure(errors::kIllegalOpMultinameCombination, {std::to_string(in.opcode), printed});
    }
    Traits* script = definingScript(name);
    if (!script)
        script = builtin(BuiltinType::Object);
    m_writer->emitOpWithOperand(m_state.get(), in.pc, in.opcode, name.index, script);
    push(script, true);
}

void Verifier::ruleGetlex(const Instruction& in)
{
    const NameOperand name = readNameOperand(in.operands.imm30);
    checkScopeForLookup();
    checkStack(name.runtimeCount, 1);
    if (name.record.isRuntime()) {
        const std::string printed = m_pool->printMultiname(name.index);
        reportFailure(errors::kIllegalOpMultinameCombination, {std::to_string(in.opcode), printed});
    }
    findProperty(in, OP_findpropstrict, name);
    getProperty(in, name);
}

} // namespace ovrik
