// The verifier: checks one method body that arrives as bytecode before the method may
// be bound to an invoker.
//
// It decodes the body instruction by instruction, infers a static type for every local
// register, scope entry and operand-stack entry at every instruction, checks each
// instruction against those types and against the limits of the method's signature,
// and reports every checked instruction to a chain of code writers (CodeWriter.h). A
// body that fails any check raises a VerifyError.
//
// Two passes. The type-check pass discovers the blocks (every branch target, handler
// target and label) and their entry states, merging the states of the edges into each
// block until nothing changes; blocks wait in a last-in, first-out queue linked through
// their states. The emit pass replays the blocks in code order from those fixed states
// and feeds the real writer chain, behind a `ScopeWriter`.
//
// A failure of a quiet verifier first runs the method again with the trace on, so that
// the whole trace of the failing method reaches the console, and then raises the first
// run's error. The rules of the instructions are kept in per-group tables (Verifier.cpp):
// the structural rules there, the others in VerifierValueRules.cpp, VerifierSlotRules.cpp,
// VerifierNameRules.cpp, VerifierBindingRules.cpp and VerifierLookupRules.cpp.
#pragma once

#include "vm/abc/CodeWriter.h"
#include "vm/abc/FrameState.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/Binding.h"
#include "vm/core/Opcodes.h"
#include "vm/core/Traits.h"

#include "memory/UnmanagedPointerList.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace ovrik {

class AbcEnv;
class AvmCore;
class MethodInfo;
class MethodSignature;
class PoolObject;
class PrintWriter;
class ScopeTypeChain;
class Traits;
class VerifyErrorThrower;

// The block states keyed by block start: two parallel lists, the keys strictly
// ascending, found by binary search. Blocks found in code order are appended without a
// search. The map owns its states.
class BlockStateMap {
public:
    BlockStateMap() = default;
    ~BlockStateMap();
    BlockStateMap(const BlockStateMap&) = delete;
    BlockStateMap& operator=(const BlockStateMap&) = delete;

    uint32_t count() const { return m_keys.length(); }
    FrameState* valueAt(uint32_t index) const { return m_values.get(index); }
    FrameState* find(const uint8_t* key) const;
    // The state with the greatest start below `key`, or null.
    FrameState* findBelow(const uint8_t* key) const;
    // Takes ownership of `state`; an existing key's old state is freed.
    void insert(const uint8_t* key, FrameState* state);

private:
    // The index of the first key not below `key`.
    uint32_t lowerBound(const uint8_t* key) const;

    Gelmo::UnmanagedPointerList<const uint8_t*> m_keys{64};
    Gelmo::UnmanagedPointerList<FrameState*> m_values{64};
};

class Verifier final : public CodegenDriver {
public:
    // The verifier of `method`, whose signature is resolved; errors are raised through
    // `toplevel`.
    Verifier(MethodInfo* method, MethodSignature* signature, VerifyErrorThrower* toplevel, AbcEnv* abcEnv);
    ~Verifier() override;

    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    // Runs both passes, the emit pass feeding `next`. Returns on success; raises the
    // VerifyError of the first failure otherwise.
    void verify(CodeWriter* next);

    // --- CodegenDriver -------------------------------------------------------------

    const uint8_t* handlerRangeStart() const override { return m_handlerRangeStart; }
    const uint8_t* handlerRangeEnd() const override { return m_handlerRangeEnd; }
    bool hasStateAt(const uint8_t* pc) const override { return stateAt(pc) != nullptr; }
    int32_t stateCount() const override { return m_blockStates ? int32_t(m_blockStates->count()) : 0; }
    bool handlersReached() const override { return m_handlersReached; }
    FrameState* stateAt(const uint8_t* pc) const override
    {
        return m_blockStates ? m_blockStates->find(pc) : nullptr;
    }

    // --- What the scope writer asks ------------------------------------------------

    // The scope chain around the method: its declaring type's declaring scope, or the
    // chain a function expression is bound to; null when there is none.
    const ScopeTypeChain* outerChain() const;
    bool isVerbose() const { return m_verbose; }
    AvmCore* core() const { return m_core; }
    // The environment whose method table direct calls are bound through.
    AbcEnv* abcEnv() const { return m_abcEnv; }
    // "  label = [T U ...]\n", or "null\n" for a missing or empty chain.
    void printScopeChain(const char* label, const ScopeTypeChain* chain);

