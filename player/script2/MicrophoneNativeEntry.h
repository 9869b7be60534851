// The older engine's entry of the "Microphone" native (table 2104): the entry's index is
// the function number, and the call record becomes the sound floor's.
#pragma once

#include <cstdint>

namespace vello {

class Script2Host;
class ScriptObject;

void microphoneNativeEntry(Script2Host& player, ScriptObject* self, uintptr_t number);

} // namespace vello
