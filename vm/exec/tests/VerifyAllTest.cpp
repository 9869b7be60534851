// Verify-all mode: preparing a pool verifies every method its scripts can reach, in
// cycles, each method under the scope chain that the verification of the method making
// its closure or class records.
//
// The test block's script makes class B (which extends A) and interface I, and makes
// one closure (which makes an activation) twice; B's static initialiser makes A, so A's
// method m, which B inherits, has no chain until B's class side is verified.
#include "testsupport/BodyAssembler.h"
#include "testsupport/CoreTestSupport.h"
#include "testsupport/PlayerApiVersions.h"
#include "testsupport/RecordBlocks.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/CodeWriter.h"
#include "vm/abc/Domain.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Traits.h"
#include "vm/core/VerboseFlags.h"
#include "vm/exec/BaseExecMgr.h"
#include "vm/exec/ExecCore.h"
#include "vm/library/BuiltinStartup.h"

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ovrik;
using namespace ovrik::test;

// The methods of the test block.
namespace mid {
constexpr uint32_t kScript = 0, kClosure = 1, kAInit = 2, kAClassInit = 3, kAm = 4, kAx = 5, kBInit = 6,
                   kBClassInit = 7, kBx = 8, kIInit = 9, kIm = 10, kIClassInit = 11, kCount = 12;
} // namespace mid

// The body record of method `id` with `code`, as deep as `figures` says.
Bytes bodyOf(uint32_t id, const BodyAssembler& code, BodyFigures figures = {})
{
    return u30(id) + code.body(figures);
}

BodyAssembler returning()
{
    BodyAssembler code;
    code.op(OP_returnvoid);
    return code;
}

// The test block; `failing` gets a body that falls off its end.
Bytes testBlock(int32_t failing = -1)
{
    using namespace names;
    RecordBlock block;
    block.methods = plainMethods(mid::kCount);
    // The closure makes an activation, whose type is queued with the others.
    block.methods[mid::kClosure] = methodRecord({}, 0, 0, method_flag::kNeedActivation);
    // Classes 0 to 2: A, B, I.
    block.instances = {
        instanceRecord(kA, kObject, instance_flags::kSealed, {}, mid::kAInit, traitsOf({methodTrait(kM, 1, mid::kAm)})),
        instanceRecord(kB, kA, instance_flags::kSealed, {}, mid::kBInit, traitsOf({methodTrait(kX, 1, mid::kBx)})),
        instanceRecord(kI, 0, instance_flags::kInterface, {}, mid::kIInit, traitsOf({methodTrait(kM, 1, mid::kIm)})),
    };
    block.classes = {classRecord(mid::kAClassInit, traitsOf({methodTrait(kX, 1, mid::kAx)})),
                     classRecord(mid::kBClassInit), classRecord(mid::kIClassInit)};
    block.scripts = {scriptRecord(mid::kScript, traitsOf({classTrait(kA, 0), classTrait(kB, 1), classTrait(kI, 2)}))};

    // The script makes B over A's class object, then I, then the closure twice.
    BodyAssembler script;
    script.op(OP_getlocal0).op(OP_pushscope);
    script.op(OP_getscopeobject, 0).op(OP_getlex, kA).op(OP_pushscope).op(OP_getlex, kA).op(OP_newclass, 1);
    script.op(OP_popscope).op(OP_initproperty, kB);
    script.op(OP_getscopeobject, 0).op(OP_pushnull).op(OP_newclass, 2).op(OP_initproperty, kI);
    script.op(OP_newfunction, mid::kClosure).op(OP_pop).op(OP_newfunction, mid::kClosure).op(OP_pop);
    script.op(OP_returnvoid);
    // B's class side makes A over Object's class object.
    BodyAssembler bClass;
    bClass.op(OP_getlocal0).op(OP_pushscope).op(OP_getlex, kObject).op(OP_pushscope);
    bClass.op(OP_getlex, kObject).op(OP_newclass, 0).op(OP_popscope).op(OP_pop).op(OP_returnvoid);

    const BodyFigures deep{.maxStack = 3, .localCount = 1, .maxScopeDepth = 2};
    for (uint32_t id = 0; id < mid::kCount; ++id) {
        // The interface's methods have no bodies.
        if (id == mid::kIInit || id == mid::kIm)
            continue;
        BodyAssembler code = id == mid::kScript ? script : id == mid::kBClassInit ? bClass : returning();
        if (id == mid::kClosure)
            code = BodyAssembler().op(OP_newactivation).op(OP_pop).op(OP_returnvoid);
        if (int32_t(id) == failing)
            code = BodyAssembler().op(OP_nop);
        block.bodies.push_back(bodyOf(id, code, deep));
    }
    return block.bytes();
}