    // Raises VerifyError `errorId` with up to three arguments, after the traced second
    // attempt when this verifier is quiet.
    [[noreturn]] void reportFailure(int32_t errorId, std::initializer_list<std::string_view> args = {})
    {
        reportFailure(errorId, std::span<const std::string_view>(args.begin(), args.size()));
    }
    [[noreturn]] void reportFailure(int32_t errorId, std::span<const std::string_view> args);

    // The name a type prints under in traces and messages: "*" for any.
    static std::string typeName(const Traits* type);

private:
    struct Instruction {
        const uint8_t* pc = nullptr;
        uint8_t opcode = 0;
        InstructionOperands operands;
    };
    using Rule = void (Verifier::*)(const Instruction&);
    struct RuleTable;
    static const RuleTable& rules();

    class RoutedThrower;

    // --- Driver ---
    void typeCheckPass();
    void emitPass(CodeWriter* next);
    void readBodyHeader();
    void readHandlerTable();
    // Takes the code range [from, to) into the handler range.
    void widenHandlerRange(uint32_t from, uint32_t to);
    void buildEntryState();
    const uint8_t* checkBlock(const uint8_t* start);
    void addExceptionEdges(const uint8_t* pc);
    // An edge from the instruction at `from` to the code offset `targetOffset`.
    void addEdge(const uint8_t* from, int64_t targetOffset);
    bool mergeInto(FrameState& target);
    const uint8_t* restoreBlock(FrameState& block);
    void retryVerbosely();
    void enqueue(FrameState& block);
    const uint8_t* codeEnd() const { return m_codeStart + m_codeLength; }
    [[noreturn]] void corrupt();

    // --- Tracing ---
    PrintWriter& console() const;
    void printStateLine(const std::string& label, const FrameState& state);
    void printInstruction(const Instruction& instruction);
    std::string blockLabel(const char* prefix, const uint8_t* position) const;

    // --- Shared checks ---
    void checkStack(int64_t pop, int64_t push);
    void checkRegister(uint64_t index);
    void checkStringIndex(uint32_t index);
    void checkPoolIndex(uint32_t index, uint32_t count);
    void ensureNonNull(int32_t slot);
    void coerceSlot(int32_t slot, Traits* type);
    void requireExactType(int32_t slot, Traits* expected);
    // Pushes {type, nonNull} on the operand stack (the stack check has been made).
    void push(Traits* type, bool nonNull);
    void pop(int32_t count = 1) { m_state->stackDepth -= count; }
    Traits* builtin(BuiltinType type) const;
    bool isBuiltin(const Traits* type, BuiltinType kind) const;
    std::string methodName() const;

