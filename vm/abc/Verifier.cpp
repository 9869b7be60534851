#include "vm/abc/Verifier.h"

#include "vm/abc/AbcReadContext.h"
#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/InstructionPrinter.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/AbcBytes.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Namespace.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/Sampler.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VerboseFlags.h"

#include "memory/GC.h"
#include "memory/WriteBarrier.h"
#include "platform/Assert.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string>

namespace ovrik {
namespace {

constexpr const char* kDashedLine = "------------------------------------\n";
// The state line's label column.
constexpr size_t kLabelWidth = 23;
// Stack entries a state line shows before it elides the lower ones.
constexpr int32_t kShownStackEntries = 20;
// The most handlers whose table still fits a 32-bit allocation size.
constexpr uint32_t kMaxHandlerCount = 214748365;
// The ABC version word whose handler records have no variable name.
constexpr uint32_t kAbcVersion46_15 = (46u << 16) | 15u;

bool isBlockEnd(uint8_t opcode)
{
    switch (opcode) {
    case OP_jump:
    case OP_lookupswitch:
    case OP_throw:
    case OP_returnvoid:
    case OP_returnvalue:
        return true;
    default:
        return false;
    }
}

// Whether the operand of `form` is decoded as a u30 (first, second).
bool hasFirstU30(OperandForm form)
{
    return form == OperandForm::U30 || form == OperandForm::U30U30 || form == OperandForm::LookupSwitch ||
           form == OperandForm::Debug;
}

bool hasSecondU30(OperandForm form) { return form == OperandForm::U30U30 || form == OperandForm::Debug; }

std::string decimal(int64_t value) { return std::to_string(value); }

// The declaring type: the declarer itself, or the type of the chain it is bound to.
Traits* declaringTraitsOf(const MethodInfo* method)
{
    const uintptr_t word = method->declarer();
    if (!(word & 1))
        return reinterpret_cast<Traits*>(word);
    const auto* chain = reinterpret_cast<const ScopeTypeChain*>(word & ~uintptr_t(1));
    return chain ? chain->traits() : nullptr;
}

} // namespace

// --- Block states ----------------------------------------------------------------------

BlockStateMap::~BlockStateMap()
{
    for (uint32_t i = 0; i < m_values.length(); ++i)
        FrameState::destroy(m_values.get(i));
}

uint32_t BlockStateMap::lowerBound(const uint8_t* key) const
{
    uint32_t low = 0;
    uint32_t high = m_keys.length();
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (m_keys.get(middle) < key)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

FrameState* BlockStateMap::find(const uint8_t* key) const
{
    const uint32_t index = lowerBound(key);
    return index < m_keys.length() && m_keys.get(index) == key ? m_values.get(index) : nullptr;
}

FrameState* BlockStateMap::findBelow(const uint8_t* key) const
{
    const uint32_t index = lowerBound(key);
    return index == 0 ? nullptr : m_values.get(index - 1);
}

void BlockStateMap::insert(const uint8_t* key, FrameState* state)
{
    // Blocks are mostly found in code order: those append without a search.
    const uint32_t count = m_keys.length();
    if (count == 0 || m_keys.get(count - 1) < key) {
        m_keys.add(key);
        m_values.add(state);
        return;
    }
    const uint32_t index = lowerBound(key);
    if (index < count && m_keys.get(index) == key) {
        FrameState::destroy(m_values.get(index));
        m_values.set(index, state);
        return;
    }
    m_keys.insert(index, key);
    m_values.insert(index, state);
}

// --- Errors --------------------------------------------------------------------------

// Sends the errors of the pool's type lookup through the verifier's failure path; an
// ambiguous name is still raised directly, as the ReferenceError it is.
class Verifier::RoutedThrower final : public VerifyErrorThrower {
public:
    explicit RoutedThrower(Verifier& verifier)
        : m_verifier(verifier)
    {
    }
    [[noreturn]] void throwVerifyErrorWithArgs(int32_t errorId, std::span<const std::string_view> args) override
    {
        m_verifier.reportFailure(errorId, args);
    }
    [[noreturn]] void throwAmbiguousName(std::string_view printedName) override
    {
        m_verifier.m_toplevel->throwAmbiguousName(printedName);
        TARMO_FATAL("a VerifyError thrower returned");
    }
    [[noreturn]] void throwAmbiguousBinding(std::string_view printedName) override
    {
        m_verifier.m_toplevel->throwAmbiguousBinding(printedName);
        TARMO_FATAL("a VerifyError thrower returned");
    }
    bool canRaiseVerifyError() override { return m_verifier.m_toplevel->canRaiseVerifyError(); }
    void checkNativeStack() override { m_verifier.m_toplevel->checkNativeStack(); }

private:
    Verifier& m_verifier;
};

// --- The rule tables -------------------------------------------------------------------

struct Verifier::RuleTable {
    std::array<Rule, 256> rules{};
};

const Verifier::RuleTable& Verifier::rules()
{
    struct Row {
        uint8_t opcode;
        Rule rule;
    };
    // One table per group of instructions.
    static const Row kControlFlow[] = {
        {OP_ifnlt, &Verifier::ruleConditionalBranch},   {OP_ifnle, &Verifier::ruleConditionalBranch},
        {OP_ifngt, &Verifier::ruleConditionalBranch},   {OP_ifnge, &Verifier::ruleConditionalBranch},
        {OP_ifeq, &Verifier::ruleConditionalBranch},    {OP_ifne, &Verifier::ruleConditionalBranch},
        {OP_iflt, &Verifier::ruleConditionalBranch},    {OP_ifle, &Verifier::ruleConditionalBranch},
        {OP_ifgt, &Verifier::ruleConditionalBranch},    {OP_ifge, &Verifier::ruleConditionalBranch},
        {OP_ifstricteq, &Verifier::ruleConditionalBranch}, {OP_ifstrictne, &Verifier::ruleConditionalBranch},
        {OP_iftrue, &Verifier::ruleBooleanBranch},      {OP_iffalse, &Verifier::ruleBooleanBranch},
        {OP_jump, &Verifier::ruleJump},                 {OP_lookupswitch, &Verifier::ruleLookupswitch},
        {OP_returnvoid, &Verifier::ruleReturnvoid},     {OP_returnvalue, &Verifier::ruleReturnvalue},
        {OP_throw, &Verifier::ruleThrow},
    };
    static const Row kNoOpDebugAndNamespace[] = {
        {OP_bkpt, &Verifier::ruleWrittenAsNop},      {OP_nop, &Verifier::ruleWrittenAsNop},
        {OP_bkptline, &Verifier::ruleWrittenAsNop},  {OP_timestamp, &Verifier::ruleWrittenAsNop},
        {OP_label, &Verifier::ruleNoStateChange},    {OP_debugline, &Verifier::ruleNoStateChange},
        {OP_debug, &Verifier::ruleDebug},            {OP_debugfile, &Verifier::ruleDebugfile},
        {OP_dxns, &Verifier::ruleDxns},              {OP_dxnslate, &Verifier::ruleDxnslate},
    };
    static const Row kConstantsAndStack[] = {
        {OP_pushnull, &Verifier::rulePushConstant},    {OP_pushundefined, &Verifier::rulePushConstant},
        {OP_pushbyte, &Verifier::rulePushConstant},    {OP_pushshort, &Verifier::rulePushConstant},
        {OP_pushtrue, &Verifier::rulePushConstant},    {OP_pushfalse, &Verifier::rulePushConstant},
        {OP_pushnan, &Verifier::rulePushConstant},     {OP_pushstring, &Verifier::rulePushPooled},
        {OP_pushint, &Verifier::rulePushPooled},       {OP_pushuint, &Verifier::rulePushPooled},
        {OP_pushdouble, &Verifier::rulePushPooled},    {OP_pushnamespace, &Verifier::rulePushPooled},
        {OP_pop, &Verifier::rulePop},                  {OP_dup, &Verifier::ruleDup},
        {OP_swap, &Verifier::ruleSwap},
    };
    static const Row kLocals[] = {
        {OP_getlocal, &Verifier::ruleGetlocal},   {OP_getlocal0, &Verifier::ruleGetlocal},
        {OP_getlocal1, &Verifier::ruleGetlocal},  {OP_getlocal2, &Verifier::ruleGetlocal},
        {OP_getlocal3, &Verifier::ruleGetlocal},  {OP_setlocal, &Verifier::ruleSetlocal},
        {OP_setlocal0, &Verifier::ruleSetlocal},  {OP_setlocal1, &Verifier::ruleSetlocal},
        {OP_setlocal2, &Verifier::ruleSetlocal},  {OP_setlocal3, &Verifier::ruleSetlocal},
        {OP_kill, &Verifier::ruleKill},           {OP_inclocal, &Verifier::ruleIncrementLocal},
        {OP_declocal, &Verifier::ruleIncrementLocal}, {OP_inclocal_i, &Verifier::ruleIncrementLocal},
        {OP_declocal_i, &Verifier::ruleIncrementLocal},
    };
    static const Row kScopeStack[] = {
        {OP_pushscope, &Verifier::rulePushscope},           {OP_pushwith, &Verifier::rulePushscope},
        {OP_popscope, &Verifier::rulePopscope},             {OP_getscopeobject, &Verifier::ruleGetscopeobject},
        {OP_getouterscope, &Verifier::ruleGetouterscope},   {OP_getglobalscope, &Verifier::ruleGetglobalscope},
        {OP_newactivation, &Verifier::ruleNewactivation},   {OP_newcatch, &Verifier::ruleNewcatch},
    };
    static const Row kCreationAndPlainCalls[] = {
        {OP_call, &Verifier::ruleCall},             {OP_construct, &Verifier::ruleConstruct},
        {OP_callmethod, &Verifier::ruleCallmethod}, {OP_applytype, &Verifier::ruleApplytype},
        {OP_newobject, &Verifier::ruleNewobject},   {OP_newarray, &Verifier::ruleNewarray},
        {OP_newfunction, &Verifier::ruleNewfunction}, {OP_newclass, &Verifier::ruleNewclass},
    };
    static const Row kArithmetic[] = {
        {OP_negate, &Verifier::ruleUnaryArithmetic},       {OP_increment, &Verifier::ruleUnaryArithmetic},
        {OP_decrement, &Verifier::ruleUnaryArithmetic},    {OP_bitnot, &Verifier::ruleUnaryArithmetic},
        {OP_increment_i, &Verifier::ruleUnaryArithmetic},  {OP_decrement_i, &Verifier::ruleUnaryArithmetic},
        {OP_negate_i, &Verifier::ruleUnaryArithmetic},     {OP_not, &Verifier::ruleUnaryArithmetic},
        {OP_subtract, &Verifier::ruleBinaryArithmetic},    {OP_multiply, &Verifier::ruleBinaryArithmetic},
        {OP_divide, &Verifier::ruleBinaryArithmetic},      {OP_modulo, &Verifier::ruleBinaryArithmetic},
        {OP_lshift, &Verifier::ruleBinaryArithmetic},      {OP_rshift, &Verifier::ruleBinaryArithmetic},
        {OP_urshift, &Verifier::ruleBinaryArithmetic},     {OP_bitand, &Verifier::ruleBinaryArithmetic},
        {OP_bitor, &Verifier::ruleBinaryArithmetic},       {OP_bitxor, &Verifier::ruleBinaryArithmetic},
        {OP_add_i, &Verifier::ruleBinaryArithmetic},       {OP_subtract_i, &Verifier::ruleBinaryArithmetic},
        {OP_multiply_i, &Verifier::ruleBinaryArithmetic},  {OP_add, &Verifier::ruleAdd},
        {OP_equals, &Verifier::ruleComparison},            {OP_strictequals, &Verifier::ruleComparison},
        {OP_instanceof, &Verifier::ruleComparison},        {OP_istypelate, &Verifier::ruleComparison},
        {OP_in, &Verifier::ruleComparison},                {OP_lessthan, &Verifier::ruleRelational},
        {OP_lessequals, &Verifier::ruleRelational},        {OP_greaterthan, &Verifier::ruleRelational},
        {OP_greaterequals, &Verifier::ruleRelational},
    };
    static const Row kConversionAndType[] = {
        {OP_convert_i, &Verifier::ruleConversion},  {OP_coerce_i, &Verifier::ruleConversion},
        {OP_convert_u, &Verifier::ruleConversion},  {OP_coerce_u, &Verifier::ruleConversion},
        {OP_convert_d, &Verifier::ruleConversion},  {OP_coerce_d, &Verifier::ruleConversion},
        {OP_convert_b, &Verifier::ruleConversion},  {OP_coerce_b, &Verifier::ruleConversion},
        {OP_coerce_s, &Verifier::ruleConversion},   {OP_coerce_o, &Verifier::ruleConversion},
        {OP_convert_s, &Verifier::ruleToString},    {OP_esc_xelem, &Verifier::ruleToString},
        {OP_esc_xattr, &Verifier::ruleToString},    {OP_typeof, &Verifier::ruleToString},
        {OP_convert_o, &Verifier::ruleToObject},    {OP_checkfilter, &Verifier::ruleToObject},
        {OP_coerce_a, &Verifier::ruleCoerceAny},    {OP_coerce, &Verifier::ruleCoerce},
        {OP_istype, &Verifier::ruleIstype},         {OP_astype, &Verifier::ruleAstype},
        {OP_astypelate, &Verifier::ruleAstypelate},
    };
    static const Row kIteration[] = {
        {OP_nextname, &Verifier::ruleNext},
        {OP_nextvalue, &Verifier::ruleNext},
        {OP_hasnext, &Verifier::ruleNext},
        {OP_hasnext2, &Verifier::ruleHasnext2},
    };
    static const Row kMemory[] = {
        {OP_li8, &Verifier::ruleLoad},        {OP_li16, &Verifier::ruleLoad},   {OP_li32, &Verifier::ruleLoad},
        {OP_lf32, &Verifier::ruleLoad},       {OP_lf64, &Verifier::ruleLoad},   {OP_si8, &Verifier::ruleStore},
        {OP_si16, &Verifier::ruleStore},      {OP_si32, &Verifier::ruleStore},  {OP_sf32, &Verifier::ruleStore},
        {OP_sf64, &Verifier::ruleStore},      {OP_sxi1, &Verifier::ruleSignExtend},
        {OP_sxi8, &Verifier::ruleSignExtend}, {OP_sxi16, &Verifier::ruleSignExtend},
    };
    static const Row kSlots[] = {
        {OP_getslot, &Verifier::ruleGetslot},
        {OP_setslot, &Verifier::ruleSetslot},
        {OP_getglobalslot, &Verifier::ruleGetglobalslot},
        {OP_setglobalslot, &Verifier::ruleSetglobalslot},
    };
    static const Row kNamesWithoutBindings[] = {
        {OP_deleteproperty, &Verifier::ruleDeleteOrDescendants},
        {OP_getdescendants, &Verifier::ruleDeleteOrDescendants},
        {OP_setsuper, &Verifier::ruleSetsuper},
        {OP_constructsuper, &Verifier::ruleConstructsuper},
        {OP_callstatic, &Verifier::ruleCallstatic},
    };
    static const Row kPropertiesThroughBindings[] = {
        {OP_getproperty, &Verifier::ruleGetproperty},   {OP_setproperty, &Verifier::ruleSetproperty},
        {OP_initproperty, &Verifier::ruleSetproperty},  {OP_getsuper, &Verifier::ruleGetsuper},
        {OP_callsuper, &Verifier::ruleCallsuper},       {OP_callsupervoid, &Verifier::ruleCallsuper},
        {OP_constructprop, &Verifier::ruleConstructprop},
        {OP_callproperty, &Verifier::ruleCallproperty},
        {OP_callproplex, &Verifier::ruleCallproperty},
        {OP_callpropvoid, &Verifier::ruleCallproperty},
    };
    static const Row kLookups[] = {
        {OP_findpropstrict, &Verifier::ruleFindproperty},
        {OP_findproperty, &Verifier::ruleFindproperty},
        {OP_finddef, &Verifier::ruleFinddef},
        {OP_getlex, &Verifier::ruleGetlex},
    };
    static const RuleTable table = [] {
        RuleTable built;
        auto add = [&](std::span<const Row> group) {
            for (const Row& row : group) {
                TARMO_ASSERT(!built.rules[row.opcode]);
                built.rules[row.opcode] = row.rule;
            }
        };
        add(kControlFlow);
        add(kNoOpDebugAndNamespace);
        add(kConstantsAndStack);
        add(kLocals);
        add(kScopeStack);
        add(kCreationAndPlainCalls);
        add(kArithmetic);
        add(kConversionAndType);
        add(kIteration);
        add(kMemory);
        add(kSlots);
        add(kNamesWithoutBindings);
        add(kPropertiesThroughBindings);
        add(kLookups);
        // Every instruction legal in a body has exactly one rule.
        for (uint32_t opcode = 0; opcode < 256; ++opcode) {
            if ((opcodeInfo(uint8_t(opcode)).operandCount >= 0) != (built.rules[opcode] != nullptr))
                TARMO_FATAL("the verifier's rule tables do not match the opcode table");
        }
        return built;
    }();
    return table;
}

// --- Construction --------------------------------------------------------------------

Verifier::Verifier(MethodInfo* method, MethodSignature* signature, VerifyErrorThrower* toplevel, AbcEnv* abcEnv)
    : m_method(method)
    , m_signature(signature)
    , m_pool(method->pool())
    , m_toplevel(toplevel)
    , m_abcEnv(abcEnv)
    , m_core(method->pool()->core().avmCore)
    , m_verbose((method->pool()->verboseFlags() & kVerboseVerify) != 0)
{
}

Verifier::~Verifier() = default;

// --- The driver ------------------------------------------------------------------------

void Verifier::verify(CodeWriter* next)
{
    Sampler* sampler = m_core->sampler();
    CallStackEntry entry(m_core, sampler ? sampler->internFrameName("[verify]") : nullptr);

    if (!m_method->bodyPosition()) {
        const std::string name = methodName();
        m_toplevel->verifyError(errors::kNotImplemented, {name});
    }
    if (!declaringTraitsOf(m_method))
        reportFailure(errors::kCannotVerifyUntilReferenced);

    typeCheckPass();
    emitPass(next);
}

void Verifier::typeCheckPass()
{
    if (m_verbose) {
        console().writeCString("\ntypecheck ");
        const std::string name = methodName();
        console().writeBytes(name.data(), name.size());
        console().writeCString("\n");
    }
    m_emitPass = false;
    CodeWriter plain;
    m_writer = &plain;
    readBodyHeader();
    readHandlerTable();
    buildEntryState();
    if (m_verbose) {
        printScopeChain("outer-scope", outerChain());
        printStateLine("", *m_state);
    }
    m_writer->beginMethod(m_state.get(), m_codeStart, this);
    if (m_codeLength > 0 && *m_codeStart == OP_label)
        addEdge(m_codeStart - 1, 0);
    else
        checkBlock(m_codeStart);
    while (FrameState* block = m_queueHead) {
        m_queueHead = block->queueNext;
        block->queueNext = nullptr;
        block->queued = false;
        checkBlock(restoreBlock(*block));
    }
    m_writer->endMethod(m_state.get());
    m_state.reset();
    m_writer = nullptr;
}

void Verifier::emitPass(CodeWriter* next)
{
    ScopeWriter scopes(next, m_method, m_toplevel, this);
    m_writer = &scopes;
    if (m_verbose) {
        console().writeCString("\nverify ");
        const std::string name = methodName();
        console().writeBytes(name.data(), name.size());
        console().writeCString("\n");
    }
    m_emitPass = true;
    readBodyHeader();
    buildEntryState();
    m_writer->beginMethod(m_state.get(), m_codeStart, this);
    const uint8_t* emittedEnd = stateAt(m_codeStart) ? m_codeStart : checkBlock(m_codeStart);
    for (uint32_t i = 0; m_blockStates && i < m_blockStates->count(); ++i) {
        const uint8_t* start = restoreBlock(*m_blockStates->valueAt(i));
        if (start < emittedEnd)
            reportFailure(errors::kInvalidBranchTarget);
        emittedEnd = checkBlock(start);
    }
    m_state->position = codeEnd();
    m_writer->endMethod(m_state.get());
    m_writer = nullptr;
}

void Verifier::corrupt()
{
    m_toplevel->throwVerifyError(errors::kCorruptABC);
    TARMO_FATAL("a VerifyError thrower returned");
}

void Verifier::readBodyHeader()
{
    const uint8_t* p = m_method->bodyPosition();
    m_bodyEnd = m_method->bodyEnd();
    TARMO_ASSERT(p && m_bodyEnd);
    // The limits themselves come from the signature.
    for (int i = 0; i < 4; ++i)
        readU30(*m_toplevel, p, m_bodyEnd);
    const uint32_t length = readU30(*m_toplevel, p, m_bodyEnd);
    if (length > uint32_t(m_bodyEnd - p))
        corrupt();
    m_codeLength = int32_t(length);
    m_codeStart = p;

    // The frame figures: each below 2^30, their sum must index one slot array.
    const int64_t locals = m_signature->localCount();
    const int64_t scopes = m_signature->scopeDepth();
    const int64_t stack = m_signature->maxStack();
    if (scopes < 0 || locals + scopes + stack + 2 > INT32_MAX)
        corrupt();
    m_localCount = int32_t(locals);
    m_maxScopeDepth = int32_t(scopes);
    m_maxStack = int32_t(stack);
    // One slot beyond the frame when the stack has none: a handler's entry state holds
    // its exception whatever the declared maximum.
    m_slotCount = int32_t(std::max<int64_t>(m_signature->frameSize(), locals + scopes + 1));
}

void Verifier::buildEntryState()
{
    const uint32_t params = m_signature->paramCount();
    if (uint64_t(m_localCount) < uint64_t(params) + 1)
        corrupt();
    const Traits* declaring = declaringTraitsOf(m_method);
    const bool initialiser = declaring && declaring->init() == m_method;
    if (!initialiser && !declaringScopeOf(m_method)) {
        const std::string name = methodName();
        reportFailure(errors::kCannotVerifyWithUnknownScope, {name});
    }
    m_state.reset(FrameState::create(m_slotCount, m_localCount, m_maxScopeDepth));
    for (uint32_t i = 0; i <= params; ++i)
        m_state->local(int32_t(i)) = FrameSlot{m_signature->paramType(i), i == 0, false};
    int32_t next = int32_t(params) + 1;
    if (m_method->hasFlag(method_flag::kNeedRest) || m_method->hasFlag(method_flag::kNeedArguments)) {
        if (m_localCount <= next)
            reportFailure(errors::kInvalidRegister, {decimal(next)});
        m_state->local(next++) = FrameSlot{builtin(BuiltinType::Array), true, false};
    }
    for (int32_t i = next; i < m_localCount; ++i)
        m_state->local(i) = FrameSlot{};
}

const uint8_t* Verifier::checkBlock(const uint8_t* start)
{
    const bool reachedBackward = m_state->reachedBackward;
    m_state->reachedBackward = false;
    const Rule* table = rules().rules.data();
    const uint8_t* pc = start;
    for (;;) {
        if (pc >= codeEnd())
            reportFailure(errors::kCodeFallsOffEnd);
        m_writer->beforeOp(m_state.get(), pc);
        const uint8_t opcode = *pc;
        const OpcodeInfo& info = opcodeInfo(opcode);
        if (info.operandCount < 0) {
            const std::string name = methodName();
            reportFailure(errors::kIllegalOpcode, {name, decimal(opcode), decimal(pc - m_codeStart)});
        }
        m_state->position = pc;
        if (pc != start && (opcode == OP_label || stateAt(pc))) {
            addEdge(pc - 1, pc - m_codeStart);
            return pc;
        }
        if (m_handlerRangeStart && pc >= m_handlerRangeStart && pc < m_handlerRangeEnd &&
            (info.canThrow || (reachedBackward && pc == start)))
            addExceptionEdges(pc);

        Instruction instruction{pc, opcode, {}};
        if (!readOperands(pc, codeEnd(), instruction.operands))
            reportFailure(errors::kLastInstructionExceedsCodeSize);
        const InstructionOperands& ops = instruction.operands;
        // pushshort's operand is read as a u30 but used as 16 bits, so any encoding is
        // accepted there.
        if (opcode != OP_pushshort && ((hasFirstU30(info.form) && ops.imm30 >= kU30Limit) ||
                                       (hasSecondU30(info.form) && ops.imm30b >= kU30Limit)))
            reportFailure(errors::kCorruptABC);
        if (m_verbose)
            printInstruction(instruction);
        (this->*table[opcode])(instruction);
        m_writer->afterOp(m_state.get(), pc, opcode);
        if (isBlockEnd(opcode))
            return ops.next;
        if (m_verbose)
            printStateLine("", *m_state);
        pc = ops.next;
    }
}

void Verifier::addExceptionEdges(const uint8_t* pc)
{
    const CatchClauseTable* table = m_method->exceptions();
    if (!table)
        return;
    FrameState& state = *m_state;
    const int64_t offset = pc - m_codeStart;
    for (int32_t i = 0; i < table->count; ++i) {
        const CatchClause& handler = table->clauses[i];
        if (offset < handler.from || offset >= handler.to)
            continue;
        const int32_t scopeDepth = state.scopeDepth;
        const int32_t stackDepth = state.stackDepth;
        const FrameSlot bottom = state.stack(0);
        state.scopeDepth = 0;
        state.stackDepth = 0;
        push(handler.exceptionType, false);
        addEdge(pc, handler.target);
        state.scopeDepth = scopeDepth;
        state.stackDepth = stackDepth;
        state.stack(0) = bottom;
        m_handlersReached = true;
    }
}

void Verifier::addEdge(const uint8_t* from, int64_t targetOffset)
{
    if (m_emitPass)
        return;
    if (targetOffset < 0 || targetOffset >= m_codeLength)
        reportFailure(errors::kInvalidBranchTarget);
    const uint8_t* target = m_codeStart + targetOffset;
    const bool forward = from < target;
    FrameState* block = stateAt(target);
    if (!forward && !block && *target != OP_label)
        reportFailure(errors::kInvalidBranchTarget);

    bool changed;
    if (block) {
        changed = mergeInto(*block);
    } else {
        if (forward && m_blockStates) {
            // A branch into a block that has been checked already splits it: the
            // enclosing block is checked again and then stops at the new start.
            FrameState* enclosing = m_blockStates->findBelow(target);
            if (enclosing && enclosing->position > from && !enclosing->queued) {
                if (m_verbose) {
                    console().writeCString(kDashedLine);
                    const std::string label = blockLabel("RE-QUEUE B", enclosing->position);
                    console().writeBytes(label.data(), label.size());
                    console().writeCString("\n");
                }
                enqueue(*enclosing);
            }
        }
        if (!m_blockStates)
            m_blockStates = std::make_unique<BlockStateMap>();
        block = FrameState::create(m_slotCount, m_localCount, m_maxScopeDepth);
        block->copyFrom(*m_state);
        block->position = target;
        m_blockStates->insert(target, block);
        if (m_verbose) {
            console().writeCString(kDashedLine);
            printStateLine(blockLabel("MERGE FIRST B", target), *block);
            console().writeCString(kDashedLine);
        }
        changed = true;
    }
    const bool wasBackward = block->reachedBackward;
    block->reachedBackward = wasBackward || !forward;
    if ((!changed && block->reachedBackward == wasBackward) || block->queued)
        return;
    enqueue(*block);
}

void Verifier::enqueue(FrameState& block)
{
    block.queueNext = m_queueHead;
    block.queued = true;
    m_queueHead = &block;
}

bool Verifier::mergeInto(FrameState& target)
{
    FrameState& current = *m_state;
    if (current.stackDepth != target.stackDepth)
        reportFailure(errors::kStackDepthUnbalanced, {decimal(current.stackDepth), decimal(target.stackDepth)});
    if (current.scopeDepth != target.scopeDepth)
        reportFailure(errors::kScopeDepthUnbalanced, {decimal(current.scopeDepth), decimal(target.scopeDepth)});
    if (m_verbose) {
        console().writeCString(kDashedLine);
        printStateLine(blockLabel("MERGE CURRENT ", current.position), current);
        printStateLine(blockLabel("MERGE TARGET B", target.position), target);
    }

    bool changed = false;
    auto mergeSlot = [&](int32_t index) {
        const FrameSlot& in = current.slot(index);
        FrameSlot& out = target.slot(index);
        if (in.withScope != out.withScope) {
            const std::string targetType = typeName(out.type);
            const std::string workingType = typeName(in.type);
            reportFailure(errors::kCannotReconcile, {targetType, workingType});
        }
        Traits* merged = out.type;
        if (in.type != out.type) {
            if (!in.type || !out.type)
                merged = nullptr;
            else if (isBuiltin(in.type, BuiltinType::Null) && !isSpecial(out.type))
                merged = out.type;
            else if (isBuiltin(out.type, BuiltinType::Null) && !isSpecial(in.type))
                merged = in.type;
            else {
                // The nearest common base: the first of the working type's bases that
                // is also on the target type's base chain.
                merged = nullptr;
                for (Traits* a = in.type; a && !merged; a = a->base()) {
                    for (Traits* b = out.type; b; b = b->base()) {
                        if (a == b) {
                            merged = a;
                            break;
                        }
                    }
                }
            }
        }
        const bool nonNull = in.nonNull && out.nonNull;
        changed = changed || merged != out.type || nonNull != out.nonNull;
        out.type = merged;
        out.nonNull = nonNull;
    };
    for (int32_t i = 0; i < current.firstScopeSlot; ++i)
        mergeSlot(i);
    for (int32_t i = 0; i < current.scopeDepth; ++i)
        mergeSlot(current.firstScopeSlot + i);
    for (int32_t i = 0; i < current.stackDepth; ++i)
        mergeSlot(current.firstStackSlot + i);

    if (m_verbose) {
        printStateLine(blockLabel("AFTER MERGE B", target.position), target);
        console().writeCString(kDashedLine);
    }
    return changed;
}

const uint8_t* Verifier::restoreBlock(FrameState& block)
{
    m_state->copyFrom(block);
    m_state->position = block.position;
    if (m_verbose)
        printStateLine(blockLabel("B", block.position), *m_state);
    m_writer->beginBlock(m_state.get());
    return block.position;
}

// --- Failures ----------------------------------------------------------------------

void Verifier::reportFailure(int32_t errorId, std::span<const std::string_view> args)
{
    if (!m_verbose)
        retryVerbosely();
    m_toplevel->throwVerifyErrorWithArgs(errorId, args);
    TARMO_FATAL("a VerifyError thrower returned");
}

void Verifier::retryVerbosely()
{
    // The same method again with the trace on, so that the console gets the whole
    // trace of the failing method; whatever that run raises is dropped.
    Verifier traced(m_method, m_signature, m_toplevel, m_abcEnv);
    traced.m_verbose = true;
    traced.m_handlerRangeStart = m_handlerRangeStart;
    traced.m_handlerRangeEnd = m_handlerRangeEnd;
    CodeWriter plain;
    TryFrame frame(m_core);
    frame.setCatchKind(CatchKind::CatchesAll);
    try {
        traced.verify(&plain);
    } catch (const ScriptException&) {
        frame.restoreForCatch();
    } catch (const AbcVerifyError&) {
    }
}

// --- Handler table -----------------------------------------------------------------

void Verifier::readHandlerTable()
{
    // A table read by an earlier verification is kept; its ranges still decide the
    // exception edges, so that a body whose handler failed fails again.
    if (const CatchClauseTable* kept = m_method->exceptions()) {
        for (int32_t i = 0; i < kept->count; ++i)
            widenHandlerRange(kept->clauses[i].from, kept->clauses[i].to);
        return;
    }
    const uint8_t* p = codeEnd();
    const uint32_t count = readU30(*m_toplevel, p, m_bodyEnd);
    if (count == 0) {
        m_method->setExceptions(nullptr);
        return;
    }
    if (count > kMaxHandlerCount)
        reportFailure(errors::kIllegalExceptionHandler);
    const bool withNames = m_pool->version() != kAbcVersion46_15;
    // Every field takes a byte at least: a count the body's bytes cannot hold is
    // refused before its table is allocated.
    if (uint64_t(count) * (withNames ? 5 : 4) > uint64_t(m_bodyEnd - p))
        corrupt();
    Gelmo::GC* gc = m_pool->core().gc;
    auto* table = static_cast<CatchClauseTable*>(gc->alloc(
        CatchClauseTable::bytesFor(count), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
    table->count = int32_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t from = readU30(*m_toplevel, p, m_bodyEnd);
        const uint32_t to = readU30(*m_toplevel, p, m_bodyEnd);
        const uint32_t target = readU30(*m_toplevel, p, m_bodyEnd);
        const uint8_t* typeIndexPosition = p;
        const uint32_t typeIndex = readU30(*m_toplevel, p, m_bodyEnd);
        Traits* type = typeIndex ? lookupTypeName(typeIndex) : nullptr;
        uint32_t nameIndex = 0;
        MultinameRecord name;
        if (withNames) {
            nameIndex = readU30(*m_toplevel, p, m_bodyEnd);
            if (nameIndex != 0) {
                if (nameIndex >= m_pool->multinameCount())
                    reportFailure(errors::kCpoolIndexOutOfRange,
                                  {decimal(nameIndex), decimal(m_pool->multinameCount())});
                m_pool->parseMultiname(nameIndex, name);
                const bool hasNamespace = name.isQualified() ? name.namespaceIndex != 0 : name.isNamespaceSet();
                if (name.isAttribute() || name.isRuntime() || !name.name || !hasNamespace)
                    reportFailure(errors::kCorruptABC);
            }
        }
        if (m_verbose) {
            PrintWriter& out = console();
            out.writeCString("            exception[");
            out.writeUInt(i);
            out.writeCString("] from=");
            out.writeUInt(from);
            out.writeCString(" to=");
            out.writeUInt(to);
            out.writeCString(" target=");
            out.writeUInt(target);
            out.writeCString(" type=");
            const std::string typeText = typeName(type);
            out.writeBytes(typeText.data(), typeText.size());
            out.writeCString(" name=");
            if (nameIndex != 0) {
                const std::string nameText = m_pool->printMultiname(nameIndex);
                out.writeBytes(nameText.data(), nameText.size());
            } else {
                out.writeCString("(none)");
            }
            out.writeCString("\n");
        }
        if (to < from || target < to || target >= uint32_t(m_codeLength))
            reportFailure(errors::kIllegalExceptionHandler);
        widenHandlerRange(from, to);

        CatchClause& clause = table->clauses[i];
        Gelmo::GC::writeBarrierInfer(&clause.exceptionType, type);
        Traits* scopeType = builtin(BuiltinType::Object);
        if (nameIndex != 0) {
            Namespace* ns = nullptr;
            if (name.isQualified()) {
                ns = m_pool->getNamespace(name.namespaceIndex);
            } else if (NamespaceSet* set = m_pool->getNamespaceSet(name.namespaceSetIndex); set && set->count() > 0) {
                ns = set->namespaceAt(0);
            }
            if (!ns)
                reportFailure(errors::kCorruptABC);
            scopeType = newCatchTraits(m_toplevel, m_core, m_pool, typeIndexPosition, name.name, ns);
        }
        Gelmo::GC::writeBarrierInfer(&clause.scopeType, scopeType);
        clause.target = int32_t(target);
        clause.from = int32_t(from);
        clause.to = int32_t(to);
    }
    m_method->setExceptions(table);
}

void Verifier::widenHandlerRange(uint32_t from, uint32_t to)
{
    if (!m_handlerRangeStart || m_handlerRangeStart > m_codeStart + from)
        m_handlerRangeStart = m_codeStart + from;
    if (!m_handlerRangeEnd || m_handlerRangeEnd < m_codeStart + to)
        m_handlerRangeEnd = m_codeStart + to;
}

Traits* Verifier::lookupTypeName(uint32_t index)
{
    checkPoolIndex(index, m_pool->multinameCount());
    RoutedThrower routed(*this);
    return m_pool->traitsForTypeIndex(index, &routed, true);
}

// --- Scope chains ----------------------------------------------------------------------

const ScopeTypeChain* Verifier::outerChain() const { return declaringScopeOf(m_method); }

Traits* Verifier::declaringTraits(const MethodInfo* method) { return declaringTraitsOf(method); }

Traits* Verifier::superType() const
{
    Traits* declarer = declaringTraitsOf(m_method);
    return declarer ? declarer->base() : nullptr;
}

void Verifier::printScopeChain(const char* label, const ScopeTypeChain* chain)
{
    PrintWriter& out = console();
    out.writeCString("  ");
    out.writeCString(label);
    out.writeCString(" = ");
    if (!chain || chain->size() == 0) {
        out.writeCString("null\n");
        return;
    }
    out.writeCString("[");
    for (int32_t i = 0; i < chain->size(); ++i) {
        if (i)
            out.writeCString(" ");
        const Traits* type = chain->scopeTraits(i);
        const std::string text = type ? typeName(type) : std::string("*!");
        out.writeBytes(text.data(), text.size());
    }
    out.writeCString("]\n");
}

// --- Tracing -------------------------------------------------------------------------

PrintWriter& Verifier::console() const { return m_core->console(); }

std::string Verifier::typeName(const Traits* type)
{
    if (!type)
        return "*";
    StringBuffer text;
    type->print(text);
    return std::string(text.view());
}

std::string Verifier::methodName() const
{
    const Utf8StringHolder name(m_method->getName());
    return name.c_str() ? std::string(name.c_str(), size_t(name.length())) : std::string("null");
}

std::string Verifier::blockLabel(const char* prefix, const uint8_t* position) const
{
    return prefix + decimal(position - m_codeStart) + ":";
}

void Verifier::printStateLine(const std::string& label, const FrameState& state)
{
    std::string line = label;
    if (line.size() < kLabelWidth)
        line.append(kLabelWidth - line.size(), ' ');
    auto entry = [&](const FrameSlot& slot) {
        line += typeName(slot.type);
        const bool primitive = slot.type && (isBuiltin(slot.type, BuiltinType::Int) ||
                                             isBuiltin(slot.type, BuiltinType::Uint) ||
                                             isBuiltin(slot.type, BuiltinType::Number) ||
                                             isBuiltin(slot.type, BuiltinType::Boolean) ||
                                             isBuiltin(slot.type, BuiltinType::Null) ||
                                             isBuiltin(slot.type, BuiltinType::Void));
        if (slot.nonNull && !primitive)
            line += "~";
    };
    line += "[";
    for (int32_t i = 0; i < state.firstScopeSlot; ++i) {
        if (i)
            line += " ";
        entry(state.slot(i));
    }
    line += "] {";
    for (int32_t i = 0; i < state.scopeDepth; ++i) {
        if (i)
            line += " ";
        entry(state.slot(state.firstScopeSlot + i));
    }
    line += "} (";
    int32_t first = 0;
    if (state.stackDepth > kShownStackEntries) {
        first = state.stackDepth - kShownStackEntries;
        line += "..." + decimal(state.firstStackSlot + first) + ": ";
    }
    for (int32_t i = first; i < state.stackDepth; ++i) {
        if (i != first)
            line += " ";
        entry(state.slot(state.firstStackSlot + i));
    }
    line += ")\n";
    console().writeBytes(line.data(), line.size());
}

void Verifier::printInstruction(const Instruction& instruction)
{
    PrintWriter& out = console();
    const int32_t offset = int32_t(instruction.pc - m_codeStart);
    out.writeCString("  ");
    out.writeInt(offset);
    out.writeCString(":");
    ovrik::printInstruction(out, instruction.pc, codeEnd(), instruction.opcode, offset, m_pool);
    out.writeCString("\n");
}

// --- Shared checks -------------------------------------------------------------------

Traits* Verifier::builtin(BuiltinType type) const { return m_core->builtinTypes()->type(type); }

bool Verifier::isBuiltin(const Traits* type, BuiltinType kind) const
{
    return type && type->builtinType() == kind;
}

void Verifier::checkStack(int64_t pop, int64_t push)
{
    const int64_t depth = m_state->stackDepth;
    if (depth < pop)
        reportFailure(errors::kStackUnderflow);
    if (depth - pop + push > m_maxStack)
        reportFailure(errors::kStackOverflow);
}

void Verifier::checkRegister(uint64_t index)
{
    if (index >= uint64_t(m_localCount))
        reportFailure(errors::kInvalidRegister, {decimal(int64_t(index))});
}

void Verifier::checkPoolIndex(uint32_t index, uint32_t count)
{
    if (index == 0 || index >= count)
        reportFailure(errors::kCpoolIndexOutOfRange, {decimal(index), decimal(count)});
}

void Verifier::checkStringIndex(uint32_t index) { checkPoolIndex(index, m_pool->stringCount()); }

void Verifier::ensureNonNull(int32_t slot)
{
    FrameSlot& value = m_state->slot(slot);
    if (value.nonNull)
        return;
    m_writer->emitNullCheck(m_state.get(), slot);
    value.nonNull = true;
}

void Verifier::coerceSlot(int32_t slot, Traits* type)
{
    m_writer->emitCoercion(m_state.get(), slot, type);
    FrameSlot& value = m_state->slot(slot);
    value.type = type;
    value.withScope = false;
}

void Verifier::requireExactType(int32_t slot, Traits* expected)
{
    const Traits* type = m_state->slot(slot).type;
    if (type != expected) {
        const std::string actual = typeName(type);
        const std::string wanted = typeName(expected);
        reportFailure(errors::kIllegalOperandType, {actual, wanted});
    }
}

void Verifier::push(Traits* type, bool nonNull)
{
    FrameState& state = *m_state;
    state.stack(state.stackDepth) = FrameSlot{type, nonNull, false};
    ++state.stackDepth;
}

// --- Rules: control flow ---------------------------------------------------------------

void Verifier::ruleConditionalBranch(const Instruction& in)
{
    checkStack(2, 0);
    m_writer->emitOpWithOperand(m_state.get(), in.pc, in.opcode, uint32_t(in.operands.imm24), nullptr);
    pop(2);
    addEdge(in.pc, (in.operands.next - m_codeStart) + int64_t(in.operands.imm24));
}

void Verifier::ruleBooleanBranch(const Instruction& in)
{
    checkStack(1, 0);
    coerceSlot(m_state->stackTopSlot(), builtin(BuiltinType::Boolean));
    m_writer->emitOpWithOperand(m_state.get(), in.pc, in.opcode, uint32_t(in.operands.imm24), nullptr);
    pop();
    addEdge(in.pc, (in.operands.next - m_codeStart) + int64_t(in.operands.imm24));
}

void Verifier::ruleJump(const Instruction& in)
{
    m_writer->emitOpWithOperand(m_state.get(), in.pc, in.opcode, uint32_t(in.operands.imm24), nullptr);
    addEdge(in.pc, (in.operands.next - m_codeStart) + int64_t(in.operands.imm24));
}

void Verifier::ruleLookupswitch(const Instruction& in)
{
    checkStack(1, 0);
    requireExactType(m_state->stackTopSlot(), builtin(BuiltinType::Int));
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    pop();
    // Offsets are relative to the lookupswitch itself; the reader has checked that the
    // whole case table lies inside the code.
    const int64_t base = in.pc - m_codeStart;
    addEdge(in.pc, base + in.operands.imm24);
    for (uint32_t i = 0; i <= in.operands.imm30; ++i)
        addEdge(in.pc, base + lookupswitchCaseOffset(in.operands, i));
}

void Verifier::ruleReturnvoid(const Instruction& in) { m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr); }

void Verifier::ruleReturnvalue(const Instruction& in)
{
    checkStack(1, 0);
    coerceSlot(m_state->stackTopSlot(), m_signature->returnType());
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    pop();
}

void Verifier::ruleThrow(const Instruction& in)
{
    checkStack(1, 0);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    pop();
}

// --- Rules: no-op, debug and namespace instructions --------------------------------------

void Verifier::ruleWrittenAsNop(const Instruction& in) { m_writer->emitOp(m_state.get(), in.pc, OP_nop, nullptr); }

void Verifier::ruleNoStateChange(const Instruction& in) { m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr); }

void Verifier::ruleDebug(const Instruction& in)
{
    // Debug type 1 names a register.
    if (in.operands.imm8 == 1)
        checkStringIndex(in.operands.imm30);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
}

void Verifier::ruleDebugfile(const Instruction& in)
{
    checkStringIndex(in.operands.imm30);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
}

void Verifier::ruleDxns(const Instruction& in)
{
    if (!m_method->hasFlag(method_flag::kSetDxns)) {
        const std::string name = methodName();
        reportFailure(errors::kIllegalSetDefaultXmlNamespace, {name});
    }
    checkStringIndex(in.operands.imm30);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
}

void Verifier::ruleDxnslate(const Instruction& in)
{
    checkStack(1, 0);
    if (!m_method->hasFlag(method_flag::kSetDxns)) {
        const std::string name = methodName();
        reportFailure(errors::kIllegalSetDefaultXmlNamespace, {name});
    }
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    pop();
}

// --- Rules: constants and stack manipulation ---------------------------------------------

void Verifier::rulePushConstant(const Instruction& in)
{
    checkStack(0, 1);
    Traits* type = nullptr;
    bool nonNull = true;
    switch (in.opcode) {
    case OP_pushnull:
        type = builtin(BuiltinType::Null);
        nonNull = false;
        break;
    case OP_pushundefined:
        type = builtin(BuiltinType::Void);
        nonNull = false;
        break;
    case OP_pushbyte:
    case OP_pushshort:
        type = builtin(BuiltinType::Int);
        break;
    case OP_pushtrue:
    case OP_pushfalse:
        type = builtin(BuiltinType::Boolean);
        break;
    default:
        TARMO_ASSERT(in.opcode == OP_pushnan);
        type = builtin(BuiltinType::Number);
        break;
    }
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, type);
    push(type, nonNull);
}

