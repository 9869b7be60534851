// The compiled members of the shader classes: Shader's constructor and `byteCode`
// setter (a new ShaderData of the bytes each time), ShaderData's constructor handing its
// bytes to the native check, and ShaderJob's constructor, which assigns its arguments
// through the properties in order (shader and target only when given), so a setter's
// error stops the rest. The enumerations' constants are the generated initialisers'.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "api/display-compiled/EventBodies_p.h"
#include "api/display/ShaderDataObject.h"
#include "api/display/ShaderObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ByteArray.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>

namespace ovrik::playerglobal::compiled {

using detail::constant;

Atom Shader_iinit(ScriptObject* self, ScriptObject* code, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    if (code)
        static_cast<PlayerToplevel*>(env->toplevel())->setPublicProperty(self, constant(env, "byteCode"), code->atom());
    return undefinedAtom;
}

Atom Shader_set_byteCode(ScriptObject* self, ScriptObject* code, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    ScriptObject* data = toplevel->constructObject(toplevel->getPlayerClass(cid::ShaderData), "o", code);
    static_cast<ShaderObject*>(self)->set_data(static_cast<ShaderDataObject*>(data));
    return undefinedAtom;
}

Atom ShaderData_iinit(ScriptObject* self, ScriptObject* code, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    static_cast<ShaderDataObject*>(self)->_setByteCode(static_cast<ByteArrayObject*>(code));
    return undefinedAtom;
}

Atom ShaderJob_iinit(ScriptObject* self, ScriptObject* shader, Atom target, std::int32_t width, std::int32_t height,
                     MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    if (shader)
        toplevel->setPublicProperty(self, constant(env, "shader"), shader->atom());
    if (AvmCore::toBoolean(target))
        toplevel->setPublicProperty(self, constant(env, "target"), target);
    toplevel->setPublicProperty(self, constant(env, "width"), intToAtom(env->core()->gc(), width));
    toplevel->setPublicProperty(self, constant(env, "height"), intToAtom(env->core()->gc(), height));
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
