// The hand-written bodies of the test module: Described's d keeps its value in the
// transient `held`; Refusing's setter refuses every value; Journal writes its count as
// an int and its note as a value, and reads them back, through the stream it is handed;
// OnlyProperties writes "only" = 1 for any object.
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

namespace {

PlayerToplevel* toplevelOf(MethodEnv* env)
{
    return PlayerToplevel::of(env->toplevel());
}

String* name(MethodEnv* env, const char* text)
{
    return env->core()->internConstantString(text);
}

} // namespace

Atom Journal_writeExternal(ScriptObject* self, ScriptObject* output, MethodEnv* env)
{
    PlayerToplevel* const toplevel = toplevelOf(env);
    const Atom count = toplevel->getPublicProperty(self->atom(), name(env, "count"));
    toplevel->callPublicMethod(output->atom(), name(env, "writeInt"), "a", count);
    toplevel->callPublicMethod(output->atom(), name(env, "writeObject"), "a",
                               toplevel->getPublicProperty(self->atom(), name(env, "note")));
    return undefinedAtom;
}

Atom Journal_readExternal(ScriptObject* self, ScriptObject* input, MethodEnv* env)
{
    PlayerToplevel* const toplevel = toplevelOf(env);
    toplevel->setPublicProperty(self, name(env, "count"), toplevel->callPublicMethod(input->atom(), name(env, "readInt"), ""));
    toplevel->setPublicProperty(self, name(env, "note"), toplevel->callPublicMethod(input->atom(), name(env, "readObject"), ""));
    return undefinedAtom;
}

Atom OnlyProperties_writeDynamicProperties(ScriptObject*, Atom, ScriptObject* output, MethodEnv* env)
{
    toplevelOf(env)->callPublicMethod(output->atom(), name(env, "writeDynamicProperty"), "sa", "only", makeIntAtom(1));
    return undefinedAtom;
}

} // namespace ovrik::amfvalues::compiled
