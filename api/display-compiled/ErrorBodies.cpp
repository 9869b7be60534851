// The constructors of the player's error classes (vello.errors): each runs Error's
// constructor with its message and number.
#include "api/display-compiled/playerglobal_compiled.h"

#include "vm/library/CompiledSupport.h"

namespace ovrik::playerglobal::compiled {

using builtin::compiled::constructWithErrorArguments;

Atom IllegalOperationError_iinit(ScriptObject* self, String* message, std::int32_t id, MethodEnv* env)
{
    return constructWithErrorArguments(self, message, id, env);
}

Atom StackOverflowError_iinit(ScriptObject* self, String* message, std::int32_t id, MethodEnv* env)
{
    return constructWithErrorArguments(self, message, id, env);
}

Atom ScriptTimeoutError_iinit(ScriptObject* self, String* message, std::int32_t id, MethodEnv* env)
{
    return constructWithErrorArguments(self, message, id, env);
}

Atom InvalidSWFError_iinit(ScriptObject* self, String* message, std::int32_t id, MethodEnv* env)
{
    return constructWithErrorArguments(self, message, id, env);
}

} // namespace ovrik::playerglobal::compiled
