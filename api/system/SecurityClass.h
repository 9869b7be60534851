// The native half of vello.system.Security: its class object, which no script may
// construct (the class is only its constants and statics); the grants of script access
// and the extra policy files, handed to the sandbox as the running code's; the sandbox
// type of the code that runs now; and the two sandbox-wide switches, exactSettings and
// disableAVM1Loading.
#pragma once

#include "api/system/StaticClass.h"

#include "api/display-compiled/playerglobal_slots.h"

#include <cstdint>

namespace ovrik {

class String;

class SecurityClass : public StaticClass {
public:
    using StaticClass::StaticClass;

    // Grants the domains (each argument as a String, so null is "null") script access to
    // the running code's content, the insecure form also from plain http content of a
    // secure origin. SecurityError NotInApplicationSandbox from application content;
    // ArgumentError TooFewArguments without an argument.
    void allowDomain(const Atom* domains, uint32_t count);
    void allowInsecureDomain(const Atom* domains, uint32_t count);
    // An extra policy file for the running code; TypeError NullArgument naming "url".
    void loadPolicyFile(String* url);
    // The running code's exactSettings (its own from SWF 8 on, its domain's before);
    // once a decision used it, setting it raises SecurityError ExactSettingsLocked.
    bool get_exactSettings();
    void set_exactSettings(bool value);
    // The player's switch, unless the configuration's DisableAVM1Loading key decides.
    // Only code that reaches the root movie of an ActionScript 3 root may set it, else
    // SecurityError DisableAvm1LoadingDenied.
    bool get_disableAVM1Loading();
    void set_disableAVM1Loading(bool value);
    // The name of the running code's sandbox type: "remote", "localWithFile",
    // "localWithNetwork", "localTrusted", "runtime" or "application"; null for another
    // type. SecurityError NoSecurityContext when no movie's code runs.
    String* get_sandboxType();
    // No settings panel exists on this platform: nothing happens, whatever the panel.
    void showSettings(String*) {}
    // The natives of the proxy functions of sandbox bridges (DoorObject.h).
    Atom duplicateSandboxBridgeInputArguments(Atom arguments, Atom function);
    Atom duplicateSandboxBridgeOutputArgument(Atom function, Atom value);

    playerglobal::slots::Security_class m_slots;

private:
    void allowDomains(const Atom* domains, uint32_t count, int32_t operation);
};

} // namespace ovrik
