// The constructors of the display chain until the display natives replace them: each
// runs its base class's constructor, and DisplayObject's binds the new object to the
// display-list node the player is constructing it for.
#include "api/display-compiled/playerglobal_compiled.h"

#include "player/script3/DisplayObjectStandIns.h"
#include "player/script3/PlayerAvmCore.h"

#include "vm/core/ScriptObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::playerglobal::compiled {

using glue::constructSuper;

Atom DisplayObject_iinit(ScriptObject* self, MethodEnv* env)
{
    constructSuper(env, self);
    vello::bindConstructedDisplayObject(dynamic_cast<PlayerAvmCore*>(self->core()), self);
    return undefinedAtom;
}

Atom InteractiveObject_iinit(ScriptObject* self, MethodEnv* env)
{
    constructSuper(env, self);
    return undefinedAtom;
}

Atom DisplayObjectContainer_iinit(ScriptObject* self, MethodEnv* env)
{
    constructSuper(env, self);
    return undefinedAtom;
}

Atom Sprite_iinit(ScriptObject* self, MethodEnv* env)
{
    constructSuper(env, self);
    return undefinedAtom;
}

Atom Shape_iinit(ScriptObject* self, MethodEnv* env)
{
    constructSuper(env, self);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
