// vello.system.Security over both real libraries: the sandbox-type constants, the class
// object's refusal of construction and the sandbox type of the code that runs now.
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/system/SecurityClass.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "testsupport/CoreTestSupport.h"

#include "vm/abc/AbcEnv.h"
#include "vm/builtins/ErrorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace ovrik::test {
namespace {

namespace pg = ovrik::playerglobal;

class SecurityClassTest : public coretest::HeapTest {
protected:
    SecurityClassTest()
    {
        libraryEnv = DomainEnv::create(&core, core.builtinDomain(), nullptr);
        AbcEnv* abcEnv = AbcEnv::create(&core, core.builtinPool(), new (gc()) CodeContext(libraryEnv, nullptr));
        toplevel = static_cast<PlayerToplevel*>(core.createToplevel(abcEnv));
        core.preparePlayerGlobal(toplevel, libraryEnv);
        security = dynamic_cast<SecurityClass*>(toplevel->getPlayerClass(pg::cid::Security));
    }
    ~SecurityClassTest() override
    {
        if (movie) {
            movie->~ScriptPlayer();
            Gelmo::GCAllocBase::free(movie);
        }
        releaseLazyValues(pg::moduleEntry.info);
        releaseLazyValues(builtin::moduleEntry.info);
    }

    template <class Body>
    ExceptionRecord* thrownBy(Body&& body)
    {
        return coretest::thrownBy(core, std::forward<Body>(body));
    }
    std::string messageOf(Atom value)
    {
        auto* error = isObject(value) ? dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(value)) : nullptr;
        return error ? coretest::text(core.atomToString(error->m_slots.message)) : "(not an error)";
    }
    std::string staticText(const char* name)
    {
        const Multiname multiname(core.findPublicNamespace(), core.internConstantString(name));
        return coretest::text(core.atomToString(toplevel->getProperty(security->atom(), &multiname, security->vtable())));
    }

    vello::CorePlayer player{gc()};
    PlayerAvmCore core{gc(), &player, true, &pg::bindingInfo()};
    DomainEnv* libraryEnv = nullptr;
    PlayerToplevel* toplevel = nullptr;
    SecurityClass* security = nullptr;
    vello::ScriptPlayer* movie = nullptr;
    Gelmo::GCRoot m_root{gc(), this, sizeof(*this)};
};

TEST_F(SecurityClassTest, TheClassHoldsTheSandboxNamesAndRefusesConstruction)
{
    ASSERT_NE(security, nullptr) << "the class object is the native one";
    EXPECT_EQ(staticText("REMOTE"), "remote");
    EXPECT_EQ(staticText("LOCAL_WITH_FILE"), "localWithFile");
    EXPECT_EQ(staticText("LOCAL_WITH_NETWORK"), "localWithNetwork");
    EXPECT_EQ(staticText("LOCAL_TRUSTED"), "localTrusted");
    EXPECT_EQ(staticText("APPLICATION"), "application");

    Atom argv[1] = {nullObjectAtom};
    ExceptionRecord* thrown = thrownBy([&] { security->construct(0, argv); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(coretest::text(atomPtr<ScriptObject>(thrown->atom())->traits()->name()), "ArgumentError");
    EXPECT_EQ(messageOf(thrown->atom()), "Error #2012: Security$ class cannot be instantiated.")
        << "the class side's own name, as it is";
}

TEST_F(SecurityClassTest, TheSandboxTypeIsTheRunningCodesContextsName)
{
    ASSERT_NE(security, nullptr);
    ExceptionRecord* outside = thrownBy([&] { security->get_sandboxType(); });
    ASSERT_NE(outside, nullptr) << "no movie's code runs";
    EXPECT_EQ(messageOf(outside->atom()), "Error #2000: No active security context.");

    movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::ScriptPlayer(&player);
    vello::test::TestSecurityContexts contexts(player);
    const char* const names[] = {"remote",       "localWithFile", "localWithNetwork",
                                 "localTrusted", "runtime",       "application"};
    for (int type = 0; type < 6; ++type) {
        vello::SecurityContext* const context = contexts.make(type, 10, "movie", movie->getHandle());
        auto* codeContext = new (gc()) PlayerCodeContext(libraryEnv, toplevel, context);
        String* name = nullptr;
        EXPECT_EQ(core.callInFrame(codeContext, [&] { name = security->get_sandboxType(); }), nullptr) << type;
        EXPECT_EQ(name ? coretest::text(name) : "(null)", names[type]) << type;
    }
}

} // namespace
} // namespace ovrik::test
