// What the core's method-frame chain learns of a compiled method's environment, as the
// execution manager answers it: the code context of the environment's abc environment,
// and its pool's library status and API versions.
#include "vm/exec/tests/InvokeTestSupport.h"

#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/MethodFrame.h"
#include "vm/exec/MethodEnvFrameQueries.h"

namespace invoketest {
namespace {

using namespace ovrik;

using MethodEnvFrameQueriesTest = InvokeTest;

TEST_F(MethodEnvFrameQueriesTest, TheChainReadsAnEnvironmentsPoolAndCodeContext)
{
    ASSERT_EQ(core.methodEnvQueries(), MethodEnvFrameQueries::instance()) << "the execution manager installs them";

    constexpr Gelmo::GCAllocFlags kFlags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;
    CompatibilityFlags* movieFlags = CompatibilityFlags::create(gc(), 2);
    auto* movie = new (gc(), kFlags) CodeContext(nullptr, movieFlags);
    ScopeChain* inMovie = ScopeChain::create(gc(), globalVTable, AbcEnv::create(&core, pool, movie),
                                             ScopeTypeChain::createEmpty(gc(), globalTraits), nullptr, nullptr);
    MethodEnv* content = MethodEnv::create(gc(), method(mid::nothing), inMovie);
    // A built-in method running in the same scope: the environment's fields are filled
    // directly, as the declaring-type check would refuse the pairing.
    auto* library = new (gc(), kFlags) MethodEnv();
    library->m_method = builtinPool->methodAt(0);
    library->m_scope = inMovie;

    struct Case {
        const char* name;
        MethodEnv* env;
        bool libraryCode;
        ApiMask api;
    };
    const Case cases[] = {
        {"a method of the test block", content, false, pool->apiMask()},
        {"a method of the built-in block", library, true, builtinPool->apiMask()},
    };
    const MethodEnvQueries* queries = core.methodEnvQueries();
    for (const Case& c : cases) {
        EXPECT_EQ(queries->codeContext(c.env), movie) << c.name;
        EXPECT_EQ(queries->isLibraryCode(c.env), c.libraryCode) << c.name;
        EXPECT_EQ(queries->apiMask(c.env), c.api) << c.name;
    }

    // Through the core: built-in code called by the movie's code runs under the movie's
    // switches.
    MethodFrame outer;
    outer.enter(&core, content);
    MethodFrame inner;
    inner.enter(&core, library);
    EXPECT_EQ(core.currentCodeContext(), movie);
    EXPECT_EQ(core.currentCompatibilityFlags(), movieFlags);
    inner.exit(&core);
    outer.exit(&core);
}

} // namespace
} // namespace invoketest
