// The compiled constructor of vello.utils.Dictionary: the Object constructor, then the
// native table, weak-keyed or plain (api/events/DictionaryObject.h).
#include "api/display-compiled/playerglobal_compiled.h"

#include "api/events/DictionaryObject.h"

#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::playerglobal::compiled {

Atom Dictionary_iinit(ScriptObject* self, bool weakKeys, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    static_cast<DictionaryObject*>(self)->init(weakKeys);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
