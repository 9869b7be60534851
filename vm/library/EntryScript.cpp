// The compiled bodies the built-in entry script runs when a toplevel is made: its own
// initialiser (which ends with the XML templates of type descriptions), the static
// methods of Object it calls, and Function's empty constructor.
//
// Object's prototype functions are closures `Object._init` makes (their bodies and the
// other classes of the basic family are in Object.cpp), and Function's prototype is the
// empty function its empty constructor makes. The prototype functions of the number
// classes, String and Array are in Number.cpp, String.cpp and Array.cpp.
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"
#include "vm/library/BringUpBodies.h"
#include "vm/library/CompiledSupport.h"

#include "vm/abc/AbcEnv.h"
#include "vm/builtins/ObjectClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/glue/Aot.h"

#include <cstdint>
#include <iterator>
#include <limits>

namespace ovrik::builtin::compiled {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

const AotModuleInfo& module() { return moduleEntry.info; }

struct DescriptionFlag {
    std::uint32_t slotId;
    std::uint32_t value;
};

// The flags of type descriptions, with the values the entry script leaves in them.
constexpr DescriptionFlag kDescriptionFlags[] = {
    {slot::HIDE_NSURI_METHODS, 1}, {slot::INCLUDE_BASES, 2},       {slot::INCLUDE_INTERFACES, 4},
    {slot::INCLUDE_VARIABLES, 8},  {slot::INCLUDE_ACCESSORS, 16},  {slot::INCLUDE_METHODS, 32},
    {slot::INCLUDE_METADATA, 64},  {slot::INCLUDE_CONSTRUCTOR, 128}, {slot::INCLUDE_TRAITS, 256},
    {slot::USE_ITRAITS, 512},      {slot::HIDE_OBJECT, 1024},      {slot::VELLO10_FLAGS, 1535},
};

void storeDescriptionFlags(ScriptObject* global)
{
    for (const DescriptionFlag& flag : kDescriptionFlags)
        storeSlotAtom(global, flag.slotId - 1, makeIntAtom(std::int32_t(flag.value)));
}

// The functions `Object._init` stores on Object's prototype. One function object serves as both toLocaleString and toString.
const PrototypeFunction kObjectPrototypeFunctions[] = {
    {&cells::Object_static__init_hasOwnProperty, mid::Object_static__init_hasOwnProperty, {mn::hasOwnProperty}, 1},
    {&cells::Object_static__init_propertyIsEnumerable, mid::Object_static__init_propertyIsEnumerable,
     {mn::propertyIsEnumerable}, 1},
    {&cells::Object_static__init_setPropertyIsEnumerable, mid::Object_static__init_setPropertyIsEnumerable,
     {mn::setPropertyIsEnumerable}, 1},
    {&cells::Object_static__init_isPrototypeOf, mid::Object_static__init_isPrototypeOf, {mn::isPrototypeOf}, 1},
    {&cells::Object_static__init_toString, mid::Object_static__init_toString, {mn::toLocaleString, mn::toString}, 2},
    {&cells::Object_static__init_valueOf, mid::Object_static__init_valueOf, {mn::valueOf}, 1},
};

// The templates of type descriptions: each global and the text it is made from.
struct XMLTemplate {
    std::uint32_t slotId;
    std::uint32_t text;
};

constexpr XMLTemplate kXMLTemplates[] = {
    {slot::extendsXml, str::_extendsClass__}, {slot::implementsXml, str::_implementsInterface__},
    {slot::constructorXml, str::_constructor__}, {slot::constantXml, str::_constant__},
    {slot::variableXml, str::_variable__},   {slot::accessorXml, str::_accessor__},
    {slot::methodXml, str::_method__},       {slot::parameterXml, str::_parameter__},
    {slot::metadataXml, str::_metadata__},   {slot::argXml, str::_arg__},
    {slot::typeXml, str::_type__},           {slot::factoryXml, str::_factory__},
};

// Each template is `new XML(text)` of the XML class its own script defines (which runs
// that script on first use).
void storeXMLTemplates(MethodEnv* env, ScriptObject* global)
{
    ScriptObject* xmlClass = aotLazyDefinition(env, module(), def::XML, slot::XML);
    for (const XMLTemplate& row : kXMLTemplates) {
        Atom args[] = {xmlClass->atom(), stringAtom(aotLazyString(env, module(), row.text))};
        const Atom made = xmlClass->construct(1, args);
        ScriptObject* xml = aotCoerceObject(env, cells::XML_instance, made);
        storeSlotAtom(global, row.slotId - 1, xml ? xml->atom() : nullObjectAtom);
    }
}

} // namespace

