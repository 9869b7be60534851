#include "api/media/MicrophoneObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/media/SoundObject.h"
#include "player/core/CString.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/Script3Host.h"
#include "player/sound/MicrophoneManager.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include <cstring>

namespace ovrik {

namespace {

PlayerToplevel* toplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->vtable()->toplevel());
}

vello::CoreMicrophoneManager* microphonesOf(vello::SoundHost* player)
{
    return player ? player->microphoneInstances() : nullptr;
}

vello::ScriptAtom objectAtom(vello::ScriptObject* object)
{
    return vello::ScriptAtom::fromWord(uintptr_t(object) | vello::ScriptAtom::kObject);
}

// An older-engine string as a String; null for any other value.
String* stringOf(AvmCore* core, const vello::ScriptAtom& value)
{
    if (value.kind() != vello::ScriptAtom::kString && value.kind() != vello::ScriptAtom::kName)
        return nullptr;
    char* const text = value.toUTF8CString();
    String* const string = core->newStringUTF8OrEmpty(text);
    vello::freeCString(text);
    return string;
}

constexpr uint32_t kBytesPerSample = 4;
// 16-bit samples to floats of -1 … just below 1.
constexpr double kSampleScale = 1.0 / 32768;

} // namespace

// ---- The class.

ScriptObject* MicrophoneClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) MicrophoneObject(ivtable, prototype);
}

MicrophoneObject* MicrophoneClass::getMicrophone(int32_t index)
{
    vello::Script3Host* const player = getCorePlayerOfClass(this);
    vello::CoreMicrophoneManager* const microphones = microphonesOf(player);
    if (!microphones)
        return nullptr;
    PlayerToplevel* const toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    vello::ScriptAtom found;
    {
        const vello::StrictModeManager strict(*player, toplevel->getCurrentSecurityContext());
        microphones->getMicrophone(found, index);
    }
    if (found.kind() != vello::ScriptAtom::kObject) {
        found.release();
        return nullptr;
    }
    ClassClosure* const microphoneClass = toplevel->getPlayerClass(playerglobal::cid::Microphone);
    auto* const made = static_cast<MicrophoneObject*>(toplevel->constructObject(microphoneClass, ""));
    made->setAvm1Microphone(found.object());
    found.release();
    if (vello::MicrophoneInstance* instance = made->instance()) {
        // The newest object gets the instance's events.
        instance->setScriptObject(made);
        instance->refreshConsumers(false);
    }
    return made;
}

ArrayObject* MicrophoneClass::get_names()
{
    vello::Script3Host* const player = getCorePlayerOfClass(this);
    vello::CoreMicrophoneManager* const microphones = microphonesOf(player);
    if (!microphones)
        return nullptr;
    PlayerToplevel* const toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    vello::ScriptAtom names;
    {
        const vello::StrictModeManager strict(*player, toplevel->getCurrentSecurityContext());
        microphones->names(names);
    }
    if (names.kind() != vello::ScriptAtom::kObject) {
        names.release();
        return nullptr;
    }
    ArrayObject* const result = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    vello::ScriptObject* const list = names.object();
    for (uint32_t i = 0;; ++i) {
        vello::ScriptAtom element;
        list->getElementAt(int32_t(i), element);
        String* const name = stringOf(core(), element);
        element.release();
        if (!name)
            break;
        result->setUintProperty(i, stringAtom(name));
    }
    names.release();
    return result;
}

// ---- The instance: lookups.

MicrophoneObject::~MicrophoneObject()
{
    m_avm1Microphone.clear();
    m_sampleBytes.clear();
}

void MicrophoneObject::setAvm1Microphone(vello::ScriptObject* object) { m_avm1Microphone.set(gc(), this, object); }

vello::MicrophoneInstance* MicrophoneObject::instance() const
{
    vello::ScriptObject* const object = m_avm1Microphone.value();
    vello::CoreMicrophoneManager* const microphones = object ? microphonesOf(getCorePlayerOfObject(this)) : nullptr;
    return microphones ? microphones->findInstance(objectAtom(object)) : nullptr;
}