class VerifyAllTest : public coretest::HeapTest {
protected:
    VerifyAllTest()
    {
        coretest::setPlayerApiVersions(core);
        // The built-in block with its natives and compiled code; nothing of it runs.
        prepareBuiltinLibrary(core);
        core.console().setOutputStream(&console);
        manager = static_cast<BaseExecMgr*>(core.execMgr());
    }
    ~VerifyAllTest() override { core.console().setOutputStream(nullptr); }

    // Reads the test block traced, with verify-all (and verify-only) as asked, and
    // prepares it.
    void read(int32_t failing = -1, bool verifyOnly = false)
    {
        const Bytes& block = blocks.emplace_back(testBlock(failing));
        core.config().verbose = kVerboseVerify;
        core.config().verifyAll = true;
        core.config().verifyOnly = verifyOnly;
        pool = core.parseBuiltinAbc(PoolBindingInfo{.abcData = block.data(), .abcLength = block.size()},
                                    Domain::create(&core, core.builtinDomain()));
        core.config().verbose = 0;
        ASSERT_NE(pool, nullptr);
    }
    void prepare()
    {
        DomainEnv* builtinEnv = DomainEnv::create(&core, core.builtinDomain(), nullptr);
        builtinEnv->setToplevel(&toplevel);
        DomainEnv* env = DomainEnv::create(&core, pool->domain(), builtinEnv);
        core.preparePool(pool, new (gc()) CodeContext(env, nullptr));
    }

    MethodInfo* method(uint32_t id) const { return pool->methodAt(id); }
    std::string name(uint32_t id) const { return coretest::text(method(id)->getName()); }
    bool verified(uint32_t id) const { return method(id)->hasFlag(method_flag::kVerified); }
    bool queued(uint32_t id) const { return method(id)->hasFlag(method_flag::kVerifyPending); }
    // Where the trace shows the emit pass of method `id` begin, and how often it does.
    size_t verifiedAt(uint32_t id) const { return console.view().find("\nverify " + name(id) + "\n"); }
    size_t timesVerified(uint32_t id) const
    {
        const std::string line = "\nverify " + name(id) + "\n";
        const std::string_view text = console.view();
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string_view::npos; at = text.find(line, at + 1))
            ++count;
        return count;
    }
    bool isPending(uint32_t id) const { return manager->pendingMethods().indexOf(method(id)) >= 0; }

    ExecCore core{gc()};
    coretest::FakeToplevel toplevel{&core};
    StringOutputStream console;
    // Every block read stays, for its pool reads it.
    std::deque<Bytes> blocks;
    PoolObject* pool = nullptr;
    BaseExecMgr* manager = nullptr;
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

TEST_F(VerifyAllTest, EveryMethodTheScriptReachesIsVerifiedOnceUnderItsChain)
{
    read();
    prepare();
    const uint32_t reached[] = {mid::kScript, mid::kClosure, mid::kAInit, mid::kAClassInit, mid::kAm,
                                mid::kAx,     mid::kBInit,   mid::kBClassInit, mid::kBx,  mid::kIClassInit};
    for (uint32_t id : reached) {
        EXPECT_TRUE(verified(id)) << name(id);
        EXPECT_FALSE(queued(id)) << name(id);
        EXPECT_EQ(timesVerified(id), 1u) << name(id);
        EXPECT_NE(declaringScopeOf(method(id)), nullptr) << name(id);
        EXPECT_TRUE(method(id)->hasFlag(method_flag::kPreparedWithoutCode)) << name(id);
    }
    // The closure's chain is the script's scope; A's and B's are their classes'.
    EXPECT_EQ(declaringScopeOf(method(mid::kClosure))->traits(), core.builtinTypes()->type(BuiltinType::Function));
    EXPECT_EQ(declaringScopeOf(method(mid::kClosure))->fullSize(), 1);
    EXPECT_EQ(declaringScopeOf(method(mid::kAm))->traits(), method(mid::kAInit)->declaringTraits());
    EXPECT_EQ(declaringScopeOf(method(mid::kBx))->traits(), method(mid::kBInit)->declaringTraits());

    // The script first, its closure in the same cycle; the classes it makes in later
    // cycles, and A, which B's class side makes, after that.
    EXPECT_LT(verifiedAt(mid::kScript), verifiedAt(mid::kClosure));
    EXPECT_LT(verifiedAt(mid::kClosure), verifiedAt(mid::kBClassInit));
    EXPECT_LT(verifiedAt(mid::kBClassInit), verifiedAt(mid::kAClassInit));
    EXPECT_LT(verifiedAt(mid::kBClassInit), verifiedAt(mid::kAm));
    EXPECT_LT(verifiedAt(mid::kBx), verifiedAt(mid::kAm));

    // The interface was never a pending type; its class side was.
    for (uint32_t id : {mid::kIInit, mid::kIm}) {
        EXPECT_FALSE(verified(id)) << name(id);
        EXPECT_FALSE(queued(id)) << name(id);
    }
    EXPECT_TRUE(manager->pendingTraits().isEmpty());
    // What stays pending has no chain: the built-in methods, whose classes no script of
    // this core has made.
    for (uint32_t i = 0; i < manager->pendingMethods().length(); ++i) {
        MethodInfo* left = manager->pendingMethods().get(i);
        EXPECT_NE(left->pool(), pool) << coretest::text(left->getName());
        EXPECT_TRUE(left->hasFlag(method_flag::kVerifyPending)) << coretest::text(left->getName());
        EXPECT_EQ(declaringScopeOf(left), nullptr) << coretest::text(left->getName());
    }
}