void Verifier::rulePushPooled(const Instruction& in)
{
    checkStack(0, 1);
    BuiltinType kind = BuiltinType::String;
    uint32_t count = 0;
    switch (in.opcode) {
    case OP_pushstring:
        count = m_pool->stringCount();
        break;
    case OP_pushint:
        kind = BuiltinType::Int;
        count = m_pool->intCount();
        break;
    case OP_pushuint:
        kind = BuiltinType::Uint;
        count = m_pool->uintCount();
        break;
    case OP_pushdouble:
        kind = BuiltinType::Number;
        count = m_pool->doubleCount();
        break;
    default:
        TARMO_ASSERT(in.opcode == OP_pushnamespace);
        kind = BuiltinType::Namespace;
        count = m_pool->namespaceCount();
        break;
    }
    checkPoolIndex(in.operands.imm30, count);
    Traits* type = builtin(kind);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, type);
    // The index is inside its pool, so the constant exists.
    push(type, true);
}

void Verifier::rulePop(const Instruction& in)
{
    checkStack(1, 0);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    pop();
}

void Verifier::ruleDup(const Instruction& in)
{
    checkStack(1, 2);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    const FrameSlot top = m_state->top();
    push(top.type, top.nonNull);
}

void Verifier::ruleSwap(const Instruction& in)
{
    checkStack(2, 2);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    const FrameSlot upper = m_state->top();
    const FrameSlot lower = m_state->top(1);
    m_state->top() = FrameSlot{lower.type, lower.nonNull, false};
    m_state->top(1) = FrameSlot{upper.type, upper.nonNull, false};
}

