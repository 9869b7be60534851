// The native half of vello.ui.Keyboard: its class object, which holds the key codes,
// names and strings the class initialiser stores, and the five natives that describe
// the device's keyboard and whether the running code may see the last key event.
#pragma once

#include "api/events/StaticOnlyClass.h"

#include "api/display-compiled/playerglobal_slots.h"

namespace ovrik {

class String;

class KeyboardClass : public StaticOnlyClass {
public:
    // The lock keys the toggle getters ask about.
    static constexpr int32_t kCapsLockKey = 20;
    static constexpr int32_t kNumLockKey = 144;

    using StaticOnlyClass::StaticOnlyClass;

    bool get_hasVirtualKeyboard();
    // "alphanumeric" (bit 0 of the host's answer), else "keypad" (bit 1), else "none".
    String* get_physicalKeyboardType();
    bool get_capsLock();
    bool get_numLock();
    // True before any key carried a security context; otherwise whether the running
    // code's context may access the key's. SecurityError NoSecurityContext when no
    // movie's code runs.
    bool isAccessible();

    playerglobal::slots::Keyboard_class m_slots;
};

} // namespace ovrik
