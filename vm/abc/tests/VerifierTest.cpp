// The verifier's driver: entry states, block discovery, merges, the work queue, the
// failure path and the trace.
#include "vm/abc/tests/VerifierTestSupport.h"

#include "vm/core/CallStackEntry.h"

namespace ovrik::test {
namespace {

using names::kString;

TEST_F(VerifierTest, BranchesAndBlockStartsFollowTheEdgeRules)
{
    struct Case {
        const char* name;
        BodyAssembler code;
        int32_t error;
        std::vector<std::string> args = {};
    };
    const Case cases[] = {
        // Checked only through the queue; a backward jump to the label is fine.
        {"code that starts with a label", BodyAssembler().at("top").op(OP_label).branch(OP_jump, "top"), 0},
        {"backward branch to a plain instruction", BodyAssembler().at("top").op(OP_nop).branch(OP_jump, "top"),
         1021},
        {"backward branch to a block reached forward first",
         BodyAssembler()
             .branch(OP_jump, "loop")
             .op(OP_returnvoid)
             .at("loop")
             .op(OP_pushfalse)
             .branch(OP_iffalse, "loop")
             .op(OP_returnvoid),
         0},
        {"branch past the code", BodyAssembler().branchBy(OP_jump, 1), 1021},
        {"branch before the code", BodyAssembler().branchBy(OP_jump, -5), 1021},
        // The second path into `join` comes through a block checked before the branch
        // that splits it: the split block is checked again and meets the join with a
        // deeper stack.
        {"a forward branch into a checked block re-queues it",
         BodyAssembler()
             .op(OP_pushtrue)
             .branch(OP_iftrue, "split")
             .branch(OP_jump, "block")
             .at("split")
             .branch(OP_jump, "join")
             .at("block")
             .op(OP_pushbyte, 1)
             .at("join")
             .op(OP_returnvoid),
         1030,
         {"1", "0"}},
        {"falling off the end", BodyAssembler().op(OP_nop), 1020},
        {"an instruction cut off by the code end", BodyAssembler().op(OP_pushbyte), 1012},
    };
    for (const Case& c : cases) {
        const VerifyOutcome outcome = verifyCode(c.code, {.maxStack = 2, .localCount = 1});
        EXPECT_EQ(outcome.error, c.error) << c.name;
        if (!c.args.empty()) {
            EXPECT_EQ(outcome.args, c.args) << c.name;
        }
    }
}

TEST_F(VerifierTest, MergedTypesMeetAtTheirCommonBase)
{
    struct Case {
        const char* name;
        BodyAssembler first;  // pushes the value of one path
        BodyAssembler second; // and of the other
        BuiltinType merged;
        bool nonNull;
    };
    const Case cases[] = {
        {"String and null", BodyAssembler().op(OP_pushstring, 1), BodyAssembler().op(OP_pushnull),
         BuiltinType::String, false},
        {"null and String", BodyAssembler().op(OP_pushnull), BodyAssembler().op(OP_pushstring, 1),
         BuiltinType::String, false},
        {"String and Number", BodyAssembler().op(OP_pushstring, 1), BodyAssembler().op(OP_pushnan),
         BuiltinType::Object, true},
        {"int and int", BodyAssembler().op(OP_pushbyte, 1), BodyAssembler().op(OP_pushbyte, 2), BuiltinType::Int,
         true},
        // int is a special type: null does not give way to it.
        {"null and int", BodyAssembler().op(OP_pushnull), BodyAssembler().op(OP_pushbyte, 2), BuiltinType::Any,
         false},
        {"String and undefined", BodyAssembler().op(OP_pushstring, 1), BodyAssembler().op(OP_pushundefined),
         BuiltinType::Any, false},
    };
    for (const Case& c : cases) {
        // Local 1 takes the value of whichever path ran; both paths end at `join`.
        BodyAssembler code;
        code.op(OP_pushtrue).branch(OP_iftrue, "other");
        code.raw(c.first.code()).op(OP_setlocal1).branch(OP_jump, "join");
        code.at("other").raw(c.second.code()).op(OP_setlocal1);
        code.at("join").op(OP_returnvoid);
        ASSERT_TRUE(load({{code.body({.maxStack = 1, .localCount = 2})}})) << c.name;
        MethodInfo* m = method();
        Verifier verifier(m, m->signature(), &thrower, nullptr);
        CodeWriter plain;
        verifier.verify(&plain);
        FrameState* join = verifier.stateAt(m->signature()->codeStart() + code.labelOffset("join"));
        ASSERT_NE(join, nullptr) << c.name;
        EXPECT_EQ(join->local(1).type, builtinType(c.merged)) << c.name;
        EXPECT_EQ(join->local(1).nonNull, c.nonNull) << c.name;
    }
}

TEST_F(VerifierTest, UnbalancedJoinsNameBothDepths)
{
    struct Case {
        const char* name;
        BodyAssembler firstPath;
        BodyAssembler secondPath;
        int32_t error;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"deeper stack second", BodyAssembler(), BodyAssembler().op(OP_pushbyte, 1), 1030, {"1", "0"}},
        {"deeper stack first", BodyAssembler().op(OP_pushbyte, 1), BodyAssembler(), 1030, {"0", "1"}},
        {"deeper scope second", BodyAssembler(), BodyAssembler().op(OP_getlocal0).op(OP_pushscope), 1031, {"1", "0"}},
        {"deeper scope first", BodyAssembler().op(OP_getlocal0).op(OP_pushscope), BodyAssembler(), 1031, {"0", "1"}},
        {"a with scope meets a plain one", BodyAssembler().op(OP_getlocal0).op(OP_pushscope),
         BodyAssembler().op(OP_getlocal0).op(OP_pushwith), 1068, {}},
    };
    for (const Case& c : cases) {
        // The first path reaches `join` by a jump, so its state is the join's; the
        // second, a block of its own, falls into it.
        BodyAssembler code;
        code.op(OP_pushtrue).branch(OP_iftrue, "second");
        code.raw(c.firstPath.code()).branch(OP_jump, "join");
        code.at("second").op(OP_nop).raw(c.secondPath.code());
        code.at("join").op(OP_returnvoid);
        const VerifyOutcome outcome = verifyCode(code, {.maxStack = 1, .localCount = 1, .maxScopeDepth = 1});
        EXPECT_EQ(outcome.error, c.error) << c.name;
        if (c.error == 1068) {
            const std::string global = Verifier::typeName(script);
            EXPECT_EQ(outcome.args, (std::vector<std::string>{global, global})) << c.name;
        } else {
            EXPECT_EQ(outcome.args, c.args) << c.name;
        }
    }
}

TEST_F(VerifierTest, EntryStateNeedsRegistersAndAScope)
{
    const Bytes returns = BodyAssembler().op(OP_returnvoid).body({.localCount = 3});
    const Bytes fewLocals = BodyAssembler().op(OP_returnvoid).body({.localCount = 2});
    struct Case {
        const char* name;
        TestMethod method;
        bool withOuterChain;
        int32_t error;
        bool namesMethod = false;
        std::vector<std::string> args = {};
    };
    const Case cases[] = {
        {"two parameters and three locals", {returns, {kString, kString}}, true, 0},
        {"a rest array needs one more register", {returns, {kString, kString}, method_flag::kNeedRest}, true, 1025,
         false, {"3"}},
        {"so does an arguments array", {returns, {kString, kString}, method_flag::kNeedArguments}, true, 1025, false,
         {"3"}},
        {"a local per parameter and the receiver", {fewLocals, {kString, kString}}, true, 1107},
        {"a method no trait refers to", {returns, {}, 0, 0, false}, true, 1039},
        {"a method of a type without a declaring scope", {returns}, false, 1101, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load({c.method}, {}, {}, c.withOuterChain)) << c.name;
        const VerifyOutcome outcome = verify();
        EXPECT_EQ(outcome.error, c.error) << c.name;
        if (c.namesMethod) {
            EXPECT_EQ(outcome.args, std::vector<std::string>{name(method())}) << c.name;
        } else if (c.error) {
            EXPECT_EQ(outcome.args, c.args) << c.name;
        }
    }
}

TEST_F(VerifierTest, EntryStateTypesTheParametersAndTheRestArray)
{
    BodyAssembler code;
    code.op(OP_returnvoid);
    ASSERT_TRUE(load({{code.body({.localCount = 4}), {kString}, method_flag::kNeedRest}}));
    MethodInfo* m = method();
    // The entry state as the emit pass's writer gets it.
    struct Capture final : CodeWriter {
        FrameSlot slots[4];
        void beginMethod(FrameState* state, const uint8_t*, CodegenDriver*) override
        {
            for (int32_t i = 0; i < 4; ++i)
                slots[i] = state->local(i);
        }
    } capture;
    Verifier verifier(m, m->signature(), &thrower, nullptr);
    verifier.verify(&capture);
    EXPECT_EQ(capture.slots[0].type, script);
    EXPECT_TRUE(capture.slots[0].nonNull);
    EXPECT_EQ(capture.slots[1].type, builtinType(BuiltinType::String));
    EXPECT_FALSE(capture.slots[1].nonNull);
    EXPECT_EQ(capture.slots[2].type, builtinType(BuiltinType::Array));
    EXPECT_TRUE(capture.slots[2].nonNull);
    EXPECT_EQ(capture.slots[3].type, nullptr);
}

TEST_F(VerifierTest, IllegalOpcodesNameTheMethodTheOpcodeAndTheOffset)
{
    struct Case {
        const char* name;
        BodyAssembler code;
        const char* opcode;
        const char* offset;
    };
    const Case cases[] = {
        {"an unassigned number", BodyAssembler().op(OP_nop).raw({0xFF}), "255", "1"},
        {"an internal opcode", BodyAssembler().op(OP_nop).op(OP_nop).raw({OP_lix8}), "51", "2"},
        // The verifier writes this one for some lookups; a body may not hold it.
        {"a lookup the verifier writes", BodyAssembler().op(OP_pushbyte, 1).op(OP_pushbyte, 2).raw({OP_findpropglobal}),
         "92", "4"},
        {"another that only the verifier writes", BodyAssembler().raw({OP_callinterface}), "77", "0"},
    };
    for (const Case& c : cases) {
        const VerifyOutcome outcome = verifyCode(c.code, {.maxStack = 2});
        EXPECT_EQ(outcome.error, 1011) << c.name;
        EXPECT_EQ(outcome.args, (std::vector<std::string>{name(method()), c.opcode, c.offset})) << c.name;
    }
}

TEST_F(VerifierTest, AQuietFailureTracesOnceAndRaisesTheFirstRunsError)
{
    for (bool verbose : {false, true}) {
        consoleText.clear();
        if (verbose)
            traceVerification();
        const VerifyOutcome outcome = verifyCode(BodyAssembler().op(OP_pushbyte, 7).op(OP_nop));
        const std::string trace(consoleText.view());
        EXPECT_EQ(outcome.error, 1020) << verbose;
        // A quiet verifier runs again with the trace on; a tracing one does not.
        EXPECT_EQ(occurrences(trace, "\ntypecheck "), 1u) << verbose << trace;
        EXPECT_EQ(occurrences(trace, ":pushbyte 7\n"), 1u) << verbose << trace;
        EXPECT_EQ(occurrences(trace, "\nverify "), 0u) << verbose << trace;
    }
}

TEST_F(VerifierTest, ASucceedingQuietVerifierPrintsNothing)
{
    consoleText.clear();
    EXPECT_EQ(verifyCode(BodyAssembler().op(OP_returnvoid)).error, 0);
    EXPECT_EQ(consoleText.view(), "");
}

TEST_F(VerifierTest, TheTraceShowsEveryInstructionAndStateLine)
{
    traceVerification();
    BodyAssembler code;
    code.op(OP_pushstring, 1).op(OP_pushnull).op(OP_pushbyte, 3).op(OP_pop).op(OP_pop).op(OP_pop);
    code.op(OP_returnvoid);
    consoleText.clear();
    ASSERT_EQ(verifyCode(code, {.maxStack = 3, .localCount = 2}, {kString}).error, 0);
    const std::string trace(consoleText.view());
    const std::string global = Verifier::typeName(script);
    const std::string blank(23, ' ');
    // Each instruction's line, then the state after it: the locals, the scopes and
    // the stack, "~" marking a value known not to be null unless its type is
    // primitive.
    EXPECT_NE(trace.find("  2:pushnull\n" + blank + "[" + global + "~ String] {} (String~ null)\n"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("  3:pushbyte 3\n" + blank + "[" + global + "~ String] {} (String~ null int)\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("  0:pushstring \"Object\"\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\ntypecheck " + name(method()) + "\n  outer-scope = null\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\nverify " + name(method()) + "\n"), std::string::npos) << trace;
}

TEST_F(VerifierTest, TheTraceElidesTheLowerStackEntries)
{
    traceVerification();
    BodyAssembler code;
    for (int i = 0; i < 21; ++i)
        code.op(OP_pushtrue);
    code.op(OP_returnvoid);
    consoleText.clear();
    ASSERT_EQ(verifyCode(code, {.maxStack = 21, .localCount = 1}).error, 0);
    const std::string trace(consoleText.view());
    std::string shown;
    for (int i = 0; i < 20; ++i)
        shown += i ? " Boolean" : "Boolean";
    // Slot 1 + 1 + 1 is stack entry 1: one local, one scope slot, then the stack.
    EXPECT_NE(trace.find("] {} (...3: " + shown + ")\n"), std::string::npos) << trace;
}

TEST_F(VerifierTest, TheTraceMarksBlocksAndMerges)
{
    traceVerification();
    BodyAssembler code;
    code.op(OP_pushtrue).branch(OP_iftrue, "join").op(OP_nop).at("join").op(OP_returnvoid);
    consoleText.clear();
    ASSERT_EQ(verifyCode(code).error, 0);
    const std::string trace(consoleText.view());
    const std::string dashes(36, '-');
    for (const std::string& part : std::vector<std::string>{dashes + "\nMERGE FIRST B6:", "\nMERGE CURRENT 6:", "\nMERGE TARGET B6:",
                                   "\nAFTER MERGE B6:", "\nB6:"})
        EXPECT_NE(trace.find(part), std::string::npos) << part << "\n" << trace;
}

TEST_F(VerifierTest, ASplitBlockIsQueuedAgainInTheTrace)
{
    traceVerification();
    BodyAssembler code;
    code.op(OP_pushtrue).branch(OP_iftrue, "split").branch(OP_jump, "block");
    code.at("split").branch(OP_jump, "join");
    code.at("block").op(OP_nop).at("join").op(OP_returnvoid);
    consoleText.clear();
    ASSERT_EQ(verifyCode(code).error, 0);
    EXPECT_NE(consoleText.view().find("RE-QUEUE B13:\n"), std::string::npos) << consoleText.view();
}

TEST_F(VerifierTest, AGeneratedInitialiserVerifies)
{
    // An activation with a slot whose default is the string "Object" gets an
    // initialiser that the system writes itself; it is verified like any other body.
    Bytes body = BodyAssembler().op(OP_newactivation).op(OP_pop).op(OP_returnvoid).body();
    body.pop_back();
    const Bytes slot = u30(names::kX) + u8(0) + u30(0) + u30(0) + u30(1) + u8(abc_kind::kUtf8);
    body = body + traitsOf({slot});
    ASSERT_TRUE(load({{body, {}, method_flag::kNeedActivation}}));
    ASSERT_EQ(verify().error, 0);
    Traits* activation = reinterpret_cast<ScopeTypeChain*>(method()->activation() & ~uintptr_t(1))->traits();
    MethodInfo* init = activation->init();
    ASSERT_NE(init, nullptr);
    ASSERT_EQ(init->methodId(), MethodInfo::kSynthesisedId);
    init->resolveTypes(&thrower);
    EXPECT_EQ(verify(init).error, 0);
}

// What the call stack's innermost entry is while the emit pass begins.
class CallStackWriter final : public CodeWriter {
public:
    explicit CallStackWriter(AvmCore& core)
        : m_core(core)
    {
    }
    void beginMethod(FrameState*, const uint8_t*, CodegenDriver*) override
    {
        const CallStackEntry* top = m_core.callStackTop();
        label = top && top->label() ? utf8(top->label()) : "(none)";
    }
    std::string label;

private:
    AvmCore& m_core;
};

TEST_F(VerifierTest, WhileASamplerExistsVerificationIsOnTheCallStack)
{
    for (bool sampler : {false, true}) {
        if (sampler) {
            avmCore().withSampler = true;
            avmCore().initSampler();
        }
        CallStackWriter writer(avmCore());
        ASSERT_EQ(verifyCode(BodyAssembler().op(OP_returnvoid), {}, {}, 0, &writer).error, 0);
        EXPECT_EQ(writer.label, sampler ? "[verify]" : "(none)");
        EXPECT_EQ(avmCore().callStackTop(), nullptr) << "the entry is popped";
    }
}

} // namespace
} // namespace ovrik::test
