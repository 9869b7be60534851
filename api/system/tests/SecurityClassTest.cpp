// vello.system.Security over both real libraries: the sandbox-type constants, the class
// object's refusal of construction, the sandbox type of the code that runs now, the
// grants and policy files it hands the sandbox and its two switches; the constant
// classes SecurityPanel and CertificateStatus.
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/system/SecurityClass.h"
#include "net/http/security/PolicyFileManager.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerFactories.h"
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

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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
    std::string staticText(const char* name, ClassClosure* cls = nullptr)
    {
        if (!cls)
            cls = security;
        const Multiname multiname(core.findPublicNamespace(), core.internConstantString(name));
        return coretest::text(core.atomToString(toplevel->getProperty(cls->atom(), &multiname, cls->vtable())));
    }
    vello::ScriptPlayerHandle* movieHandle()
    {
        if (!movie)
            movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                vello::ScriptPlayer(&player);
        return movie->getHandle();
    }
    // Runs `body` as code of `context`; what it threw.
    template <class Body>
    ExceptionRecord* as(vello::SecurityContext* context, Body&& body)
    {
        return core.callInFrame(new (gc()) PlayerCodeContext(libraryEnv, toplevel, context), std::forward<Body>(body));
    }
    std::string messageOf(ExceptionRecord* thrown) { return thrown ? messageOf(thrown->atom()) : "(nothing)"; }
    Atom text(const char* value) { return stringAtom(core.newStringUTF8(value)); }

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

TEST_F(SecurityClassTest, GrantsGoToTheSandboxAsTheRunningCodesWithEachArgumentAsText)
{
    ASSERT_NE(security, nullptr);
    vello::test::TestSecurityContexts contexts(player);
    vello::SecurityContext* const granting = contexts.make(vello::kSandboxRemote, 10, "granting", movieHandle());
    vello::SecurityContext* const application =
        contexts.make(vello::kSandboxApplication, 10, "application", movieHandle());

    const Atom one[] = {text("a.example")};
    for (const bool insecure : {false, true}) {
        const auto grant = [&](const Atom* domains, uint32_t count) {
            insecure ? security->allowInsecureDomain(domains, count) : security->allowDomain(domains, count);
        };
        EXPECT_EQ(messageOf(as(application, [&] { grant(one, 1); })),
                  "Error #3207: Application-sandbox content cannot access this feature.")
            << insecure;
        EXPECT_EQ(messageOf(as(granting, [&] { grant(one, 0); })),
                  "Error #2001: Too few arguments were specified; got 0, 1 expected.")
            << insecure;
        EXPECT_EQ(messageOf(thrownBy([&] { grant(one, 1); })), "Error #2000: No active security context.");
    }
    EXPECT_EQ(granting->allowList().first(), nullptr) << "nothing granted by a refused call";

    const Atom domains[] = {nullObjectAtom, makeIntAtom(7), text("b.example")};
    EXPECT_EQ(as(granting, [&] { security->allowDomain(domains, 3); }), nullptr);
    const Atom secure[] = {text("https://c.example")};
    EXPECT_EQ(as(granting, [&] { security->allowInsecureDomain(secure, 1); }), nullptr);
    std::vector<std::string> granted;
    for (const vello::AllowEntry* entry = granting->allowList().first(); entry; entry = entry->m_next.get())
        granted.push_back(std::string(entry->m_url.m_url.c_str()) + (entry->m_allowInsecure ? " insecure" : ""));
    EXPECT_EQ(granted, (std::vector<std::string> {"http://null", "http://7", "http://b.example",
                                                  "https://c.example insecure"}))
        << "null as \"null\", a number as its decimal text, in order";
    EXPECT_EQ(application->allowList().first(), nullptr);
    EXPECT_EQ(player.security().executingContext(), nullptr) << "the call's scope is left";
}

TEST_F(SecurityClassTest, APolicyFileIsLoadedForTheRunningCodeAndShowSettingsDoesNothing)
{
    ASSERT_NE(security, nullptr);
    player.services().m_policyFiles.make(vello::PlayerFactories::standard().policyFiles, player);
    vello::test::TestSecurityContexts contexts(player);
    vello::SecurityContext* const caller = contexts.make(vello::kSandboxRemote, 10, "movie", movieHandle());
    EXPECT_EQ(messageOf(as(caller, [&] { security->loadPolicyFile(nullptr); })),
              "Error #2007: Parameter url must be non-null.");
    const vello::PolicyFileManager& files = *player.policyFileManager();
    EXPECT_EQ(files.firstSocketRequest(), nullptr);
    EXPECT_EQ(as(caller, [&] { security->loadPolicyFile(core.newStringUTF8("xmlsocket://policy.example:843")); }),
              nullptr);
    ASSERT_NE(files.firstSocketRequest(), nullptr);
    EXPECT_EQ(files.firstSocketRequest()->m_host, "policy.example");
    EXPECT_EQ(files.firstSocketRequest()->m_port, 843);

    for (const char* panel : {"default", "no such panel"})
        EXPECT_EQ(as(caller, [&] { security->showSettings(core.newStringUTF8(panel)); }), nullptr) << panel;
    EXPECT_EQ(as(caller, [&] { security->showSettings(nullptr); }), nullptr);
    player.services().m_policyFiles.reset();
}

