// The table of contexts and domains: which contexts share which domains, the sandbox
// types of URLs, the lookups and their variants, the dynamic, import, copied and
// player-UI contexts, exactSettings with the storage domain, and the records' lives.
#include "net/http/security/tests/SecurityTestPlayer.h"

#include "net/http/security/SecurityDecisionCallout.h"
#include "player/script3/RuntimeSecurityCallouts.h"

#include "memory/GCObject.h"
#include "memory/RCObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vello::test {
namespace {

using SecurityContextTableTest = SecurityTest;

// A counted object standing in for an older-engine global object.
class RecordingGlobal : public Gelmo::RCObject { };

// Two movies each: whether they share the exact domain and the superdomain, and whether
// the first has a superdomain at all.
TEST_F(SecurityContextTableTest, DomainsAreSharedByRuleHostAndScheme)
{
    struct Case {
        const char* name;
        const char* first;
        int32_t firstVersion;
        const char* second;
        int32_t secondVersion;
        bool sameExact;
        bool hasSuper;
        bool sameSuper;
    };
    const Case cases[] = {
        {"SWF 7 of two hosts of one domain", "http://a.example.com/m.swf", 7, "http://b.example.com/m.swf", 7, false,
         false, false},
        {"SWF 6 of the same two hosts", "http://a.example.com/m.swf", 6, "http://b.example.com/m.swf", 6, false, true,
         true},
        {"SWF 6 of two registered domains", "http://a.example.com/m.swf", 6, "http://a.other.org/m.swf", 6, false, true,
         false},
        {"SWF 9 of one host", "http://a.example.com/one.swf", 9, "http://a.example.com/two.swf", 9, true, false, false},
        {"SWF 9 over http and https of one host", "http://a.example.com/m.swf", 9, "https://a.example.com/m.swf", 9,
         false, false, false},
        {"SWF 6 over http and https of one host", "http://a.example.com/m.swf", 6, "https://a.example.com/m.swf", 6,
         false, true, true},
        {"a port does not part a domain", "http://a.example.com:8080/m.swf", 9, "http://A.Example.com/m.swf", 9, true,
         false, false},
        {"every local file", "file:///one/m.swf", 9, "file:///two/n.swf", 9, true, false, false},
    };
    for (const Case& c : cases) {
        SecurityContext* const first = contexts().forUrl(c.first, c.firstVersion);
        SecurityContext* const second = contexts().forUrl(c.second, c.secondVersion);
        EXPECT_EQ(first->getSecurityDomain(SecurityContext::kExactDomain)
                      == second->getSecurityDomain(SecurityContext::kExactDomain),
                  c.sameExact)
            << c.name;
        const SecurityDomain* const super = first->getSecurityDomain(SecurityContext::kSuperDomain);
        EXPECT_EQ(super != nullptr, c.hasSuper) << c.name;
        if (super) {
            EXPECT_EQ(super == second->getSecurityDomain(SecurityContext::kSuperDomain), c.sameSuper) << c.name;
            EXPECT_FALSE(super->isExact()) << c.name;
        }
        // The domain of a context is the one its rule uses.
        const int rule = c.firstVersion > 6 ? SecurityContext::kExactDomain : SecurityContext::kSuperDomain;
        EXPECT_EQ(first->getSecurityDomain(SecurityContext::kDomainOfRule), first->getSecurityDomain(rule)) << c.name;
        EXPECT_EQ(first->usesExactDomainMatch(), c.firstVersion > 6) << c.name;
    }
}

// The sandbox of a URL by its protocol, the loader's request and the local-security
// settings, and the callout its domain gets.
TEST_F(SecurityContextTableTest, SandboxTypesComeFromTheUrlTheRequestAndTheLocalSettings)
{
    enum Callout { kNone, kLocal, kApplication };
    struct Case {
        const char* url;
        int32_t version;
        int32_t requested;
        bool enforced;
        int32_t preference;
        int32_t type;
        Callout callout;
    };
    const Case cases[] = {
        {"http://a.example/m.swf", 9, 1, true, 0, kSandboxRemote, kNone},
        {"https://a.example/m.swf", 9, 2, true, 0, kSandboxRemote, kNone},
        {"rtmp://a.example/app", 9, 1, false, 0, kSandboxRemote, kNone},
        {"//host.example/share/m.swf", 9, 1, true, 0, kSandboxRemote, kNone},
        {"file:///m.swf", 9, 1, true, 0, kSandboxLocalWithFile, kLocal},
        {"file:///m.swf", 9, 2, true, 0, kSandboxLocalWithNetwork, kLocal},
        {"file:///m.swf", 9, 2, false, 0, kSandboxLocalTrusted, kLocal},
        {"/Users/me/m.swf", 9, 1, true, 0, kSandboxLocalWithFile, kLocal},
        {"file:///m.swf", 7, 1, true, 3, kSandboxLocalTrusted, kLocal},
        {"file:///m.swf", 8, 1, true, 3, kSandboxLocalWithFile, kLocal},
        {"file:///m.swf", 7, 2, true, 3, kSandboxLocalWithNetwork, kLocal},
        {"app-storage:/m.swf", 9, 1, true, 0, kSandboxLocalWithFile, kLocal},
        {"app-storage:/m.swf", 9, 1, false, 0, kSandboxLocalTrusted, kLocal},
        {"app:/game.swf", 11, 1, true, 0, kSandboxApplication, kApplication},
        {"app:/game.swf", 11, 2, false, 0, kSandboxApplication, kApplication},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.url) + " SWF " + std::to_string(c.version) + " request "
            + std::to_string(c.requested) + (c.enforced ? " enforced" : " not enforced");
        enforceLocalSecurity(c.enforced);
        player().m_preference = c.preference;
        EXPECT_EQ(table().computeSandboxType(url(c.url), c.version, c.requested), c.type) << name;
        enforceLocalSecurity(c.enforced);
        SecurityContext* const context = keep(table().getContextForUrlWithParent(
            url(c.url), c.version, false, c.requested, nullptr, false, nullptr, true));
        ASSERT_NE(context, nullptr) << name;
        EXPECT_EQ(context->getSandboxType(), c.type) << name;
        EXPECT_STREQ(context->getSandboxTypeName(), sandboxTypeName(c.type)) << name;
        SecurityDecisionCallout* const callout = context->getDecisionCallout();
        EXPECT_EQ(dynamic_cast<LocalFileSecurityDecisionCallout*>(callout) != nullptr, c.callout == kLocal) << name;
        EXPECT_EQ(dynamic_cast<ApplicationFileSecurityDecisionCallout*>(callout) != nullptr, c.callout == kApplication)
            << name;
        EXPECT_EQ(callout == nullptr, c.callout == kNone) << name;
    }
    player().m_preference = SecurityHost::kPreferenceNotSet;
    EXPECT_EQ(sandboxTypeName(6), nullptr);
    EXPECT_EQ(sandboxTypeName(-1), nullptr);
}

