#include "player/script2/MicrophoneNativeEntry.h"

#include "player/script2/NativeTable.h"
#include "player/script2/Script2Host.h"
#include "player/script2/ScriptCalls.h"
#include "player/sound/MicrophoneNative.h"

namespace vello {

namespace {

void dispatch(NativeCallInfo& call, uint32_t number)
{
    MicrophoneNativeCall microphone;
    microphone.number = number;
    microphone.argc = call.m_argc;
    microphone.args = call.m_argv;
    microphone.thisAtom = &call.m_this;
    microphone.result = &call.m_result;
    microphoneNativeDispatch(*call.m_player, microphone);
}

} // namespace

void microphoneDispatcher(NativeCallInfo* call)
{
    dispatch(*call, call->m_index);
}

void microphoneNativeEntry(Script2Host& player, ScriptObject*, uintptr_t number)
{
    NativeCallInfo* const call = player.scriptCalls().nativeCall();
    if (!call || number > UINT32_MAX)
        return;
    dispatch(*call, uint32_t(number));
}

} // namespace vello
