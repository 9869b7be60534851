// The compiled members of vello.net's stream classes: NetStream's constructor with its
// implicit "createStream", the wrappers that hand numbered commands to `invoke`, the
// server commands through the private `call`, `attach`, `send`, `step`, the status hook,
// the default `onPeerConnect` and the play-complete info object; NetStreamPlayOptions'
// constructor with its defaults; and the statistics records (NetStreamInfo,
// NetStreamMulticastInfo, NetGroupInfo): constructors that store every value in field
// order, getters and the text forms. The constant classes have only generated members.
//
// Times go to a server in milliseconds while scripts speak in seconds; the stream's time
// is read through its getter, so a subclass's override is what the server hears.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/net/NetConnectionObject.h"
#include "api/net/NetStreamObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

namespace ovrik::playerglobal::compiled {

using namespace detail;

// --- The statistics records ---

namespace {

// One pair of a record's text: the label and the field it shows.
struct TextPair {
    const char* label;
    uint32_t slotId;
};

constexpr uint32_t kFieldsNetStreamInfo[] = {
    slot::NetStreamInfo_m_currentBytesPerSecond,
    slot::NetStreamInfo_m_byteCount,
    slot::NetStreamInfo_m_maxBytesPerSecond,
    slot::NetStreamInfo_m_audioBytesPerSecond,
    slot::NetStreamInfo_m_audioByteCount,
    slot::NetStreamInfo_m_videoBytesPerSecond,
    slot::NetStreamInfo_m_videoByteCount,
    slot::NetStreamInfo_m_dataBytesPerSecond,
    slot::NetStreamInfo_m_dataByteCount,
    slot::NetStreamInfo_m_playbackBytesPerSecond,
    slot::NetStreamInfo_m_droppedFrames,
    slot::NetStreamInfo_m_audioBufferByteLength,
    slot::NetStreamInfo_m_videoBufferByteLength,
    slot::NetStreamInfo_m_dataBufferByteLength,
    slot::NetStreamInfo_m_audioBufferLength,
    slot::NetStreamInfo_m_videoBufferLength,
    slot::NetStreamInfo_m_dataBufferLength,
    slot::NetStreamInfo_m_srtt,
    slot::NetStreamInfo_m_audioLossRate,
    slot::NetStreamInfo_m_videoLossRate,
};
constexpr TextPair kTextNetStreamInfo[] = {
    {"currentBytesPerSecond", slot::NetStreamInfo_m_currentBytesPerSecond},
    {"byteCount", slot::NetStreamInfo_m_byteCount},
    {"maxBytesPerSecond", slot::NetStreamInfo_m_maxBytesPerSecond},
    {"audioBytesPerSecond", slot::NetStreamInfo_m_audioBytesPerSecond},
    {"audioByteCount", slot::NetStreamInfo_m_audioByteCount},
    {"videoBytesPerSecond", slot::NetStreamInfo_m_videoBytesPerSecond},
    {"videoByteCount", slot::NetStreamInfo_m_videoByteCount},
    {"dataBytesPerSecond", slot::NetStreamInfo_m_dataBytesPerSecond},
    {"dataByteCount", slot::NetStreamInfo_m_dataByteCount},
    {"playbackBytesPerSecond", slot::NetStreamInfo_m_playbackBytesPerSecond},
    {"droppedFrames", slot::NetStreamInfo_m_droppedFrames},
    {"audioBufferLength", slot::NetStreamInfo_m_audioBufferLength},
    {"videoBufferLength", slot::NetStreamInfo_m_videoBufferLength},
    {"dataBufferLength", slot::NetStreamInfo_m_dataBufferLength},
    {"audioBufferByteLength", slot::NetStreamInfo_m_audioBufferByteLength},
    {"videoBufferByteLength", slot::NetStreamInfo_m_videoBufferByteLength},
    {"dataBufferByteLength", slot::NetStreamInfo_m_dataBufferByteLength},
    {"srtt", slot::NetStreamInfo_m_srtt},
    {"audioLossRate", slot::NetStreamInfo_m_audioLossRate},
    {"videoLossRate", slot::NetStreamInfo_m_videoLossRate},
};
constexpr uint32_t kFieldsNetStreamMulticastInfo[] = {
    slot::NetStreamMulticastInfo_m_sendDataBytesPerSecond,
    slot::NetStreamMulticastInfo_m_sendControlBytesPerSecond,
    slot::NetStreamMulticastInfo_m_receiveDataBytesPerSecond,
    slot::NetStreamMulticastInfo_m_receiveControlBytesPerSecond,
    slot::NetStreamMulticastInfo_m_bytesPushedToPeers,
    slot::NetStreamMulticastInfo_m_fragmentsPushedToPeers,
    slot::NetStreamMulticastInfo_m_bytesRequestedByPeers,
    slot::NetStreamMulticastInfo_m_fragmentsRequestedByPeers,
    slot::NetStreamMulticastInfo_m_bytesPushedFromPeers,
    slot::NetStreamMulticastInfo_m_fragmentsPushedFromPeers,
    slot::NetStreamMulticastInfo_m_bytesRequestedFromPeers,
    slot::NetStreamMulticastInfo_m_fragmentsRequestedFromPeers,
    slot::NetStreamMulticastInfo_m_sendControlBytesPerSecondToServer,
    slot::NetStreamMulticastInfo_m_receiveDataBytesPerSecondFromServer,
    slot::NetStreamMulticastInfo_m_bytesReceivedFromServer,
    slot::NetStreamMulticastInfo_m_fragmentsReceivedFromServer,
    slot::NetStreamMulticastInfo_m_receiveDataBytesPerSecondFromIPMulticast,
    slot::NetStreamMulticastInfo_m_bytesReceivedFromIPMulticast,
    slot::NetStreamMulticastInfo_m_fragmentsReceivedFromIPMulticast,
};
constexpr TextPair kTextNetStreamMulticastInfo[] = {
    {"sendDataBytesPerSecond", slot::NetStreamMulticastInfo_m_sendDataBytesPerSecond},
    {"sendControlBytesPerSecond", slot::NetStreamMulticastInfo_m_sendControlBytesPerSecond},
    {"receiveDataBytesPerSecond", slot::NetStreamMulticastInfo_m_receiveDataBytesPerSecond},
    {"receiveControlBytesPerSecond", slot::NetStreamMulticastInfo_m_receiveControlBytesPerSecond},
    {"bytesPushedToPeers", slot::NetStreamMulticastInfo_m_bytesPushedToPeers},
    {"fragmentsPushedToPeers", slot::NetStreamMulticastInfo_m_fragmentsPushedToPeers},
    {"bytesRequestedByPeers", slot::NetStreamMulticastInfo_m_bytesRequestedByPeers},
    {"fragmentsRequestedByPeers", slot::NetStreamMulticastInfo_m_fragmentsRequestedByPeers},
    {"bytesPushedFromPeers", slot::NetStreamMulticastInfo_m_bytesPushedFromPeers},
    {"fragmentsPushedFromPeers", slot::NetStreamMulticastInfo_m_fragmentsPushedFromPeers},
    {"bytesRequestedFromPeers", slot::NetStreamMulticastInfo_m_bytesRequestedFromPeers},
    {"fragmentsRequestedFromPeers", slot::NetStreamMulticastInfo_m_fragmentsRequestedFromPeers},
    {"sendControlBytesPerSecondToServer", slot::NetStreamMulticastInfo_m_sendControlBytesPerSecondToServer},
    {"receiveDataBytesPerSecondFromServer", slot::NetStreamMulticastInfo_m_receiveDataBytesPerSecondFromServer},
    {"bytesReceivedFromServer", slot::NetStreamMulticastInfo_m_bytesReceivedFromServer},
    {"fragmentsReceivedFromServer", slot::NetStreamMulticastInfo_m_fragmentsReceivedFromServer},
    {"receiveDataBytesPerSecondFromIPMulticast", slot::NetStreamMulticastInfo_m_receiveDataBytesPerSecondFromIPMulticast},
    {"bytesReceivedFromIPMulticast", slot::NetStreamMulticastInfo_m_bytesReceivedFromIPMulticast},
    {"fragmentsReceivedFromIPMulticast", slot::NetStreamMulticastInfo_m_fragmentsReceivedFromIPMulticast},
};
constexpr uint32_t kFieldsNetGroupInfo[] = {
    slot::NetGroupInfo_m_postingSendDataBytesPerSecond,
    slot::NetGroupInfo_m_postingSendControlBytesPerSecond,
    slot::NetGroupInfo_m_postingReceiveDataBytesPerSecond,
    slot::NetGroupInfo_m_postingReceiveControlBytesPerSecond,
    slot::NetGroupInfo_m_routingSendBytesPerSecond,
    slot::NetGroupInfo_m_routingReceiveBytesPerSecond,
    slot::NetGroupInfo_m_objectReplicationSendBytesPerSecond,
    slot::NetGroupInfo_m_objectReplicationReceiveBytesPerSecond,
};
constexpr TextPair kTextNetGroupInfo[] = {
    {"postingSendDataBytesPerSecond", slot::NetGroupInfo_m_postingSendDataBytesPerSecond},
    {"postingSendControlBytesPerSecond", slot::NetGroupInfo_m_postingSendControlBytesPerSecond},
    {"postingReceiveDataBytesPerSecond", slot::NetGroupInfo_m_postingReceiveDataBytesPerSecond},
    {"postingReceiveControlBytesPerSecond", slot::NetGroupInfo_m_postingReceiveControlBytesPerSecond},
    {"routingSendBytesPerSecond", slot::NetGroupInfo_m_routingSendBytesPerSecond},
    {"routingReceiveBytesPerSecond", slot::NetGroupInfo_m_routingReceiveBytesPerSecond},
    {"objectReplicationSendBytesPerSecond", slot::NetGroupInfo_m_objectReplicationSendBytesPerSecond},
    {"objectReplicationReceiveBytesPerSecond", slot::NetGroupInfo_m_objectReplicationReceiveBytesPerSecond},
};

void storeFields(MethodEnv* env, ScriptObject* self, std::span<const uint32_t> fields, const double* values)
{
    for (size_t i = 0; i < fields.size(); ++i)
        storeSlot(self, fields[i], env->core()->doubleToAtom(values[i]));
}

// "label=value" for every pair, one space between pairs, each value in the standard
// Number-to-String form.
String* recordText(MethodEnv* env, ScriptObject* self, std::span<const TextPair> pairs)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* const core = env->core();
    std::string text;
    for (const TextPair& pair : pairs) {
        if (!text.empty())
            text += ' ';
        text += pair.label;
        text += '=';
        const Utf8StringHolder value(core->atomToString(slotOf(self, pair.slotId)));
        if (value.c_str())
            text.append(value.c_str(), size_t(value.length()));
    }
    return core->newStringUTF8(text.c_str(), int32_t(text.size()));
}

} // namespace

