// The compiled members of SoundTransform (its constructor and `pan`) and of Microphone
// (`isSupported`). The class is final,
// so its accessors cannot be overridden and the bodies work on the native fields in place
// (api/media/SoundObject.h). No clamping: a pan outside -1 … 1 gives NaN for one side.
#include "api/display-compiled/playerglobal_compiled.h"

#include "api/media/SoundObject.h"

#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cmath>

namespace ovrik::playerglobal::compiled {

namespace {

SoundTransformObject& transformOf(MethodEnv* env, ScriptObject* object)
{
    aotCheckReceiver(env, object);
    return *static_cast<SoundTransformObject*>(object);
}

void setPan(SoundTransformObject& transform, double panning)
{
    transform.m_leftToLeft = std::sqrt(1 - panning);
    transform.m_leftToRight = 0;
    transform.m_rightToRight = std::sqrt(1 + panning);
    transform.m_rightToLeft = 0;
}

} // namespace

Atom SoundTransform_iinit(ScriptObject* self, double vol, double panning, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    SoundTransformObject& transform = transformOf(env, self);
    transform.m_volume = vol;
    setPan(transform, panning);
    return undefinedAtom;
}

double SoundTransform_get_pan(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const SoundTransformObject& transform = transformOf(env, self);
    if (transform.m_leftToRight == 0 && transform.m_rightToLeft == 0)
        return 1 - transform.m_leftToLeft * transform.m_leftToLeft;
    return 0;
}

Atom SoundTransform_set_pan(ScriptObject* self, double panning, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    setPan(transformOf(env, self), panning);
    return undefinedAtom;
}

// Every run may ask for a microphone, whether or not one can be opened.
bool Microphone_static_get_isSupported(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return true;
}

} // namespace ovrik::playerglobal::compiled
