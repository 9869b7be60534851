// Random URL texts through the URL filter, the scripting-URL test and the level names:
// the first byte picks the caller's sandbox, the access kind, the user-action flag and
// the root movie's version; the rest is the URL.
#include "player/host/CorePlayer.h"
#include "player/host/UrlRequests.h"
#include "testsupport/SecurityContexts.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string url(reinterpret_cast<const char*>(data + 1), size - 1);
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    {
        Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
        Gelmo::GCAutoEnter entered(&gc);
        {
            vello::CorePlayer player(&gc);
            {
                vello::test::TestSecurityContexts contexts(player);
                // The runtime's sandbox needs a callout only a full player makes.
                const int32_t sandboxes[] = {vello::kSandboxRemote, vello::kSandboxLocalWithFile,
                                             vello::kSandboxLocalWithNetwork, vello::kSandboxLocalTrusted,
                                             vello::kSandboxApplication};
                vello::SecurityContext* const caller = contexts.make(sandboxes[(data[0] & 7) % 5], 10);
                const int32_t kinds[] = {1, 2, 3, 5};
                player.version().setRootSwfVersion((data[0] & 0x40) ? 7 : 6);
                vello::UrlRequests& requests = player.urlRequests();
                const int32_t verdict = requests.filterUrlScheme(url.c_str(), caller, kinds[(data[0] >> 3) & 3],
                                                                 (data[0] & 0x20) != 0);
                if (verdict < 0 || verdict > 11)
                    __builtin_trap();
                (void)vello::PlayerChecks::isScriptingUrl(url.c_str());
                (void)requests.parseLevelName(url.c_str(), (data[0] & 0x80) != 0);
            }
        }
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