// --- NetStreamInfo ---

Atom NetStreamInfo_iinit(ScriptObject* self, double v0, double v1, double v2, double v3, double v4, double v5, double v6, double v7, double v8, double v9, double v10, double v11, double v12, double v13, double v14, double v15, double v16, double v17, double v18, double v19, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const double values[] = {v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15, v16, v17, v18, v19};
    storeFields(env, self, kFieldsNetStreamInfo, values);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

double NetStreamInfo_get_currentBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_currentBytesPerSecond);
}

double NetStreamInfo_get_byteCount(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_byteCount);
}

double NetStreamInfo_get_maxBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_maxBytesPerSecond);
}

double NetStreamInfo_get_audioBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_audioBytesPerSecond);
}

double NetStreamInfo_get_audioByteCount(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_audioByteCount);
}

double NetStreamInfo_get_videoBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_videoBytesPerSecond);
}

double NetStreamInfo_get_videoByteCount(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_videoByteCount);
}

double NetStreamInfo_get_dataBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_dataBytesPerSecond);
}

double NetStreamInfo_get_dataByteCount(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_dataByteCount);
}

double NetStreamInfo_get_playbackBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_playbackBytesPerSecond);
}

double NetStreamInfo_get_droppedFrames(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_droppedFrames);
}

double NetStreamInfo_get_audioBufferByteLength(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_audioBufferByteLength);
}

