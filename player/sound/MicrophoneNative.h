// The older engine's "Microphone" native (number 2104), one function for the class's
// setter methods (0 to 6), its read-only properties (100 to 111), its static lookup (200)
// and its static list of names (201); every other number, the properties' setter 1000
// among them, does nothing. The engine's floor hands each call in as this record.
#pragma once

#include <cstdint>

namespace vello {

class ScriptAtom;
class SoundHost;

struct MicrophoneNativeCall {
    uint32_t number = 0;
    int32_t argc = 0;
    const ScriptAtom* args = nullptr;
    // The receiver: for numbers below 200 the older object of one of the player's
    // instances that has a device, else the call does nothing.
    const ScriptAtom* thisAtom = nullptr;
    // Left as it was by a call that does nothing.
    ScriptAtom* result = nullptr;
};

void microphoneNativeDispatch(SoundHost& player, const MicrophoneNativeCall& call);

// The older engine's argument conversions: a number with NaN and the infinities as 0,
// and that number rounded half away from zero.
double avm1ArgToNumber(SoundHost& player, const ScriptAtom& value);
int32_t avm1ArgToInteger(SoundHost& player, const ScriptAtom& value);

} // namespace vello
