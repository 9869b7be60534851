// The file promise of the Loader's tests (loadervalues.as3d): `open` hands out the data
// the test stored in it, `close` counts.
#include "api/display/tests/loadervalues_compiled.h"

#include "player/script3/PlayerToplevel.h"

#include "vm/core/String.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::loadervalues::compiled {

namespace {

PlayerToplevel* toplevelOf(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

Atom property(ScriptObject* self, MethodEnv* env, const char* name)
{
    return toplevelOf(env)->getPublicProperty(self->atom(), env->core()->internConstantString(name));
}

} // namespace

Atom FilePromise_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

bool FilePromise_get_isAsync(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toBoolean(property(self, env, "async"));
}

String* FilePromise_get_relativePath(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return env->core()->internConstantString("promised.swf");
}

ScriptObject* FilePromise_open(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const Atom data = property(self, env, "data");
    return isObject(data) ? atomPtr<ScriptObject>(data) : nullptr;
}

Atom FilePromise_close(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const int32_t closes = AvmCore::toInt32(property(self, env, "closes"));
    toplevelOf(env)->setPublicProperty(self, env->core()->internConstantString("closes"), makeIntAtom(closes + 1));
    return undefinedAtom;
}

Atom FilePromise_reportError(ScriptObject*, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return undefinedAtom;
}

} // namespace ovrik::loadervalues::compiled
