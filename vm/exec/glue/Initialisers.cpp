#include "vm/exec/glue/Initialisers.h"

#include "vm/core/ScopeChain.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/VTable.h"
#include "vm/exec/BaseExecMgr.h"
#include "vm/exec/MethodEnv.h"

#include "platform/Assert.h"

#include <algorithm>
#include <vector>

namespace ovrik::glue {

void initSlots(MethodEnv* env, ScriptObject* object)
{
    BaseExecMgr::initObj(env, object);
}

namespace {

// The base class's constructor: the constructor runs on its class's instance VTable,
// the base's comes next.
MethodEnv* baseConstructor(MethodEnv* env)
{
    VTable* base = env->scope()->vtable()->base();
    TARMO_ASSERT(base && base->init());
    return base->init();
}

} // namespace

void constructSuper(MethodEnv* env, ScriptObject* self)
{
    Atom receiver = self->atom();
    baseConstructor(env)->invokeAtoms(0, &receiver);
}

void constructSuper(MethodEnv* env, Atom receiver, std::span<const Atom> arguments)
{
    // The values stay reachable through the caller's span while the copy lives; the
    // few arguments of a constructor fit the stack buffer.
    constexpr std::size_t kInline = 8;
    Atom inlineValues[kInline];
    std::vector<Atom> heapValues;
    Atom* values = inlineValues;
    if (arguments.size() + 1 > kInline) {
        heapValues.resize(arguments.size() + 1);
        values = heapValues.data();
    }
    values[0] = receiver;
    std::copy(arguments.begin(), arguments.end(), values + 1);
    baseConstructor(env)->invokeAtoms(int32_t(arguments.size()), values);
}

} // namespace ovrik::glue
