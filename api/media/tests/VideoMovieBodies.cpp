// The video movie's bodies: the document's enterFrame listener takes its timeline's video
// (its first child), asks for smoothing when the video is named "smoothed", clears it on
// the seventh frame, traces the frame number, the video's frame size and its smoothing,
// and stops on the eighth.
#include "api/media/tests/videomovie_compiled.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <string>

namespace ovrik::videomovie::compiled {

namespace {

constexpr int32_t kClearFrame = 7;
constexpr int32_t kLastFrame = 8;

String* name(MethodEnv* env, const char* text)
{
    return static_cast<PlayerAvmCore*>(env->core())->internConstantString(text);
}

Atom get(MethodEnv* env, Atom object, const char* property)
{
    return static_cast<PlayerToplevel*>(env->toplevel())->getPublicProperty(object, name(env, property));
}

std::string text(MethodEnv* env, Atom value)
{
    Utf8StringHolder holder(env->core()->atomToString(value));
    return holder.c_str() ? holder.c_str() : "";
}

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    auto* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    const Atom listener = get(env, self->atom(), "onFrame");
    toplevel->callPublicMethod(self->atom(), name(env, "addEventListener"), "sa", "enterFrame", listener);
    return undefinedAtom;
}

Atom Document_onFrame(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    auto* const core = static_cast<PlayerAvmCore*>(env->core());
    const auto number = int32_t(AvmCore::toNumber(get(env, self->atom(), "currentFrame")));
    const Atom video = toplevel->callPublicMethod(self->atom(), name(env, "getChildAt"), "i", 0);
    const std::string videoName = text(env, get(env, video, "name"));
    if (videoName == "smoothed")
        toplevel->setPublicProperty(atomPtr<ScriptObject>(video), name(env, "smoothing"), trueAtom);
    if (number == kClearFrame)
        toplevel->callPublicMethod(video, name(env, "clear"), "");
    const std::string line = "frame " + std::to_string(number) + " " + text(env, get(env, video, "videoWidth"))
        + " x " + text(env, get(env, video, "videoHeight")) + " smoothing "
        + text(env, get(env, video, "smoothing"));
    core->traceLine(core->newStringLatin1(line.c_str()));
    if (number == kLastFrame)
        toplevel->callPublicMethod(self->atom(), name(env, "stop"), "");
    return undefinedAtom;
}

} // namespace ovrik::videomovie::compiled
