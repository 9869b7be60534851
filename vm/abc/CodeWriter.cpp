#include "vm/abc/CodeWriter.h"

#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/FrameState.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/abc/Verifier.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Opcodes.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Traits.h"

#include "memory/GC.h"
#include "memory/WriteBarrier.h"

#include <string>
#include <vector>

namespace ovrik {
namespace {

// Whether two chains describe the same scopes: sizes, type and every entry.
bool sameChain(const ScopeTypeChain& a, const ScopeTypeChain& b)
{
    if (a.size() != b.size() || a.fullSize() != b.fullSize() || a.traits() != b.traits())
        return false;
    for (int32_t i = 0; i < a.fullSize(); ++i) {
        if (a.scopeTraits(i) != b.scopeTraits(i) || a.isWithScope(i) != b.isWithScope(i))
            return false;
    }
    return true;
}

// The scope entries in use in `state`, as a chain's run.
std::vector<ScopeTypeEntry> scopeRun(FrameState& state)
{
    std::vector<ScopeTypeEntry> run;
    run.reserve(size_t(state.scopeDepth));
    for (int32_t i = 0; i < state.scopeDepth; ++i) {
        const FrameSlot& scope = state.scope(i);
        run.push_back({scope.type, scope.withScope});
    }
    return run;
}

} // namespace

ScopeTypeChain* declaringScopeOf(const MethodInfo* method)
{
    const uintptr_t word = method->declarer();
    if (word & 1)
        return reinterpret_cast<ScopeTypeChain*>(word & ~uintptr_t(1));
    const auto* type = reinterpret_cast<const Traits*>(word);
    return type ? type->m_declaringScope : nullptr;
}

void ScopeWriter::emitOp(FrameState* state, const uint8_t* pc, uint8_t opcode, Traits* type)
{
    if (opcode == OP_newactivation)
        recordActivationChain();
    NullWriter::emitOp(state, pc, opcode, type);
}

void ScopeWriter::emitOpWithOperand(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                                    Traits* type)
{
    if (opcode == OP_newfunction)
        recordFunctionChain(state, operand);
    else if (opcode == OP_newclass)
        recordClassChain(state, type);
    NullWriter::emitOpWithOperand(state, pc, opcode, operand, type);
}

void ScopeWriter::recordActivationChain()
{
    const uintptr_t word = m_method->activation();
    if (word == 0 || (word & 1))
        return;
    auto* activation = reinterpret_cast<Traits*>(word);
    if (activation->m_declaringScope)
        return;
    // A method without an outer chain (the initialiser of a type without a declaring
    // scope) gets a chain of the activation alone.
    auto* outer = const_cast<ScopeTypeChain*>(m_driver->outerChain());
    Gelmo::GC* gc = m_driver->core()->gc();
    ScopeTypeChain* chain = !outer                              ? ScopeTypeChain::createEmpty(gc, activation)
                            : outer->traits() == activation ? outer
                                                            : outer->cloneWithNewTraits(gc, activation);
    Gelmo::GC::writeBarrierInfer(&activation->m_declaringScope, chain);
    m_method->setActivation(reinterpret_cast<uintptr_t>(chain) | 1);
}

void ScopeWriter::recordFunctionChain(FrameState* state, uint32_t methodIndex)
{
    PoolObject* pool = m_method->pool();
    MethodInfo* function = methodIndex < pool->methodCount() ? pool->methodAt(methodIndex) : nullptr;
    if (!function)
        m_toplevel->throwVerifyError(errors::kCorruptABC);
    AvmCore* core = m_driver->core();
    Traits* functionType = core->builtinTypes()->type(BuiltinType::Function);
    const std::vector<ScopeTypeEntry> run = scopeRun(*state);
    ScopeTypeChain* chain = ScopeTypeChain::create(core->gc(), functionType, m_driver->outerChain(), run, nullptr, nullptr);

    ScopeTypeChain* recorded = declaringScopeOf(function);
    if (!recorded) {
        function->bindAsFunctionExpression(chain, m_toplevel);
    } else if (!sameChain(*recorded, *chain)) {
        // A closure's scopes are fixed by where it is made; only a method that makes
        // itself may meet a chain that differs from the one it was verified under.
        if (function != m_method)
            m_toplevel->throwVerifyError(errors::kCorruptABC);
        if (recorded->traits() != functionType) {
            PrintWriter& console = core->console();
            const std::string passed = Verifier::typeName(functionType);
            const std::string existing = Verifier::typeName(recorded->traits());
            console.writeCString("ERROR in ScopeChain::create, mismatched traits ");
            console.writeBytes(passed.data(), passed.size());
            console.writeCString(" ");
            console.writeBytes(existing.data(), existing.size());
            console.writeCString("\n");
            m_toplevel->throwVerifyError(errors::kCorruptABC);
        }
    }
    if (m_driver->isVerbose())
        m_driver->printScopeChain("function-scope", declaringScopeOf(function));
}

void ScopeWriter::recordClassChain(FrameState* state, Traits* classTraits)
{
    Traits* instanceTraits = classTraits ? classTraits->itraits() : nullptr;
    if (!instanceTraits)
        m_toplevel->throwVerifyError(errors::kCorruptABC);
    Gelmo::GC* gc = m_driver->core()->gc();
    const std::vector<ScopeTypeEntry> run = scopeRun(*state);
    ScopeTypeChain* classChain =
        ScopeTypeChain::create(gc, classTraits, m_driver->outerChain(), run, nullptr, classTraits);
    // A class is made under the class object of its base.
    if (state->scopeDepth > 0) {
        const Traits* innermost = state->scope(state->scopeDepth - 1).type;
        if (!innermost || innermost->itraits() != instanceTraits->base())
            m_driver->reportFailure(errors::kCorruptABC);
    }
    ScopeTypeChain* instanceChain = ScopeTypeChain::create(gc, instanceTraits, classChain, {}, classTraits, instanceTraits);
    resolveSignatures(*classTraits, m_toplevel);
    resolveSignatures(*instanceTraits, m_toplevel);
    if (!classTraits->m_declaringScope) {
        Gelmo::GC::writeBarrierInfer(&classTraits->m_declaringScope, classChain);
        Gelmo::GC::writeBarrierInfer(&instanceTraits->m_declaringScope, instanceChain);
    } else if (!sameChain(*classTraits->m_declaringScope, *classChain) || !instanceTraits->m_declaringScope ||
               !sameChain(*instanceTraits->m_declaringScope, *instanceChain)) {
        m_toplevel->throwVerifyError(errors::kCorruptABC);
    }
    if (m_driver->isVerbose())
        m_driver->printScopeChain("class-scope", classTraits->m_declaringScope);
}

} // namespace ovrik