// --- Rules: local registers ---------------------------------------------------------------

void Verifier::ruleGetlocal(const Instruction& in)
{
    const uint32_t index = in.opcode == OP_getlocal ? in.operands.imm30 : uint32_t(in.opcode - OP_getlocal0);
    checkRegister(index);
    checkStack(0, 1);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    const FrameSlot local = m_state->local(int32_t(index));
    push(local.type, local.nonNull);
}

void Verifier::ruleSetlocal(const Instruction& in)
{
    const uint32_t index = in.opcode == OP_setlocal ? in.operands.imm30 : uint32_t(in.opcode - OP_setlocal0);
    checkStack(1, 0);
    checkRegister(index);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    const FrameSlot top = m_state->top();
    m_state->local(int32_t(index)) = FrameSlot{top.type, top.nonNull, false};
    pop();
}

void Verifier::ruleKill(const Instruction& in)
{
    checkRegister(in.operands.imm30);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    m_state->local(int32_t(in.operands.imm30)) = FrameSlot{};
}

void Verifier::ruleIncrementLocal(const Instruction& in)
{
    checkRegister(in.operands.imm30);
    const bool integer = in.opcode == OP_inclocal_i || in.opcode == OP_declocal_i;
    coerceSlot(int32_t(in.operands.imm30), builtin(integer ? BuiltinType::Int : BuiltinType::Number));
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
}

