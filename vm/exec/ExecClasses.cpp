#include "vm/exec/ExecClasses.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ListImpl.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/TypedValueLists.h"

namespace ovrik {
namespace {

ScriptObject* arrayOf(ExecClasses& classes, Toplevel* toplevel, const AtomList& atoms)
{
    ScriptObject* array = classes.newArray(toplevel, atoms.length());
    for (uint32_t i = 0; i < atoms.length(); ++i)
        classes.pushArray(array, atoms.get(i));
    return array;
}

} // namespace

ScriptObject* ExecClasses::newArrayFromSignature(Toplevel* toplevel, uint32_t signature, MethodEnv* env,
                                                 const ArgWord* values)
{
    AtomList atoms(env->core()->gc(), 0);
    appendValuesByWord(atoms, signature, env, values);
    return arrayOf(*this, toplevel, atoms);
}

ScriptObject* ExecClasses::newArrayFromSignatureText(Toplevel* toplevel, const uint8_t* codes, MethodEnv* env,
                                                     const ArgWord* values)
{
    AtomList atoms(env->core()->gc(), 0);
    appendValuesByText(atoms, codes, env, values);
    return arrayOf(*this, toplevel, atoms);
}

} // namespace ovrik