TEST_F(SecurityContextTableTest, TheFirstDecisionLocksTheEnforcementSetting)
{
    player().localSecurityEnforcement() = {};
    table().setLocalSecurityEnforcement(false);
    EXPECT_TRUE(player().localSecurityEnforcement().m_set);
    EXPECT_FALSE(player().localSecurityEnforcement().m_locked);
    EXPECT_EQ(table().computeSandboxType(url("file:///a.swf"), 9, 1), kSandboxLocalTrusted);
    EXPECT_TRUE(player().localSecurityEnforcement().m_locked);
    table().setLocalSecurityEnforcement(true);
    EXPECT_FALSE(player().localSecurityEnforcement().m_enforce) << "a locked setting stays";
    for (const char* file : {"file:///b.swf", "file:///dir/c.swf", "C:\\\\movies\\\\d.swf"})
        EXPECT_EQ(table().computeSandboxType(url(file), 9, 1), kSandboxLocalTrusted) << file;
    // A remote decision locks it as well.
    player().localSecurityEnforcement() = {true, false, false};
    EXPECT_EQ(table().computeSandboxType(url("http://a.example/m.swf"), 9, 1), kSandboxRemote);
    EXPECT_TRUE(player().localSecurityEnforcement().m_locked);
}

TEST_F(SecurityContextTableTest, LookupsFindListedContextsByTheirUrlText)
{
    // A URL nobody loaded: made once, anyone may reach it.
    const UrlResolution unloaded = url("http://a.example/data.swf");
    SecurityContext* const asked = keep(table().getContextForUrl(unloaded, 0));
    EXPECT_EQ(table().getContextForUrl(unloaded, 0), asked);
    EXPECT_TRUE(asked->isAccessibleByAll());
    EXPECT_EQ(asked->swfVersion(), 5) << "no version given";
    EXPECT_EQ(table().findOrCreateContextForUrl(unloaded), asked);

    const UrlResolution loaded = url("http://a.example/m.swf");
    SecurityContext* const movie = keep(table().findOrCreateContextForUrl(loaded));
    EXPECT_FALSE(movie->isAccessibleByAll());
    EXPECT_EQ(table().findOrCreateContext(loaded, 0, false, 0, nullptr, false, nullptr, false), movie) << "lookup only";
    EXPECT_EQ(
        table().findOrCreateContext(url("http://a.example/other.swf"), 0, false, 0, nullptr, false, nullptr, false),
        nullptr)
        << "no version, no creation";
    EXPECT_EQ(table().findOrCreateContext(loaded, 9, false, 1, nullptr, false, nullptr, false), movie);
    EXPECT_EQ(movie->swfVersion(), 9) << "a higher version raises the listed one";
    EXPECT_EQ(table().findOrCreateContext(loaded, 6, false, 1, nullptr, false, nullptr, false), movie);
    EXPECT_EQ(movie->swfVersion(), 9) << "a lower one leaves it";
    EXPECT_EQ(table().findOrCreateStrictContextForUrl(loaded), movie) << "another version answers before strictness";
    const UrlResolution page = url("http://a.example/page.swf");
    keep(table().findOrCreateContextForUrl(page));
    EXPECT_EQ(table().findOrCreateStrictContextForUrl(page), nullptr) << "the strict flag differs";
    EXPECT_NE(table().findOrCreateContext(loaded, 9, false, 1, nullptr, false, nullptr, true), movie) << "forced anew";

    // A local file asked for under the other untrusted local sandbox.
    enforceLocalSecurity(true);
    const UrlResolution file = url("file:///m.swf");
    SecurityContext* const local
        = keep(table().getContextForUrlWithParent(file, 9, false, 1, nullptr, false, nullptr, false));
    EXPECT_EQ(table().getContextForUrlWithParent(file, 9, false, 2, nullptr, false, nullptr, false), nullptr);
    EXPECT_EQ(table().getContextForUrlWithParent(file, 9, false, 1, nullptr, false, nullptr, false), local);

    // Copies are never found.
    SecurityContext* const copy = keep(table().cloneContext(movie, nullptr));
    EXPECT_EQ(table().findOrCreateContext(loaded, 0, false, 0, nullptr, false, nullptr, false), movie);
    EXPECT_NE(copy, movie);

    // The policy files' remote domains.
    SecurityDomain* const remote = table().getRemoteDomainForUrl("ftp://files.example/pub/x");
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->sandboxType(), kSandboxRemote);
    EXPECT_TRUE(remote->isExact());
    EXPECT_EQ(table().getRemoteDomainForUrl("http://files.example/y"), remote);
    EXPECT_EQ(table().getRemoteDomainForUrl("file:///x"), nullptr);
    EXPECT_EQ(table().getRemoteDomainForUrl("rtmp://files.example/x"), nullptr);
}