// --- Rules: the scope stack --------------------------------------------------------------

void Verifier::rulePushscope(const Instruction& in)
{
    checkStack(1, 0);
    FrameState& state = *m_state;
    if (state.scopeDepth + 1 > m_maxScopeDepth)
        reportFailure(errors::kScopeStackOverflow);
    const bool with = in.opcode == OP_pushwith;
    const int32_t top = state.stackTopSlot();
    if (!with) {
        // A scope whose type the outer chain already knows must be of that type.
        const ScopeTypeChain* chain = outerChain();
        const int64_t position = chain ? int64_t(chain->size()) + state.scopeDepth : 0;
        if (chain && position < chain->fullSize()) {
            Traits* expected = chain->scopeTraits(int32_t(position));
            Traits* type = state.slot(top).type;
            if (expected && (!type || !type->isSubtypeOf(expected))) {
                const std::string actual = typeName(type);
                const std::string wanted = typeName(expected);
                reportFailure(errors::kIllegalOperandType, {actual, wanted});
            }
        }
    }
    ensureNonNull(top);
    m_writer->emitOpWithOperand(m_state.get(), in.pc, in.opcode, uint32_t(state.firstScopeSlot + state.scopeDepth),
                                nullptr);
    state.scope(state.scopeDepth) = FrameSlot{state.slot(top).type, true, with};
    if (with && state.firstWithScope == -1)
        state.firstWithScope = state.scopeDepth;
    ++state.scopeDepth;
    pop();
}

