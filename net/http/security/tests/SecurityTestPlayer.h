// A player over its own collector for the security records' tests, whose answers to the
// security floor the tests set and whose dialogs, settings, windows, reports and hooks
// are recorded; and contexts of every sandbox in domains of their own.
#pragma once

#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/SecurityHost.h"
#include "player/host/CorePlayer.h"
#include "testsupport/ProcessHeapTest.h"
#include "testsupport/SecurityContexts.h"

#include "memory/GC.h"
#include "memory/GCRoot.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vello::test {

class SecurityTestPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;

    bool isAuthoringInstalled() override { return m_authoringInstalled; }
    bool trustedAccessToApplicationSandbox() override { return m_trustedAccessToApplication; }
    int32_t localSecurityPreference() override { return m_preference; }
    bool hasHostUserInterface() override { return m_hostUserInterface; }
    bool isShuttingDown() const override { return m_shuttingDown; }
    int32_t showLocalSecurityDialog(const char* path, const char* otherName, bool otherIsLocal) override
    {
        m_dialogs.push_back(std::string(path) + " | " + otherName + (otherIsLocal ? " | local" : " | remote"));
        return m_dialogAnswer;
    }
    void pauseForDialog(bool paused) override { m_pauses.push_back(paused); }
    void storeSetting(const char* name, const char* value) override
    {
        m_settings.push_back(std::string(name) + "=" + value);
    }
    void openUrlInNewWindow(const char* url) override { m_windows.emplace_back(url); }
    void sendSecurityViolation(int32_t code, const char* url, const char* otherUrl) override
    {
        m_violations.push_back(std::to_string(code) + " " + (url ? url : "(null)") + " "
                               + (otherUrl ? otherUrl : "(null)"));
    }
    bool loadPolicyFile(const char* url, SecurityContext*) override
    {
        m_policyFiles.emplace_back(url);
        return true;
    }
    bool openSettingsPanel(double panel, const char* text) override
    {
        m_panels.push_back(std::to_string(int(panel)) + " " + (text ? text : "(none)"));
        return true;
    }
    void filterUrlThroughHost(const char* url, const char* target) override
    {
        m_hooked.push_back(std::string(url) + " " + target);
    }
    const char* settingsBaseUrl() override { return "https://settings.example/player"; }
    bool applicationStorageDirectory(std::string& path) override
    {
        path = m_storageDirectory;
        return !path.empty();
    }
    bool isLocalFileReadDisabledFor(const SecurityContext*) const override { return m_localFilesDisabled; }
    int32_t administratorCacheSize() override { return m_administratorCacheSize; }
    int32_t playerSettingInt(const char* name) override
    {
        return std::string(name) == "secureCrossDomainCacheSize" ? m_cacheSizeSetting : -1;
    }

    bool m_authoringInstalled = false;
    bool m_trustedAccessToApplication = false;
    int32_t m_preference = kPreferenceNotSet;
    bool m_hostUserInterface = true;
    bool m_shuttingDown = false;
    int32_t m_dialogAnswer = 1;
    std::vector<std::string> m_dialogs;
    std::vector<bool> m_pauses;
    std::vector<std::string> m_settings;
    std::vector<std::string> m_windows;
    std::vector<std::string> m_violations;
    std::vector<std::string> m_policyFiles;
    std::vector<std::string> m_panels;
    std::vector<std::string> m_hooked;
    std::string m_storageDirectory;
    bool m_localFilesDisabled = false;
    int32_t m_administratorCacheSize = -1;
    int32_t m_cacheSizeSetting = -1;
};

class SecurityTest : public ProcessHeapTest {
protected:
    SecurityTest()
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_keptRoot.emplace(m_gc.get(), m_kept.data(), sizeof m_kept);
        m_player = std::make_unique<SecurityTestPlayer>(m_gc.get());
        m_contexts.emplace(*m_player);
    }
    ~SecurityTest() override
    {
        m_contexts.reset();
        m_keptRoot.reset();
        m_player.reset();
        m_gc.reset();
    }

    SecurityTestPlayer& player() { return *m_player; }
    SecurityContextTable& table() { return m_player->securityContexts(); }
    TestSecurityContexts& contexts() { return *m_contexts; }
    Gelmo::GC* gc() { return m_gc.get(); }

    // A URL text parsed as it is.
    static UrlResolution url(const char* text)
    {
        UrlResolution parsed;
        parsed.resolveRelative(text, nullptr, false);
        return parsed;
    }
    // Sets the local-security enforcement anew, unlocked.
    void enforceLocalSecurity(bool enforce) { player().localSecurityEnforcement() = {enforce, true, false}; }

    // A new context of sandbox `type` at SWF `version` in a domain no other context of
    // another `partition` shares: the domains are partitioned by a display list of the
    // test's (one per partition), so two local files, two application movies or two of
    // one host are in domains of their own.
    SecurityContext* isolated(int32_t type, int32_t version, int partition)
    {
        const std::string host = "site" + std::to_string(partition);
        std::string text;
        int32_t requested = 1;
        switch (type) {
        case kSandboxRemote:
        case kSandboxRuntime:
            text = "http://" + host + ".example/movie.swf";
            break;
        case kSandboxApplication:
            text = "app:/" + host + "/movie.swf";
            break;
        default:
            text = "file:///" + host + "/movie.swf";
            requested = type == kSandboxLocalWithNetwork ? 2 : 1;
            break;
        }
        const LocalSecurityEnforcement saved = player().localSecurityEnforcement();
        enforceLocalSecurity(type != kSandboxLocalTrusted);
        auto* const partitionList = reinterpret_cast<DisplayList*>(&m_partitions[size_t(partition)]);
        SecurityContext* const context = table().getContextForUrlWithParent(
            url(text.c_str()), version, false, requested, nullptr, true, partitionList, true);
        player().localSecurityEnforcement() = saved;
        if (type == kSandboxRuntime) {
            for (const int kind : {SecurityContext::kExactDomain, SecurityContext::kSuperDomain}) {
                if (SecurityDomain* const domain = context->getSecurityDomain(kind))
                    domain->initRuntimeDomain();
            }
        }
        keep(context);
        return context;
    }
    SecurityContext* keep(SecurityContext* context)
    {
        m_kept[m_keptCount++ % m_kept.size()] = context;
        return context;
    }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<SecurityTestPlayer> m_player;
    std::optional<TestSecurityContexts> m_contexts;
    // The display lists that partition domains: only their addresses count.
    std::array<uint64_t, 16> m_partitions {};
    std::array<SecurityContext*, 64> m_kept {};
    size_t m_keptCount = 0;
    std::optional<Gelmo::GCRoot> m_keptRoot;
};

} // namespace vello::test
