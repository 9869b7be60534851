// Security contexts for tests: made through a player's own table as loaded content gets
// them (a URL per site and sandbox, a new context each time), and kept alive while the
// maker lives, which must end before the player's collector does.
#pragma once

#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/SecurityHost.h"

#include "memory/GCRoot.h"
#include "platform/Assert.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vello::test {

// A new context of `player`'s table for content at `url` (a URL text or a platform path)
// of SWF `swfVersion`, for `movie` (may be null), as a loaded movie gets one. Nothing
// keeps it alive but what the caller keeps it in.
inline SecurityContext* newTestContext(SecurityHost& player, const char* url, int32_t swfVersion,
                                       ScriptPlayerHandle* movie = nullptr, int32_t requestedType = 1)
{
    UrlResolution parsed;
    parsed.setUrl(url, UrlResolution::kUtf8Mode, false);
    SecurityContext* const context = player.securityContexts().getContextForUrlWithParent(
        parsed, swfVersion, false, requestedType, movie, false, nullptr, true);
    TARMO_ASSERT(context);
    return context;
}

class TestSecurityContexts {
public:
    explicit TestSecurityContexts(SecurityHost& player)
        : m_player(player)
        , m_root(player.gc(), m_made.data(), sizeof m_made)
    {
    }

    TestSecurityContexts(const TestSecurityContexts&) = delete;
    TestSecurityContexts& operator=(const TestSecurityContexts&) = delete;

    // A new context of content of `site` in sandbox `sandboxType` (0 remote to 5
    // application) at SWF `swfVersion`. Contexts of one site and sandbox share their
    // domain, the remote ones of different sites do not; every local file shares one
    // domain per local sandbox. The local sandboxes are made with local security
    // enforced (1 and 2) or not (3), whatever the player's setting, which stays as it was.
    SecurityContext* make(int32_t sandboxType, int32_t swfVersion, const char* site = "movie",
                          ScriptPlayerHandle* movie = nullptr)
    {
        const std::string name = site;
        switch (sandboxType) {
        case kSandboxRemote:
            return forUrl(("http://" + name + ".example/movie.swf").c_str(), swfVersion, 1, movie);
        case kSandboxLocalWithFile:
        case kSandboxLocalWithNetwork:
        case kSandboxLocalTrusted: {
            LocalSecurityEnforcement& enforcement = m_player.localSecurityEnforcement();
            const LocalSecurityEnforcement saved = enforcement;
            enforcement = {sandboxType != kSandboxLocalTrusted, true, false};
            SecurityContext* const made = forUrl(("file:///" + name + "/movie.swf").c_str(), swfVersion,
                                                 sandboxType == kSandboxLocalWithNetwork ? 2 : 1, movie);
            enforcement = saved;
            return made;
        }
        case kSandboxRuntime: {
            // A remote host of its own becomes the runtime's domain.
            SecurityContext* const made
                = forUrl(("http://" + name + ".runtime.example/runtime.swf").c_str(), swfVersion, 1, movie);
            for (const int kind : {SecurityContext::kExactDomain, SecurityContext::kSuperDomain}) {
                if (SecurityDomain* const domain = made->getSecurityDomain(kind))
                    domain->initRuntimeDomain();
            }
            return made;
        }
        case kSandboxApplication:
            return forUrl(("app:/" + name + "/movie.swf").c_str(), swfVersion, 1, movie);
        default:
            TARMO_FATAL("a test asked for a sandbox type that does not exist");
        }
    }

    // A new context for content at `url`, as a loaded movie gets one.
    SecurityContext* forUrl(const char* url, int32_t swfVersion, int32_t requestedType = 1,
                            ScriptPlayerHandle* movie = nullptr)
    {
        return keep(newTestContext(m_player, url, swfVersion, movie, requestedType));
    }

private:
    SecurityContext* keep(SecurityContext* context)
    {
        TARMO_ASSERT(context);
        if (m_count < m_made.size())
            m_made[m_count++] = context;
        return context;
    }

    SecurityHost& m_player;
    std::array<SecurityContext*, 64> m_made {};
    size_t m_count = 0;
    Gelmo::GCRoot m_root;
};

} // namespace vello::test