void Verifier::rulePopscope(const Instruction& in)
{
    FrameState& state = *m_state;
    if (state.scopeDepth == 0)
        reportFailure(errors::kScopeStackUnderflow);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    --state.scopeDepth;
    if (state.firstWithScope >= state.scopeDepth)
        state.firstWithScope = -1;
}

void Verifier::ruleGetscopeobject(const Instruction& in)
{
    checkStack(0, 1);
    const int32_t index = in.operands.imm8;
    if (index >= m_state->scopeDepth)
        reportFailure(errors::kGetScopeObjectOutOfBounds, {decimal(index)});
    m_writer->emitOpWithOperand(m_state.get(), in.pc, in.opcode, uint32_t(index), nullptr);
    const FrameSlot scope = m_state->scope(index);
    push(scope.type, scope.nonNull);
}

void Verifier::ruleGetouterscope(const Instruction& in)
{
    checkStack(0, 1);
    const uint32_t index = in.operands.imm30;
    const ScopeTypeChain* chain = outerChain();
    if (!chain || chain->size() < 1 || index >= uint32_t(chain->size()))
        reportFailure(errors::kGetScopeObjectOutOfBounds, {decimal(index)});
    Traits* type = chain->scopeTraits(int32_t(index));
    m_writer->emitOpWithOperand(m_state.get(), in.pc, in.opcode, index, type);
    push(type, true);
}

