// The access decisions between contexts: the outcome of every pair of sandboxes, the
// version and grant rules, the policy-based status, the local-file failure with its
// dialog, the callouts' answers and the security operations.
#include "net/http/security/tests/SecurityTestPlayer.h"

#include "net/http/security/SecurityDecisionCallout.h"
#include "net/http/security/SecurityScopes.h"
#include "player/script3/RuntimeSecurityCallouts.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace vello::test {
namespace {

using AccessDecisionsTest = SecurityTest;

// Every pair of sandboxes, each context in a domain of its own, SWF 9, nothing granted:
// "Y" the accessor reaches the target.
TEST_F(AccessDecisionsTest, OutcomeOfEachPairOfSandboxesInDomainsOfTheirOwn)
{
    // Rows: accessor 0 remote to 5 application; columns: target.
    const char* const outcomes[] = {
        "NNNNNN", // remote: another host lists nothing; no grant opens local or runtime content
        "NYNYNN", // local-with-file: local files match each other, never the network's
        "NNYYNN", // local-with-network
        "YYYYYN", // local-trusted: everything but the application sandbox
        "YYYYNY", // runtime: everything but another runtime domain
        "YYYYNY", // application
    };
    for (int32_t accessor = 0; accessor < 6; ++accessor) {
        for (int32_t target = 0; target < 6; ++target) {
            SecurityContext* const a = isolated(accessor, 9, 0);
            SecurityContext* const t = isolated(target, 9, 1);
            ASSERT_NE(a->getSecurityDomain(SecurityContext::kDomainOfRule),
                      t->getSecurityDomain(SecurityContext::kDomainOfRule));
            ASSERT_EQ(a->getSandboxType(), accessor);
            ASSERT_EQ(t->getSandboxType(), target);
            EXPECT_EQ(a->canAccess(t, false), outcomes[accessor][target] == 'Y')
                << sandboxTypeName(accessor) << " reaching " << sandboxTypeName(target);
            // Without a report, no dialog is raised either.
            EXPECT_TRUE(player().m_dialogs.empty());
        }
    }
    // The application sandbox opens to trusted local content with the globals' setting
    // and the context's grant.
    SecurityContext* const trusted = isolated(kSandboxLocalTrusted, 9, 2);
    SecurityContext* const application = isolated(kSandboxApplication, 9, 3);
    player().m_trustedAccessToApplication = true;
    EXPECT_FALSE(trusted->canAccess(application, false));
    trusted->setAppAccessGranted(true);
    EXPECT_TRUE(trusted->canAccess(application, false));
    player().m_trustedAccessToApplication = false;
    EXPECT_FALSE(trusted->canAccess(application, false));
}

TEST_F(AccessDecisionsTest, VersionsStoredDecisionsAndThePlayerInterfaceComeFirst)
{
    struct Case {
        const char* name;
        int32_t accessorVersion;
        int32_t targetVersion;
        int32_t storedStatus;
        bool reached;
    };
    const Case cases[] = {
        {"SWF 5 reaching SWF 4", 5, 4, 0, true},      {"SWF 4 reaching SWF 5", 4, 5, 0, true},
        {"version 0 reaching SWF 5", 0, 5, 0, false}, {"SWF 6 reaching SWF 5", 6, 5, 0, false},
        {"a stored allowance", 9, 9, 1, true},        {"a stored refusal", 9, 9, 3, false},
    };
    for (const Case& c : cases) {
        SecurityContext* const accessor
            = contexts().make(kSandboxRemote, c.accessorVersion ? c.accessorVersion : 5, "a");
        accessor->setSwfVersion(c.accessorVersion);
        SecurityContext* const target = contexts().make(kSandboxRemote, c.targetVersion, "b");
        target->setAccessStatus(c.storedStatus);
        EXPECT_EQ(accessor->canAccess(target, true), c.reached) << c.name;
        EXPECT_EQ(accessor->getAccessStatus(target), c.storedStatus ? c.storedStatus : (c.reached ? 1 : 2)) << c.name;
    }
    SecurityContext* const same = contexts().make(kSandboxRemote, 9, "a");
    EXPECT_TRUE(same->canAccess(same, true));
    EXPECT_FALSE(same->canAccess(nullptr, true));
    EXPECT_EQ(same->getAccessStatus(nullptr), 2);

    // The player's own interface reaches everything and is reached by nothing.
    SecurityContext* const ui = table().getPlayerUiContext();
    EXPECT_TRUE(ui->canAccess(same, true));
    player().security().setSecurityWarnings(true);
    EXPECT_FALSE(same->canAccess(ui, true));
    ASSERT_EQ(player().m_violations.size(), 1u);
    EXPECT_EQ(player().m_violations[0],
              "9 http://a.example/movie.swf " + std::string(SecurityContextTable::kPlayerUiUrlPrefix));
    player().security().setSecurityWarnings(false);
}

TEST_F(AccessDecisionsTest, AllowingEveryDomainOpensRemoteContentButNeverLocalFiles)
{
    const auto allowAll = [&](SecurityContext* granting) {
        const StrictModeManager running(player(), granting);
        const std::string everyone = "*";
        SecurityOperationRecord record {&player(), 1, &everyone, {}, SecurityOperationRecord::kAllowDomain};
        runSecurityOperation(record);
        return std::get<bool>(record.result);
    };
    SecurityContext* const remote = contexts().make(kSandboxRemote, 9, "granting");
    SecurityContext* const local = contexts().make(kSandboxLocalWithFile, 9);
    SecurityContext* const accessor = contexts().make(kSandboxRemote, 9, "accessor");
    SecurityContext* const another = contexts().make(kSandboxRemote, 9, "another");
    EXPECT_FALSE(accessor->canAccess(remote, true));
    EXPECT_TRUE(allowAll(remote));
    EXPECT_TRUE(accessor->canAccess(remote, true));
    EXPECT_TRUE(another->canAccess(remote, true));
    EXPECT_FALSE(remote->canAccess(accessor, true)) << "a grant opens one way";

    // Local-with-filesystem content stays closed to the network; the local-file dialog
    // is raised once, with the failing path and the other side's host.
    player().m_authoringInstalled = true;
    EXPECT_TRUE(allowAll(local));
    player().security().setSecurityWarnings(true);
    EXPECT_FALSE(accessor->canAccess(local, true));
    EXPECT_FALSE(another->canAccess(local, true));
    player().security().setSecurityWarnings(false);
    EXPECT_EQ(player().m_dialogs, std::vector<std::string> {"/movie/movie.swf | accessor.example | remote"});
    EXPECT_EQ(player().m_pauses, (std::vector<bool> {true, false}));
    EXPECT_EQ(table().localFileFailState(), 2);
    EXPECT_EQ(player().m_violations,
              (std::vector<std::string> {"7 file:///movie/movie.swf http://accessor.example/movie.swf",
                                         "7 file:///movie/movie.swf http://another.example/movie.swf"}))
        << "reported with the URLs swapped";
}

TEST_F(AccessDecisionsTest, GrantsNameHostsUnderHttpAndSecureContentOpensOnlyToInsecureGrants)
{
    const auto grant = [&](SecurityContext* granting, int32_t operation, const char* domain) {
        const StrictModeManager running(player(), granting);
        const std::string text = domain;
        SecurityOperationRecord record {&player(), 1, &text, {}, operation};
        runSecurityOperation(record);
        EXPECT_EQ(record.result, decltype(record.result)(true)) << domain;
    };
    // A host alone is granted under "http://".
    SecurityContext* const granting = contexts().forUrl("http://a.example/m.swf", 9);
    SecurityContext* const plain = contexts().forUrl("http://b.example/m.swf", 9);
    SecurityContext* const secure = contexts().forUrl("https://b.example/m.swf", 9);
    grant(granting, SecurityOperationRecord::kAllowDomain, "b.example");
    ASSERT_NE(granting->allowList().first(), nullptr);
    EXPECT_STREQ(granting->allowList().first()->m_url.m_url.c_str(), "http://b.example");
    EXPECT_FALSE(granting->allowList().first()->m_allowInsecure);
    EXPECT_TRUE(plain->canAccess(granting, true));
    EXPECT_TRUE(secure->canAccess(granting, true)) << "secure content reaches plain content it is granted";

    // Plain content of a host does not reach its secure content without an insecure grant.
    EXPECT_TRUE(secure->canAccess(plain, true)) << "a secure origin reaches its own host";
    EXPECT_FALSE(plain->canAccess(secure, true));
    grant(secure, SecurityOperationRecord::kAllowDomain, "b.example");
    EXPECT_FALSE(plain->canAccess(secure, true));
    grant(secure, SecurityOperationRecord::kAllowInsecureDomain, "http://b.example");
    EXPECT_TRUE(plain->canAccess(secure, true));

    // Under superdomain rules one host's two schemes share a domain.
    SecurityContext* const oldPlain = contexts().forUrl("http://c.example/m.swf", 6);
    SecurityContext* const oldSecure = contexts().forUrl("https://c.example/m.swf", 6);
    EXPECT_TRUE(oldPlain->canAccess(oldSecure, true));
    EXPECT_TRUE(oldSecure->canAccess(oldPlain, true));
    // Their grants go to the domains, and cover both schemes.
    grant(oldPlain, SecurityOperationRecord::kAllowDomain, "d.example");
    const AllowEntry* const entry = oldPlain->getSecurityDomain(SecurityContext::kExactDomain)->allowList().first();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->m_allowInsecure);
    EXPECT_NE(oldPlain->getSecurityDomain(SecurityContext::kSuperDomain)->allowList().first(), nullptr);
    EXPECT_EQ(oldPlain->allowList().first(), nullptr);
    EXPECT_TRUE(contexts().forUrl("http://d.example/m.swf", 6)->canAccess(oldPlain, true));