    // --- Rules: control flow ---
    void ruleConditionalBranch(const Instruction& instruction);
    void ruleBooleanBranch(const Instruction& instruction);
    void ruleJump(const Instruction& instruction);
    void ruleLookupswitch(const Instruction& instruction);
    void ruleReturnvoid(const Instruction& instruction);
    void ruleReturnvalue(const Instruction& instruction);
    void ruleThrow(const Instruction& instruction);
    // --- Rules: no-op, debug and namespace instructions ---
    void ruleWrittenAsNop(const Instruction& instruction);
    void ruleNoStateChange(const Instruction& instruction);
    void ruleDebug(const Instruction& instruction);
    void ruleDebugfile(const Instruction& instruction);
    void ruleDxns(const Instruction& instruction);
    void ruleDxnslate(const Instruction& instruction);
    // --- Rules: constants and stack manipulation ---
    void rulePushConstant(const Instruction& instruction);
    void rulePushPooled(const Instruction& instruction);
    void rulePop(const Instruction& instruction);
    void ruleDup(const Instruction& instruction);
    void ruleSwap(const Instruction& instruction);
    // --- Rules: local registers ---
    void ruleGetlocal(const Instruction& instruction);
    void ruleSetlocal(const Instruction& instruction);
    void ruleKill(const Instruction& instruction);
    void ruleIncrementLocal(const Instruction& instruction);
    // --- Rules: the scope stack ---
    void rulePushscope(const Instruction& instruction);
    void rulePopscope(const Instruction& instruction);
    void ruleGetscopeobject(const Instruction& instruction);
    void ruleGetouterscope(const Instruction& instruction);
    void ruleGetglobalscope(const Instruction& instruction);
    void ruleNewactivation(const Instruction& instruction);
    void ruleNewcatch(const Instruction& instruction);
    // --- Rules: creation and plain calls ---
    void ruleCall(const Instruction& instruction);
    void ruleConstruct(const Instruction& instruction);
    void ruleCallmethod(const Instruction& instruction);
    void ruleApplytype(const Instruction& instruction);
    void ruleNewobject(const Instruction& instruction);
    void ruleNewarray(const Instruction& instruction);
    void ruleNewfunction(const Instruction& instruction);
    void ruleNewclass(const Instruction& instruction);
    // --- Rules: arithmetic, comparison and bit operations (VerifierValueRules.cpp) ---
    void ruleUnaryArithmetic(const Instruction& instruction);
    void ruleBinaryArithmetic(const Instruction& instruction);
    void ruleAdd(const Instruction& instruction);
    void ruleComparison(const Instruction& instruction);
    void ruleRelational(const Instruction& instruction);
    // --- Rules: conversion and type instructions ---
    void ruleConversion(const Instruction& instruction);
    void ruleToString(const Instruction& instruction);
    void ruleToObject(const Instruction& instruction);
    void ruleCoerceAny(const Instruction& instruction);
    void ruleCoerce(const Instruction& instruction);
    void ruleIstype(const Instruction& instruction);
    void ruleAstype(const Instruction& instruction);
    void ruleAstypelate(const Instruction& instruction);
    // --- Rules: iteration ---
    void ruleNext(const Instruction& instruction);
    void ruleHasnext2(const Instruction& instruction);
    // --- Rules: memory instructions ---
    void ruleLoad(const Instruction& instruction);
    void ruleStore(const Instruction& instruction);
    void ruleSignExtend(const Instruction& instruction);
    // --- Rules: slot instructions (VerifierSlotRules.cpp) ---
    void ruleGetslot(const Instruction& instruction);
    void ruleSetslot(const Instruction& instruction);
    void ruleGetglobalslot(const Instruction& instruction);
    void ruleSetglobalslot(const Instruction& instruction);
    // The type of slot `slotId` (1-based) of `type`, whose signatures get resolved: the
    // type must be known (1051 "*"), its bases with slots must come from its pool (1051)
    // and the slot must exist (1026).
    Traits* slotTypeOf(Traits* type, uint32_t slotId);
    // Whether the outer chain or the local scope stack holds a global scope.
    bool hasGlobalScope() const;
    // The global scope's entry: entry 0 of the outer chain, or local scope entry 0 when
    // the chain is empty; there must be one.
    FrameSlot globalScopeEntry() const;
    // --- Rules: names without bindings, super accesses (VerifierNameRules.cpp) ---
    void ruleDeleteOrDescendants(const Instruction& instruction);
    void ruleSetsuper(const Instruction& instruction);
    void ruleConstructsuper(const Instruction& instruction);
    void ruleCallstatic(const Instruction& instruction);
    // A multiname operand: its index (checked, 1032), its record and how many run-time
    // parts (namespace, name) it takes from the stack.
    struct NameOperand {
        uint32_t index = 0;
        MultinameRecord record;
        int32_t runtimeCount = 0;
    };
    NameOperand readNameOperand(uint32_t index);
    // The run-time name must be a String (for a qualified run-time name) and the
    // run-time namespace a Namespace (1058); `valuesAbove` entries lie above them.
    void checkRuntimeOperands(const NameOperand& name, int32_t valuesAbove);
    // An attribute name fails with 1078.
    void refuseAttribute(const Instruction& instruction, const NameOperand& name);
    // The base class of the method's declaring type, or null.
    Traits* superType() const;
    // Coerces the receiver at `receiverSlot` to the super type (1035 without one).
    Traits* coerceToSuperType(int32_t receiverSlot);
    // Checks `argc` against the callee's parameter counts (1063) and coerces the
    // arguments, the last first, then the receiver below them.
    void coerceArguments(MethodInfo* callee, int32_t argc);
    // --- Rules: properties through bindings (VerifierBindingRules.cpp) ---
    void ruleGetproperty(const Instruction& instruction);
    // setproperty and initproperty.
    void ruleSetproperty(const Instruction& instruction);
    void ruleGetsuper(const Instruction& instruction);
    // callsuper and callsupervoid.
    void ruleCallsuper(const Instruction& instruction);
    void ruleConstructprop(const Instruction& instruction);
    // callproperty, callproplex and callpropvoid.
    void ruleCallproperty(const Instruction& instruction);
    // A call of a slot holding a class with one argument, written as the conversion or
    // coercion the call makes; false when the slot's type makes none.
    bool convertsByCall(const Instruction& instruction, Traits* type, Binding binding);
    // The getproperty rule for `name`, also the second half of getlex.
    void getProperty(const Instruction& instruction, const NameOperand& name);
    // The element type of a typed vector indexed by the operand at `indexSlot` through
    // `name` (a run-time name in the public namespace): int, uint or Number for a
    // Vector$int, Vector$uint or Vector$double object indexed by a number; else null.
    Traits* vectorElementType(Traits* objectType, const NameOperand& name, int32_t indexSlot);
    // The typed variant that the Math class object or a String receiver `type` offers
    // for a call of `name` with `argc` arguments: a method named "_" and the name (in
    // any namespace, here or in a base) that takes the arguments as typed. Answers the
    // variant's binding, or `binding` unchanged.
    Binding typedVariant(Traits* type, const NameOperand& name, int32_t argc, Binding binding);
    // --- Rules: finding the object that holds a name (VerifierLookupRules.cpp) ---
    // findpropstrict and findproperty.
    void ruleFindproperty(const Instruction& instruction);
    void ruleFinddef(const Instruction& instruction);
    void ruleGetlex(const Instruction& instruction);
    // Searches the scopes, then the defining script, for `name`, writing what finds it
    // at run time; `opcode` is the search left to the run time.
    void findProperty(const Instruction& instruction, uint8_t opcode, const NameOperand& name);
    // 1013 without any scope, local or outer.
    void checkScopeForLookup();
    // Whether `name` is looked up by name: no run-time part, no attribute mark, a local
    // name and its namespace or set.
    bool isLookupName(const NameOperand& name);
    // The type of the one script that defines `name`, its initialiser in `scriptInit`;
    // null when none or more than one does.
    Traits* definingScript(const NameOperand& name, MethodInfo** scriptInit = nullptr);
    // The declaring type of `method` (for a script initialiser, the script's type).
    static Traits* declaringTraits(const MethodInfo* method);
    // The binding of `name` in `type` (whose signatures get resolved), none for an
    // untyped value or a name that cannot be bound; with `declarer`, also the type that
    // declares it. Two bindings raise 1008 through the toplevel.
    Binding lookupBinding(Traits* type, const NameOperand& name, Traits** declarer = nullptr);
    // The method at `dispatchIndex` of `type`'s bindings, its types resolved (1107 when
    // there is none).
    MethodInfo* boundMethod(Traits* type, uint32_t dispatchIndex);

