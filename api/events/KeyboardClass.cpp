#include "api/events/KeyboardClass.h"

#include "player/host/CorePlayer.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/String.h"

namespace ovrik {

bool KeyboardClass::get_hasVirtualKeyboard()
{
    return player().hasVirtualKeyboard();
}

String* KeyboardClass::get_physicalKeyboardType()
{
    // The same texts as KeyboardType's constants.
    static constexpr uint32_t kAlphanumeric = 1;
    static constexpr uint32_t kKeypad = 2;
    vello::CorePlayer& player = this->player();
    const char* name = "none";
    if (player.physicalKeyboardType() & kAlphanumeric)
        name = "alphanumeric";
    else if (player.physicalKeyboardType() & kKeypad)
        name = "keypad";
    return core()->internConstantString(name);
}

bool KeyboardClass::get_capsLock()
{
    return player().isKeyToggled(kCapsLockKey);
}

bool KeyboardClass::get_numLock()
{
    return player().isKeyToggled(kNumLockKey);
}

bool KeyboardClass::isAccessible()
{
    const vello::SecurityContext* running = PlayerToplevel::of(toplevel())->getCurrentSecurityContext();
    const vello::SecurityContext* keys = player().lastKeySecurityContext();
    if (!keys)
        return true;
    return running && running->canAccess(keys, true);
}

} // namespace ovrik
