// The compiled members of vello.net: URLRequestHeader's constructor, which stores the
// name and the value in its two variables.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::playerglobal::compiled {

Atom URLRequestHeader_iinit(ScriptObject* self, String* name, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    storeSlotAtom(self, slot::URLRequestHeader_name - 1, stringAtom(name));
    storeSlotAtom(self, slot::URLRequestHeader_value - 1, stringAtom(value));
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