vello::MicrophoneDevice* MicrophoneObject::getMicrophoneDevice() const
{
    vello::ScriptObject* const handle = m_avm1Microphone.value();
    if (!handle)
        return nullptr;
    vello::Script3Host* const player = getCorePlayerOfObject(this);
    vello::SecurityContext* const context = toplevelOf(this)->getCurrentSecurityContext();
    vello::CoreMicrophoneManager* const microphones = microphonesOf(player);
    if (!microphones)
        return nullptr;
    // The value and the scope are undone on every way out, a raise included.
    struct Lookup {
        vello::StrictModeManager scope;
        vello::ScriptAtom value;
        ~Lookup() { value.release(); }
    } lookup {vello::StrictModeManager(*player, context), {}};
    lookup.value.setUndefined();
    // Counted while it is held; refused (left undefined) when the running movie may not
    // reach the handle.
    lookup.value.assignObject(handle);
    vello::MicrophoneInstance* const found = microphones->findInstance(lookup.value);
    return found ? found->device() : nullptr;
}

ByteArrayObject* MicrophoneObject::sampleData()
{
    if (!m_sampleBytes.value()) {
        auto* const byteArrays = static_cast<ByteArrayClass*>(toplevelOf(this)->byteArrayClass());
        m_sampleBytes.set(gc(), this, byteArrays->constructByteArray());
    }
    return m_sampleBytes.value();
}

// ---- Natives.

double MicrophoneObject::get_activityLevel()
{
    if (get_muted())
        return -1;
    vello::MicrophoneDevice* const own = getMicrophoneDevice();
    return own ? own->activityLevelPercent() : 0;
}

String* MicrophoneObject::get_codec()
{
    vello::MicrophoneDevice* const own = getMicrophoneDevice();
    return own ? core()->newStringUTF8OrEmpty(own->getCodec().c_str()) : nullptr;
}

void MicrophoneObject::set_codec(String* codecString)
{
    if (!codecString)
        toplevelOf(this)->throwArgumentError(errors::kNullArgument, core()->newStringLatin1("codecString"));
    vello::MicrophoneDevice* const own = getMicrophoneDevice();
    if (!own)
        return;
    const Utf8StringHolder name(codecString);
    if (own->setCodec(name.c_str()) != 0)
        dispatchCodecError();
}

bool MicrophoneObject::get_enableVAD() { return readDevice(&vello::MicrophoneDevice::enableVAD, false); }

void MicrophoneObject::set_enableVAD(bool enable)
{
    if (vello::MicrophoneDevice* own = getMicrophoneDevice())
        own->setEnableVAD(enable);
}

int32_t MicrophoneObject::get_encodeQuality() { return readDevice(&vello::MicrophoneDevice::encodeQuality, 0); }

void MicrophoneObject::set_encodeQuality(int32_t quality)
{
    if (vello::MicrophoneDevice* own = getMicrophoneDevice())
        own->setEncodeQuality(quality);
}

int32_t MicrophoneObject::get_framesPerPacket() { return readDevice(&vello::MicrophoneDevice::framesPerPacket, 0); }

void MicrophoneObject::set_framesPerPacket(int32_t frames)
{
    if (vello::MicrophoneDevice* own = getMicrophoneDevice())
        own->setFramesPerPacket(frames);
}

double MicrophoneObject::get_gain() { return readDevice(&vello::MicrophoneDevice::gain, 0); }

void MicrophoneObject::set_gain(double gain)
{
    if (vello::MicrophoneDevice* own = getMicrophoneDevice())
        own->setGain(gain);
}

int32_t MicrophoneObject::get_index() { return readDevice(&vello::MicrophoneDevice::index, 0); }

bool MicrophoneObject::get_muted()
{
    vello::MicrophoneInstance* const found = instance();
    return found && found->player().privacyDecision(found->avm1Object(), 0) != 0;
}

String* MicrophoneObject::get_name()
{
    vello::MicrophoneDevice* const own = getMicrophoneDevice();
    vello::CoreMicrophoneManager* const microphones = own ? microphonesOf(getCorePlayerOfObject(this)) : nullptr;
    if (!microphones)
        return nullptr;
    vello::ScriptAtom name;
    microphones->deviceName(own->index(), name);
    String* const result = stringOf(core(), name);
    name.release();
    return result;
}

