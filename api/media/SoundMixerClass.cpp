#include "api/media/SoundMixerClass.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/media/SoundObject.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/sound/SoundMix.h"
#include "net/http/security/SecurityContext.h"

#include "media/audio/SoundSpectrum.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace {

PlayerToplevel* toplevelOf(ClassClosure* cls)
{
    return static_cast<PlayerToplevel*>(cls->vtable()->toplevel());
}

const char* urlOf(const vello::SecurityContext* context)
{
    return context ? context->getUrl().m_url.c_str() : "";
}

} // namespace

ScriptObject* SoundMixerClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SoundMixerObject(ivtable, prototype);
}

vello::CorePlayer* SoundMixerClass::player()
{
    return static_cast<vello::CorePlayer*>(getCorePlayerOfClass(this));
}

vello::SecurityContext* SoundMixerClass::callerContext()
{
    return toplevelOf(this)->getCurrentSecurityContext();
}

void SoundMixerClass::requireRootAccess()
{
    vello::SecurityContext* caller = callerContext();
    if (caller && caller->canAccessRoot())
        return;
    const vello::CorePlayer* own = player();
    const vello::SecurityContext* root = own ? own->security().getRootSecurityContext() : nullptr;
    ErrorClass::throwError(toplevelOf(this)->securityErrorClass(), errors::kSandboxStageDenied,
                           core()->newStringUTF8OrEmpty(urlOf(caller)), core()->newStringUTF8OrEmpty(urlOf(root)));
}

void SoundMixerClass::stopAll()
{
    vello::CorePlayer* own = player();
    vello::CoreSoundMix* mix = own ? own->globalSoundMix(true) : nullptr;
    if (mix)
        mix->stopAccessibleChannels(callerContext(), own);
}

int32_t SoundMixerClass::get_bufferTime()
{
    vello::CorePlayer* own = player();
    return own ? own->sound().m_soundBufferTime : 0;
}

void SoundMixerClass::set_bufferTime(int32_t bufferTime)
{
    toplevelOf(this)->checkNonNegative(bufferTime, "bufferTime");
    requireRootAccess();
    if (vello::CorePlayer* own = player())
        own->sound().m_soundBufferTime = bufferTime;
}

SoundTransformObject* SoundMixerClass::get_soundTransform()
{
    PlayerToplevel* toplevel = toplevelOf(this);
    auto* made = static_cast<SoundTransformObject*>(
        toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::SoundTransform), ""));
    if (vello::CorePlayer* own = player())
        xformToSoundTransform(*made, own->sound().m_globalSoundXform);
    return made;
}

void SoundMixerClass::set_soundTransform(SoundTransformObject* transform)
{
    toplevelOf(this)->checkNull(transform, "sndTransform");
    requireRootAccess();
    vello::CorePlayer* own = player();
    if (!own)
        return;
    const media::SoundXform xform = soundTransformToXform(*transform);
    vello::CoreSoundMix* mix = own->globalSoundMix(true);
    if (!mix) {
        own->sound().m_globalSoundXform = xform;
        return;
    }
    Gelmo::CriticalSectionGuard guard(mix->soundLock());
    own->sound().m_globalSoundXform = xform;
}

bool SoundMixerClass::areSoundsInaccessible()
{
    vello::CorePlayer* own = player();
    vello::CoreSoundMix* mix = own ? own->globalSoundMix(true) : nullptr;
    return mix && mix->soundsInaccessible(callerContext());
}

void SoundMixerClass::computeSpectrum(ByteArrayObject* outputArray, bool FFTMode, int32_t stretchFactor)
{
    PlayerToplevel* toplevel = toplevelOf(this);
    toplevel->checkNull(outputArray, "sound");
    toplevel->checkNonNegative(stretchFactor, "stretchFactor");
    vello::CorePlayer* own = player();
    vello::CoreSoundMix* mix = own ? own->globalSoundMix(true) : nullptr;
    if (!mix)
        return;
    // The owners first: the snapshot read after them may already be the next pass's.
    vello::SecurityContext* caller = callerContext();
    for (int32_t i = 0; i < vello::CoreSoundMix::kPoolBuffers; ++i) {
        auto* owner = static_cast<vello::SecurityContext*>(const_cast<void*>(mix->bufferOwner(i)));
        if (!owner || owner == caller)
            continue;
        const int32_t status = caller ? caller->getAccessStatus(owner) : 2;
        if (status != 1)
            toplevel->throwSecurityErrorForReason(status, "SoundMixer.computeSpectrum", urlOf(caller), urlOf(owner));
    }
    float values[media::kSpectrumValues];
    media::computeSoundSpectrum(mix->leftSnapshot(), mix->rightSnapshot(), FFTMode, stretchFactor, values);
    ByteArray& bytes = outputArray->byteArray();
    bytes.setLength(uint32_t(media::kSpectrumValues * sizeof(float)));
    bytes.setPosition(0);
    for (float value : values)
        bytes.writeFloat(value);
    bytes.setPosition(0);
}

} // namespace ovrik