double NetStreamInfo_get_videoBufferByteLength(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_videoBufferByteLength);
}

double NetStreamInfo_get_dataBufferByteLength(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_dataBufferByteLength);
}

double NetStreamInfo_get_audioBufferLength(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_audioBufferLength);
}

double NetStreamInfo_get_videoBufferLength(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_videoBufferLength);
}

double NetStreamInfo_get_dataBufferLength(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_dataBufferLength);
}

double NetStreamInfo_get_SRTT(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_srtt);
}

double NetStreamInfo_get_audioLossRate(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_audioLossRate);
}

double NetStreamInfo_get_videoLossRate(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamInfo_m_videoLossRate);
}

String* NetStreamInfo_toString(ScriptObject* self, MethodEnv* env)
{
    return recordText(env, self, kTextNetStreamInfo);
}

// --- NetStreamMulticastInfo ---

Atom NetStreamMulticastInfo_iinit(ScriptObject* self, double v0, double v1, double v2, double v3, double v4, double v5, double v6, double v7, double v8, double v9, double v10, double v11, double v12, double v13, double v14, double v15, double v16, double v17, double v18, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const double values[] = {v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15, v16, v17, v18};
    storeFields(env, self, kFieldsNetStreamMulticastInfo, values);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

double NetStreamMulticastInfo_get_sendDataBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_sendDataBytesPerSecond);
}

