// The core that reads and prepares blocks: the built-in block read into the built-in
// domain at start-up, and a block read into a domain built on it, prepared in a chain
// of domain environments whose script environments the domain manager finds.
#include "testsupport/CoreTestSupport.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/Domain.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Multiname.h"
#include "vm/core/NamespaceSet.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/NativeMethodEntry.h"
#include "vm/exec/ScriptEnv.h"

#include "vm/exec/tests/domains_ids.h"
#include "vm/library/builtin_ids.h"

#include <initializer_list>
#include <vector>

namespace {

using namespace ovrik;

// The built-in natives' row: these tests never call one.
ArgWord nativeNotCalled(MethodEnv*, int32_t, ArgWord*)
{
    ADD_FAILURE() << "a built-in native ran";
    return 0;
}
const NativeMethodEntry kNativeStandIn{nullptr, 0, &nativeNotCalled, -1};

class ExecCoreTest : public coretest::HeapTest {
protected:
    ExecCoreTest()
    {
        std::vector<ApiMask> compatibility;
        for (int32_t k = 0; k < 14; ++k)
            compatibility.push_back((ApiMask(2) << k) - 1);
        core.setApiInfo(660, 14, {}, std::move(compatibility));
        nativeRows.assign(builtin::methodCount, &kNativeStandIn);
        builtinPool = core.initBuiltinPool(PoolBindingInfo{.abcData = builtin::abcData,
                                                           .abcLength = builtin::abcLength,
                                                           .nativeMethods = nativeRows.data(),
                                                           .nativeMethodCount = builtin::methodCount},
                                           0);
    }

    // The test block read into a domain built on the built-in one.
    PoolObject* readTestBlock()
    {
        movieDomain = Domain::create(&core, core.builtinDomain());
        return core.parseBuiltinAbc(
            PoolBindingInfo{.abcData = domains_block::abcData, .abcLength = domains_block::abcLength}, movieDomain);
    }

    CodeContext* contextFor(DomainEnv* env) { return new (gc()) CodeContext(env, nullptr); }
    Namespace* ns(const char* uri)
    {
        return core.internNamespace(core.newNamespace(core.internStringLatin1(uri), NamespaceKind::Public,
                                                      core.currentApiMask()));
    }
    NamespaceSet* setOf(std::initializer_list<Namespace*> members)
    {
        NamespaceSet* set = NamespaceSet::create(gc(), uint32_t(members.size()));
        uint32_t i = 0;
        for (Namespace* member : members)
            set->setNamespaceAt(i++, member);
        return set;
    }
    String* name(const char* text) { return core.internStringLatin1(text); }

