#include "vm/abc/BindingOperations.h"

#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/SlotLayout.h"
#include "vm/abc/Traits.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/MethodEnv.h"

#include "platform/Assert.h"

namespace ovrik {
namespace {

namespace error {
inline constexpr int32_t kNotAFunction = 1006;             // "%1 is not a function."
inline constexpr int32_t kNotAConstructor = 1007;          // "Instantiation attempted on a non-constructor."
inline constexpr int32_t kAmbiguousBinding = 1008;         // "%1 is ambiguous; Found more than one matching binding."
inline constexpr int32_t kNullObject = 1009;               // "Cannot access a property or method of a null object reference."
inline constexpr int32_t kUndefinedTerm = 1010;            // "A term is undefined and has no properties."
inline constexpr int32_t kMethodNotConstructor = 1064;     // "Cannot call method %1 as constructor."
inline constexpr int32_t kWriteOnly = 1077;                // "Illegal read of write-only property %1 on %2."
inline constexpr int32_t kNamedNotAConstructor = 1115;     // "%1 is not a constructor."
inline constexpr int32_t kNotParameterized = 1127;         // "Type application attempted on a non-parameterized type."
} // namespace error

// The calling code's switch that constructs any object, as older content expected.
inline constexpr uint8_t kConstructAnyObject = 0x02;

[[noreturn]] void throwNotAFunction(Toplevel* toplevel)
{
    toplevel->throwTypeErrorWithName(error::kNotAFunction, "value");
}

[[noreturn]] void throwNullOrUndefined(Toplevel* toplevel, Atom value)
{
    toplevel->throwTypeError(isUndefined(value) ? error::kUndefinedTerm : error::kNullObject);
}

ScriptObject* objectOf(Atom value)
{
    return isObject(value) ? atomPtr<ScriptObject>(value) : nullptr;
}

// The class whose prototype serves a primitive value, and whose instance table is the
// value's table.
ClassClosure* classOfPrimitive(Toplevel* toplevel, Atom value)
{
    BuiltinClassId id = BuiltinClassId::Number;
    switch (atomKind(value)) {
    case kStringType: id = BuiltinClassId::String; break;
    case kNamespaceType: id = BuiltinClassId::Namespace; break;
    case kBooleanType: id = BuiltinClassId::Boolean; break;
    default: break;
    }
    ClassClosure* cls = toplevel->builtinClass(id);
    TARMO_ASSERT(cls);
    return cls;
}

// The function a primitive's class prototype has under `name`; null when it has none.
ScriptObject* primitivePropertyObject(Toplevel* toplevel, Atom receiver, const Multiname* name)
{
    ScriptObject* prototype = classOfPrimitive(toplevel, receiver)->prototypePtr();
    TARMO_ASSERT(prototype);
    return objectOf(prototype->getMultinameProperty(name));
}

// The object a slot of the receiver holds: from an atom slot or an object-pointer slot;
// null for a null value and for every other kind of slot.
ScriptObject* slotObject(Atom receiver, VTable* vtable, Binding binding)
{
    ScriptObject* object = objectOf(receiver);
    if (!object)
        return nullptr;
    const uint32_t word = vtable->traits()->getTraitsBindings()->slotEntry(bindingIndex(binding)).word;
    const char* slot = reinterpret_cast<const char*>(object) + slotWordOffset(word);
    switch (slotWordStorage(word)) {
    case SlotStorage::Atom: return objectOf(*reinterpret_cast<const Atom*>(slot));
    case SlotStorage::Object: return *reinterpret_cast<ScriptObject* const*>(slot);
    default: return nullptr;
    }
}

// What the receiver's getter answers.
Atom callGetter(Atom receiver, VTable* vtable, Binding binding)
{
    Atom args[1] = {receiver};
    return vtable->methodEnv(getterIndex(binding))->invokeAtoms(0, args);
}

Traits* builtinType(Toplevel* toplevel, BuiltinType type)
{
    const BuiltinTypeTable* types = toplevel->core()->builtinTypes();
    return types ? types->type(type) : nullptr;
}

bool isSubtypeOfBuiltin(Toplevel* toplevel, Traits* traits, BuiltinType type)
{
    Traits* builtin = builtinType(toplevel, type);
    return builtin && traits->isSubtypeOf(builtin);
}

// Classes and functions construct; whether anything else does is the calling code's
// choice.
bool isConstructor(Toplevel* toplevel, ScriptObject* value)
{
    return value && (isSubtypeOfBuiltin(toplevel, value->traits(), BuiltinType::Class) ||
                     isSubtypeOfBuiltin(toplevel, value->traits(), BuiltinType::Function));
}

// The compatibility switches of the innermost running method whose code is not from a
// block with native tables; the core's defaults when no such method runs.
const CompatibilityFlags* callerCompatibility(AvmCore* core)
{
    for (const MethodFrame* frame = core->currentMethodFrame(); frame; frame = frame->previous()) {
        const MethodEnv* env = frame->env();
        if (!env || env->method()->pool()->isNative())
            continue;
        const CodeContext* context = env->codeContext();
        if (context && context->compatibilityFlags())
            return context->compatibilityFlags();
        break;
    }
    return core->defaultCompatibilityFlags();
}

bool constructsAnyObject(AvmCore* core)
{
    const CompatibilityFlags* flags = callerCompatibility(core);
    return flags && (flags->byte(0) & kConstructAnyObject) != 0;
}

Atom constructSlotValue(Toplevel* toplevel, const Multiname* name, ScriptObject* value, int32_t argc, Atom* argv)
{
    if (isConstructor(toplevel, value))
        return value->construct(argc, argv);
    if (!constructsAnyObject(toplevel->core()))
        toplevel->throwTypeError(error::kNamedNotAConstructor, toplevel->core()->multinameToErrorString(name));
    if (!value)
        toplevel->throwTypeError(error::kNotAConstructor);
    return value->construct(argc, argv);
}

Atom callDynamic(Toplevel* toplevel, Atom receiver, const Multiname* name, int32_t argc, Atom* argv)
{
    if (ScriptObject* object = objectOf(receiver))
        return object->callProperty(name, argc, argv);
    if (isNullOrUndefined(receiver))
        throwNullOrUndefined(toplevel, receiver);
    ScriptObject* function = primitivePropertyObject(toplevel, receiver, name);
    if (!function)
        throwNotAFunction(toplevel);
    return function->call(argc, argv);
}

Atom constructDynamic(Toplevel* toplevel, Atom receiver, const Multiname* name, int32_t argc, Atom* argv)
{
    if (ScriptObject* object = objectOf(receiver))
        return object->constructProperty(name, argc, argv);
    if (isNullOrUndefined(receiver))
        throwNullOrUndefined(toplevel, receiver);
    ScriptObject* constructor = primitivePropertyObject(toplevel, receiver, name);
    if (!constructor)
        toplevel->throwTypeError(error::kNotAConstructor);
    return constructor->construct(argc, argv);
}

// The type a value is of by its tag, for the subtype test of a coercion.
Traits* typeOfValue(Toplevel* toplevel, Atom value)
{
    switch (atomKind(value)) {
    case kObjectType: return atomPtr<ScriptObject>(value)->traits();
    case kStringType: return builtinType(toplevel, BuiltinType::String);
    case kNamespaceType: return builtinType(toplevel, BuiltinType::Namespace);
    case kBooleanType: return builtinType(toplevel, BuiltinType::Boolean);
    case kIntptrType: return builtinType(toplevel, BuiltinType::Int);
    case kDoubleType: return builtinType(toplevel, BuiltinType::Number);
    default: return nullptr;
    }
}

} // namespace

Binding getBinding(Toplevel* toplevel, Traits* traits, const Multiname* name)
{
    constexpr uint32_t kNotByName = Multiname::kAttribute | Multiname::kRuntimeNamespace | Multiname::kRuntimeName;
    if (!traits || (name->flags() & kNotByName) != 0 || !name->getName())
        return kBindingNone;
    if (name->isNsset() ? !name->getNsset() : !name->getNamespace())
        return kBindingNone;
    const Binding binding = traits->getTraitsBindings()->findBinding(*name);
    if (binding == kBindingAmbiguous)
        toplevel->throwTypeError(error::kAmbiguousBinding, toplevel->core()->multinameToErrorString(name));
    return binding;
}

Atom callPropertyByBinding(Toplevel* toplevel, Atom receiver, const Multiname* name, int32_t argc, Atom* argv,
                           VTable* vtable, Binding binding)
{
    switch (bindingKind(binding)) {
    case BindingKind::Method: {
        argv[0] = receiver;
        MethodEnv* env = vtable->methodEnv(bindingIndex(binding));
        TARMO_ASSERT(env);
        return env->invokeAtoms(argc, argv);
    }
    case BindingKind::Var:
    case BindingKind::Const: {
        ScriptObject* function = slotObject(receiver, vtable, binding);
        if (!function)
            throwNotAFunction(toplevel);
        return function->call(argc, argv);
    }
    case BindingKind::Getter:
    case BindingKind::GetSet: {
        ScriptObject* function = objectOf(callGetter(receiver, vtable, binding));
        if (!function)
            throwNotAFunction(toplevel);
        return function->call(argc, argv);
    }
    case BindingKind::Setter:
        toplevel->throwReferenceError(error::kWriteOnly, name, vtable->traits());
    case BindingKind::None:
    case BindingKind::Unused:
        break;
    }
    return callDynamic(toplevel, receiver, name, argc, argv);
}

Atom constructProperty(Toplevel* toplevel, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable)
{
    const Atom receiver = argv[0];
    const Binding binding = getBinding(toplevel, vtable->traits(), name);
    switch (bindingKind(binding)) {
    case BindingKind::Method: {
        MethodInfo* method = vtable->traits()->getTraitsBindings()->methodAt(bindingIndex(binding));
        toplevel->throwTypeError(error::kMethodNotConstructor, methodErrorName(toplevel, method));
    }
    case BindingKind::Var:
    case BindingKind::Const:
        return constructSlotValue(toplevel, name, slotObject(receiver, vtable, binding), argc, argv);
    case BindingKind::Getter:
    case BindingKind::GetSet: {
        ScriptObject* constructor = objectOf(callGetter(receiver, vtable, binding));
        if (!constructor)
            toplevel->throwTypeError(error::kNotAConstructor);
        return constructor->construct(argc, argv);
    }
    case BindingKind::Setter:
        toplevel->throwReferenceError(error::kWriteOnly, name, vtable->traits());
    case BindingKind::None:
    case BindingKind::Unused:
        break;
    }
    return constructDynamic(toplevel, receiver, name, argc, argv);
}

Atom applyTypeArguments(Toplevel* toplevel, Atom value, int32_t argc, Atom* argv)
{
    ScriptObject* object = objectOf(value);
    if (!object)
        toplevel->throwTypeError(error::kNotParameterized);
    return object->applyTypeArgs(argc, argv);
}

VTable* vtableOfAtom(Toplevel* toplevel, Atom value)
{
    if (ScriptObject* object = objectOf(value))
        return object->vtable();
    if (isNullOrUndefined(value))
        throwNullOrUndefined(toplevel, value);
    return classOfPrimitive(toplevel, value)->ivtable();
}

Atom coerceAtom(Toplevel* toplevel, Atom value, Traits* type)
{
    if (!type)
        return value;
    AvmCore* core = toplevel->core();
    switch (type->builtinType()) {
    case BuiltinType::Boolean:
        return booleanAtom(AvmCore::toBoolean(value));
    case BuiltinType::Int:
        return core->doubleToAtom(double(AvmCore::toInt32(value)));
    case BuiltinType::Uint:
        return core->doubleToAtom(double(AvmCore::toUint32(value)));
    case BuiltinType::Number:
        return core->numberAtom(value);
    case BuiltinType::Object:
        return isUndefined(value) ? nullObjectAtom : value;
    case BuiltinType::String:
        if (isNullOrUndefined(value))
            return nullStringAtom;
        return reinterpret_cast<Atom>(core->atomToString(value)) | kStringType;
    default:
        break;
    }
    if (isNullOrUndefined(value))
        return type->builtinType() == BuiltinType::Void ? undefinedAtom : nullObjectAtom;
    Traits* valueType = typeOfValue(toplevel, value);
    if (valueType && valueType->isSubtypeOf(type))
        return value;
    throwCoercionError(toplevel, value, type);
}

} // namespace ovrik