double NetStreamMulticastInfo_get_sendControlBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_sendControlBytesPerSecond);
}

double NetStreamMulticastInfo_get_receiveDataBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_receiveDataBytesPerSecond);
}

double NetStreamMulticastInfo_get_receiveControlBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_receiveControlBytesPerSecond);
}

double NetStreamMulticastInfo_get_bytesPushedToPeers(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_bytesPushedToPeers);
}

double NetStreamMulticastInfo_get_fragmentsPushedToPeers(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_fragmentsPushedToPeers);
}

double NetStreamMulticastInfo_get_bytesRequestedByPeers(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_bytesRequestedByPeers);
}

double NetStreamMulticastInfo_get_fragmentsRequestedByPeers(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_fragmentsRequestedByPeers);
}

double NetStreamMulticastInfo_get_bytesPushedFromPeers(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_bytesPushedFromPeers);
}

double NetStreamMulticastInfo_get_fragmentsPushedFromPeers(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_fragmentsPushedFromPeers);
}

double NetStreamMulticastInfo_get_bytesRequestedFromPeers(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_bytesRequestedFromPeers);
}

double NetStreamMulticastInfo_get_fragmentsRequestedFromPeers(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_fragmentsRequestedFromPeers);
}

double NetStreamMulticastInfo_get_sendControlBytesPerSecondToServer(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_sendControlBytesPerSecondToServer);
}

double NetStreamMulticastInfo_get_receiveDataBytesPerSecondFromServer(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_receiveDataBytesPerSecondFromServer);
}

double NetStreamMulticastInfo_get_bytesReceivedFromServer(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_bytesReceivedFromServer);
}

double NetStreamMulticastInfo_get_fragmentsReceivedFromServer(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_fragmentsReceivedFromServer);
}

double NetStreamMulticastInfo_get_receiveDataBytesPerSecondFromIPMulticast(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_receiveDataBytesPerSecondFromIPMulticast);
}

double NetStreamMulticastInfo_get_bytesReceivedFromIPMulticast(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_bytesReceivedFromIPMulticast);
}

double NetStreamMulticastInfo_get_fragmentsReceivedFromIPMulticast(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetStreamMulticastInfo_m_fragmentsReceivedFromIPMulticast);
}