    ExecCore core{gc()};
    coretest::FakeToplevel toplevel{&core};
    std::vector<const NativeMethodEntry*> nativeRows;
    PoolObject* builtinPool = nullptr;
    Domain* movieDomain = nullptr;
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

TEST_F(ExecCoreTest, TheBuiltinBlockIsReadIntoTheBuiltinDomain)
{
    ASSERT_NE(builtinPool, nullptr);
    EXPECT_EQ(core.builtinPool(), builtinPool);
    EXPECT_EQ(builtinPool->domain(), core.builtinDomain());
    EXPECT_EQ(core.builtinDomain()->base(), nullptr);
    EXPECT_NE(core.execMgr(), nullptr);
    EXPECT_EQ(core.domainMgr(), &core.domainManager());

    Namespace* pub = core.publicNamespaceForActiveApi();
    for (const char* type : {"Object", "Array", "String"}) {
        Traits* t = core.domainManager().lookupName(core.builtinDomain(), name(type), pub);
        ASSERT_NE(t, nullptr) << type;
        EXPECT_EQ(t, core.builtinTypes()->type(t->builtinType())) << type;
    }

    for (uint32_t id = 0; id < builtinPool->methodCount(); ++id)
        EXPECT_TRUE(builtinPool->methodAt(id)->flags() & method_flag::kBuiltinPool) << "method " << id;
    for (uint32_t i = 0; i < builtinPool->scriptCount(); ++i)
        EXPECT_TRUE(builtinPool->scriptTraitsAt(i)->init()->flags() & method_flag::kBuiltinPool) << "script " << i;
}

TEST_F(ExecCoreTest, ScriptEnvironmentsAreFoundThroughTheDomainChain)
{
    PoolObject* pool = readTestBlock();
    ASSERT_EQ(pool->domain(), movieDomain);

    DomainEnv* builtinEnv = DomainEnv::create(&core, core.builtinDomain(), nullptr);
    builtinEnv->setToplevel(&toplevel);
    DomainEnv* movieEnv = DomainEnv::create(&core, movieDomain, builtinEnv);
    ScriptEnv* builtinEntry = core.preparePool(builtinPool, contextFor(builtinEnv));
    ScriptEnv* movieEntry = core.preparePool(pool, contextFor(movieEnv));

    // Every script has an environment; the entry script's comes back.
    EXPECT_EQ(builtinEnv->scriptEnvCount(), builtinPool->scriptCount());
    ASSERT_EQ(movieEnv->scriptEnvCount(), domains_block::scriptCount);
    EXPECT_EQ(movieEntry->method(), pool->scriptTraitsAt(domains_block::entryScript)->init());
    EXPECT_EQ(movieEntry->scope()->abcEnv()->domainEnv(), movieEnv);
    EXPECT_EQ(movieEntry->toplevel(), &toplevel);
    ScriptEnv* redScript = movieEnv->scriptEnvOf(pool->scriptTraitsAt(0)->init());
    ASSERT_NE(redScript, nullptr);

    Namespace* pub = core.publicNamespaceForActiveApi();
    Namespace* red = ns("red");
    Namespace* blue = ns("blue");
    struct Case {
        const char* name;
        Multiname multiname;
        ScriptEnv* expected;
    };
    const Case cases[] = {
        {"a name of the block", Multiname(pub, name("Palette")), movieEntry},
        {"a name of the base domain", Multiname(pub, name("Object")), builtinEntry},
        {"one script through a set", Multiname(setOf({ns("green"), red}), name("shade")), redScript},
        {"two scripts through a set", Multiname(setOf({red, blue}), name("shade")), ambiguous<ScriptEnv>()},
        {"no script", Multiname(pub, name("shade")), nullptr},
    };
    AbcEnv* abcEnv = movieEntry->scope()->abcEnv();
    for (const Case& c : cases)
        EXPECT_EQ(movieEnv->findScriptEnv(core.domainManager(), abcEnv, c.multiname), c.expected) << c.name;
    // The base environment does not see the names of the domains built on it.
    EXPECT_EQ(builtinEnv->findScriptEnv(core.domainManager(), builtinEntry->scope()->abcEnv(),
                                        Multiname(pub, name("Palette"))),
              nullptr);
}

TEST_F(ExecCoreTest, APoolWithoutScriptsHasNoEntryPoint)
{
    // A block whose every section is empty.
    static const uint8_t kEmptyBlock[] = {0x10, 0x00, 0x2E, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PoolObject* pool =
        core.parseBuiltinAbc(PoolBindingInfo{.abcData = kEmptyBlock, .abcLength = sizeof(kEmptyBlock)},
                             Domain::create(&core, core.builtinDomain()));
    ASSERT_EQ(pool->scriptCount(), 0u);
    DomainEnv* env = DomainEnv::create(&core, core.builtinDomain(), nullptr);
    env->setToplevel(&toplevel);
    try {
        core.preparePool(pool, contextFor(env));
        ADD_FAILURE() << "no error";
    } catch (const coretest::ScriptError& e) {
        EXPECT_EQ(e.kind, "VerifyError");
        EXPECT_EQ(e.id, 1047);
    }
}

} // namespace
