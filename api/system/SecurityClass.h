// The native half of vello.system.Security: its class object, which no script may
// construct (the class is only its constants and statics), and the sandbox type of the
// code that runs now.
#pragma once

#include "api/system/StaticClass.h"

#include "api/display-compiled/playerglobal_slots.h"

namespace ovrik {

class String;

class SecurityClass : public StaticClass {
public:
    using StaticClass::StaticClass;

    // The name of the running code's sandbox type: "remote", "localWithFile",
    // "localWithNetwork", "localTrusted", "runtime" or "application"; null for another
    // type. SecurityError NoSecurityContext when no movie's code runs.
    String* get_sandboxType();
    // The natives of the proxy functions of sandbox bridges (DoorObject.h).
    Atom duplicateSandboxBridgeInputArguments(Atom arguments, Atom function);
    Atom duplicateSandboxBridgeOutputArgument(Atom function, Atom value);

    playerglobal::slots::Security_class m_slots;
};

} // namespace ovrik
