#include "api/system/SecurityClass.h"

#include "api/system/DoorObject.h"

#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/SecurityScopes.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovrik {

namespace {

// Every toplevel of the player's classes is the player's.
PlayerToplevel* toplevelOf(const SecurityClass* cls)
{
    return static_cast<PlayerToplevel*>(cls->vtable()->toplevel());
}

vello::CorePlayer* playerOf(const SecurityClass* cls)
{
    return static_cast<vello::CorePlayer*>(getCorePlayerOfClass(cls));
}

std::string textOf(const String* s)
{
    const Utf8StringHolder held(s);
    return held.c_str() ? held.c_str() : "";
}

// What the sandbox is asked, as the running code.
void dispatch(vello::CorePlayer* player, std::vector<std::string> arguments, int32_t operation)
{
    if (!player)
        return;
    vello::SecurityOperationRecord record;
    record.player = player;
    record.argc = int32_t(arguments.size());
    record.argv = arguments.data();
    record.operation = operation;
    vello::runSecurityOperation(record);
}

// The configuration key's values: absent, true, false.
constexpr int32_t kKeyAbsent = 0;
constexpr int32_t kKeyTrue = 1;

} // namespace

void SecurityClass::allowDomain(const Atom* domains, uint32_t count)
{
    allowDomains(domains, count, vello::SecurityOperationRecord::kAllowDomain);
}

void SecurityClass::allowInsecureDomain(const Atom* domains, uint32_t count)
{
    allowDomains(domains, count, vello::SecurityOperationRecord::kAllowInsecureDomain);
}

void SecurityClass::allowDomains(const Atom* domains, uint32_t count, int32_t operation)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    vello::SecurityContext* const caller = toplevel->getCurrentSecurityContext();
    if (caller && caller->getSandboxType() == vello::kSandboxApplication)
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kNotInApplicationSandbox);
    vello::CorePlayer* const player = playerOf(this);
    std::optional<vello::StrictModeManager> strict;
    if (player)
        strict.emplace(*player, caller);
    toplevel->checkArgumentCount(int32_t(count), 1);
    std::vector<std::string> texts;
    texts.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        texts.push_back(textOf(core()->atomToString(domains[i])));
    dispatch(player, std::move(texts), operation);
}

void SecurityClass::loadPolicyFile(String* url)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    vello::CorePlayer* const player = playerOf(this);
    std::optional<vello::StrictModeManager> strict;
    if (player)
        strict.emplace(*player, toplevel->getCurrentSecurityContext());
    toplevel->checkNull(url, "url");
    dispatch(player, {textOf(url)}, vello::SecurityOperationRecord::kLoadPolicyFile);
}

bool SecurityClass::get_exactSettings()
{
    const vello::SecurityContext* const caller = toplevelOf(this)->getCurrentSecurityContext();
    return caller && caller->getExactSettings();
}

void SecurityClass::set_exactSettings(bool value)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    vello::SecurityContext* const caller = toplevel->getCurrentSecurityContext();
    if (!caller)
        return;
    if (caller->isExactSettingsLocked())
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kExactSettingsLocked);
    caller->setExactSettings(value);
}

bool SecurityClass::get_disableAVM1Loading()
{
    vello::CorePlayer* const player = playerOf(this);
    if (!player)
        return false;
    const vello::IntakeHost& intake = *player->intakeHost();
    if (intake.disableAvm1LoadingSetting == kKeyAbsent)
        return intake.disableAvm1LoadingFlag;
    return intake.disableAvm1LoadingSetting == kKeyTrue;
}

void SecurityClass::set_disableAVM1Loading(bool value)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    vello::SecurityContext* const caller = toplevel->getCurrentSecurityContext();
    vello::CorePlayer* const player = playerOf(this);
    const vello::SecurityContext* const root = player ? player->security().getRootSecurityContext() : nullptr;
    const vello::ScriptPlayer* const rootMovie = root ? root->getScriptPlayer() : nullptr;
    if (!rootMovie || !rootMovie->actionScript3 || !caller || !caller->canAccessRoot())
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kDisableAvm1LoadingDenied);
    player->intakeHost()->disableAvm1LoadingFlag = value;
}

String* SecurityClass::get_sandboxType()
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    const vello::SecurityContext* context = toplevel->getCurrentSecurityContext();
    const char* name = context ? context->getSandboxTypeName() : nullptr;
    return name ? toplevel->core()->newStringUTF8(name) : nullptr;
}

Atom SecurityClass::duplicateSandboxBridgeInputArguments(Atom arguments, Atom function)
{
    return ovrik::duplicateSandboxBridgeInputArguments(arguments, function, toplevelOf(this));
}

Atom SecurityClass::duplicateSandboxBridgeOutputArgument(Atom function, Atom value)
{
    return ovrik::duplicateSandboxBridgeOutputArgument(function, value, toplevelOf(this));
}

} // namespace ovrik
