// The compiled half of the globalization classes: the constructors of Collator, LocaleID
// and StringTools, each running Object's constructor and then its native `ctor`. The
// status and mode constants are stored by the generated class initialisers.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "api/system/globalization/CollatorObject.h"
#include "api/system/globalization/LocaleIDObject.h"
#include "api/system/globalization/StringToolsObject.h"

#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::playerglobal::compiled {

Atom Collator_iinit(ScriptObject* self, String* requestedLocaleIDName, String* initialMode, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    static_cast<CollatorObject*>(self)->ctor(requestedLocaleIDName, initialMode);
    return undefinedAtom;
}

Atom LocaleID_iinit(ScriptObject* self, String* name, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    static_cast<LocaleIDObject*>(self)->ctor(name);
    return undefinedAtom;
}

Atom StringTools_iinit(ScriptObject* self, String* requestedLocaleIDName, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    static_cast<StringToolsObject*>(self)->ctor(requestedLocaleIDName);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