void Verifier::ruleGetglobalscope(const Instruction& in)
{
    checkStack(0, 1);
    m_writer->emitOp(m_state.get(), in.pc, OP_getglobalscope, nullptr);
    const ScopeTypeChain* chain = outerChain();
    if (chain && chain->size() > 0) {
        push(chain->scopeTraits(0), true);
        return;
    }
    if (m_state->scopeDepth == 0)
        reportFailure(errors::kGetScopeObjectOutOfBounds, {"0"});
    const FrameSlot global = m_state->scope(0);
    push(global.type, global.nonNull);
}

void Verifier::ruleNewactivation(const Instruction& in)
{
    checkStack(0, 1);
    if (!m_method->hasFlag(method_flag::kNeedActivation))
        reportFailure(errors::kNewActivationWithoutFlag);
    const uintptr_t word = m_method->activation();
    Traits* activation = (word & 1) ? reinterpret_cast<ScopeTypeChain*>(word & ~uintptr_t(1))->traits()
                                    : reinterpret_cast<Traits*>(word);
    if (!activation)
        reportFailure(errors::kCorruptABC);
    resolveSignatures(*activation, m_toplevel);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, activation);
    push(activation, true);
}

void Verifier::ruleNewcatch(const Instruction& in)
{
    checkStack(0, 1);
    const CatchClauseTable* table = m_method->exceptions();
    const uint32_t index = in.operands.imm30;
    if (!table || index >= uint32_t(table->count))
        reportFailure(errors::kCorruptABC);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    push(table->clauses[index].scopeType, true);
}

