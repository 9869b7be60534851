// The compiled bodies of XML: the class initialiser with the prototype functions and
// the class's own settings functions, the static settings methods, and the instance
// methods `length`, `namespace` and `valueOf` and the instance initialiser.
//
// A prototype function coerces its `this` to XML and calls the AS3 method of its name
// on it, late-bound; the natives those reach come with the rest of the family.
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ObjectClass.h"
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
#include <initializer_list>
#include <iterator>
#include <vector>

namespace ovrik::builtin::compiled {

namespace {

const AotModuleInfo& module() { return moduleEntry.info; }

struct Closure {
    std::uintptr_t* declaringTypeCell;
    std::uint32_t methodId;
    std::uint32_t name;
};

// The functions stored on the class object itself.
const Closure kClassClosures[] = {
    {&cells::XML_cinit_settings, mid::XML_cinit_settings, mn::settings},
    {&cells::XML_cinit_setSettings, mid::XML_cinit_setSettings, mn::setSettings},
    {&cells::XML_cinit_defaultSettings, mid::XML_cinit_defaultSettings, mn::defaultSettings},
};

#define OVRIK_XML_ROW(name) {&cells::XML_cinit_##name, mid::XML_cinit_##name, mn::name}
// The prototype functions, in the order they are made.
const Closure kPrototypeClosures[] = {
    OVRIK_XML_ROW(hasOwnProperty),
    OVRIK_XML_ROW(propertyIsEnumerable),
    OVRIK_XML_ROW(toString),
    OVRIK_XML_ROW(addNamespace),
    OVRIK_XML_ROW(appendChild),
    OVRIK_XML_ROW(attribute),
    OVRIK_XML_ROW(attributes),
    OVRIK_XML_ROW(child),
    OVRIK_XML_ROW(childIndex),
    OVRIK_XML_ROW(children),
    OVRIK_XML_ROW(comments),
    OVRIK_XML_ROW(contains),
    OVRIK_XML_ROW(copy),
    OVRIK_XML_ROW(descendants),
    OVRIK_XML_ROW(elements),
    OVRIK_XML_ROW(hasComplexContent),
    OVRIK_XML_ROW(hasSimpleContent),
    OVRIK_XML_ROW(inScopeNamespaces),
    OVRIK_XML_ROW(insertChildAfter),
    OVRIK_XML_ROW(insertChildBefore),
    OVRIK_XML_ROW(length),
    OVRIK_XML_ROW(localName),
    OVRIK_XML_ROW(name),
    {&cells::XML_cinit_namespace, mid::XML_cinit_namespace, mn::namespace_},
    OVRIK_XML_ROW(namespaceDeclarations),
    OVRIK_XML_ROW(nodeKind),
    OVRIK_XML_ROW(normalize),
    OVRIK_XML_ROW(parent),
    OVRIK_XML_ROW(processingInstructions),
    OVRIK_XML_ROW(prependChild),
    OVRIK_XML_ROW(removeNamespace),
    OVRIK_XML_ROW(replace),
    OVRIK_XML_ROW(setChildren),
    OVRIK_XML_ROW(setLocalName),
    OVRIK_XML_ROW(setName),
    OVRIK_XML_ROW(setNamespace),
    OVRIK_XML_ROW(text),
    OVRIK_XML_ROW(toXMLString),
};
#undef OVRIK_XML_ROW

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
    return aotStringAtom(aotNameRecord(module(), name)->getName());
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

// The class object the closures of the class initialiser see.
ClassClosure* scopeClass(MethodEnv* env)
{
    return aotScopeObject<ClassClosure>(env, 0);
}

// `this` as an XML object: TypeError 1009 for null and undefined, 1034 for another type.
XMLObject* thisXML(MethodEnv* env, Atom self)
{
    aotNullCheckAtom(env, self);
    return static_cast<XMLObject*>(aotCoerceObject(env, cells::XML_instance, self));
}

// The name of a `uses` record in the AS3 namespace, where the XML methods are.
Multiname as3Name(MethodEnv* env, std::uint32_t name)
{
    AvmCore* core = env->core();
    Namespace* as3 = core->internNamespace(
        core->newNamespace(core->internStringLatin1(uri::AS3), NamespaceKind::Public, core->currentApiMask()));
    return Multiname(as3, aotNameRecord(module(), name)->getName(), true);
}

// The same name in the public namespace alone.
Multiname publicName(MethodEnv* env, std::uint32_t name)
{
    return Multiname(env->core()->findPublicNamespace(), aotNameRecord(module(), name)->getName(), true);
}

// `this`.AS3::name(arguments), late-bound, after the coercion of `this`.
Atom forward(MethodEnv* env, Atom self, std::uint32_t name, std::initializer_list<Atom> arguments = {})
{
    XMLObject* x = thisXML(env, self);
    std::vector<Atom> argv{x->atom()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const Multiname method = as3Name(env, name);
    return env->toplevel()->callProperty(x->atom(), &method, std::int32_t(arguments.size()), argv.data(),
                                         x->vtable());
}

ScriptObject* forwardObject(MethodEnv* env, Atom self, std::uint32_t name, Traits* type,
                            std::initializer_list<Atom> arguments = {})
{
    return aotCoerceObject(env, type, forward(env, self, name, arguments));
}

String* forwardString(MethodEnv* env, Atom self, std::uint32_t name)
{
    const Atom result = forward(env, self, name);
    return isNullOrUndefined(result) ? nullptr : env->core()->atomToString(result);
}

// hasOwnProperty and propertyIsEnumerable: on the prototype itself the Object method
// answers; elsewhere the XML one.
bool prototypeAwareTest(MethodEnv* env, Atom self, Atom p, std::uint32_t name)
{
    CompiledMethodFrame frame(env);
    ClassClosure* cls = scopeClass(env);
    if (self == cls->get_prototype()) {
        // The prototype is a plain object: Object's AS3 method answers (the public name
        // would find this very function on it).
        Atom argv[] = {self, p};
        Toplevel* toplevel = env->toplevel();
        const Multiname method = as3Name(env, name);
        return AvmCore::toBoolean(toplevel->callProperty(self, &method, 1, argv, aotReceiverVTable(toplevel, self)));
    }
    return AvmCore::toBoolean(forward(env, self, name, {p}));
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
    for (const Closure& row : kClassClosures) {
        FunctionObject* function = aotNewFunction(env, row.declaringTypeCell, scopeCells, std::size(scopeCells), 0,
                                                  scopeValues, row.methodId);
        const Multiname name = publicName(env, row.name);
        toplevel->setPropertyWithBinding(self->atom(), &name, function->atom(), self->vtable(),
                                         getBinding(toplevel, self->traits(), &name));
    }

    auto* objectClass = static_cast<ObjectClass*>(toplevel->objectClass());
    const Multiname* valueOf = aotNameRecord(module(), mn::valueOf);
    aotSetPrototypeProperty(env, cls, valueOf, objectClass->prototypePtr()->getMultinameProperty(valueOf));
    for (const Closure& row : kPrototypeClosures) {
        FunctionObject* function = aotNewFunction(env, row.declaringTypeCell, scopeCells, std::size(scopeCells), 0,
                                                  scopeValues, row.methodId);
        aotSetPrototypeProperty(env, cls, aotNameRecord(module(), row.name), function->atom());
    }
    Object_static__dontEnumPrototype(objectClass, cls->get_prototype(),
                                     aotCalleeEnv(env, mid::Object_static__dontEnumPrototype));
    return undefinedAtom;
}

// --- The class's own functions: the static methods of the class in scope ---

Atom XML_cinit_settings(Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ClassClosure* cls = scopeClass(env);
    return XML_static_settings(cls, aotCalleeEnv(env, mid::XML_static_settings));
}

Atom XML_cinit_setSettings(Atom, Atom o, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ClassClosure* cls = scopeClass(env);
    return XML_static_setSettings(cls, o, aotCalleeEnv(env, mid::XML_static_setSettings));
}

Atom XML_cinit_defaultSettings(Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ClassClosure* cls = scopeClass(env);
    return XML_static_defaultSettings(cls, aotCalleeEnv(env, mid::XML_static_defaultSettings));
}

// --- Prototype functions ---

bool XML_cinit_hasOwnProperty(Atom self, Atom p, MethodEnv* env)
{
    return prototypeAwareTest(env, self, p, mn::hasOwnProperty);
}

bool XML_cinit_propertyIsEnumerable(Atom self, Atom p, MethodEnv* env)
{
    return prototypeAwareTest(env, self, p, mn::propertyIsEnumerable);
}

String* XML_cinit_toString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    if (self == scopeClass(env)->get_prototype())
        return env->core()->constants().empty;
    return forwardString(env, self, mn::toString);
}

#define OVRIK_XML_FORWARD_OBJECT0(name, type) \
    ScriptObject* XML_cinit_##name(Atom self, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        return forwardObject(env, self, mn::name, cells::type); \
    }
#define OVRIK_XML_FORWARD_OBJECT1(name, type) \
    ScriptObject* XML_cinit_##name(Atom self, Atom a, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        return forwardObject(env, self, mn::name, cells::type, {a}); \
    }