    // Without running code nothing is granted.
    const std::string text = "e.example";
    SecurityOperationRecord record {&player(), 1, &text, {}, SecurityOperationRecord::kAllowDomain};
    runSecurityOperation(record);
    EXPECT_EQ(record.result, decltype(record.result)(false));
}

TEST_F(AccessDecisionsTest, PolicyBasedStatusAndTheOlderEnginesTests)
{
    SecurityContext* const remote = contexts().forUrl("http://a.example/m.swf", 9);
    SecurityContext* const network = contexts().make(kSandboxLocalWithNetwork, 9);
    SecurityContext* const unloaded = keep(table().getContextForUrl(url("http://b.example/data.swf"), 9));
    SecurityContext* const unloadedFile = keep(table().getContextForUrl(url("file:///data.swf"), 9));
    EXPECT_TRUE(remote->canAccess(unloaded, true)) << "anyone may reach it";
    EXPECT_EQ(remote->getAccessStatus(unloaded), 2) << "the policy files decide, and there are none yet";
    EXPECT_EQ(network->getAccessStatus(unloadedFile), 5);
    EXPECT_EQ(network->getAccessStatus(unloaded), 2);

    // The older engines' test lets SWF 8 and older content through unless strict.
    SecurityContext* const old = contexts().forUrl("http://c.example/m.swf", 8);
    SecurityContext* const oldToo = contexts().forUrl("http://d.example/m.swf", 7);
    EXPECT_TRUE(old->canAccessOld(oldToo));
    EXPECT_FALSE(old->canAccess(oldToo, false));
    EXPECT_FALSE(remote->canAccessOld(old));
    SecurityContext* const strict = keep(table().findOrCreateStrictContextForUrl(url("http://e.example/page.html")));
    EXPECT_FALSE(old->canAccessOld(strict));

    // The root movie's context.
    EXPECT_FALSE(old->canAccessRoot()) << "no root";
    player().security().setRootSecurityContext(oldToo);
    EXPECT_TRUE(old->canAccessRoot());
    EXPECT_TRUE(old->canAccessRootStrict());
    player().security().setRootSecurityContext(strict);
    EXPECT_FALSE(old->canAccessRootStrict());
    EXPECT_TRUE(strict->canAccessRootStrict());
    player().security().setRootSecurityContext(nullptr);
}

