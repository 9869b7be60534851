// The file promise of the Loader's tests (loadervalues.as3d): `open` hands out the data
// the test stored in it, `close` counts.
#include "api/display/tests/loadervalues_compiled.h"

#include "testsupport/BodyHelpers.h"

#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::loadervalues::compiled {

using namespace test::bodies;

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
    return AvmCore::toBoolean(read(env, self->atom(), "async"));
}

String* FilePromise_get_relativePath(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return name(env, "promised.swf");
}

ScriptObject* FilePromise_open(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const Atom data = read(env, self->atom(), "data");
    return isObject(data) ? atomPtr<ScriptObject>(data) : nullptr;
}

Atom FilePromise_close(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const int32_t closes = AvmCore::toInt32(read(env, self->atom(), "closes"));
    toplevelOf(env)->setPublicProperty(self, name(env, "closes"), makeIntAtom(closes + 1));
    return undefinedAtom;
}

Atom FilePromise_reportError(ScriptObject*, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return undefinedAtom;
}

} // namespace ovrik::loadervalues::compiled
