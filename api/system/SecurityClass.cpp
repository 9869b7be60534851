#include "api/system/SecurityClass.h"

#include "api/system/DoorObject.h"

#include "net/http/security/SecurityContext.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/VTable.h"

namespace ovrik {

String* SecurityClass::get_sandboxType()
{
    // Every toplevel of the player's classes is the player's.
    auto* toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    const vello::SecurityContext* context = toplevel->getCurrentSecurityContext();
    const char* name = context ? context->getSandboxTypeName() : nullptr;
    return name ? toplevel->core()->newStringUTF8(name) : nullptr;
}

Atom SecurityClass::duplicateSandboxBridgeInputArguments(Atom arguments, Atom function)
{
    return ovrik::duplicateSandboxBridgeInputArguments(arguments, function,
                                                       static_cast<PlayerToplevel*>(vtable()->toplevel()));
}

Atom SecurityClass::duplicateSandboxBridgeOutputArgument(Atom function, Atom value)
{
    return ovrik::duplicateSandboxBridgeOutputArgument(function, value,
                                                       static_cast<PlayerToplevel*>(vtable()->toplevel()));
}

} // namespace ovrik