String* NetStreamMulticastInfo_toString(ScriptObject* self, MethodEnv* env)
{
    return recordText(env, self, kTextNetStreamMulticastInfo);
}

// --- NetGroupInfo ---

Atom NetGroupInfo_iinit(ScriptObject* self, double v0, double v1, double v2, double v3, double v4, double v5, double v6, double v7, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const double values[] = {v0, v1, v2, v3, v4, v5, v6, v7};
    storeFields(env, self, kFieldsNetGroupInfo, values);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

double NetGroupInfo_get_postingSendDataBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetGroupInfo_m_postingSendDataBytesPerSecond);
}

double NetGroupInfo_get_postingSendControlBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetGroupInfo_m_postingSendControlBytesPerSecond);
}

double NetGroupInfo_get_postingReceiveDataBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetGroupInfo_m_postingReceiveDataBytesPerSecond);
}

double NetGroupInfo_get_postingReceiveControlBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetGroupInfo_m_postingReceiveControlBytesPerSecond);
}

double NetGroupInfo_get_routingSendBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetGroupInfo_m_routingSendBytesPerSecond);
}

double NetGroupInfo_get_routingReceiveBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetGroupInfo_m_routingReceiveBytesPerSecond);
}

double NetGroupInfo_get_objectReplicationSendBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetGroupInfo_m_objectReplicationSendBytesPerSecond);
}

double NetGroupInfo_get_objectReplicationReceiveBytesPerSecond(ScriptObject* self, MethodEnv* env)
{
    return numberSlot(env, self, slot::NetGroupInfo_m_objectReplicationReceiveBytesPerSecond);
}

String* NetGroupInfo_toString(ScriptObject* self, MethodEnv* env)
{
    return recordText(env, self, kTextNetGroupInfo);
}

// --- NetStreamPlayOptions ---

Atom NetStreamPlayOptions_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* const core = env->core();
    for (uint32_t field : {slot::NetStreamPlayOptions_start, slot::NetStreamPlayOptions_len,
                           slot::NetStreamPlayOptions_offset})
        storeSlot(self, field, core->doubleToAtom(std::nan("")));
    glue::constructSuper(env, self);
    storeSlot(self, slot::NetStreamPlayOptions_start, core->doubleToAtom(-2));
    storeSlot(self, slot::NetStreamPlayOptions_len, core->doubleToAtom(-1));
    storeSlot(self, slot::NetStreamPlayOptions_offset, core->doubleToAtom(-1));
    return undefinedAtom;
}

// --- NetStream ---

namespace {

using NetStreamSlots = slots::NetStream_class;

PlayerToplevel* playerToplevel(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

[[noreturn]] void raiseNullObject(MethodEnv* env)
{
    aotThrowNullObjectError(env->toplevel());
}

NetStreamObject* netStream(MethodEnv* env, ScriptObject* self)
{
    if (!self)
        raiseNullObject(env);
    return static_cast<NetStreamObject*>(self);
}

// The class's command constants and texts, as its initialiser set them.
const playerglobal::slots::NetStream_class& streamCommands(MethodEnv* env)
{
    return static_cast<NetStreamClass*>(playerToplevel(env)->getPlayerClass(cid::NetStream))->m_slots;
}

Atom command(MethodEnv* env, ScriptObject* self, uint32_t NetStreamSlots::*index, std::initializer_list<Atom> args = {})
{
    return netStream(env, self)->invoke(streamCommands(env).*index, args.begin(), uint32_t(args.size()));
}

double numberCommand(MethodEnv* env, ScriptObject* self, uint32_t NetStreamSlots::*index)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toNumber(command(env, self, index));
}

uint32_t uintCommand(MethodEnv* env, ScriptObject* self, uint32_t NetStreamSlots::*index)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toUint32(command(env, self, index));
}

Atom setNumberCommand(MethodEnv* env, ScriptObject* self, uint32_t NetStreamSlots::*index, double value)
{
    CompiledMethodFrame frame(env);
    command(env, self, index, {env->core()->doubleToAtom(value)});
    return undefinedAtom;
}

