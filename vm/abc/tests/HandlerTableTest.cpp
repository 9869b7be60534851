// Exception handler tables, the scope chains the scope writer records, and what the
// code writers are told.
#include "vm/abc/tests/VerifierTestSupport.h"

#include <deque>

namespace ovrik::test {
namespace {

using names::kString;
using names::kX;

constexpr uint32_t kVersion46_15 = (46u << 16) | 15u;

class HandlerTableTest : public VerifierTest {
protected:
    // Replaces the test method's body with `bytes`, kept by the fixture, and rebuilds its
    // signature from it.
    void setBody(Bytes bytes)
    {
        const Bytes& kept = m_bodies.emplace_back(std::move(bytes));
        method()->setBodyPosition(kept.data(), kept.data() + kept.size());
        method()->buildSignature(nullptr);
    }

    std::deque<Bytes> m_bodies;
};

// A throwing instruction in [from, to), then the handler, which drops the exception.
BodyAssembler guardedThrow(HandlerSpec handler)
{
    BodyAssembler code;
    code.at("from").op(OP_pushnull).op(OP_throw).at("to").at("target").op(OP_pop).op(OP_returnvoid).at("end");
    code.at("mid").handler(std::move(handler));
    return code;
}

TEST_F(HandlerTableTest, RangesAndTargetsMustBeInOrderAndInsideTheCode)
{
    struct Case {
        const char* name;
        HandlerSpec handler;
        int32_t error;
    };
    const Case cases[] = {
        {"the target at the end of the range", {"from", "to", "target"}, 0},
        {"the target inside the range", {"from", "target", "from"}, 1054},
        {"a range that ends before it starts", {"to", "from", "target"}, 1054},
        {"a target past the code", {"from", "to", "end"}, 1054},
    };
    for (const Case& c : cases) {
        const VerifyOutcome outcome = verifyCode(guardedThrow(c.handler), {.maxStack = 1});
        EXPECT_EQ(outcome.error, c.error) << c.name;
    }
}

TEST_F(HandlerTableTest, AHandlerStartsWithItsExceptionAndNoScopes)
{
    BodyAssembler code;
    code.op(OP_getlocal0).op(OP_pushscope).at("from").op(OP_pushnull).op(OP_throw).at("target");
    code.op(OP_pop).op(OP_returnvoid).handler({"from", "target", "target", kString});
    ASSERT_TRUE(load({{code.body({.maxStack = 1})}}));
    MethodInfo* m = method();
    Verifier verifier(m, m->signature(), &thrower, nullptr);
    CodeWriter plain;
    verifier.verify(&plain);
    EXPECT_TRUE(verifier.handlersReached());
    EXPECT_EQ(verifier.handlerRangeStart(), m->signature()->codeStart() + code.labelOffset("from"));
    EXPECT_EQ(verifier.handlerRangeEnd(), m->signature()->codeStart() + code.labelOffset("target"));
    FrameState* handler = verifier.stateAt(m->signature()->codeStart() + code.labelOffset("target"));
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->scopeDepth, 0);
    ASSERT_EQ(handler->stackDepth, 1);
    EXPECT_EQ(handler->stack(0).type, builtinType(BuiltinType::String));
    EXPECT_FALSE(handler->stack(0).nonNull);
    const CatchClauseTable* table = m->exceptions();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->count, 1);
    EXPECT_EQ(table->clauses[0].exceptionType, builtinType(BuiltinType::String));
}

TEST_F(HandlerTableTest, HandlerRecordsOfOlderBlocksHaveNoVariableName)
{
    // Two handlers of four fields each, as a 46.15 block writes them.
    BodyAssembler code;
    code.op(OP_pushnull).op(OP_throw).op(OP_pop).op(OP_returnvoid);
    const Bytes table = u30(2) + u30(0) + u30(2) + u30(2) + u30(0) + u30(0) + u30(2) + u30(2) + u30(0);
    const Bytes bytes = code.code();
    // The body record ends with its empty trait list.
    const Bytes body = u30(1) + u30(1) + u30(0) + u30(1) + u30(uint32_t(bytes.size())) + bytes + table + u30(0);
    struct Case {
        uint32_t version;
        int32_t error;
    };
    // Read with five fields, the second handler's fields slide until its last one
    // lies past the record.
    const Case cases[] = {{kVersion46_15, 0}, {(46u << 16) | 16u, 1107}};
    for (const Case& c : cases) {
        ASSERT_TRUE(load({{BodyAssembler().op(OP_returnvoid).body()}}));
        pool->setVersion(c.version);
        setBody(body);
        EXPECT_EQ(verify().error, c.error) << std::hex << c.version;
        if (c.error == 0) {
            ASSERT_NE(method()->exceptions(), nullptr);
            EXPECT_EQ(method()->exceptions()->count, 2);
        }
    }
}