#define OVRIK_XML_FORWARD_ATOM0(name) \
    Atom XML_cinit_##name(Atom self, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        return forward(env, self, mn::name); \
    }
#define OVRIK_XML_FORWARD_VOID1(name) \
    Atom XML_cinit_##name(Atom self, Atom a, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        forward(env, self, mn::name, {a}); \
        return undefinedAtom; \
    }
#define OVRIK_XML_FORWARD_BOOL0(name) \
    bool XML_cinit_##name(Atom self, MethodEnv* env) \
    { \
        CompiledMethodFrame frame(env); \
        return AvmCore::toBoolean(forward(env, self, mn::name)); \
    }

OVRIK_XML_FORWARD_OBJECT1(addNamespace, XML_instance)
OVRIK_XML_FORWARD_OBJECT1(appendChild, XML_instance)
OVRIK_XML_FORWARD_OBJECT1(attribute, XMLList_instance)
OVRIK_XML_FORWARD_OBJECT0(attributes, XMLList_instance)
OVRIK_XML_FORWARD_OBJECT1(child, XMLList_instance)
OVRIK_XML_FORWARD_OBJECT0(children, XMLList_instance)
OVRIK_XML_FORWARD_OBJECT0(comments, XMLList_instance)
OVRIK_XML_FORWARD_OBJECT0(copy, XML_instance)
OVRIK_XML_FORWARD_OBJECT1(descendants, XMLList_instance)
OVRIK_XML_FORWARD_OBJECT1(elements, XMLList_instance)
OVRIK_XML_FORWARD_BOOL0(hasComplexContent)
OVRIK_XML_FORWARD_BOOL0(hasSimpleContent)
OVRIK_XML_FORWARD_OBJECT0(inScopeNamespaces, Array_instance)
OVRIK_XML_FORWARD_ATOM0(localName)
OVRIK_XML_FORWARD_ATOM0(name)
OVRIK_XML_FORWARD_OBJECT0(namespaceDeclarations, Array_instance)
OVRIK_XML_FORWARD_OBJECT0(normalize, XML_instance)
OVRIK_XML_FORWARD_ATOM0(parent)
OVRIK_XML_FORWARD_OBJECT1(processingInstructions, XMLList_instance)
OVRIK_XML_FORWARD_OBJECT1(prependChild, XML_instance)
OVRIK_XML_FORWARD_OBJECT1(removeNamespace, XML_instance)
OVRIK_XML_FORWARD_OBJECT1(setChildren, XML_instance)
OVRIK_XML_FORWARD_VOID1(setLocalName)
OVRIK_XML_FORWARD_VOID1(setName)
OVRIK_XML_FORWARD_VOID1(setNamespace)
OVRIK_XML_FORWARD_OBJECT0(text, XMLList_instance)

