#include "player/sound/MicrophoneNative.h"

#include "player/core/CString.h"
#include "player/core/PlayerConversions.h"
#include "player/objects/ScriptAtom.h"
#include "player/sound/MicrophoneInstance.h"
#include "player/sound/MicrophoneManager.h"
#include "player/sound/SoundHost.h"

#include <cmath>
#include <string>

namespace vello {

namespace {

enum Number : uint32_t {
    kSetSilenceLevel = 0,
    kSetRate = 1,
    kSetGain = 2,
    kSetUseEchoSuppression = 3,
    kSetCodec = 4,
    kSetFramesPerPacket = 5,
    kSetEncodeQuality = 6,
    kIndex = 100,
    kActivityLevel = 101,
    kName = 102,
    kSilenceLevel = 103,
    kSilenceTimeout = 104,
    kRate = 105,
    kGain = 106,
    kUseEchoSuppression = 107,
    kMuted = 108,
    kCodec = 109,
    kFramesPerPacket = 110,
    kEncodeQuality = 111,
    kGetMicrophone = 200,
    kNames = 201,
};

void setMethod(SoundHost& player, MicrophoneInstance& instance, const MicrophoneNativeCall& call)
{
    if (call.argc < 1)
        return;
    MicrophoneDevice& device = *instance.device();
    const ScriptAtom& first = call.args[0];
    switch (call.number) {
    case kSetSilenceLevel: {
        const int32_t timeout = call.argc > 1 ? avm1ArgToInteger(player, call.args[1]) : -1;
        device.setSilenceLevel(avm1ArgToNumber(player, first), timeout);
        break;
    }
    case kSetRate:
        device.setRate(avm1ArgToInteger(player, first));
        break;
    case kSetGain:
        device.setGain(avm1ArgToNumber(player, first));
        break;
    case kSetUseEchoSuppression:
        device.setUseEchoSuppression(player.toBoolean(first), true);
        break;
    case kSetCodec: {
        // A value that is no string names no codec the device knows.
        char* const text = first.kind() == ScriptAtom::kString || first.kind() == ScriptAtom::kName ? first.toUTF8CString() : nullptr;
        const uint8_t unknown = device.setCodec(text ? text : "");
        freeCString(text);
        if (unknown && instance.scriptObject())
            instance.scriptObject()->dispatchCodecError();
        break;
    }
    case kSetFramesPerPacket:
        device.setFramesPerPacket(avm1ArgToInteger(player, first));
        break;
    case kSetEncodeQuality:
        device.setEncodeQuality(avm1ArgToInteger(player, first));
        break;
    default:
        break;
    }
}

void getProperty(SoundHost& player, MicrophoneInstance& instance, const MicrophoneNativeCall& call)
{
    MicrophoneDevice& device = *instance.device();
    ScriptAtom& out = *call.result;
    switch (call.number) {
    case kIndex:
        out.assignNumber(player, double(uint32_t(device.index())));
        break;
    case kActivityLevel:
        out.assignNumber(player, player.privacyDecision(instance.avm1Object(), 0) != 0 ? -1 : device.activityLevelPercent());
        break;
    case kName: {
        ScriptAtom name;
        player.microphoneInstances()->deviceName(device.index(), name);
        out.copy(name);
        name.release();
        break;
    }
    case kSilenceLevel:
        out.assignNumber(player, device.silenceLevel());
        break;
    case kSilenceTimeout:
        out.assignNumber(player, double(uint32_t(device.silenceTimeout())));
        break;
    case kRate:
        out.assignNumber(player, device.rateKHz());
        break;
    case kGain:
        out.assignNumber(player, device.gain());
        break;
    case kUseEchoSuppression:
        // A number, not a boolean.
        out.assignNumber(player, device.useEchoSuppression() ? 1 : 0);
        break;
    case kMuted:
        out.assignBoolean(player.privacyDecision(instance.avm1Object(), 0) != 0);
        break;
    case kCodec:
        out.assignCString(player, device.getCodec().c_str(), player.version().currentSwfVersion());
        break;
    case kFramesPerPacket:
        out.assignNumber(player, device.framesPerPacket());
        break;
    case kEncodeQuality:
        out.assignNumber(player, device.encodeQuality());
        break;
    default:
        break;
    }
}

} // namespace

double avm1ArgToNumber(SoundHost& player, const ScriptAtom& value)
{
    const double number = player.toNumber(value);
    return std::isfinite(number) ? number : 0;
}

int32_t avm1ArgToInteger(SoundHost& player, const ScriptAtom& value) { return roundHalfAway(avm1ArgToNumber(player, value)); }

void microphoneNativeDispatch(SoundHost& player, const MicrophoneNativeCall& call)
{
    CoreMicrophoneManager* const microphones = player.microphoneInstances();
    if (!microphones)
        return;
    if (call.number == kGetMicrophone) {
        const bool none = call.argc < 1 || call.args[0].isUndefined();
        microphones->getMicrophone(*call.result, none ? -1 : avm1ArgToInteger(player, call.args[0]));
        return;
    }
    if (call.number == kNames) {
        microphones->names(*call.result);
        return;
    }
    if (call.number >= kGetMicrophone || !call.thisAtom)
        return;
    MicrophoneInstance* const instance = microphones->findInstance(*call.thisAtom);
    if (!instance || !instance->device())
        return;
    if (call.number <= kSetEncodeQuality)
        setMethod(player, *instance, call);
    else
        getProperty(player, *instance, call);
}

} // namespace vello