TEST_F(HandlerTableTest, TheCatchScopeTypeComesFromTheVariableName)
{
    struct Case {
        const char* name;
        uint32_t variable;
        uint32_t version;
        bool catchType;
    };
    const Case cases[] = {
        {"a handler with a variable", kX, (46u << 16) | 16u, true},
        {"a handler without one", 0, (46u << 16) | 16u, false},
        // The same bytes in an older block: the name is not part of the record.
        {"a 46.15 block", kX, kVersion46_15, false},
    };
    for (const Case& c : cases) {
        BodyAssembler code = guardedThrow({"from", "to", "target", 0, c.variable});
        ASSERT_TRUE(load({{code.body({.maxStack = 1})}})) << c.name;
        pool->setVersion(c.version);
        ASSERT_EQ(verify().error, 0) << c.name;
        const CatchClauseTable* table = method()->exceptions();
        ASSERT_NE(table, nullptr) << c.name;
        Traits* scope = table->clauses[0].scopeType;
        ASSERT_NE(scope, nullptr) << c.name;
        if (c.catchType) {
            EXPECT_EQ(scope->kind(), TraitsKind::Catch) << c.name;
            EXPECT_EQ(utf8(scope->name()), "x") << c.name;
        } else {
            EXPECT_EQ(scope, builtinType(BuiltinType::Object)) << c.name;
        }
    }
}

TEST_F(HandlerTableTest, NewcatchPushesTheScopeOfAHandlerOfTheTable)
{
    struct Case {
        uint32_t index;
        int32_t error;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1107}}) {
        BodyAssembler code;
        code.at("from").op(OP_pushnull).op(OP_throw).at("target").op(OP_newcatch, c.index).op(OP_pushscope);
        code.op(OP_pop).op(OP_returnvoid).handler({"from", "target", "target", 0, kX});
        EXPECT_EQ(verifyCode(code, {.maxStack = 2, .maxScopeDepth = 1}).error, c.error) << c.index;
    }
}

TEST_F(HandlerTableTest, TheTableIsReadOnceForTwoVerifications)
{
    traceVerification();
    ASSERT_TRUE(load({{guardedThrow({"from", "to", "target", 0, kX}).body({.maxStack = 1})}}));
    consoleText.clear();
    ASSERT_EQ(verify().error, 0);
    const CatchClauseTable* first = method()->exceptions();
    ASSERT_EQ(verify().error, 0);
    EXPECT_EQ(method()->exceptions(), first);
    const std::string trace(consoleText.view());
    EXPECT_EQ(occurrences(trace, "exception[0] from=0 to=2 target=2 type=* name=x\n"), 1u) << trace;
    EXPECT_EQ(occurrences(trace, "\ntypecheck "), 2u) << trace;
}

TEST_F(HandlerTableTest, AHandlerThatFailsFailsAgainWithTheKeptTable)
{
    // The handler pops more than its entry state holds.
    BodyAssembler code;
    code.at("from").op(OP_pushnull).op(OP_throw).at("target").op(OP_pop).op(OP_pop).op(OP_returnvoid);
    code.handler({"from", "target", "target"});
    ASSERT_TRUE(load({{code.body({.maxStack = 1})}}));
    EXPECT_EQ(verify().error, 1024);
    ASSERT_NE(method()->exceptions(), nullptr);
    EXPECT_EQ(verify().error, 1024);
}

TEST_F(HandlerTableTest, CountsAndNamesTheTableCannotHold)
{
    struct Case {
        const char* name;
        Bytes table;
        int32_t error;
    };
    // Multinames 12 and 13: a run-time qualified name and an attribute.
    const uint32_t runtimeName = 12;
    const uint32_t attribute = 13;
    const Case cases[] = {
        {"a count above the allocation limit", u30(214748366), 1054},
        {"a count of 2^30", Bytes{0x80, 0x80, 0x80, 0x80, 0x04}, 1107},
        {"a count of more records than the bytes hold", u30(200000000) + u30(0) + u30(1) + u30(1) + u30(0) + u30(0),
         1107},
        {"a field of 2^30", u30(1) + Bytes{0x80, 0x80, 0x80, 0x80, 0x04}, 1107},
        {"a table cut off by the body's end", u30(1) + u30(0), 1107},
        {"a run-time name for the variable", u30(1) + u30(0) + u30(1) + u30(1) + u30(0) + u30(runtimeName), 1107},
        {"an attribute name for the variable", u30(1) + u30(0) + u30(1) + u30(1) + u30(0) + u30(attribute), 1107},
        {"a name past the pool", u30(1) + u30(0) + u30(1) + u30(1) + u30(0) + u30(40), 1032},
        {"an unknown caught type", u30(1) + u30(0) + u30(1) + u30(1) + u30(names::kA) + u30(0), 1014},
    };
    RecordBlock block;
    block.extraMultinames = {u8(abc_kind::kRTQName) + u30(kX), u8(abc_kind::kQNameA) + u30(1) + u30(kX)};
    for (const Case& c : cases) {
        ASSERT_TRUE(load({{BodyAssembler().op(OP_returnvoid).body()}}, block)) << c.name;
        const Bytes code = BodyAssembler().op(OP_pushnull).op(OP_returnvoid).code();
        setBody(u30(1) + u30(1) + u30(0) + u30(1) + u30(uint32_t(code.size())) + code + c.table);
        EXPECT_EQ(verify().error, c.error) << c.name;
    }
}