// The method of dispatch id `dispId` of the stream, bound to it.
ScriptObject* boundMethod(MethodEnv* env, ScriptObject* self, uint32_t dispId)
{
    return MethodClosureClass::create(env->toplevel()->methodClosureClass(), self->vtable()->methodEnv(dispId - 1),
                                      self->atom());
}

// "createStream" on the connection as its own `call` sends it, with a new Responder of
// this stream's onResult and onStatus.
void sendCreateStream(MethodEnv* env, ScriptObject* self, ScriptObject* connection)
{
    if (!connection)
        raiseNullObject(env);
    PlayerToplevel* const toplevel = playerToplevel(env);
    ScriptObject* const responder =
        toplevel->constructObject(toplevel->getPlayerClass(cid::Responder), "oo",
                                  boundMethod(env, self, disp::NetStream_onResult),
                                  boundMethod(env, self, disp::NetStream_onStatus));
    const Atom values[] = {stringAtom(constant(env, "createStream")), responder ? responder->atom() : nullObjectAtom};
    ArrayObject* const list = static_cast<ArrayClass*>(toplevel->arrayClass())->newArrayFromAtoms(values, 2);
    const auto& connectionSlots =
        static_cast<NetConnectionClass*>(toplevel->getPlayerClass(cid::NetConnection))->m_slots;
    static_cast<NetConnectionObject*>(connection)->invokeWithArgsArray(connectionSlots.kCall, list);
}

// The private `call` with this stream first and no responder.
void serverCommand(MethodEnv* env, ScriptObject* self, const char* name, std::initializer_list<Atom> args)
{
    ArrayObject* const list = static_cast<ArrayClass*>(env->toplevel()->arrayClass())
                                  ->newArrayFromAtoms(args.begin(), uint32_t(args.size()));
    NetStream_call(self, self, constant(env, name), nullptr, nullptr, 0, list, env);
}

// The stream's time in milliseconds, read through its getter.
Atom timeInMilliseconds(MethodEnv* env, ScriptObject* self)
{
    return env->core()->doubleToAtom(AvmCore::toNumber(callVirtual(self, disp::NetStream_get_time)) * 1000);
}

} // namespace

Atom NetStream_iinit(ScriptObject* self, ScriptObject* connection, String* peerID, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    NetStreamObject* const stream = netStream(env, self);
    glue::constructSuper(env, self);
    stream->ctor(static_cast<NetConnectionObject*>(connection), peerID);
    String* const serverStream = streamCommands(env).CONNECT_TO_VEZ;
    if (peerID && serverStream && peerID->equals(serverStream))
        sendCreateStream(env, self, connection);
    return undefinedAtom;
}

Atom NetStream_onStatus(ScriptObject* self, Atom info, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ScriptObject* const event = constructEventOf(env, cid::NetStatusEvent, "Sbba", constant(env, "status"), 0, 0,
                                                 isUndefined(info) ? nullObjectAtom : info);
    const Atom argument = event ? event->atom() : nullObjectAtom;
    callVirtual(self, disp::EventDispatcher_dispatchEvent, &argument, 1);
    return undefinedAtom;
}

Atom NetStream_attach(ScriptObject* self, ScriptObject* connection, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    command(env, self, &NetStreamSlots::kAttach, {self->atom(), connection ? connection->atom() : nullObjectAtom});
    sendCreateStream(env, self, connection);
    return undefinedAtom;
}

Atom NetStream_close(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    command(env, self, &NetStreamSlots::kClose);
    return undefinedAtom;
}

Atom NetStream_attachAudio(ScriptObject* self, ScriptObject* microphone, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    command(env, self, &NetStreamSlots::kAttachAudio, {microphone ? microphone->atom() : nullObjectAtom});
    return undefinedAtom;
}