// --- Rules: creation and plain calls --------------------------------------------------------

void Verifier::ruleCall(const Instruction& in)
{
    const int64_t argc = in.operands.imm30;
    checkStack(argc + 2, 1);
    m_writer->emitOpWithOperand(m_state.get(), in.pc, in.opcode, uint32_t(argc), nullptr);
    pop(int32_t(argc + 2));
    push(nullptr, false);
}

void Verifier::ruleConstruct(const Instruction& in)
{
    const int64_t argc = in.operands.imm30;
    checkStack(argc + 1, 1);
    const Traits* constructor = m_state->top(int32_t(argc)).type;
    Traits* instance = constructor ? constructor->itraits() : nullptr;
    m_writer->emitOpWithOperand(m_state.get(), in.pc, in.opcode, uint32_t(argc), nullptr);
    pop(int32_t(argc + 1));
    push(instance, true);
}

void Verifier::ruleCallmethod(const Instruction& in)
{
    const int64_t argc = in.operands.imm30b;
    checkStack(argc + 1, 1);
    if (in.operands.imm30 == 0)
        reportFailure(errors::kZeroDispIdIllegal);
    // Nothing may call a method by its dispatch index from a body.
    const Traits* receiver = m_state->top(int32_t(argc)).type;
    if (!receiver)
        reportFailure(errors::kCorruptABC);
    const std::string name = typeName(receiver);
    reportFailure(errors::kIllegalEarlyBinding, {name});
}