TEST_F(HandlerTableTest, AClosureKeepsTheScopesItWasFirstMadeUnder)
{
    // Method 0 makes method 1 twice under no scopes; method 2 makes it under one.
    const uint32_t closure = 2;
    BodyAssembler twice;
    twice.op(OP_newfunction, closure).op(OP_pop).op(OP_newfunction, closure).op(OP_pop).op(OP_returnvoid);
    BodyAssembler scoped;
    scoped.op(OP_getlocal0).op(OP_pushscope).op(OP_newfunction, closure).op(OP_pop).op(OP_returnvoid);
    ASSERT_TRUE(load({{twice.body()},
                      {BodyAssembler().op(OP_returnvoid).body(), {}, 0, 0, false},
                      {scoped.body({.maxStack = 1, .maxScopeDepth = 1})}}));
    MethodInfo* function = method(1);
    ASSERT_EQ(function->methodId(), int32_t(closure));
    EXPECT_EQ(verify(method(0)).error, 0);
    const uintptr_t recorded = function->declarer();
    ASSERT_TRUE(recorded & 1);
    const auto* chain = reinterpret_cast<const ScopeTypeChain*>(recorded & ~uintptr_t(1));
    EXPECT_EQ(chain->traits(), builtinType(BuiltinType::Function));
    EXPECT_EQ(chain->size(), 0);
    EXPECT_EQ(verify(method(0)).error, 0);
    EXPECT_EQ(function->declarer(), recorded);
    // The closure itself now verifies under that chain.
    EXPECT_EQ(verify(function).error, 0);
    RecordingWriter writer;
    EXPECT_EQ(verify(method(2), &writer).error, 1107);
    EXPECT_EQ(function->declarer(), recorded);
    ASSERT_FALSE(writer.lines.empty());
    EXPECT_EQ(writer.lines.front(), "beginMethod");
    EXPECT_EQ(writer.lines.back(), "abandon");
}

TEST_F(HandlerTableTest, AClassIsMadeUnderItsBaseClassObject)
{
    struct Case {
        const char* name;
        Opcode pushScope; // what pushes the innermost scope before newclass
        int32_t error;
    };
    const Case cases[] = {
        {"under Object's class object", OP_getouterscope, 0},
        {"under the global object", OP_getlocal0, 1107},
    };
    for (const Case& c : cases) {
        RecordBlock block;
        block.methods = {methodRecord({}, 0, 0, 0), methodRecord({}, 0, 0, 0)};
        block.instances = {instanceRecord(names::kA, names::kObject, instance_flags::kSealed, {}, 1)};
        block.classes = {classRecord(2)};
        block.bodies = {u30(1) + BodyAssembler().op(OP_returnvoid).body(), u30(2) + BodyAssembler().op(OP_returnvoid).body()};
        BodyAssembler code;
        if (c.pushScope == OP_getouterscope)
            code.op(OP_getouterscope, 0);
        else
            code.op(OP_getlocal0);
        code.op(OP_pushscope).op(OP_pushnull).op(OP_newclass, 0).op(OP_pop).op(OP_returnvoid);
        ASSERT_TRUE(load({{code.body({.maxStack = 1, .maxScopeDepth = 1})}}, block, {classTrait(names::kA, 0)}))
            << c.name;
        Traits* objectClass = builtinPool->classTraitsAt(builtin::cid::Object);
        const ScopeTypeEntry outer[] = {{objectClass, false}};
        script->m_declaringScope = ScopeTypeChain::create(m_gc.get(), script, nullptr, outer, nullptr, nullptr);
        consoleText.clear();
        EXPECT_EQ(verify().error, c.error) << c.name;
        Traits* classTraits = pool->classTraitsAt(0);
        if (c.error) {
            EXPECT_EQ(classTraits->m_declaringScope, nullptr) << c.name;
            continue;
        }
        // The class chain: the outer scope, the scope the method pushed, and the class
        // itself beyond the size; the instance chain adds the class to the size.
        const ScopeTypeChain* classChain = classTraits->m_declaringScope;
        ASSERT_NE(classChain, nullptr);
        EXPECT_EQ(classChain->size(), 2);
        EXPECT_EQ(classChain->fullSize(), 3);
        EXPECT_EQ(classChain->scopeTraits(2), classTraits);
        const ScopeTypeChain* instanceChain = classTraits->itraits()->m_declaringScope;
        ASSERT_NE(instanceChain, nullptr);
        EXPECT_EQ(instanceChain->size(), 3);
        EXPECT_EQ(instanceChain->fullSize(), 4);
        EXPECT_EQ(instanceChain->scopeTraits(3), classTraits->itraits());
        // Made again under the same scopes, it keeps its chains.
        EXPECT_EQ(verify().error, 0);
        EXPECT_EQ(classTraits->m_declaringScope, classChain);
    }
}