Atom NetStream_attachCamera(ScriptObject* self, ScriptObject* theCamera, std::int32_t snapshotMilliseconds,
                            MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    command(env, self, &NetStreamSlots::kAttachVideo,
            {theCamera ? theCamera->atom() : nullObjectAtom, intToAtom(env->core()->gc(), snapshotMilliseconds)});
    return undefinedAtom;
}

Atom NetStream_send(ScriptObject* self, String* handlerName, const Atom* restAtoms, std::uint32_t restCount,
                    ArrayObject* rest, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    NetStreamObject* const stream = netStream(env, self);
    ArrayObject* const list =
        rest ? rest : static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArrayFromAtoms(restAtoms, restCount);
    const Atom front[] = {stringAtomOrNull(handlerName)};
    list->unshift(front, 1);
    stream->invokeWithArgsArray(streamCommands(env).kSend, list);
    return undefinedAtom;
}

Atom NetStream_call(ScriptObject* self, ScriptObject* stream, String* command, ScriptObject* responder,
                    const Atom* restAtoms, std::uint32_t restCount, ArrayObject* rest, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    NetStreamObject* const target = netStream(env, self);
    ArrayObject* const list =
        rest ? rest : static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArrayFromAtoms(restAtoms, restCount);
    const Atom front[] = {stream ? stream->atom() : nullObjectAtom, stringAtomOrNull(command),
                          responder ? responder->atom() : nullObjectAtom};
    list->unshift(front, 3);
    target->invokeWithArgsArray(streamCommands(env).kCall, list);
    return undefinedAtom;
}

double NetStream_get_bufferTime(ScriptObject* self, MethodEnv* env)
{
    return numberCommand(env, self, &NetStreamSlots::kGetBufferTime);
}

Atom NetStream_set_bufferTime(ScriptObject* self, double bufferTime, MethodEnv* env)
{
    return setNumberCommand(env, self, &NetStreamSlots::kSetBufferTime, bufferTime);
}

double NetStream_get_maxPauseBufferTime(ScriptObject* self, MethodEnv* env)
{
    return numberCommand(env, self, &NetStreamSlots::kGetMaxPauseBufferTime);
}

Atom NetStream_set_maxPauseBufferTime(ScriptObject* self, double pauseBufferTime, MethodEnv* env)
{
    return setNumberCommand(env, self, &NetStreamSlots::kSetMaxPauseBufferTime, pauseBufferTime);
}

double NetStream_get_backBufferTime(ScriptObject* self, MethodEnv* env)
{
    return numberCommand(env, self, &NetStreamSlots::kGetBackBufferTime);
}

Atom NetStream_set_backBufferTime(ScriptObject* self, double backBufferTime, MethodEnv* env)
{
    return setNumberCommand(env, self, &NetStreamSlots::kSetBackBufferTime, backBufferTime);
}

bool NetStream_get_inBufferSeek(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toBoolean(command(env, self, &NetStreamSlots::kGetInBufferSeek));
}

Atom NetStream_set_inBufferSeek(ScriptObject* self, bool value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    command(env, self, &NetStreamSlots::kSetInBufferSeek, {value ? trueAtom : falseAtom});
    return undefinedAtom;
}

double NetStream_get_backBufferLength(ScriptObject* self, MethodEnv* env)
{
    return numberCommand(env, self, &NetStreamSlots::kGetBackBufferLength);
}

Atom NetStream_step(ScriptObject* self, std::int32_t frames, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    command(env, self, &NetStreamSlots::kStep,
            {self->atom(), stringAtom(constant(env, "step")), nullObjectAtom, intToAtom(env->core()->gc(), frames)});
    return undefinedAtom;
}

double NetStream_get_bufferTimeMax(ScriptObject* self, MethodEnv* env)
{
    return numberCommand(env, self, &NetStreamSlots::kGetBufferTimeMax);
}

Atom NetStream_set_bufferTimeMax(ScriptObject* self, double bufferTimeMax, MethodEnv* env)
{
    return setNumberCommand(env, self, &NetStreamSlots::kSetBufferTimeMax, bufferTimeMax);
}

