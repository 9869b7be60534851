// The compiled bodies of XML: the class initialiser with the prototype functions and
// the class's own settings functions, the static settings methods, and the instance
// methods `length`, `namespace` and `valueOf` and the instance initialiser.
//
// A prototype function coerces its `this` to XML and calls the AS3 method of its name
// on it, late-bound, which reaches the native of that name.
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"
#include "vm/library/E4XCompiled.h"

#include "vm/builtins/XMLClass.h"
#include "vm/builtins/XMLObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/ExecToplevel.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/glue/Aot.h"

#include <cstdint>
#include <iterator>

namespace ovrik::builtin::compiled {

namespace {

const AotModuleInfo& module() { return moduleEntry.info; }

// The functions stored on the class object itself.
const e4x::Closure kClassClosures[] = {
    {&cells::XML_cinit_settings, mid::XML_cinit_settings, mn::settings},
    {&cells::XML_cinit_setSettings, mid::XML_cinit_setSettings, mn::setSettings},
    {&cells::XML_cinit_defaultSettings, mid::XML_cinit_defaultSettings, mn::defaultSettings},
};

// The settings' names in the order a settings object holds them; prettyIndent last.
constexpr std::uint32_t kFlagNames[] = {mn::ignoreComments, mn::ignoreProcessingInstructions, mn::ignoreWhitespace,
                                        mn::prettyPrinting};
constexpr XMLClass::Setting kFlags[] = {XMLClass::kIgnoreComments, XMLClass::kIgnoreProcessingInstructions,
                                        XMLClass::kIgnoreWhitespace, XMLClass::kPrettyPrinting};

XMLClass* xmlClassOf(MethodEnv* env)
{
    return static_cast<XMLClass*>(env->toplevel()->xmlClass());
}

Atom nameAtom(std::uint32_t name)
{
    return stringAtom(aotNameRecord(module(), name)->getName());
}

// A new Object holding the four flags and the indent, in that order.
Atom settingsObject(MethodEnv* env, std::uint8_t flags, std::int32_t indent)
{
    Atom pairs[10];
    for (std::size_t i = 0; i < std::size(kFlagNames); ++i) {
        pairs[2 * i] = nameAtom(kFlagNames[i]);
        pairs[2 * i + 1] = booleanAtom((flags & kFlags[i]) != 0);
    }
    pairs[8] = nameAtom(mn::prettyIndent);
    pairs[9] = makeIntAtom(indent);
    return env->newObject(&pairs[9], 5)->atom();
}

// The same name in the public namespace alone.
Multiname publicName(MethodEnv* env, std::uint32_t name)
{
    return Multiname(env->core()->findPublicNamespace(), aotNameRecord(module(), name)->getName(), true);
}

} // namespace

Atom XML_cinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
    auto* cls = static_cast<ClassClosure*>(self);
    auto* toplevel = static_cast<ExecToplevel*>(env->toplevel());
    Traits** const scopeCells[] = {&cells::XML_class};
    const Atom scopeValues[] = {self->atom()};
    for (const e4x::Closure& row : kClassClosures) {
        FunctionObject* function = aotNewFunction(env, row.declaringTypeCell, scopeCells, std::size(scopeCells), 0,
                                                  scopeValues, row.methodId);
        const Multiname name = publicName(env, row.name);
        toplevel->setPropertyWithBinding(self->atom(), &name, function->atom(), self->vtable(),
                                         getBinding(toplevel, self->traits(), &name));
    }

    static const e4x::Closure prototypeClosures[] = {OVRIK_E4X_PROTOTYPE_ROWS(XML)};
    e4x::fillPrototype(env, cls, &cells::XML_class, prototypeClosures, std::size(prototypeClosures));
    return undefinedAtom;
}

// --- The class's own functions: the static methods of the class in scope ---

Atom XML_cinit_settings(Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ClassClosure* cls = e4x::scopeClass(env);
    return XML_static_settings(cls, aotCalleeEnv(env, mid::XML_static_settings));
}

Atom XML_cinit_setSettings(Atom, Atom o, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ClassClosure* cls = e4x::scopeClass(env);
    return XML_static_setSettings(cls, o, aotCalleeEnv(env, mid::XML_static_setSettings));
}

Atom XML_cinit_defaultSettings(Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ClassClosure* cls = e4x::scopeClass(env);
    return XML_static_defaultSettings(cls, aotCalleeEnv(env, mid::XML_static_defaultSettings));
}

// --- Prototype functions ---

OVRIK_E4X_PROTOTYPE_FUNCTIONS(XML, XML_instance)

// --- Static methods ---

Atom XML_static_settings(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    XMLClass* xml = xmlClassOf(env);
    return settingsObject(env, xml->m_settings, xml->m_prettyIndent);
}

Atom XML_static_defaultSettings(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return settingsObject(env, XMLClass::kDefaultSettings, XMLClass::kDefaultPrettyIndent);
}

Atom XML_static_setSettings(ScriptObject* self, Atom o, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    XMLClass* xml = xmlClassOf(env);
    if (isNullOrUndefined(o)) {
        xml->m_settings = XMLClass::kDefaultSettings;
        xml->m_prettyIndent = XMLClass::kDefaultPrettyIndent;
        return undefinedAtom;
    }
    Toplevel* toplevel = env->toplevel();
    const auto present = [&](std::uint32_t name, Atom& value) {
        if (toplevel->inOperator(nameAtom(name), o) != trueAtom)
            return false;
        value = aotGetPropertyOnAtom(toplevel, aotNameRecord(module(), name), o);
        return true;
    };
    for (std::size_t i = 0; i < std::size(kFlagNames); ++i) {
        Atom value = undefinedAtom;
        if (!present(kFlagNames[i], value) || !isBoolean(value))
            continue;
        if (value == trueAtom)
            xml->m_settings = std::uint8_t(xml->m_settings | kFlags[i]);
        else
            xml->m_settings = std::uint8_t(xml->m_settings & ~kFlags[i]);
    }
    Atom indent = undefinedAtom;
    if (present(mn::prettyIndent, indent) && isNumber(indent))
        xml->m_prettyIndent = AvmCore::toInt32(indent);
    return undefinedAtom;
}

// --- Instance methods ---

Atom XML_iinit(ScriptObject* self, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

std::int32_t XML_length(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return 1;
}

ScriptObject* XML_valueOf(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return self;
}

Atom XML_namespace(ScriptObject* self, Atom prefix, const Atom*, std::uint32_t restCount, ArrayObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // Whether an argument was given at all decides what is looked up.
    return e4x::callNamespace(env, self, prefix, restCount);
}

} // namespace ovrik::builtin::compiled
