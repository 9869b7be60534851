// The native half of vello.system.fscommand: a command for the host that embeds the
// player, checked and queued on the player as an "FSCommand:" URL request. On this
// platform the queue passes such requests over, so no command has an effect (and none
// starts a program). The class object refuses construction.
#pragma once

#include "api/system/StaticClass.h"

namespace ovrik {

class String;

class FSCommandClass : public StaticClass {
public:
    using StaticClass::StaticClass;

    // The commands that need no permission, compared exactly (case counts).
    static constexpr const char* kUncheckedCommands[] = {"allowscale", "exec", "quit", "fullscreen", "trapAllKeys"};

    // TypeError NullArgument naming "command"; for another command than the unchecked
    // ones, SecurityError SandboxFscommandDenied unless the running code may script its
    // host; then posts "FSCommand:" + command with `args` (when not null) as the target.
    void _fscommand(String* command, String* args);
};

} // namespace ovrik
