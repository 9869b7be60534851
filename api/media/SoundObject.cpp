#include "api/media/SoundObject.h"

#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ByteArray.h"
#include "vm/core/AvmCore.h"
#include "vm/core/VTable.h"

namespace ovrik {

// ---- Transforms

ScriptObject* SoundTransformClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SoundTransformObject(ivtable, prototype);
}

media::SoundXform soundTransformToXform(const SoundTransformObject& transform)
{
    media::SoundXform xform;
    xform.volume = AvmCore::doubleToInt32(transform.m_volume * 100);
    xform.ll = AvmCore::doubleToInt32(transform.m_leftToLeft * 100);
    xform.rl = AvmCore::doubleToInt32(transform.m_leftToRight * 100);
    xform.rr = AvmCore::doubleToInt32(transform.m_rightToRight * 100);
    xform.lr = AvmCore::doubleToInt32(transform.m_rightToLeft * 100);
    return xform;
}

void xformToSoundTransform(SoundTransformObject& transform, const media::SoundXform& xform)
{
    transform.m_volume = xform.volume / 100.0;
    transform.m_leftToLeft = xform.ll / 100.0;
    transform.m_leftToRight = xform.rl / 100.0;
    transform.m_rightToRight = xform.rr / 100.0;
    transform.m_rightToLeft = xform.lr / 100.0;
}

// ---- Sounds

ScriptObject* SoundClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    vello::SecurityContext* context = toplevel->getCurrentSecurityContext();
    vello::ScriptPlayer* movie = toplevel->getCurrentScriptPlayer();
    return new (gc(), ivtable) SoundObject(ivtable, prototype, context, movie);
}

SoundObject::SoundObject(VTable* vtable, ScriptObject* delegate, vello::SecurityContext* context,
                         vello::ScriptPlayer* movie)
    : EventDispatcherObject(vtable, delegate)
    , m_creatingContext(context)
    , m_creatingMovie(movie)
{
    m_sound.m_sampleCount = kUnknownSampleCount;
    m_sound.m_complete = true;
    m_sound.m_dataMayMove = true;
    m_sound.m_securityContext = context;
}

SoundObject::~SoundObject()
{
    m_sampleData.clear();
}

} // namespace ovrik
