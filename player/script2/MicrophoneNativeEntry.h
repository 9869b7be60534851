// The older engine's entry of the "Microphone" native (table 2104): the method index is
// the function number, and the call record becomes the sound floor's. The same entry
// serves the getters the sound floor installs as accessors.
#pragma once

#include <cstdint>

namespace vello {

class Script2Host;
class ScriptObject;
struct NativeCallInfo;

// The table's dispatcher.
void microphoneDispatcher(NativeCallInfo* call);
// The accessors' native function: `number` is the function number.
void microphoneNativeEntry(Script2Host& player, ScriptObject* self, uintptr_t number);

} // namespace vello