TEST_F(SecurityContextTableTest, DynamicImportAndCopiedContextsStandInTheirCreatorsDomain)
{
    SecurityContext* const parent = contexts().forUrl("http://a.example/dir/m.swf", 6);
    SecurityContext* const first = keep(table().createDynamicContext(parent, false, false, nullptr));
    SecurityContext* const second = keep(table().createDynamicContext(parent, true, true, nullptr));
    EXPECT_STREQ(first->getUrl().m_url.c_str(), "http://a.example/dir/m.swf/[[DYNAMIC]]/1");
    EXPECT_STREQ(second->getUrl().m_url.c_str(), "http://a.example/dir/m.swf/[[DYNAMIC]]/2");
    for (SecurityContext* dynamic : {first, second}) {
        EXPECT_EQ(dynamic->getSecurityDomain(SecurityContext::kExactDomain),
                  parent->getSecurityDomain(SecurityContext::kExactDomain));
        EXPECT_EQ(dynamic->getSecurityDomain(SecurityContext::kSuperDomain), nullptr);
        EXPECT_EQ(dynamic->parent(), parent);
        EXPECT_TRUE(dynamic->inheritsParent());
        EXPECT_EQ(&dynamic->getOriginUrl(), &parent->getUrl()) << "the parent answers URL questions";
        EXPECT_EQ(dynamic->swfVersion(), 6);
        EXPECT_EQ(dynamic->getSandboxType(), kSandboxRemote);
    }
    EXPECT_FALSE(first->isAccessibleByAll());
    EXPECT_TRUE(second->isAccessibleByAll());
    EXPECT_TRUE(second->hasStrictChecks());
    EXPECT_EQ(table().createDynamicContext(nullptr, false, false, nullptr), nullptr);

    // An import: the importer's scheme and host, the library after its scheme.
    const UrlResolution library = url("http://lib.example/x.swf");
    SecurityContext* const imported = keep(table().createImportContext(parent, library, false, nullptr));
    ASSERT_NE(imported, nullptr);
    EXPECT_STREQ(imported->getUrl().m_url.c_str(), "http://a.example/[[IMPORT]]/lib.example/x.swf");
    EXPECT_STREQ(imported->getOriginUrl().m_url.c_str(), "http://lib.example/x.swf");
    EXPECT_STREQ(imported->getOwnOrParentUrl().m_url.c_str(), "http://a.example/[[IMPORT]]/lib.example/x.swf");
    EXPECT_TRUE(imported->hasStrictChecks());
    EXPECT_EQ(imported->getSecurityDomain(SecurityContext::kExactDomain),
              parent->getSecurityDomain(SecurityContext::kExactDomain));
    EXPECT_EQ(imported->getSecurityDomain(SecurityContext::kSuperDomain), nullptr);
    EXPECT_EQ(table().createImportContext(parent, library, false, nullptr), imported) << "found again";
    // A match that ends at the fourth position or before names no host.
    SecurityContext* const hostless = keep(table().findOrCreateContextForUrl(url("a:b/x.swf")));
    EXPECT_EQ(table().createImportContext(hostless, library, false, nullptr), nullptr);
    EXPECT_EQ(table().createImportContext(parent, url("lib:x.swf"), false, nullptr), nullptr);
    EXPECT_EQ(table().createImportContext(parent, url("x:/a/b.swf"), false, nullptr), nullptr);

    // A copy: the same URL, version, strictness and domains, never reachable by all.
    SecurityContext* const copy = keep(table().cloneContext(second, nullptr));
    EXPECT_TRUE(copy->isUiCopy());
    EXPECT_EQ(copy->sourceContext(), second);
    EXPECT_EQ(second->sourceContext(), second);
    EXPECT_FALSE(copy->isAccessibleByAll());
    EXPECT_TRUE(copy->hasStrictChecks());
    EXPECT_EQ(copy->getSecurityDomain(SecurityContext::kExactDomain),
              second->getSecurityDomain(SecurityContext::kExactDomain));
    EXPECT_STREQ(copy->getUrl().m_url.c_str(), second->getUrl().m_url.c_str());
}

