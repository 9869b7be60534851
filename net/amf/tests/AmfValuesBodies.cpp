// The hand-written bodies of the test module: Described's d keeps its value in the
// transient `held`; Refusing's setter refuses every value.
#include "net/amf/tests/amfvalues_compiled.h"

#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/MethodEnv.h"

namespace ovrik::amfvalues::compiled {

namespace {

String* heldName(MethodEnv* env)
{
    return env->core()->internConstantString("held");
}

} // namespace

Atom Described_get_d(ScriptObject* self, MethodEnv* env)
{
    return PlayerToplevel::of(env->toplevel())->getPublicProperty(self->atom(), heldName(env));
}

Atom Described_set_d(ScriptObject* self, Atom value, MethodEnv* env)
{
    PlayerToplevel::of(env->toplevel())->setPublicProperty(self, heldName(env), value);
    return undefinedAtom;
}

Atom Refusing_get_value(ScriptObject*, MethodEnv*)
{
    return undefinedAtom;
}

Atom Refusing_set_value(ScriptObject*, Atom, MethodEnv* env)
{
    env->toplevel()->throwArgumentError(errors::kInvalidParameter);
}

} // namespace ovrik::amfvalues::compiled
