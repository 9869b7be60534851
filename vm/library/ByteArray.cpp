// The compiled half of ByteArray and CompressionAlgorithm: the constructors, and the
// compression methods and `toString` over the natives. The class object makes the byte
// array itself when it constructs an instance.
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"

#include "vm/builtins/ByteArray.h"
#include "vm/core/String.h"
#include "vm/exec/glue/Aot.h"

namespace ovrik::builtin::compiled {

namespace {

const AotModuleInfo& module() { return moduleEntry.info; }

ByteArrayObject* byteArray(MethodEnv* env, ScriptObject* self)
{
    aotCheckReceiver(env, self);
    return static_cast<ByteArrayObject*>(self);
}

} // namespace

Atom ByteArray_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

Atom ByteArray_compress(ScriptObject* self, String* algorithm, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    byteArray(env, self)->_compress(algorithm);
    return undefinedAtom;
}

Atom ByteArray_uncompress(ScriptObject* self, String* algorithm, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    byteArray(env, self)->_uncompress(algorithm);
    return undefinedAtom;
}

Atom ByteArray_deflate(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    byteArray(env, self)->_compress(aotLazyString(env, module(), str::deflate));
    return undefinedAtom;
}

Atom ByteArray_inflate(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    byteArray(env, self)->_uncompress(aotLazyString(env, module(), str::deflate));
    return undefinedAtom;
}

String* ByteArray_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return byteArray(env, self)->_toString();
}

Atom CompressionAlgorithm_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

} // namespace ovrik::builtin::compiled