TEST_F(SecurityContextTableTest, ThePlayerUiContextIsMadeOnceInADomainOfItsOwn)
{
    SecurityContext* const ui = keep(table().getPlayerUiContext());
    EXPECT_EQ(table().getPlayerUiContext(), ui);
    EXPECT_STREQ(ui->getUrl().m_url.c_str(), SecurityContextTable::kPlayerUiUrlPrefix);
    EXPECT_TRUE(ui->isInPlayerUiDomain());
    EXPECT_TRUE(ui->usesExactDomainMatch());
    EXPECT_EQ(ui->swfVersion(), 7);
    EXPECT_EQ(ui->getSandboxType(), kSandboxRemote);
    EXPECT_EQ(ui->getSecurityDomain(SecurityContext::kSuperDomain), nullptr);
    ui->setSwfVersion(6);
    EXPECT_EQ(ui->swfVersion(), 7) << "the player-UI domain keeps its contexts above SWF 6";
    ui->setSwfVersion(9);
    EXPECT_EQ(ui->swfVersion(), 9);
    const UrlResolution own = url((std::string(SecurityContextTable::kPlayerUiUrlPrefix) + "panel.swf").c_str());
    EXPECT_TRUE(table().isPlayerUiUrl(own));
    EXPECT_EQ(table().getContextForUrl(own, 9), ui);
    EXPECT_EQ(table().findOrCreateContextForUrl(own), ui);
    EXPECT_FALSE(table().isPlayerUiUrl(url("TARMO-PLAYER-UI:/panel.swf"))) << "the prefix is compared with case";
    // Its domain takes its URL alone, and no other domain takes it.
    const SecurityDomain* const domain = ui->getSecurityDomain(SecurityContext::kExactDomain);
    EXPECT_TRUE(domain->matchesUrl(SecurityContextTable::kPlayerUiUrlPrefix, true));
    EXPECT_FALSE(domain->matchesUrl("http://a.example/", true));
    const SecurityContext* const remote = contexts().forUrl("http://a.example/m.swf", 9);
    EXPECT_FALSE(remote->getSecurityDomain(SecurityContext::kExactDomain)
                     ->matchesUrl(SecurityContextTable::kPlayerUiUrlPrefix, true));
}

