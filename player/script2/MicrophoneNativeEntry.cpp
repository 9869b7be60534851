#include "player/script2/MicrophoneNativeEntry.h"

#include "player/script2/Script2Host.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptServices.h"
#include "player/sound/MicrophoneNative.h"

namespace vello {

void microphoneNativeEntry(Script2Host& player, ScriptObject*, uintptr_t number)
{
    ScriptNativeCall* const call = player.scriptCalls().nativeCall();
    if (!call || number > UINT32_MAX)
        return;
    MicrophoneNativeCall microphone;
    microphone.number = uint32_t(number);
    microphone.argc = call->argc;
    microphone.args = call->args;
    microphone.thisAtom = &call->thisAtom;
    microphone.result = &call->result;
    microphoneNativeDispatch(player, microphone);
}

} // namespace vello
