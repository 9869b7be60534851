// The compiled bodies of the vectorcheck block: each test of a Vector type applies the
// type first, as compiled `is`, `as` and `Vector.<T>` do, and then compares the value's
// type with the row that application filled.
#include "vm/library/tests/vectorcheck_compiled.h"
#include "vm/library/tests/vectorcheck_module.h"

#include "vm/exec/glue/Aot.h"
#include "vm/library/builtin_ids.h"

namespace ovrik::vectorcheck::compiled {
namespace {

// The class a `def::` value and slot name.
Atom definition(MethodEnv* env, std::uint32_t value, std::uint32_t slotId)
{
    return aotLazyDefinition(env, moduleEntry.info, value, slotId)->atom();
}

// Vector.<element>; null stands for `*`.
ScriptObject* applyVector(MethodEnv* env, Atom element)
{
    return aotApplyType(env, definition(env, def::Vector, builtin::slot::Vector), element);
}

bool isVectorOf(MethodEnv* env, Atom element, std::uint32_t row, Atom value)
{
    applyVector(env, element);
    return aotIsVectorSpecialisation(value, vectorSpecialisations[row]);
}

} // namespace

bool Probe_static_isIntVector(ScriptObject*, Atom value, MethodEnv* env)
{
    return isVectorOf(env, definition(env, def::int_, builtin::slot::int_), vec::int_, value);
}

bool Probe_static_isStringVector(ScriptObject*, Atom value, MethodEnv* env)
{
    return isVectorOf(env, definition(env, def::String, builtin::slot::String), vec::String, value);
}

bool Probe_static_isThingVector(ScriptObject*, Atom value, MethodEnv* env)
{
    return isVectorOf(env, definition(env, def::Thing, slot::Thing), vec::Thing, value);
}

bool Probe_static_isAnyVector(ScriptObject*, Atom value, MethodEnv* env)
{
    return isVectorOf(env, nullObjectAtom, vec::any, value);
}

Atom Probe_static_asThingVector(ScriptObject*, Atom value, MethodEnv* env)
{
    return isVectorOf(env, definition(env, def::Thing, slot::Thing), vec::Thing, value) ? value : nullObjectAtom;
}

ScriptObject* Probe_static_thingVectorClass(ScriptObject*, MethodEnv* env)
{
    return applyVector(env, definition(env, def::Thing, slot::Thing));
}

} // namespace ovrik::vectorcheck::compiled