#undef OVRIK_XML_FORWARD_OBJECT0
#undef OVRIK_XML_FORWARD_OBJECT1
#undef OVRIK_XML_FORWARD_ATOM0
#undef OVRIK_XML_FORWARD_VOID1
#undef OVRIK_XML_FORWARD_BOOL0

std::int32_t XML_cinit_childIndex(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toInt32(forward(env, self, mn::childIndex));
}

bool XML_cinit_contains(Atom self, Atom value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toBoolean(forward(env, self, mn::contains, {value}));
}

Atom XML_cinit_insertChildAfter(Atom self, Atom child1, Atom child2, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return forward(env, self, mn::insertChildAfter, {child1, child2});
}

Atom XML_cinit_insertChildBefore(Atom self, Atom child1, Atom child2, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return forward(env, self, mn::insertChildBefore, {child1, child2});
}

std::int32_t XML_cinit_length(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toInt32(forward(env, self, mn::length));
}

Atom XML_cinit_namespace(Atom self, Atom, const Atom*, std::uint32_t, ArrayObject* rest, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    // The arguments object goes on whole through `apply`, so that the compiled method
    // sees how many arguments there were.
    XMLObject* x = thisXML(env, self);
    Toplevel* toplevel = env->toplevel();
    const Multiname namespaceMethod = as3Name(env, mn::namespace_);
    const Atom method = aotGetPropertyOnAtom(toplevel, &namespaceMethod, x->atom());
    Atom argv[] = {method, x->atom(), rest ? rest->atom() : nullObjectAtom};
    return toplevel->callProperty(method, aotNameRecord(module(), mn::apply), 2, argv,
                                  aotReceiverVTable(toplevel, method));
}

String* XML_cinit_nodeKind(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return forwardString(env, self, mn::nodeKind);
}

ScriptObject* XML_cinit_replace(Atom self, Atom propertyName, Atom value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return forwardObject(env, self, mn::replace, cells::XML_instance, {propertyName, value});
}

String* XML_cinit_toXMLString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return forwardString(env, self, mn::toXMLString);
}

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
    const bool given = restCount > 0;
    Atom argv[] = {self->atom(), given ? prefix : nullObjectAtom, makeIntAtom(given ? 1 : 0)};
    const Multiname lookup = as3Name(env, mn::_namespace);
    return env->toplevel()->callProperty(self->atom(), &lookup, 2, argv, self->vtable());
}

} // namespace ovrik::builtin::compiled