TEST_F(SecurityContextTableTest, ExactSettingsAndTheStorageDomainFollowTheVersion)
{
    SecurityContext* const newer = contexts().forUrl("http://shop.site.example/m.swf", 8);
    SecurityContext* const older = contexts().forUrl("http://shop.site.example/o.swf", 6);
    SecurityContext* const olderPeer = contexts().forUrl("http://cart.site.example/p.swf", 6);
    EXPECT_TRUE(newer->getExactSettings());
    EXPECT_FALSE(older->getExactSettings()) << "a superdomain's setting";
    older->setExactSettings(true);
    EXPECT_TRUE(olderPeer->getExactSettings()) << "SWF 7 and older share their domain's";
    EXPECT_FALSE(newer->isExactSettingsLocked());

    UrlText domain;
    newer->getUrl().getStorageDomain(domain, newer, false);
    EXPECT_STREQ(domain.c_str(), "shop.site.example");
    EXPECT_TRUE(newer->isExactSettingsLocked()) << "the storage domain uses the setting";
    newer->setExactSettings(false);
    EXPECT_TRUE(newer->getExactSettings()) << "locked";
    older->setExactSettings(false);
    older->getUrl().getStorageDomain(domain, older, false);
    EXPECT_STREQ(domain.c_str(), "site.example");
    older->getUrl().getStorageDomain(domain, older, true);
    EXPECT_STREQ(domain.c_str(), "shop.site.example") << "forced exact";
    EXPECT_TRUE(olderPeer->isExactSettingsLocked());
    url("file:///dir/m.swf").getStorageDomain(domain, older, true);
    EXPECT_STREQ(domain.c_str(), "local");
    older->getUrl().getStorageDomain(domain, table().getPlayerUiContext(), false);
    EXPECT_STREQ(domain.c_str(), "site.example") << "never exact for the player's own interface";
}