TEST_F(AccessDecisionsTest, DomainsMatchUrlsByTheirRule)
{
    SecurityDomain* const exact
        = contexts().forUrl("http://shop.site.example/m.swf", 9)->getSecurityDomain(SecurityContext::kExactDomain);
    SecurityDomain* const super
        = contexts().forUrl("http://shop.site.example/m.swf", 6)->getSecurityDomain(SecurityContext::kSuperDomain);
    SecurityDomain* const file
        = contexts().make(kSandboxLocalWithFile, 9)->getSecurityDomain(SecurityContext::kExactDomain);
    SecurityDomain* const application
        = contexts().make(kSandboxApplication, 9)->getSecurityDomain(SecurityContext::kExactDomain);
    struct Case {
        const SecurityDomain* domain;
        const char* url;
        bool exactRule;
        bool matches;
    };
    const Case cases[] = {
        {exact, "https://SHOP.site.example:8443/other.swf", true, true},
        {exact, "http://cart.site.example/m.swf", true, false},
        {exact, "http://cart.site.example/m.swf", false, true},
        {super, "ftp://cart.site.example/x", false, true},
        {exact, "//shop.site.example/share", true, true},
        {exact, "mailto:shop.site.example", true, false},
        {exact, "rtmpt://shop.site.example/app", true, false},
        {file, "file:///anywhere/x.swf", true, true},
        {file, "C:\\\\x.swf", true, true},
        {file, "http://shop.site.example/", true, false},
        {application, "APP:/other.swf", true, true},
        {application, "app-storage:/x", true, false},
        {application, "http://shop.site.example/", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.domain->matchesUrl(c.url, c.exactRule), c.matches) << c.url << (c.exactRule ? " exact" : " super");
}

TEST_F(AccessDecisionsTest, TheLocalFileFailureAsksAtMostOnceAndOnlyWhenItMay)
{
    struct Case {
        const char* name;
        int32_t localVersion;
        int32_t preference;
        bool authoring;
        bool dialogs;
        bool userInterface;
        int32_t answer;
        size_t shown;
        int32_t state;
    };
    const Case cases[] = {
        {"old content that never asks", 7, 2, false, true, true, 1, 0, 2},
        {"old content asks", 7, 0, false, true, true, 1, 1, 2},
        {"newer content without an authoring installation", 9, 0, false, true, true, 1, 0, 0},
        {"newer content with one", 9, 0, true, true, true, 1, 1, 2},
        {"dialogs off", 9, 0, true, false, true, 1, 0, 0},
        {"no user interface", 9, 0, true, true, false, 1, 0, 0},
        {"the dialog opens the settings", 9, 0, true, true, true, 2, 1, 2},
    };
    for (const Case& c : cases) {
        // A player of its own for each case: the dialog shows once per player.
        SecurityTestPlayer fresh(gc());
        fresh.m_preference = c.preference;
        fresh.m_authoringInstalled = c.authoring;
        fresh.m_hostUserInterface = c.userInterface;
        fresh.m_dialogAnswer = c.answer;
        TestSecurityContexts made(fresh);
        SecurityContext* const local = made.make(kSandboxLocalWithFile, c.localVersion);
        SecurityContext* const remote = made.make(kSandboxRemote, 7, "remote");
        {
            const ScopedLocalSecurityDialogs dialogs(fresh, c.dialogs);
            EXPECT_FALSE(local->canAccess(remote, true)) << c.name;
            EXPECT_FALSE(local->canAccess(remote, true)) << c.name;
        }
        EXPECT_TRUE(fresh.security().localSecurityDialogs()) << c.name;
        EXPECT_EQ(fresh.m_dialogs.size(), c.shown) << c.name;
        EXPECT_EQ(fresh.securityContexts().localFileFailState(), c.state) << c.name;
        if (c.shown) {
            EXPECT_EQ(fresh.m_dialogs[0], "/movie/movie.swf | remote.example | remote") << c.name;
        }
        const bool settings = c.answer == 2;
        EXPECT_EQ(fresh.m_windows.size(), settings ? 1u : 0u) << c.name;
        if (settings) {
            EXPECT_EQ(fresh.m_windows[0], "https://settings.example/player/go/settmgr_locsecy_en_author") << c.name;
            ASSERT_EQ(fresh.m_settings.size(), 2u) << c.name;
            EXPECT_EQ(fresh.m_settings[0], "localSecPath=/movie/movie.swf") << c.name;
            EXPECT_EQ(fresh.m_settings[1].rfind("localSecPathTime=", 0), 0u) << c.name;
        }
    }
    // Without an authoring installation the settings page is the user's.
    table().openLocalSecuritySettings("/p");
    EXPECT_EQ(player().m_windows,
              std::vector<std::string> {"https://settings.example/player/go/settmgr_locsecy_en_user"});
    // Local content names a failing local path; unknown content its placeholder.
    player().m_authoringInstalled = true;
    table().handleLocalFileFailure("file:///a%20b/x.swf", "<unknown>", false, 9, 9);
    EXPECT_EQ(player().m_dialogs, std::vector<std::string> {"/a b/x.swf | <unknown> | remote"});
}

// What each callout answers, beside the access rules above.
TEST_F(AccessDecisionsTest, TheCalloutsAnswersForLoadsNamesAndSettings)
{
    SecurityContext* const application = contexts().make(kSandboxApplication, 11);
    SecurityContext* const runtime = contexts().make(kSandboxRuntime, 11);
    SecurityContext* const file = contexts().make(kSandboxLocalWithFile, 9);
    SecurityContext* const network = contexts().make(kSandboxLocalWithNetwork, 9);
    SecurityContext* const trusted = contexts().make(kSandboxLocalTrusted, 9);
    SecurityContext* const remote = contexts().make(kSandboxRemote, 9);
    SecurityDecisionCallout* const applicationCallout = application->getDecisionCallout();
    SecurityDecisionCallout* const runtimeCallout = runtime->getDecisionCallout();
    SecurityDecisionCallout* const localCallout = file->getDecisionCallout();
    ASSERT_NE(dynamic_cast<ApplicationFileSecurityDecisionCallout*>(applicationCallout), nullptr);
    ASSERT_NE(dynamic_cast<KesselRuntimeSecurityDecisionCallout*>(runtimeCallout), nullptr);
    ASSERT_NE(localCallout, nullptr);
    EXPECT_EQ(remote->getDecisionCallout(), nullptr);
    EXPECT_TRUE(runtime->getSecurityDomain(SecurityContext::kExactDomain)->isRuntimeDomain());

    // Loads between the untrusted local sandboxes, and of application content.
    EXPECT_EQ(localCallout->checkLoad(network, file), SecurityDecisionCallout::kLoadRefused);
    EXPECT_EQ(localCallout->checkLoad(file, network), SecurityDecisionCallout::kLoadRefused);
    EXPECT_EQ(localCallout->checkLoad(trusted, file), 0);
    EXPECT_EQ(localCallout->checkLoad(file, file), 0);
    EXPECT_EQ(applicationCallout->checkLoad(application, application), 0);
    EXPECT_EQ(applicationCallout->checkLoad(runtime, application), 0);
    EXPECT_EQ(applicationCallout->checkLoad(remote, application), SecurityDecisionCallout::kLoadRefused);
    EXPECT_EQ(runtimeCallout->checkLoad(remote, runtime), 0);
    // The fixed answers.
    for (SecurityDecisionCallout* callout : {applicationCallout, runtimeCallout}) {
        EXPECT_EQ(callout->checkUrlScheme(application, "x:y"), 1);
        EXPECT_EQ(callout->checkSecureLoad(application, "x:y"), 1);
        EXPECT_EQ(callout->checkRequest(application, "x:y"), 1);
        EXPECT_EQ(callout->checkLocalContent(application), 1);
        EXPECT_EQ(callout->checkDisplayObjectAccess(application, nullptr), 1);
        EXPECT_EQ(callout->checkReserved(), 0);
    }
    EXPECT_EQ(localCallout->checkLocalContent(file), SecurityDecisionCallout::kRefuse);
    EXPECT_EQ(localCallout->checkUrlScheme(file, "x:y"), 0);

    // Names.
    EXPECT_EQ(runtimeCallout->getDomainName(runtime), std::optional<std::string>("runtime##runtime"));
    EXPECT_EQ(applicationCallout->getSharedObjectFolder(application), std::optional<std::string>("#SharedObjects"));
    EXPECT_EQ(applicationCallout->getSharedObjectFolder(remote), std::nullopt);
    EXPECT_EQ(localCallout->getDomainName(file), std::nullopt);

    // The application sandbox's settings.
    struct Setting {
        const char* name;
        SecuritySettingValue value;
    };
    const Setting settings[] = {
        {"allow", true},
        {"always", true},
        {"defaultalways", true},
        {"p2pallow", true},
        {"p2palways", true},
        {"klimit", int32_t(-2)},
        {"defaultklimit", int32_t(-2)},
        {"windowlessDisable", false},
        {"somethingElse", std::monostate()},
    };
    for (const Setting& s : settings) {
        SecuritySettingValue value = int32_t(99);
        EXPECT_EQ(applicationCallout->getSetting(application, s.name, value), 1) << s.name;
        EXPECT_EQ(value, s.value) << s.name;
    }
    SecuritySettingValue untouched = int32_t(99);
    EXPECT_EQ(applicationCallout->getSetting(remote, "allow", untouched), 0) << "outside the sandbox";
    player().m_shuttingDown = true;
    EXPECT_EQ(applicationCallout->getSetting(application, "allow", untouched), 0) << "while the player shuts down";
    player().m_shuttingDown = false;
    EXPECT_EQ(untouched, SecuritySettingValue(int32_t(99)));
    EXPECT_EQ(applicationCallout->setSetting(application, "allow", false), 1);
    EXPECT_EQ(runtimeCallout->getSetting(runtime, "allow", untouched), 0);
    EXPECT_EQ(localCallout->setSetting(file, "allow", false), 0);
}

TEST_F(AccessDecisionsTest, TheSecurityOperationsOfThePlayerInterfaceAndThePolicyFiles)
{
    SecurityContext* const remote = contexts().make(kSandboxRemote, 9);
    SecurityContext* const ui = table().getPlayerUiContext();
    const auto run = [&](SecurityContext* active, int32_t operation, std::vector<std::string> args) {
        const StrictModeManager running(player(), active);
        SecurityOperationRecord record {&player(), int32_t(args.size()), args.data(), {}, operation};
        runSecurityOperation(record);
        return record.result;
    };
    using Result = std::variant<std::monostate, bool, std::string>;
    EXPECT_EQ(run(remote, SecurityOperationRecord::kLoadPolicyFile, {"a.example/crossdomain.xml"}), Result(true));
    EXPECT_EQ(run(remote, SecurityOperationRecord::kLoadPolicyFile, {"https://b.example/p.xml"}), Result(true));
    EXPECT_EQ(run(remote, SecurityOperationRecord::kLoadPolicyFile, {""}), Result(false));
    EXPECT_EQ(run(remote, SecurityOperationRecord::kLoadPolicyFile, {}), Result(false));
    EXPECT_EQ(player().m_policyFiles,
              (std::vector<std::string> {"http://a.example/crossdomain.xml", "https://b.example/p.xml"}));

    EXPECT_EQ(run(remote, SecurityOperationRecord::kSettingsPanel, {"1"}), Result()) << "not the player's interface";
    EXPECT_EQ(run(ui, SecurityOperationRecord::kSettingsPanel, {}), Result());
    EXPECT_EQ(run(ui, SecurityOperationRecord::kSettingsPanel, {"0", "null"}), Result(true));
    EXPECT_EQ(run(ui, SecurityOperationRecord::kSettingsPanel, {"3", "camera"}), Result(true));
    EXPECT_EQ(player().m_panels, (std::vector<std::string> {"0 (none)", "3 camera"}));

    EXPECT_EQ(run(ui, SecurityOperationRecord::kEscapeUrl, {"HTTPS://a b/c?d=e"}),
              Result(std::string("HTTPS:%2F%2Fa%20b%2Fc%3Fd%3De")));
    EXPECT_EQ(run(ui, SecurityOperationRecord::kEscapeUrl, {"a b"}), Result(std::string("a%20b")));
    EXPECT_EQ(run(remote, SecurityOperationRecord::kEscapeUrl, {"a b"}), Result());

    EXPECT_EQ(run(remote, SecurityOperationRecord::kSandboxType, {}), Result(std::string("remote")));
    EXPECT_EQ(run(contexts().make(kSandboxApplication, 9), SecurityOperationRecord::kSandboxType, {}),
              Result(std::string("application")));
    EXPECT_EQ(run(nullptr, SecurityOperationRecord::kSandboxType, {}), Result()) << "no code runs";
    EXPECT_EQ(run(remote, 6, {}), Result()) << "no such operation";
}

} // namespace
} // namespace vello::test
