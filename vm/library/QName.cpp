// The compiled bodies of QName: the class initialiser with the prototype's `toString`,
// the instance methods `toString` and `valueOf`, and the instance initialiser. The name
// itself is built by the class object when a QName is made.
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"
#include "vm/library/CompiledSupport.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/QNameObject.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/glue/Aot.h"

#include <cstdint>

namespace ovrik::builtin::compiled {

namespace {

// A last URI unit in this range marks a versioned URI and is not shown.
constexpr char16_t kFirstHiddenUnit = 0xE000;
constexpr char16_t kEndHiddenUnit = 0xF900;

} // namespace

Atom QName_cinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
    auto* cls = static_cast<ClassClosure*>(self);
    storePrototypeClosure(env, cls, &cells::QName_class, &cells::QName_cinit_toString, mid::QName_cinit_toString,
                          {mn::toString});
    hidePrototype(env, cls);
    return undefinedAtom;
}

String* QName_cinit_toString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* cls = aotScopeObject<ClassClosure>(env, 0);
    if (AvmCore::strictEquals(self, cls->get_prototype()) == trueAtom)
        return env->core()->constants().empty;
    QNameObject* qname = QNameObject::as(self);
    if (!qname)
        throwIncompatible(env, str::QName_prototype_toString);
    return QName_toString(qname, aotCalleeEnv(env, mid::QName_toString));
}

String* QName_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* qname = static_cast<QNameObject*>(self);
    AvmCore* core = env->core();
    String* localName = qname->get_localName();
    const Atom uriAtom = qname->get_uri();
    if (isNull(uriAtom))
        return core->concatStrings(core->internStringLatin1("*::"), localName);
    String* uri = atomPtr<String>(uriAtom);
    const int32_t length = uri->length();
    if (length > 0) {
        const char16_t last = uri->charCodeAt(length - 1);
        if (last >= kFirstHiddenUnit && last < kEndHiddenUnit)
            uri = uri->substring(core->strings(), 0, length - 1);
    }
    if (uri->length() == 0)
        return localName;
    return core->concatStrings(core->concatStrings(uri, core->internStringLatin1("::")), localName);
}

ScriptObject* QName_valueOf(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return self;
}

Atom QName_iinit(ScriptObject* self, Atom, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

} // namespace ovrik::builtin::compiled