TEST_F(SecurityContextTableTest, RecordsLeaveTheListsWhenTheyDieAndTheTableForgetsThemAll)
{
    const auto listed = [&](const SecurityContext* context) {
        const std::list<SecurityContext*>& all = table().contexts();
        return std::find(all.begin(), all.end(), context) != all.end();
    };
    SecurityContext* const ui = table().getPlayerUiContext();
    SecurityContext* const movie = table().findOrCreateContextForUrl(url("http://a.example/m.swf"));
    SecurityDomain* const domain = movie->getSecurityDomain(SecurityContext::kExactDomain);
    const size_t domains = table().domains().size();
    ASSERT_TRUE(listed(movie));
    Gelmo::freeNow(movie);
    EXPECT_FALSE(listed(movie));
    EXPECT_TRUE(listed(ui));
    Gelmo::freeNow(domain);
    EXPECT_EQ(table().domains().size(), domains - 1);
    Gelmo::freeNow(ui);
    EXPECT_TRUE(table().contexts().empty());
    EXPECT_NE(table().getPlayerUiContext(), nullptr) << "made anew once the old one died";

    // The table's global objects, in list order, and their teardown.
    int32_t count = -1;
    EXPECT_EQ(table().getGlobalObjects(count), nullptr);
    EXPECT_EQ(count, 0);
    SecurityContext* const first = contexts().forUrl("http://one.example/m.swf", 9);
    SecurityContext* const second = contexts().forUrl("http://two.example/m.swf", 9);
    auto* const object = new (gc()) RecordingGlobal();
    first->getSecurityDomain(SecurityContext::kExactDomain)->setGlobalObject(object);
    second->getSecurityDomain(SecurityContext::kExactDomain)->setGlobalObject(object);
    table().getPlayerUiContext()->getSecurityDomain(SecurityContext::kExactDomain)->setGlobalObject(object);
    Gelmo::RCObject** const globals = table().getGlobalObjects(count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(globals[0], object);
    EXPECT_EQ(first->getGlobalObject(), object);
    table().clearGlobalObjects();
    EXPECT_EQ(first->getGlobalObject(), nullptr);
    EXPECT_EQ(table().getPlayerUiContext()->getGlobalObject(), object) << "the player UI keeps its globals";
    table().getGlobalObjects(count);
    EXPECT_EQ(count, 1);

    // The display list a domain is reserved for.
    auto* const list = reinterpret_cast<DisplayList*>(&m_partitions[0]);
    SecurityContext* const partitioned = keep(
        table().getContextForUrlWithParent(url("http://three.example/m.swf"), 9, false, 1, nullptr, true, list, true));
    EXPECT_EQ(partitioned->getSecurityDomain(SecurityContext::kExactDomain)->displayList(), list);
    EXPECT_EQ(partitioned->displayList(), list);
    table().forgetDisplayList(list);
    EXPECT_EQ(partitioned->getSecurityDomain(SecurityContext::kExactDomain)->displayList(), nullptr);

    // Emptied: nothing is listed, and the records live on without the table.
    table().clear();
    EXPECT_TRUE(table().contexts().empty());
    EXPECT_TRUE(table().domains().empty());
    EXPECT_EQ(first->table(), nullptr);
    EXPECT_EQ(first->getSecurityDomain(SecurityContext::kExactDomain)->table(), nullptr);
    EXPECT_EQ(first->getAccessStatus(second), 2) << "refused, and reported nowhere";
}

// A domain takes the root movie's toplevel and environment on first use; the root
// movie's domain has none to take.
TEST_F(SecurityContextTableTest, DomainsShareTheRootMoviesToplevel)
{
    SecurityContext* const root = contexts().forUrl("app:/game.swf", 11);
    SecurityContext* const other = contexts().forUrl("http://a.example/m.swf", 9);
    SecurityDomain* const rootDomain = root->getSecurityDomain(SecurityContext::kDomainOfRule);
    SecurityDomain* const otherDomain = other->getSecurityDomain(SecurityContext::kDomainOfRule);
    EXPECT_EQ(otherDomain->getToplevel(), nullptr) << "no root context";
    player().security().setRootSecurityContext(root);
    EXPECT_EQ(rootDomain->getToplevel(), nullptr);
    alignas(8) static char toplevel[8];
    alignas(8) static char environment[8];
    rootDomain->setToplevel(reinterpret_cast<ovrik::PlayerToplevel*>(toplevel),
                            reinterpret_cast<ovrik::DomainEnv*>(environment));
    EXPECT_EQ(otherDomain->getToplevel(), reinterpret_cast<ovrik::PlayerToplevel*>(toplevel));
    EXPECT_EQ(otherDomain->domainEnv(), reinterpret_cast<ovrik::DomainEnv*>(environment));
    table().clearToplevels();
    EXPECT_EQ(otherDomain->domainEnv(), nullptr);
    player().security().setRootSecurityContext(nullptr);
}

} // namespace
} // namespace vello::test
