// The player's record of one key press or release, from the platform's input sources to
// the key events, the focus and the older engine's Key object: the character or special
// key it carries, the modifiers held, where the key sits, and its key code, computed on
// first use (`getScanValue`).
//
// Key codes are those of the Windows virtual-key set for a US layout, with 15 for the
// command key and a block from 0x1000000 for keys that set lacks.
#pragma once

#include "player/objects/ScriptObjectHandle.h"

#include <cstdint>

namespace vello {

struct VelloKey {
    // No key: a released, unset record.
    VelloKey() = default;
    VelloKey(int32_t keyValue, bool isSpecial, bool isShifted, bool isCtrled, bool isAlt, bool isCmd, bool isKeyPad,
             bool isToggled, bool isDown, int32_t keyLocation)
        : keyValue(keyValue)
        , isSpecial(isSpecial)
        , isShifted(isShifted)
        , isCtrled(isCtrled)
        , isAlt(isAlt)
        , isCmd(isCmd)
        , isKeyPad(isKeyPad)
        , isToggled(isToggled)
        , isDown(isDown)
        , keyLocation(keyLocation)
    {
    }

    // The key code: -1 for a special key without one (computed again at the next call),
    // else computed once and kept in `scanValue`.
    int32_t getScanValue();

    // The character the key produced, or a special-key identifier when `isSpecial`.
    int32_t keyValue = 0;
    // The key code; -1 until computed.
    int32_t scanValue = -1;
    bool isSpecial = false;
    bool isShifted = false;
    bool isCtrled = false;
    bool isAlt = false;
    bool isCmd = false;
    bool isKeyPad = false;
    bool isToggled = false;
    bool isDown = true;
    int32_t keyLocation = 0;
    // The movie whose security context the key carries (that of the text field holding
    // the pointer capture when the key came), or none. Held through the movie's handle,
    // so the context is read from the movie while it lives and a key never names one
    // that is gone.
    CountedPtr<ScriptPlayerHandle> m_movie;
};

} // namespace vello
