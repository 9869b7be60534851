// The preloader movie's document class: its constructor listens for enterFrame on itself
// and for "progress" and "ioError" on the stage's LoaderInfo; each enterFrame traces
// "frame <bytesLoaded> <bytesTotal> <whether root.loaderInfo is stage.loaderInfo>" of the
// stage's LoaderInfo, each progress event "progress <its bytesLoaded>", and a failed
// stream's ioError "ioError <its errorID>".
#include "api/display-compiled/tests/preloadermovie_compiled.h"
#include "api/display-compiled/tests/preloadermovie_ids.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/String.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::preloadermovie::compiled {

namespace {

struct Reader {
    MethodEnv* env;
    PlayerToplevel* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();

    Atom get(Atom object, const char* name)
    {
        return toplevel->getPublicProperty(object, core->internConstantString(name));
    }
    String* text(Atom value) { return core->atomToString(value); }
    String* join(String* left, const char* separator, String* right)
    {
        return core->concatStrings(core->concatStrings(left, core->newStringLatin1(separator)), right);
    }
    void trace(String* line) { static_cast<PlayerAvmCore*>(core)->traceLine(line); }
    // `target.addEventListener(type, self[method])`.
    void listen(Atom target, const char* type, ScriptObject* self, const char* method)
    {
        toplevel->callPublicMethod(target, core->internConstantString("addEventListener"), "sa", type,
                                   get(self->atom(), method));
    }
};

} // namespace

Atom Preloader_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    Reader r{env};
    r.listen(self->atom(), "enterFrame", self, "onEnterFrame");
    const Atom stageInfo = r.get(r.get(self->atom(), "stage"), "loaderInfo");
    r.listen(stageInfo, "progress", self, "onProgress");
    r.listen(stageInfo, "ioError", self, "onIOError");
    return undefinedAtom;
}

Atom Preloader_onEnterFrame(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    Reader r{env};
    const Atom stageInfo = r.get(r.get(self->atom(), "stage"), "loaderInfo");
    const Atom rootInfo = r.get(r.get(self->atom(), "root"), "loaderInfo");
    String* line = r.join(r.core->newStringLatin1("frame"), " ", r.text(r.get(stageInfo, "bytesLoaded")));
    line = r.join(line, " ", r.text(r.get(stageInfo, "bytesTotal")));
    line = r.join(line, " ", r.core->newStringLatin1(rootInfo == stageInfo ? "true" : "false"));
    r.trace(line);
    return undefinedAtom;
}

Atom Preloader_onProgress(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    Reader r{env};
    r.trace(r.join(r.core->newStringLatin1("progress"), " ", r.text(r.get(event->atom(), "bytesLoaded"))));
    return undefinedAtom;
}

Atom Preloader_onIOError(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    aotCheckReceiver(env, event);
    Reader r{env};
    r.trace(r.join(r.core->newStringLatin1("ioError"), " ", r.text(r.get(event->atom(), "errorID"))));
    return undefinedAtom;
}

} // namespace ovrik::preloadermovie::compiled
