// The compiled members of SoundTransform (its constructor and `pan`), of Sound (its
// constructor, `load` and the loader context it makes), of SoundLoaderContext and of
// Microphone (`isSupported`). SoundTransform is final, so its accessors cannot be
// overridden and the bodies work on the native fields in place (api/media/SoundObject.h).
// No clamping: a pan outside -1 … 1 gives NaN for one side. Sound is not: its constructor
// calls `load` through the method table, as a subclass may override it.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "api/media/SoundObject.h"
#include "api/net/URLRequestObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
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

// --- Sound ---

// `new Sound(stream, context)`: also without a stream, which binds the library sound of
// the class the sound is an instance of.
Atom Sound_iinit(ScriptObject* self, ScriptObject* stream, ScriptObject* context, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    aotCheckReceiver(env, self);
    Atom argv[] = {self->atom(), stream ? stream->atom() : nullObjectAtom, context ? context->atom() : nullObjectAtom};
    self->vtable()->methodEnv(disp::Sound_load - 1)->invokeAtoms(2, argv);
    return undefinedAtom;
}

Atom Sound_load(ScriptObject* self, ScriptObject* stream, ScriptObject* context, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ScriptObject* const settings = Sound__buildLoaderContext(self, context, env);
    const bool checkPolicyFile = AvmCore::toBoolean(getSlotAtom(settings, slot::SoundLoaderContext_checkPolicyFile - 1));
    const double bufferTime = AvmCore::toNumber(getSlotAtom(settings, slot::SoundLoaderContext_bufferTime - 1));
    static_cast<SoundObject*>(self)->_load(static_cast<URLRequestObject*>(stream), checkPolicyFile, bufferTime);
    return undefinedAtom;
}

ScriptObject* Sound__buildLoaderContext(ScriptObject* self, ScriptObject* context, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (context)
        return context;
    auto* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    return toplevel->constructObject(toplevel->getPlayerClass(cid::SoundLoaderContext), "");
}

// The field's initial value, the Object constructor, then the arguments.
Atom SoundLoaderContext_iinit(ScriptObject* self, double bufferTime, bool checkPolicyFile, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
    glue::constructSuper(env, self);
    storeSlotAtom(self, slot::SoundLoaderContext_checkPolicyFile - 1, checkPolicyFile ? trueAtom : falseAtom);
    storeSlotAtom(self, slot::SoundLoaderContext_bufferTime - 1, env->core()->doubleToAtom(bufferTime));
    return undefinedAtom;
}

// --- Microphone ---

// Every run may ask for a microphone, whether or not one can be opened.
bool Microphone_static_get_isSupported(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return true;
}

} // namespace ovrik::playerglobal::compiled
