// The file promise of the clipboard's tests (clipboardvalues.as3d): `open` hands out the
// source the test stored in it, `close` counts.
#include "api/desktop/clipboard/tests/clipboardvalues_compiled.h"

#include "testsupport/BodyHelpers.h"

#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::clipboardvalues::compiled {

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

String* FilePromise_get_relativePath(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const Atom path = read(env, self->atom(), "path");
    return isString(path) ? atomPtr<String>(path) : nullptr;
}

ScriptObject* FilePromise_open(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const Atom source = read(env, self->atom(), "source");
    return isObject(source) ? atomPtr<ScriptObject>(source) : nullptr;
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

} // namespace ovrik::clipboardvalues::compiled
