// The recording job of the shader tests (shadervalues.as3d): its setters log their names
// and store through the natives; the one of `shader` raises when the test asks.
#include "api/display/tests/ShaderValues.h"
#include "api/display/tests/shadervalues_compiled.h"

#include "api/display/ShaderJobObject.h"
#include "api/display/ShaderObject.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::shadervalues::compiled {

Atom RecordingJob_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self->atom(), g_jobRecording.arguments);
    return undefinedAtom;
}

Atom RecordingJob_set_shader(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    g_jobRecording.log.push_back("shader");
    if (g_jobRecording.refuseShader)
        ErrorClass::throwError(env->toplevel()->argumentErrorClass(), errors::kInvalidParameter);
    static_cast<ShaderJobObject*>(self)->set_shader(static_cast<ShaderObject*>(value));
    return undefinedAtom;
}

Atom RecordingJob_set_target(ScriptObject* self, Atom value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    g_jobRecording.log.push_back("target");
    static_cast<ShaderJobObject*>(self)->set_target(value);
    return undefinedAtom;
}

Atom RecordingJob_set_width(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    g_jobRecording.log.push_back("width");
    static_cast<ShaderJobObject*>(self)->set_width(value);
    return undefinedAtom;
}

Atom RecordingJob_set_height(ScriptObject* self, std::int32_t value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    g_jobRecording.log.push_back("height");
    static_cast<ShaderJobObject*>(self)->set_height(value);
    return undefinedAtom;
}

} // namespace ovrik::shadervalues::compiled