void Verifier::ruleApplytype(const Instruction& in)
{
    const int64_t argc = in.operands.imm30;
    checkStack(argc + 1, 1);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    pop(int32_t(argc + 1));
    push(nullptr, true);
}

void Verifier::ruleNewobject(const Instruction& in)
{
    const int64_t pairs = in.operands.imm30;
    checkStack(2 * pairs, 1);
    Traits* string = builtin(BuiltinType::String);
    const int32_t firstName = m_state->stackTopSlot() - int32_t(2 * pairs) + 1;
    for (int64_t i = 0; i < pairs; ++i)
        requireExactType(firstName + int32_t(2 * i), string);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    pop(int32_t(2 * pairs));
    push(builtin(BuiltinType::Object), true);
}

void Verifier::ruleNewarray(const Instruction& in)
{
    const int64_t argc = in.operands.imm30;
    checkStack(argc, 1);
    m_writer->emitOp(m_state.get(), in.pc, in.opcode, nullptr);
    pop(int32_t(argc));
    push(builtin(BuiltinType::Array), true);
}

void Verifier::ruleNewfunction(const Instruction& in)
{
    checkStack(0, 1);
    const uint32_t index = in.operands.imm30;
    if (index >= m_pool->methodCount())
        reportFailure(errors::kMethodInfoExceedsCount, {decimal(index), decimal(m_pool->methodCount())});
    Traits* function = builtin(BuiltinType::Function);
    m_writer->emitOpWithOperand(m_state.get(), in.pc, in.opcode, index, function);
    push(function, true);
}

void Verifier::ruleNewclass(const Instruction& in)
{
    checkStack(1, 1);
    const uint32_t index = in.operands.imm30;
    if (index >= m_pool->classCount())
        reportFailure(errors::kClassInfoExceedsCount, {decimal(index), decimal(m_pool->classCount())});
    Traits* classTraits = m_pool->classTraitsAt(index);
    if (!classTraits)
        reportFailure(errors::kCorruptABC);
    coerceSlot(m_state->stackTopSlot(), builtin(BuiltinType::Class));
    m_writer->emitOpWithOperand(m_state.get(), in.pc, in.opcode, index, classTraits);
    pop();
    push(classTraits, true);
}

// --- The owner's entry -------------------------------------------------------------------

void verifyMethodBody(MethodInfo* method, MethodSignature* signature, VerifyErrorThrower* toplevel, AbcEnv* abcEnv,
                      CodeWriter* next)
{
    try {
        Verifier verifier(method, signature, toplevel, abcEnv);
        verifier.verify(next);
    } catch (...) {
        next->abandon();
        throw;
    }
}

} // namespace ovrik