Atom NetStream_receiveAudio(ScriptObject* self, bool flag, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    serverCommand(env, self, "receiveAudio", {flag ? trueAtom : falseAtom});
    return undefinedAtom;
}

Atom NetStream_receiveVideo(ScriptObject* self, bool flag, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    serverCommand(env, self, "receiveVideo", {flag ? trueAtom : falseAtom});
    return undefinedAtom;
}

// The same command name as receiveVideo: the server tells a flag from a rate.
Atom NetStream_receiveVideoFPS(ScriptObject* self, double FPS, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    serverCommand(env, self, "receiveVideo", {env->core()->doubleToAtom(FPS)});
    return undefinedAtom;
}

Atom NetStream_pause(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    serverCommand(env, self, "pause", {trueAtom, timeInMilliseconds(env, self)});
    return undefinedAtom;
}

Atom NetStream_resume(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    serverCommand(env, self, "pause", {falseAtom, timeInMilliseconds(env, self)});
    return undefinedAtom;
}

Atom NetStream_togglePause(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    serverCommand(env, self, "pause", {undefinedAtom, timeInMilliseconds(env, self)});
    return undefinedAtom;
}

Atom NetStream_seek(ScriptObject* self, double offset, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    serverCommand(env, self, "seek", {env->core()->doubleToAtom(offset * 1000)});
    return undefinedAtom;
}

// The type goes only when it converts to true: null and the empty text leave the name
// alone.
Atom NetStream_publish(ScriptObject* self, String* name, String* type, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    if (type && type->length() > 0)
        serverCommand(env, self, "publish", {stringAtomOrNull(name), stringAtom(type)});
    else
        serverCommand(env, self, "publish", {stringAtomOrNull(name)});
    return undefinedAtom;
}

double NetStream_get_time(ScriptObject* self, MethodEnv* env)
{
    return numberCommand(env, self, &NetStreamSlots::kGetTime);
}

double NetStream_get_currentFPS(ScriptObject* self, MethodEnv* env)
{
    return numberCommand(env, self, &NetStreamSlots::kGetCurrentFps);
}

double NetStream_get_bufferLength(ScriptObject* self, MethodEnv* env)
{
    return numberCommand(env, self, &NetStreamSlots::kGetBufferLength);
}

double NetStream_get_liveDelay(ScriptObject* self, MethodEnv* env)
{
    return numberCommand(env, self, &NetStreamSlots::kGetLiveDelay);
}

std::uint32_t NetStream_get_bytesLoaded(ScriptObject* self, MethodEnv* env)
{
    return uintCommand(env, self, &NetStreamSlots::kGetBytesLoaded);
}

std::uint32_t NetStream_get_bytesTotal(ScriptObject* self, MethodEnv* env)
{
    return uintCommand(env, self, &NetStreamSlots::kGetBytesTotal);
}

std::uint32_t NetStream_get_decodedFrames(ScriptObject* self, MethodEnv* env)
{
    return uintCommand(env, self, &NetStreamSlots::kGetTotalFrames);
}

std::uint32_t NetStream_get_videoCodec(ScriptObject* self, MethodEnv* env)
{
    return uintCommand(env, self, &NetStreamSlots::kGetVideoCodecID);
}

std::uint32_t NetStream_get_audioCodec(ScriptObject* self, MethodEnv* env)
{
    return uintCommand(env, self, &NetStreamSlots::kGetAudioCodecID);
}

// A publishing stream accepts every subscriber; a subclass refuses by overriding this.
bool NetStream_onPeerConnect(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return true;
}

Atom NetStream_static_createOnPlayStatusCompleteObject(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    PlayerToplevel* const toplevel = playerToplevel(env);
    ScriptObject* const info = toplevel->objectClass()->createInstance();
    toplevel->setPublicProperty(info, constant(env, "level"), stringAtom(constant(env, "status")));
    toplevel->setPublicProperty(info, constant(env, "code"), stringAtom(constant(env, "NetStream.Play.Complete")));
    return info->atom();
}

} // namespace ovrik::playerglobal::compiled