Atom storeClassSlots(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
    return undefinedAtom;
}

Atom toplevel_init(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    // AS3, NaN, Infinity, undefined and the description flags.
    glue::initSlots(env, self);
    glue::defineScriptClasses(env, self, scripts::toplevel::classes);
    auto* objectClass = aotSlotObject<ObjectClass>(env, self, slot::Object);
    const Atom result = Object_static__init(objectClass, aotCalleeEnv(env, mid::Object_static__init));
    // Kept although the class initialisers above could not have changed it.
    storeSlotAtom(self, slot::Infinity - 1, doubleToAtom(env->core()->gc(), kInfinity));
    storeDescriptionFlags(self);
    storeXMLTemplates(env, self);
    return result;
}

Atom Object_static_init(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return undefinedAtom;
}

Atom Object_static__init(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ScriptObject* activation = aotNewActivation(env);
    aotCheckReceiver(env, activation);
    auto* objectClass = static_cast<ObjectClass*>(self);
    // The closures see the class and the activation past the class's own scopes.
    Traits** const scopeCells[] = {&cells::Object_class, &activationTraits[mid::Object_static__init]};
    const Atom scopeValues[] = {self->atom(), activation->atom()};
    for (const PrototypeFunction& row : kObjectPrototypeFunctions) {
        FunctionObject* function = aotNewFunction(env, row.declaringTypeCell, scopeCells, std::size(scopeCells), 0,
                                                  scopeValues, row.methodId);
        for (std::uint32_t k = 0; k < row.nameCount; ++k)
            aotSetPrototypeProperty(env, objectClass, aotNameRecord(module(), row.names[k]), function->atom());
    }
    Atom prototype = objectClass->get_prototype();
    // As an Object argument, undefined is null.
    if (prototype == undefinedAtom)
        prototype = nullObjectAtom;
    Object_static__dontEnumPrototype(objectClass, prototype, aotCalleeEnv(env, mid::Object_static__dontEnumPrototype));
    return undefinedAtom;
}

Atom Object_static__dontEnumPrototype(ScriptObject* self, Atom o, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    if (!isObject(o))
        return undefinedAtom;
    auto* objectClass = static_cast<ObjectClass*>(self);
    ScriptObject* object = atomPtr<ScriptObject>(o);
    AvmCore* core = env->core();
    for (std::int32_t index = object->nextNameIndex(0); index != 0; index = object->nextNameIndex(index)) {
        const Atom name = object->nextName(index);
        String* text = isNullOrUndefined(name) ? nullptr : core->atomToString(name);
        objectClass->_setPropertyIsEnumerable(o, text, false);
    }
    return undefinedAtom;
}

Atom Function_static_emptyCtor(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ScriptObject* activation = aotNewActivation(env);
    aotCheckReceiver(env, activation);
    Traits** const scopeCells[] = {&cells::Function_class, &activationTraits[mid::Function_static_emptyCtor]};
    const Atom scopeValues[] = {self->atom(), activation->atom()};
    FunctionObject* empty = aotNewFunction(env, &cells::Function_static_emptyCtor_empty, scopeCells,
                                           std::size(scopeCells), 0, scopeValues, mid::Function_static_emptyCtor_empty);
    return empty->atom();
}

} // namespace ovrik::builtin::compiled
