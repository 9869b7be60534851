#include "vm/exec/BindingOperations.h"

#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/SlotLayout.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/MethodEnv.h"

#include "platform/Assert.h"

#include <cstring>

namespace ovrik {
namespace {

// The calling code's switch that constructs any object, as older content expected.
inline constexpr uint8_t kConstructAnyObject = 0x02;

[[noreturn]] void throwNotAFunction(Toplevel* toplevel)
{
    toplevel->throwTypeErrorWithName(errors::kNotAFunction, "value");
}

[[noreturn]] void throwNullOrUndefined(Toplevel* toplevel, Atom value)
{
    toplevel->throwTypeError(isUndefined(value) ? errors::kUndefinedTerm : errors::kNullObject);
}

ScriptObject* objectOf(Atom value)
{
    return isObject(value) ? atomPtr<ScriptObject>(value) : nullptr;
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
    const uint32_t word = getTraitsBindings(*vtable->traits())->slotEntry(bindingIndex(binding)).word;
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

bool constructsAnyObject(AvmCore* core)
{
    return (core->currentCompatibilityFlags()->byte(0) & kConstructAnyObject) != 0;
}

Atom constructSlotValue(Toplevel* toplevel, const Multiname* name, ScriptObject* value, int32_t argc, Atom* argv)
{
    if (isConstructor(toplevel, value))
        return value->construct(argc, argv);
    if (!constructsAnyObject(toplevel->core()))
        toplevel->throwTypeError(errors::kNamedNotAConstructor, toplevel->core()->multinameToErrorString(name));
    if (!value)
        toplevel->throwTypeError(errors::kNotAConstructor);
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
        toplevel->throwTypeError(errors::kNotAConstructor);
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

// Only a name with a local name and its namespaces, no runtime parts and no attribute
// flag can have a binding.
bool isBindableName(const Multiname* name)
{
    constexpr uint32_t kNotByName = Multiname::kAttribute | Multiname::kRuntimeNamespace | Multiname::kRuntimeName;
    if ((name->flags() & kNotByName) != 0 || !name->getName())
        return false;
    return name->isNsset() ? name->getNsset() != nullptr : name->getNamespace() != nullptr;
}

// Where slot `index` of `object` lies, and how it is stored.
struct SlotPlace {
    char* address;
    SlotStorage storage;
    Traits* type;
};

SlotPlace slotPlace(ScriptObject* object, uint32_t index)
{
    const TraitsBindings::SlotEntry& entry = getTraitsBindings(*object->traits())->slotEntry(index);
    TARMO_ASSERT(slotWordHasOffset(entry.word));
    return {reinterpret_cast<char*>(object) + slotWordOffset(entry.word), slotWordStorage(entry.word), entry.type};
}

template <class T>
T loadSlot(const char* address)
{
    T value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

template <class T>
void storeSlot(char* address, T value)
{
    std::memcpy(address, &value, sizeof value);
}

// The tag a reference slot's untagged pointer stands for.
Atom referenceTag(SlotStorage storage)
{
    switch (storage) {
    case SlotStorage::String: return kStringType;
    case SlotStorage::Namespace: return kNamespaceType;
    default: return kObjectType;
    }
}

} // namespace

Binding getBinding(Toplevel* toplevel, Traits* traits, const Multiname* name)
{
    if (!traits || !isBindableName(name))
        return kBindingNone;
    const Binding binding = getTraitsBindings(*traits)->findBinding(*name);
    if (binding == kBindingAmbiguous)
        toplevel->throwTypeError(errors::kAmbiguousBinding, toplevel->core()->multinameToErrorString(name));
    return binding;
}

Binding getBindingChecked(Toplevel* toplevel, Traits* traits, const Multiname* name, Traits*& declarer)
{
    declarer = nullptr;
    if (!traits || !isBindableName(name))
        return kBindingNone;
    const Binding binding = getTraitsBindings(*traits)->findWithDeclarer(*name, declarer);
    if (binding == kBindingAmbiguous) {
        declarer = nullptr;
        toplevel->throwReferenceErrorWithName(errors::kAmbiguousBinding, name);
    }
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
        toplevel->throwReferenceError(errors::kReadWriteOnly, name, vtable->traits());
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
        MethodInfo* method = getTraitsBindings(*vtable->traits())->methodAt(bindingIndex(binding));
        toplevel->throwTypeError(errors::kMethodNotConstructor, methodErrorName(toplevel, method));
    }
    case BindingKind::Var:
    case BindingKind::Const:
        return constructSlotValue(toplevel, name, slotObject(receiver, vtable, binding), argc, argv);
    case BindingKind::Getter:
    case BindingKind::GetSet: {
        ScriptObject* constructor = objectOf(callGetter(receiver, vtable, binding));
        if (!constructor)
            toplevel->throwTypeError(errors::kNotAConstructor);
        return constructor->construct(argc, argv);
    }
    case BindingKind::Setter:
        toplevel->throwReferenceError(errors::kReadWriteOnly, name, vtable->traits());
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
        toplevel->throwTypeError(errors::kNotParameterized);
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

Traits* traitsOfAtom(Toplevel* toplevel, Atom value)
{
    if (ScriptObject* object = objectOf(value))
        return object->traits();
    if (isNullOrUndefined(value))
        return nullptr;
    return classOfPrimitive(toplevel, value)->ivtable()->traits();
}

Atom getSlotAtom(ScriptObject* object, uint32_t index)
{
    const SlotPlace slot = slotPlace(object, index);
    switch (slot.storage) {
    case SlotStorage::Atom:
        return loadSlot<Atom>(slot.address);
    case SlotStorage::String:
    case SlotStorage::Namespace:
    case SlotStorage::Object:
        // A null pointer reads as the null of its kind.
        return loadSlot<uintptr_t>(slot.address) | referenceTag(slot.storage);
    case SlotStorage::Int:
        return object->core()->doubleToAtom(double(loadSlot<int32_t>(slot.address)));
    case SlotStorage::Uint:
        return object->core()->doubleToAtom(double(loadSlot<uint32_t>(slot.address)));
    case SlotStorage::Boolean:
        return booleanAtom(loadSlot<int32_t>(slot.address) != 0);
    case SlotStorage::Double:
        return object->core()->doubleToAtom(loadSlot<double>(slot.address));
    }
    TARMO_FATAL("a slot word with an unknown storage");
}

void storeSlotAtom(ScriptObject* object, uint32_t index, Atom value)
{
    const SlotPlace slot = slotPlace(object, index);
    switch (slot.storage) {
    case SlotStorage::Atom:
        atomWriteBarrier(object->gc(), object, reinterpret_cast<Atom*>(slot.address), value);
        return;
    case SlotStorage::String:
    case SlotStorage::Namespace:
    case SlotStorage::Object: {
        // The new reference is taken before the old one is dropped, so storing the value
        // the slot holds never lets it reach zero.
        const uintptr_t old = loadSlot<uintptr_t>(slot.address);
        retainAtom(value);
        storeSlot<uintptr_t>(slot.address, isNull(value) ? 0 : atomPtrBits(value));
        if (old)
            releaseAtom(old | referenceTag(slot.storage));
        return;
    }
    case SlotStorage::Int:
    case SlotStorage::Uint:
        storeSlot<int32_t>(slot.address, AvmCore::toInt32(value));
        return;
    case SlotStorage::Boolean:
        storeSlot<int32_t>(slot.address, AvmCore::toBoolean(value) ? 1 : 0);
        return;
    case SlotStorage::Double:
        storeSlot<double>(slot.address, AvmCore::toNumber(value));
        return;
    }
}

void setSlotAtom(Toplevel* toplevel, ScriptObject* object, uint32_t index, Atom value)
{
    storeSlotAtom(object, index, coerceAtom(toplevel, value, slotPlace(object, index).type));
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
        return stringAtom(core->atomToString(value));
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