int32_t MicrophoneObject::get_noiseSuppressionLevel() { return readDevice(&vello::MicrophoneDevice::noiseSuppressionLevel, 0); }

void MicrophoneObject::set_noiseSuppressionLevel(int32_t level)
{
    if (vello::MicrophoneDevice* own = getMicrophoneDevice())
        own->setNoiseSuppressionLevel(level);
}

int32_t MicrophoneObject::get_rate() { return readDevice(&vello::MicrophoneDevice::rateKHz, 0); }

void MicrophoneObject::set_rate(int32_t rate)
{
    if (vello::MicrophoneDevice* own = getMicrophoneDevice())
        own->setRate(rate);
}

double MicrophoneObject::get_silenceLevel() { return readDevice(&vello::MicrophoneDevice::silenceLevel, 0); }

int32_t MicrophoneObject::get_silenceTimeout() { return readDevice(&vello::MicrophoneDevice::silenceTimeout, 0); }

SoundTransformObject* MicrophoneObject::get_soundTransform()
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    auto* const made = static_cast<SoundTransformObject*>(
        toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::SoundTransform), ""));
    if (vello::MicrophoneInstance* found = instance())
        xformToSoundTransform(*made, found->m_soundTransform);
    return made;
}

void MicrophoneObject::set_soundTransform(SoundTransformObject* sndTransform)
{
    if (!sndTransform)
        toplevelOf(this)->throwArgumentError(errors::kNullArgument, core()->newStringLatin1("sndTransform"));
    if (vello::MicrophoneInstance* found = instance())
        found->m_soundTransform = soundTransformToXform(*sndTransform);
}

bool MicrophoneObject::get_useEchoSuppression()
{
    return readDevice(&vello::MicrophoneDevice::useEchoSuppression, false);
}

void MicrophoneObject::setLoopBack(bool state)
{
    vello::MicrophoneInstance* const found = instance();
    if (!found)
        return;
    vello::ScriptPlayer* const movie = toplevelOf(this)->getCurrentScriptPlayer();
    vello::AudioConsumerThreadList* const self = found;
    if (!state) {
        movie->attachedAudioSource = nullptr;
        found->removeAudioConsumer(movie);
        return;
    }
    if (movie->attachedAudioSource == self)
        return;
    if (vello::AudioConsumerThreadList* other = movie->attachedAudioSource)
        other->removeAudioConsumer(movie);
    movie->attachedAudioSource = self;
    found->addAudioConsumer(movie, &movie->attachedAudioSource, false);
}

void MicrophoneObject::setSilenceLevel(double silenceLevel, int32_t timeout)
{
    if (vello::MicrophoneDevice* own = getMicrophoneDevice())
        own->setSilenceLevel(silenceLevel, timeout);
}

void MicrophoneObject::setUseEchoSuppression(bool useEchoSuppression)
{
    if (vello::MicrophoneDevice* own = getMicrophoneDevice())
        own->setUseEchoSuppression(useEchoSuppression, true);
}

// ---- The instance's questions.

bool MicrophoneObject::hasSampleDataListener() { return hasEventListener(core()->internConstantString("sampleData")); }

void MicrophoneObject::dispatchActivity(bool activating)
{
    dispatchActivityEvent(core()->internConstantString("activity"), false, false, activating);
}

void MicrophoneObject::dispatchSampleData(double position, const int16_t* samples, uint32_t count)
{
    ByteArrayObject* const data = sampleData();
    ByteArray& bytes = data->byteArray();
    bytes.setLength(0);
    bytes.setLength(count * kBytesPerSample);
    bytes.setPosition(0);
    for (uint32_t i = 0; i < count; ++i)
        bytes.writeFloat(samples[i] * kSampleScale);
    bytes.setPosition(0);
    dispatchSampleDataEvent(core()->internConstantString("sampleData"), false, false, position, data);
}

void MicrophoneObject::dispatchCodecError()
{
    dispatchErrorEvent(core()->internConstantString("error"), false, false,
                       core()->internConstantString("The codec string was unknown."), 0);
}

void MicrophoneObject::listenersChanged(String* type)
{
    if (!type || !type->equalsLatin1("sampleData"))
        return;
    if (vello::MicrophoneInstance* found = instance())
        found->refreshConsumers(false);
}

} // namespace ovrik