TEST_F(SecurityClassTest, ExactSettingsAreTheContextsFromSwf8AndTheDomainsBeforeUntilUsed)
{
    ASSERT_NE(security, nullptr);
    vello::test::TestSecurityContexts contexts(player);
    const auto set = [&](vello::SecurityContext* context, bool value) {
        return messageOf(as(context, [&] { security->set_exactSettings(value); }));
    };
    const auto get = [&](vello::SecurityContext* context) {
        bool value = false;
        EXPECT_EQ(as(context, [&] { value = security->get_exactSettings(); }), nullptr);
        return value;
    };
    struct Case {
        int32_t version;
        bool shared;
    };
    for (const Case c : {Case {7, true}, Case {8, false}, Case {10, false}}) {
        const std::string site = "site" + std::to_string(c.version);
        vello::SecurityContext* const first = contexts.make(vello::kSandboxRemote, c.version, site.c_str(), movieHandle());
        vello::SecurityContext* const second = contexts.make(vello::kSandboxRemote, c.version, site.c_str(), movieHandle());
        EXPECT_EQ(set(first, false), "(nothing)") << c.version;
        EXPECT_EQ(set(second, true), "(nothing)") << c.version;
        EXPECT_EQ(get(first), c.shared) << c.version << ": one domain's value below SWF 8";
        EXPECT_TRUE(get(second)) << c.version;
        first->lockExactSettings();
        EXPECT_EQ(set(first, true),
                  "Error #2054: The value of Security.exactSettings cannot be changed after it has been used.")
            << c.version;
        EXPECT_EQ(set(second, false), c.shared ? set(first, true) : "(nothing)") << c.version;
        EXPECT_EQ(get(second), c.shared) << c.version;
    }
}

TEST_F(SecurityClassTest, OnlyCodeReachingAnActionScript3RootSetsDisableAvm1LoadingAndTheKeyDecides)
{
    ASSERT_NE(security, nullptr);
    vello::test::TestSecurityContexts contexts(player);
    vello::SecurityContext* const root = contexts.make(vello::kSandboxRemote, 10, "root", movieHandle());
    vello::SecurityContext* const stranger = contexts.make(vello::kSandboxRemote, 10, "stranger", movieHandle());
    player.security().setRootSecurityContext(root);
    vello::IntakeHost& intake = *player.intakeHost();
    const auto set = [&](vello::SecurityContext* context, bool value) {
        return messageOf(as(context, [&] { security->set_disableAVM1Loading(value); }));
    };
    const auto get = [&] {
        bool value = false;
        EXPECT_EQ(as(root, [&] { value = security->get_disableAVM1Loading(); }), nullptr);
        return value;
    };
    const std::string denied = "Error #2110: The value of Security.disableAVM1Loading cannot be set unless the caller "
                               "can access the stage and is in an ActionScript 3.0 SWF file.";

    EXPECT_FALSE(get());
    EXPECT_EQ(set(root, true), denied) << "a root that is not ActionScript 3";
    movie->actionScript3 = true;
    EXPECT_EQ(set(stranger, true), denied) << "code that may not reach the root";
    EXPECT_FALSE(intake.disableAvm1LoadingFlag);
    EXPECT_EQ(set(root, true), "(nothing)");
    EXPECT_TRUE(intake.disableAvm1LoadingFlag) << "the player's switch, which the intake reads";
    EXPECT_TRUE(get());

    struct Case {
        int32_t key;
        bool set;
        bool read;
    };
    const Case cases[] = {{2, true, false}, {1, false, true}, {0, false, false}};
    for (const Case& c : cases) {
        intake.disableAvm1LoadingSetting = c.key;
        EXPECT_EQ(set(root, c.set), "(nothing)") << c.key;
        EXPECT_EQ(intake.disableAvm1LoadingFlag, c.set) << c.key;
        EXPECT_EQ(get(), c.read) << c.key << ": the configured key over the setter";
    }
    player.security().setRootSecurityContext(nullptr);
}

TEST_F(SecurityClassTest, TheSettingsPanelsAndCertificateStatesAreTheirNames)
{
    struct Case {
        uint32_t cid;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {pg::cid::SecurityPanel, "DEFAULT", "default"},
        {pg::cid::SecurityPanel, "PRIVACY", "privacy"},
        {pg::cid::SecurityPanel, "LOCAL_STORAGE", "localStorage"},
        {pg::cid::SecurityPanel, "MICROPHONE", "microphone"},
        {pg::cid::SecurityPanel, "CAMERA", "camera"},
        {pg::cid::SecurityPanel, "DISPLAY", "display"},
        {pg::cid::SecurityPanel, "SETTINGS_MANAGER", "settingsManager"},
        {pg::cid::CertificateStatus, "TRUSTED", "trusted"},
        {pg::cid::CertificateStatus, "UNKNOWN", "unknown"},
        {pg::cid::CertificateStatus, "INVALID", "invalid"},
        {pg::cid::CertificateStatus, "EXPIRED", "expired"},
        {pg::cid::CertificateStatus, "NOT_YET_VALID", "notYetValid"},
        {pg::cid::CertificateStatus, "PRINCIPAL_MISMATCH", "principalMismatch"},
        {pg::cid::CertificateStatus, "UNTRUSTED_SIGNERS", "untrustedSigners"},
        {pg::cid::CertificateStatus, "REVOKED", "revoked"},
        {pg::cid::CertificateStatus, "INVALID_CHAIN", "invalidChain"},
    };
    for (const Case& c : cases) {
        ClassClosure* const cls = toplevel->getPlayerClass(c.cid);
        ASSERT_NE(cls, nullptr) << c.name;
        EXPECT_EQ(staticText(c.name, cls), c.value) << c.name;
    }
    EXPECT_EQ(coretest::text(toplevel->getPlayerClass(pg::cid::SecurityPanel)->traits()->name()), "SecurityPanel$");
    EXPECT_EQ(coretest::text(toplevel->getPlayerClass(pg::cid::CertificateStatus)->traits()->ns()->getURI()),
              "vello.security");
}

} // namespace
} // namespace ovrik::test
