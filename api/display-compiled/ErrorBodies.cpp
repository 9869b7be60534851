// The player's error classes (vello.errors): their script's initialiser, which defines
// the four classes in class order and then names each prototype after its class (Error's
// constructor names each instance from there), and the constructors, each of which runs
// Error's constructor with its message and number.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_module.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"
#include "vm/library/CompiledSupport.h"

#include <cstdint>
#include <iterator>

namespace ovrik::playerglobal::compiled {

Atom errors_init(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
    struct ErrorClass {
        std::uint32_t classIndex;
        std::uint32_t slotId;
        std::uint32_t name;
    };
    constexpr ErrorClass kClasses[] = {
        {cid::IllegalOperationError, slot::IllegalOperationError, str::IllegalOperationError},
        {cid::StackOverflowError, slot::StackOverflowError, str::StackOverflowError},
        {cid::ScriptTimeoutError, slot::ScriptTimeoutError, str::ScriptTimeoutError},
        {cid::InvalidSWFError, slot::InvalidSWFError, str::InvalidSWFError},
    };
    static_assert(std::size(kClasses) == std::size(scripts::errors::classes));
    for (const ErrorClass& row : kClasses) {
        for (const glue::ScriptClass& c : scripts::errors::classes)
            if (c.classIndex == row.classIndex)
                glue::defineScriptClasses(env, self, {&c, 1});
    }
    const AotModuleInfo& module = moduleEntry.info;
    for (const ErrorClass& row : kClasses)
        aotSetPrototypeProperty(env, aotSlotObject<ClassClosure>(env, self, row.slotId), aotNameRecord(module, mn::name),
                                stringAtom(aotLazyString(env, module, row.name)));
    return undefinedAtom;
}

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