TEST_F(VerifyAllTest, AMethodWhoseChainComesLaterWaitsForIt)
{
    // A's method m is B's too: queued with B's methods before any chain of A exists,
    // it waits until B's class side has made A.
    read();
    prepare();
    EXPECT_TRUE(verified(mid::kAm));
    EXPECT_EQ(timesVerified(mid::kAm), 1u);
    EXPECT_LT(verifiedAt(mid::kBInit), verifiedAt(mid::kAm));
    // Without verify-all nothing is verified as the pool is prepared.
    PoolObject* first = pool;
    read();
    core.config().verifyAll = false;
    console.clear();
    prepare();
    EXPECT_NE(pool, first);
    EXPECT_FALSE(verified(mid::kScript));
    EXPECT_EQ(console.view().find("\nverify "), std::string_view::npos);
}

TEST_F(VerifyAllTest, AFailureLeavesTheLoopAndKeepsWhatIsPending)
{
    // B's method x is verified before B's initialisers, which stay pending.
    read(int32_t(mid::kBx));
    try {
        prepare();
        ADD_FAILURE() << "no error";
    } catch (const coretest::ScriptError& e) {
        EXPECT_EQ(e.kind, "VerifyError");
        EXPECT_EQ(e.id, 1020);
    }
    EXPECT_FALSE(verified(mid::kBx));
    EXPECT_TRUE(queued(mid::kBx));
    EXPECT_TRUE(verified(mid::kScript));
    for (uint32_t id : {mid::kBInit, mid::kBClassInit}) {
        EXPECT_FALSE(verified(id)) << name(id);
        EXPECT_TRUE(queued(id)) << name(id);
        EXPECT_TRUE(isPending(id)) << name(id);
    }
    // Nothing of A: B's class side never ran.
    EXPECT_FALSE(queued(mid::kAClassInit));
    EXPECT_FALSE(verified(mid::kAm));
}

TEST_F(VerifyAllTest, VerifyOnlyRunsNothingItVerified)
{
    read(-1, true);
    prepare();
    for (uint32_t id : {mid::kScript, mid::kClosure, mid::kAm})
        EXPECT_EQ(method(id)->invoker(), &BaseExecMgr::verifyOnlyInvoker) << name(id);
    core.config().verifyOnly = false;
}

// Writes the console to standard error, where a death test looks.
class StderrStream final : public OutputStream {
public:
    void write(const char* bytes, size_t count) override { std::fwrite(bytes, 1, count, stderr); }
};

TEST_F(VerifyAllTest, UnderVerifyOnlyAFailureEndsTheProcess)
{
    read(int32_t(mid::kBx), true);
    StderrStream stream;
    core.console().setOutputStream(&stream);
    // Without a debugger a core has no message texts: the message is the number.
    EXPECT_EXIT(prepare(), ::testing::ExitedWithCode(1), "\nVERIFY FAILED: Error #1020\n");
    core.console().setOutputStream(&console);
    core.config().verifyOnly = false;
}

} // namespace
