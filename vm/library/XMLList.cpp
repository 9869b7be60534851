// The compiled bodies of XMLList: the class initialiser with the prototype functions,
// and the instance methods `valueOf` and `namespace` and the instance initialiser. The
// list itself is built by the class object.
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"
#include "vm/library/E4XCompiled.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/glue/Aot.h"

#include <cstdint>
#include <iterator>

namespace ovrik::builtin::compiled {

Atom XMLList_cinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
    static const e4x::Closure prototypeClosures[] = {OVRIK_E4X_PROTOTYPE_ROWS(XMLList)};
    e4x::fillPrototype(env, static_cast<ClassClosure*>(self), &cells::XMLList_class, prototypeClosures,
                       std::size(prototypeClosures));
    return undefinedAtom;
}

OVRIK_E4X_PROTOTYPE_FUNCTIONS(XMLList, XMLList_instance)

Atom XMLList_iinit(ScriptObject* self, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

ScriptObject* XMLList_valueOf(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return self;
}

Atom XMLList_namespace(ScriptObject* self, Atom prefix, const Atom*, std::uint32_t restCount, ArrayObject*,
                       MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // Whether an argument was given at all decides what is looked up.
    return e4x::callNamespace(env, self, prefix, restCount);
}

} // namespace ovrik::builtin::compiled
