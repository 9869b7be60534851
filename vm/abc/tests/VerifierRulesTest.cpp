// The verifier's rules for operands, control flow, constants, locals, the scope stack,
// creation and plain calls, as the errors they raise and the types they infer.
#include "vm/abc/tests/VerifierTestSupport.h"

namespace ovrik::test {
namespace {

using names::kString;

struct RuleCase {
    const char* name;
    BodyAssembler code;
    int32_t error;
    std::vector<std::string> args = {};
    BodyFigures figures = {.maxStack = 3, .localCount = 2, .maxScopeDepth = 1};
    uint8_t flags = 0;
};

class VerifierRulesTest : public VerifierTest {
protected:
    void run(std::span<const RuleCase> cases)
    {
        for (const RuleCase& c : cases) {
            const VerifyOutcome outcome = verifyCode(c.code, c.figures, {}, c.flags);
            EXPECT_EQ(outcome.error, c.error) << c.name;
            if (outcome.error == c.error && !c.args.empty()) {
                EXPECT_EQ(outcome.args, c.args) << c.name;
            }
        }
    }
};

// A u30 encoded in five bytes whose value is 2^30.
Bytes u30Limit() { return {0x80, 0x80, 0x80, 0x80, 0x04}; }

TEST_F(VerifierRulesTest, OperandsOfTwoToTheThirtyAreCorruptExceptForPushshort)
{
    const RuleCase cases[] = {
        {"pushshort", BodyAssembler().op(OP_pushshort).raw(u30Limit()).op(OP_returnvoid), 0},
        {"getlocal", BodyAssembler().op(OP_getlocal).raw(u30Limit()).op(OP_returnvoid), 1107},
        {"kill", BodyAssembler().op(OP_kill).raw(u30Limit()).op(OP_returnvoid), 1107},
        {"debugfile", BodyAssembler().op(OP_debugfile).raw(u30Limit()).op(OP_returnvoid), 1107},
        {"the second operand of callmethod", BodyAssembler().op(OP_callmethod).raw(u30(1) + u30Limit()), 1107},
        {"a lookupswitch case count", BodyAssembler().op(OP_pushbyte, 0).op(OP_lookupswitch).raw(s24(0) + u30Limit()),
         1012},
    };
    run(cases);
}

TEST_F(VerifierRulesTest, StackAndRegisterLimits)
{
    const RuleCase cases[] = {
        {"getlocal past the locals", BodyAssembler().op(OP_getlocal, 5).op(OP_returnvoid), 1025, {"5"},
         {.maxStack = 1, .localCount = 5}},
        {"the last local", BodyAssembler().op(OP_getlocal, 4).op(OP_pop).op(OP_returnvoid), 0, {},
         {.maxStack = 1, .localCount = 5}},
        {"setlocal3 of two locals", BodyAssembler().op(OP_pushnull).op(OP_setlocal3).op(OP_returnvoid), 1025, {"3"}},
        {"kill past the locals", BodyAssembler().op(OP_kill, 2).op(OP_returnvoid), 1025, {"2"}},
        {"inclocal past the locals", BodyAssembler().op(OP_inclocal_i, 9).op(OP_returnvoid), 1025, {"9"}},
        {"pop of an empty stack", BodyAssembler().op(OP_pop).op(OP_returnvoid), 1024},
        {"swap of one value", BodyAssembler().op(OP_pushnull).op(OP_swap).op(OP_returnvoid), 1024},
        {"a push past max stack", BodyAssembler().op(OP_pushnull).op(OP_dup).op(OP_returnvoid), 1023, {},
         {.maxStack = 1}},
        {"a call with too few arguments", BodyAssembler().op(OP_pushnull).op(OP_pushnull).op(OP_call, 1), 1024},
        {"a string index of 0", BodyAssembler().op(OP_pushstring, 0).op(OP_returnvoid), 1032, {"0", "13"}},
        {"a string index past the pool", BodyAssembler().op(OP_pushstring, 13).op(OP_returnvoid), 1032, {"13", "13"}},
        {"an int of an empty pool", BodyAssembler().op(OP_pushint, 1).op(OP_returnvoid), 1032, {"1", "0"}},
        {"a namespace of the pool", BodyAssembler().op(OP_pushnamespace, 1).op(OP_pop).op(OP_returnvoid), 0},
        {"a debug register name past the strings",
         BodyAssembler().op(OP_debug).raw(u8(1) + u30(20) + u8(0) + u30(0)).op(OP_returnvoid), 1032, {"20", "13"}},
        {"another debug record names nothing",
         BodyAssembler().op(OP_debug).raw(u8(2) + u30(20) + u8(0) + u30(0)).op(OP_returnvoid), 0},
    };
    run(cases);
}

TEST_F(VerifierRulesTest, ControlFlowChecksItsOperands)
{
    const RuleCase cases[] = {
        {"lookupswitch on a Number", BodyAssembler().op(OP_pushnan).lookupswitch("end", {"end"}).at("end").op(OP_returnvoid),
         1058, {"Number", "int"}},
        {"lookupswitch on an int", BodyAssembler().op(OP_pushbyte, 1).lookupswitch("a", {"a", "b"}).at("a").op(OP_nop).at("b").op(OP_returnvoid),
         0},
        {"a case table past the code", BodyAssembler().op(OP_pushbyte, 1).op(OP_lookupswitch).raw(s24(0) + u30(2) + s24(0)),
         1012},
        {"a case outside the code",
         BodyAssembler().op(OP_pushbyte, 1).op(OP_lookupswitch).raw(s24(2) + u30(0) + s24(100)).op(OP_returnvoid), 1021},
        {"throw", BodyAssembler().op(OP_pushnull).op(OP_throw), 0},
        {"returnvalue", BodyAssembler().op(OP_pushnull).op(OP_returnvalue), 0},
        {"a conditional branch needs two values", BodyAssembler().op(OP_pushnull).branchBy(OP_ifeq, 0).op(OP_returnvoid),
         1024},
        {"no-op and debug instructions", BodyAssembler().op(OP_nop).op(OP_bkpt).op(OP_bkptline, 3).op(OP_timestamp).op(OP_debugline, 4).op(OP_debugfile, 1).op(OP_returnvoid),
         0},
        {"dxns without the flag", BodyAssembler().op(OP_dxns, 1).op(OP_returnvoid), 1015},
        {"dxns with it", BodyAssembler().op(OP_dxns, 1).op(OP_returnvoid), 0, {}, {}, method_flag::kSetDxns},
        {"dxnslate without the flag", BodyAssembler().op(OP_pushnull).op(OP_dxnslate).op(OP_returnvoid), 1015},
    };
    run(cases);
}

TEST_F(VerifierRulesTest, TheScopeStackKeepsItsBounds)
{
    const RuleCase cases[] = {
        {"a push past the maximum depth", BodyAssembler().op(OP_getlocal0).op(OP_pushscope).op(OP_getlocal0).op(OP_pushwith).op(OP_returnvoid),
         1017},
        {"a pop of an empty scope stack", BodyAssembler().op(OP_popscope).op(OP_returnvoid), 1018},
        {"getscopeobject past the depth", BodyAssembler().op(OP_getlocal0).op(OP_pushscope).op(OP_getscopeobject, 1).op(OP_returnvoid),
         1019, {"1"}},
        {"getscopeobject inside it", BodyAssembler().op(OP_getlocal0).op(OP_pushscope).op(OP_getscopeobject, 0).op(OP_returnvoid),
         0},
        {"getouterscope of an empty chain", BodyAssembler().op(OP_getouterscope, 0).op(OP_returnvoid), 1019, {"0"}},
        {"getglobalscope without scopes", BodyAssembler().op(OP_getglobalscope).op(OP_returnvoid), 1019, {"0"}},
        {"getglobalscope of the first scope", BodyAssembler().op(OP_getlocal0).op(OP_pushscope).op(OP_getglobalscope).op(OP_returnvoid),
         0},
        {"newactivation without the flag", BodyAssembler().op(OP_newactivation).op(OP_returnvoid), 1113},
        {"newcatch without handlers", BodyAssembler().op(OP_newcatch, 0).op(OP_returnvoid), 1107},
    };
    run(cases);
}

TEST_F(VerifierRulesTest, CreationAndPlainCalls)
{
    const RuleCase cases[] = {
        {"newfunction past the methods", BodyAssembler().op(OP_newfunction, 7).op(OP_returnvoid), 1027, {"7", "2"}},
        {"newclass of a block without classes", BodyAssembler().op(OP_pushnull).op(OP_newclass, 0).op(OP_returnvoid), 1060,
         {"0", "0"}},
        {"callmethod with dispatch index 0", BodyAssembler().op(OP_getlocal0).op(OP_callmethod, 0, 0), 1072},
        {"callmethod on an untyped receiver", BodyAssembler().op(OP_getlocal1).op(OP_callmethod, 1, 0), 1107},
        {"newobject with an int name", BodyAssembler().op(OP_pushbyte, 1).op(OP_pushnull).op(OP_newobject, 1).op(OP_returnvoid),
         1058, {"int", "String"}},
        {"newobject with String names",
         BodyAssembler().op(OP_pushstring, 1).op(OP_pushnull).op(OP_newobject, 1).op(OP_pop).op(OP_returnvoid), 0},
        {"newarray", BodyAssembler().op(OP_pushnull).op(OP_pushnull).op(OP_newarray, 2).op(OP_pop).op(OP_returnvoid), 0},
        {"call", BodyAssembler().op(OP_pushnull).op(OP_pushnull).op(OP_pushnull).op(OP_call, 1).op(OP_pop).op(OP_returnvoid), 0},
        {"applytype", BodyAssembler().op(OP_pushnull).op(OP_pushnull).op(OP_applytype, 1).op(OP_pop).op(OP_returnvoid), 0},
    };
    run(cases);
}

TEST_F(VerifierRulesTest, CallmethodOnATypedReceiverNamesItsType)
{
    ASSERT_TRUE(load({{BodyAssembler().op(OP_getlocal0).op(OP_callmethod, 1, 0).body()}}));
    const VerifyOutcome outcome = verify();
    EXPECT_EQ(outcome.error, 1051);
    EXPECT_EQ(outcome.args, std::vector<std::string>{Verifier::typeName(script)});
}

TEST_F(VerifierRulesTest, DxnsNamesTheMethod)
{
    ASSERT_TRUE(load({{BodyAssembler().op(OP_dxns, 1).op(OP_returnvoid).body()}}));
    const VerifyOutcome outcome = verify();
    EXPECT_EQ(outcome.error, 1015);
    EXPECT_EQ(outcome.args, std::vector<std::string>{name(method())});
}

// What each instruction leaves on the stack, as the emit pass's writer sees it after
// the instruction.
class StackTopWriter final : public CodeWriter {
public:
    void afterOp(FrameState* state, const uint8_t*, uint8_t opcode) override
    {
        if (state->stackDepth == 0)
            return;
        const FrameSlot& top = state->top();
        tops.push_back(std::string(opcodeInfo(opcode).name) + " " + Verifier::typeName(top.type) +
                       (top.nonNull ? "~" : ""));
    }
    std::vector<std::string> tops;
};

TEST_F(VerifierRulesTest, InstructionsPushTheirTypes)
{
    BodyAssembler code;
    code.op(OP_pushnull).op(OP_pushundefined).op(OP_pushbyte, 1).op(OP_pushshort, 300).op(OP_pushtrue);
    code.op(OP_pushfalse).op(OP_pushnan).op(OP_pushstring, 2).op(OP_pushnamespace, 1);
    code.op(OP_getlocal1).op(OP_kill, 1).op(OP_getlocal1).op(OP_getlocal0).op(OP_dup);
    code.op(OP_newfunction, 2).op(OP_pushnull).op(OP_newarray, 1).op(OP_getlocal0).op(OP_pushscope);
    code.op(OP_getscopeobject, 0).op(OP_getglobalscope).op(OP_returnvoid);
    // Method 2, bound to nothing, becomes the closure.
    ASSERT_TRUE(load({{code.body({.maxStack = 20, .localCount = 2, .maxScopeDepth = 1}), {kString}},
                      {BodyAssembler().op(OP_returnvoid).body(), {}, 0, 0, false}}));
    StackTopWriter writer;
    ASSERT_EQ(verify(0u, &writer).error, 0);
    const std::string global = Verifier::typeName(script);
    EXPECT_EQ(writer.tops, (std::vector<std::string>{
                               "pushnull null",
                               "pushundefined void",
                               "pushbyte int~",
                               "pushshort int~",
                               "pushtrue Boolean~",
                               "pushfalse Boolean~",
                               "pushnan Number~",
                               "pushstring String~",
                               "pushnamespace Namespace~",
                               // The parameter, not known to be non-null; after kill, any.
                               "getlocal1 String",
                               "kill String",
                               "getlocal1 *",
                               "getlocal0 " + global + "~",
                               "dup " + global + "~",
                               "newfunction Function~",
                               "pushnull null",
                               "newarray Array~",
                               "getlocal0 " + global + "~",
                               "pushscope Array~",
                               "getscopeobject " + global + "~",
                               "getglobalscope " + global + "~",
                               "returnvoid " + global + "~",
                           }));
}

TEST_F(VerifierRulesTest, AScopeOfAKnownPositionMustHaveItsType)
{
    struct Case {
        const char* name;
        BodyAssembler code;
        int32_t error;
        std::vector<std::string> args = {};
    };
    const Case cases[] = {
        {"an int where a String scope goes", BodyAssembler().op(OP_pushbyte, 1).op(OP_pushscope).op(OP_returnvoid),
         1058, {"int", "String"}},
        {"a String", BodyAssembler().op(OP_pushstring, 1).op(OP_pushscope).op(OP_returnvoid), 0},
        {"an untyped value", BodyAssembler().op(OP_getlocal1).op(OP_pushscope).op(OP_returnvoid), 1058, {"*", "String"}},
        // A with scope is not checked against the chain.
        {"an int pushed with pushwith", BodyAssembler().op(OP_pushbyte, 1).op(OP_pushwith).op(OP_returnvoid), 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load({{c.code.body({.maxStack = 1, .localCount = 2, .maxScopeDepth = 1})}})) << c.name;
        // No outer scope, and a String scope the method's own code pushes first.
        Traits* string = builtinType(BuiltinType::String);
        script->m_declaringScope = ScopeTypeChain::create(m_gc.get(), script, nullptr, {}, nullptr, string);
        const VerifyOutcome outcome = verify();
        EXPECT_EQ(outcome.error, c.error) << c.name;
        EXPECT_EQ(outcome.args, c.args) << c.name;
    }
}

TEST_F(VerifierRulesTest, OuterScopesComeFromTheDeclaringChain)
{
    BodyAssembler code;
    code.op(OP_getouterscope, 1).op(OP_getglobalscope).op(OP_getouterscope, 2).op(OP_returnvoid);
    ASSERT_TRUE(load({{code.body({.maxStack = 3})}}));
    Traits* string = builtinType(BuiltinType::String);
    const ScopeTypeEntry scopes[] = {{script, false}, {string, true}};
    script->m_declaringScope = ScopeTypeChain::create(m_gc.get(), script, nullptr, scopes, nullptr, nullptr);
    StackTopWriter writer;
    const VerifyOutcome outcome = verify(0u, &writer);
    EXPECT_EQ(outcome.error, 1019);
    EXPECT_EQ(outcome.args, std::vector<std::string>{"2"});
    // A failure of the type-check pass reaches no writer.
    EXPECT_EQ(writer.tops, std::vector<std::string>{});
    ASSERT_TRUE(load({{BodyAssembler().op(OP_getouterscope, 1).op(OP_getglobalscope).op(OP_returnvoid).body({.maxStack = 2})}}));
    script->m_declaringScope = ScopeTypeChain::create(m_gc.get(), script, nullptr, scopes, nullptr, nullptr);
    ASSERT_EQ(verify(0u, &writer).error, 0);
    // The with mark is not part of the pushed type.
    const std::string global = Verifier::typeName(script);
    EXPECT_EQ(writer.tops, (std::vector<std::string>{"getouterscope String~", "getglobalscope " + global + "~",
                                                     "returnvoid " + global + "~"}));
}

TEST_F(VerifierRulesTest, NewactivationPushesTheActivationType)
{
    ASSERT_TRUE(load({{BodyAssembler().op(OP_newactivation).op(OP_returnvoid).body(), {}, method_flag::kNeedActivation}}));
    StackTopWriter writer;
    ASSERT_EQ(verify(0u, &writer).error, 0);
    ASSERT_EQ(writer.tops.size(), 2u);
    Traits* activation = reinterpret_cast<ScopeTypeChain*>(method()->activation() & ~uintptr_t(1))->traits();
    EXPECT_EQ(activation->kind(), TraitsKind::Activation);
    EXPECT_EQ(writer.tops[0], "newactivation " + Verifier::typeName(activation) + "~");
}

} // namespace
} // namespace ovrik::test