    // `int`, `uint` and `Number`.
    static bool isNumeric(const Traits* type);
    // The types the merge and `astype` treat apart: `Boolean`, `int`, `Number`,
    // `Object`, `uint` and `void`.
    static bool isSpecial(const Traits* type);
    // Replaces the stack top by {type, nonNull} outside any `with` scope.
    void setTop(Traits* type, bool nonNull);
    // Gives the stack top `type`, keeping its `nonNull`.
    void retypeTop(Traits* type);

    // The type a handler table's or an instruction's type index names (1032, 1014;
    // 1008 raised directly).
    Traits* lookupTypeName(uint32_t index);

    const uint8_t* m_codeStart = nullptr;
    int32_t m_codeLength = 0;
    const uint8_t* m_handlerRangeStart = nullptr;
    const uint8_t* m_handlerRangeEnd = nullptr;
    MethodInfo* m_method;
    MethodSignature* m_signature;
    PoolObject* m_pool;
    CodeWriter* m_writer = nullptr;
    FrameState* m_queueHead = nullptr;
    VerifyErrorThrower* m_toplevel;
    AbcEnv* m_abcEnv;
    std::unique_ptr<BlockStateMap> m_blockStates;
    FrameStatePtr m_state;
    AvmCore* m_core;
    // Where the body's bytes end; no read passes it.
    const uint8_t* m_bodyEnd = nullptr;
    // The figures of the signature, as the frame states use them.
    int32_t m_localCount = 0;
    int32_t m_maxScopeDepth = 0;
    int32_t m_maxStack = 0;
    int32_t m_slotCount = 0;
    bool m_emitPass = false;
    bool m_handlersReached = false;
    bool m_verbose = false;
};

// Runs the verifier of `method` with the emit pass feeding `next`; when verification
// fails, `abandon` is called on `next` and the error goes on.
void verifyMethodBody(MethodInfo* method, MethodSignature* signature, VerifyErrorThrower* toplevel, AbcEnv* abcEnv,
                      CodeWriter* next);

} // namespace ovrik
