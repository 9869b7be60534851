#include "api/system/FSCommandClass.h"

#include "player/host/CorePlayer.h"
#include "player/host/UrlRequests.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "net/http/security/SecurityContext.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include <memory>

namespace ovrik {

namespace {

bool isUncheckedCommand(String* command)
{
    for (const char* unchecked : FSCommandClass::kUncheckedCommands) {
        if (command->equalsLatin1(unchecked))
            return true;
    }
    return false;
}

} // namespace

void FSCommandClass::_fscommand(String* command, String* args)
{
    // Every toplevel of the player's classes is the player's.
    auto* const toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    toplevel->checkNull(command, "command");
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    auto* const player = static_cast<vello::CorePlayer*>(core->player());
    vello::SecurityContext* const context = toplevel->getCurrentSecurityContext();
    vello::UrlRequests& requests = player->urlRequests();
    if (!isUncheckedCommand(command) && !requests.canScriptHostPage(context, 0)) {
        int32_t status = 0;
        const vello::SecurityContext* const page = requests.getHostPageContext(status, false);
        const char* const pageUrl = page ? page->getUrl().m_url.c_str() : "<unknown>";
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kSandboxFscommandDenied,
                               core->newStringUTF8(context->getUrl().m_url.c_str()), core->newStringUTF8(pageUrl),
                               core->newStringUTF8(player->checks().allowScriptAccessName()));
    }
    const Utf8StringHolder commandText(command);
    auto request = std::make_unique<vello::URLRequest>(*player);
    request->url = std::string("FSCommand:") + commandText.c_str();
    if (args) {
        const Utf8StringHolder target(args);
        request->target = target.c_str();
        request->hasTarget = true;
    }
    request->setSecurityContext(context);
    request->trusted = player->checks().isTrustedCaller(context);
    requests.postUrlRequest(std::move(request));
}

} // namespace ovrik