TEST_F(HandlerTableTest, AnActivationGetsTheMethodsOuterChain)
{
    ASSERT_TRUE(load({{BodyAssembler().op(OP_newactivation).op(OP_pop).op(OP_returnvoid).body(), {}, method_flag::kNeedActivation}}));
    Traits* activation = reinterpret_cast<Traits*>(method()->activation());
    ASSERT_EQ(activation->kind(), TraitsKind::Activation);
    const ScopeTypeEntry outer[] = {{script, false}};
    script->m_declaringScope = ScopeTypeChain::create(m_gc.get(), script, nullptr, outer, nullptr, nullptr);
    ASSERT_EQ(verify().error, 0);
    const ScopeTypeChain* chain = activation->m_declaringScope;
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->traits(), activation);
    EXPECT_EQ(chain->size(), 1);
    EXPECT_EQ(chain->scopeTraits(0), script);
    EXPECT_EQ(method()->activation(), reinterpret_cast<uintptr_t>(chain) | 1);
}

TEST_F(HandlerTableTest, AnActivationWithoutAnOuterChainGetsAnEmptyOne)
{
    ASSERT_TRUE(load({{BodyAssembler().op(OP_newactivation).op(OP_pop).op(OP_returnvoid).body(), {}, method_flag::kNeedActivation}}));
    Traits* activation = reinterpret_cast<Traits*>(method()->activation());
    // A method of a type whose declaring scope is missing cannot be verified, so the
    // empty chain only arises for an initialiser: make the test method one.
    script->m_declaringScope = nullptr;
    script->m_init = method();
    ASSERT_EQ(verify().error, 0);
    ASSERT_NE(activation->m_declaringScope, nullptr);
    EXPECT_EQ(activation->m_declaringScope->traits(), activation);
    EXPECT_EQ(activation->m_declaringScope->size(), 0);
    EXPECT_EQ(activation->m_declaringScope->fullSize(), 0);
}

TEST_F(HandlerTableTest, TheEmitPassReachesTheWriterInTheDocumentedOrder)
{
    BodyAssembler code;
    code.op(OP_pushbyte, 1).branch(OP_iftrue, "join").at("join").op(OP_returnvoid);
    RecordingWriter writer;
    ASSERT_EQ(verifyCode(code, {}, {}, 0, &writer).error, 0);
    // The type-check pass feeds a plain writer of its own: the chain sees one pass.
    // Locals 1 and scope depth 1 put the stack at slot 2.
    EXPECT_EQ(writer.lines, (std::vector<std::string>{
                                "beginMethod",
                                "beforeOp 0",
                                "emitOp 0 pushbyte int",
                                "afterOp 0 pushbyte",
                                "beforeOp 2",
                                "emitCoercion 2 Boolean",
                                "emitOpWithOperand 2 iftrue 0 *",
                                "afterOp 2 iftrue",
                                "beforeOp 6",
                                "beginBlock 6",
                                "beforeOp 6",
                                "emitOp 6 returnvoid *",
                                "afterOp 6 returnvoid",
                                "endMethod 7",
                            }));
    EXPECT_EQ(writer.statesAtEnd, 1);
}

TEST_F(HandlerTableTest, AFailedVerificationAbandonsTheChain)
{
    RecordingWriter writer;
    EXPECT_EQ(verifyCode(BodyAssembler().op(OP_nop), {}, {}, 0, &writer).error, 1020);
    EXPECT_EQ(writer.lines, std::vector<std::string>{"abandon"});
}

} // namespace
} // namespace ovrik::test
