// The compiled members of SoundTransform (its constructor and `pan`), of Sound (its
// constructor, `load` and the loader context it makes), of SoundLoaderContext and of
// Microphone (`isSupported`). SoundTransform is final, so its accessors cannot be
// overridden and the bodies work on the native fields in place (api/media/SoundObject.h).
// No clamping: a pan outside -1 … 1 gives NaN for one side. Sound is not: its constructor
// calls `load` through the method table, as a subclass may override it.
//
// MediaPromise: `open` reads a file through a FileStream opened asynchronously, or the
// promise's media stream; the stream's "complete", "progress" and "close" are dispatched
// again with the promise as target and its "ioError" goes through `reportError`; after
// "close" the forwarding listener is removed. `file` is a new File on every read.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "api/display-compiled/EventBodies_p.h"
#include "api/events/EventObject.h"
#include "api/media/SoundObject.h"
#include "device/media/InputMediaStream.h"
#include "device/media/MediaPromiseObject.h"
#include "api/net/URLRequestObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/glue/AotLateBound.h"
#include "vm/exec/glue/AotValues.h"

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

// --- MediaPromise ---

namespace {

MediaPromiseObject* promiseOf(MethodEnv* env, ScriptObject* self)
{
    aotCheckReceiver(env, self);
    return static_cast<MediaPromiseObject*>(self);
}

PlayerToplevel* playerToplevelOf(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

bool nonEmpty(String* text)
{
    return text && text->length() > 0;
}

ScriptObject* newFile(MethodEnv* env, String* uri)
{
    PlayerToplevel* const toplevel = playerToplevelOf(env);
    return toplevel->constructObject(toplevel->getPlayerClass(cid::File), "S", uri);
}

ScriptObject* forwardingListener(MethodEnv* env, ScriptObject* self)
{
    return MethodClosureClass::create(env->toplevel()->methodClosureClass(),
                                      self->vtable()->methodEnv(disp::MediaPromise_reflectURLStreamEvent - 1),
                                      self->atom());
}

// The stream's event types the promise forwards, in the order their listeners are added
// and removed.
constexpr const char* kForwardedTypes[] = {"complete", "progress", "ioError", "close"};

// `_stream` as an event dispatcher; null when it is none (so the caller's call raises
// 1009).
ScriptObject* streamDispatcher(MethodEnv* env, ScriptObject* stream)
{
    if (!playerToplevelOf(env)->isInstanceOfPlayerClass(stream->atom(), cid::IEventDispatcher))
        aotThrowNullObjectError(env->toplevel());
    return stream;
}

} // namespace

bool MediaPromise_get_isAsync(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    promiseOf(env, self);
    return true;
}

ScriptObject* MediaPromise_get_file(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    String* const uri = promiseOf(env, self)->getURI();
    return nonEmpty(uri) ? newFile(env, uri) : nullptr;
}

ScriptObject* MediaPromise_open(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    MediaPromiseObject* const promise = promiseOf(env, self);
    String* const uri = promise->getURI();
    if (nonEmpty(uri)) {
        PlayerToplevel* const toplevel = playerToplevelOf(env);
        ScriptObject* const stream = toplevel->constructObject(toplevel->getPlayerClass(cid::FileStream), "");
        detail::storeReference(self, &promise->m_slots._stream, stream);
        detail::callVirtual(self, disp::MediaPromise_registerEventHandlers);
        const Atom args[2] = {detail::objectAtomOf(newFile(env, uri)), stringAtom(detail::constant(env, "read"))};
        detail::callVirtual(stream, disp::FileStream_openAsync, args, 2);
        return promise->m_slots._stream;
    }
    ScriptObject* const stream = promise->getMediaStreamObject();
    if (!stream)
        return nullptr;
    detail::storeReference(self, &promise->m_slots._stream, stream);
    detail::callVirtual(self, disp::MediaPromise_registerEventHandlers);
    detail::callVirtual(stream, disp::InputMediaStream_open);
    return promise->m_slots._stream;
}

Atom MediaPromise_close(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* const stream = promiseOf(env, self)->m_slots._stream;
    if (!stream)
        return undefinedAtom;
    PlayerToplevel* const toplevel = playerToplevelOf(env);
    if (toplevel->isInstanceOfPlayerClass(stream->atom(), cid::InputMediaStream))
        detail::callVirtual(stream, disp::InputMediaStream_close);
    else if (toplevel->isInstanceOfPlayerClass(stream->atom(), cid::FileStream))
        detail::callVirtual(stream, disp::FileStream_close);
    return undefinedAtom;
}

Atom MediaPromise_reportError(ScriptObject* self, ScriptObject* e, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    promiseOf(env, self);
    const Atom args[1] = {detail::objectAtomOf(e)};
    detail::callVirtual(self, disp::EventDispatcher_dispatchEvent, args, 1);
    return undefinedAtom;
}

Atom MediaPromise_registerEventHandlers(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* const stream = promiseOf(env, self)->m_slots._stream;
    if (!stream)
        return undefinedAtom;
    ScriptObject* const dispatcher = streamDispatcher(env, stream);
    for (const char* type : kForwardedTypes) {
        aotCallInterface(env, dispatcher, ifn::IEventDispatcher_addEventListener,
                         wordOfPointer(detail::constant(env, type)), wordOfPointer(forwardingListener(env, self)),
                         wordOfBool(false), wordOfInt(0), wordOfBool(false));
    }
    return undefinedAtom;
}

Atom MediaPromise_unregisterEventHandlers(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* const stream = promiseOf(env, self)->m_slots._stream;
    if (!stream)
        return undefinedAtom;
    ScriptObject* const dispatcher = streamDispatcher(env, stream);
    for (const char* type : kForwardedTypes) {
        aotCallInterface(env, dispatcher, ifn::IEventDispatcher_removeEventListener,
                         wordOfPointer(detail::constant(env, type)), wordOfPointer(forwardingListener(env, self)),
                         wordOfBool(false));
    }
    return undefinedAtom;
}

Atom MediaPromise_reflectURLStreamEvent(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    promiseOf(env, self);
    const Atom args[1] = {detail::objectAtomOf(event)};
    if (event && playerToplevelOf(env)->isInstanceOfPlayerClass(event->atom(), cid::IOErrorEvent)) {
        detail::callVirtual(self, disp::MediaPromise_reportError, args, 1);
        return undefinedAtom;
    }
    detail::callVirtual(self, disp::EventDispatcher_dispatchEvent, args, 1);
    if (!event)
        aotThrowNullObjectError(env->toplevel());
    const Atom type = detail::callVirtual(event, disp::Event_get_type);
    if (isString(type) && atomPtr<String>(type)->equalsLatin1("close"))
        detail::callVirtual(self, disp::MediaPromise_unregisterEventHandlers);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
