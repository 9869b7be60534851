// The compiled bodies of the Error classes: the Error script's initialiser, the class
// initialisers and constructors of Error, its eleven native subclasses and the stream
// errors, Error's `errorID`, its prototype `toString` and `Error.throwError`, through
// which compiled code raises errors by number; and the `prototype` accessors of method
// closures, which raise through it.
//
// `Error.throwError` fills the placeholders of a message with one left-to-right scan in
// C++ (substituteErrorArguments), which gives what a global replace of /%[0-9]/ by its
// replacer gives, without putting regular expressions on the path of every error.
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"
#include "vm/library/CompiledSupport.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/ErrorObject.h"
#include "vm/builtins/NativeErrorClass.h"
#include "vm/builtins/ObjectClass.h"
#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/glue/Aot.h"

#include "platform/Assert.h"

#include <cstdint>
#include <iterator>

namespace ovrik::builtin::compiled {

namespace {

const AotModuleInfo& module() { return moduleEntry.info; }

// The ": " between an error's name and its message.
constexpr std::uint32_t kNameSeparator = str::__;

void storeErrorAtom(ErrorObject* error, Atom* slot, Atom value)
{
    atomWriteBarrier(error->gc(), error, slot, value);
}

// `cls.prototype.name`, read by a property get.
Atom prototypeName(MethodEnv* env, ClassClosure* cls)
{
    const Atom prototype = aotCheckedObject(env, cls->get_prototype())->atom();
    return aotGetPropertyOnAtom(env->toplevel(), aotNameRecord(module(), mn::name), prototype);
}

// `name` read by a property get on the prototype `object` was made with; Error's
// prototype's for an object without one.
Atom instancePrototypeName(MethodEnv* env, ScriptObject* object)
{
    ScriptObject* prototype = object->getDelegate();
    if (!prototype)
        return prototypeName(env, aotScopeObject<ClassClosure>(env, 0));
    return aotGetPropertyOnAtom(env->toplevel(), aotNameRecord(module(), mn::name), prototype->atom());
}

// What placeholder "%<digit>" stands for: element digit - 1 of `arguments`, unchanged,
// for "%1" to "%6" when it has one, else the empty String. TypeError 1009 for null
// `arguments` when the digit asks for an element.
Atom placeholderValue(MethodEnv* env, std::int32_t digit, ArrayObject* arguments)
{
    const Atom nothing = stringAtom(env->core()->constants().empty);
    const std::int32_t k = (digit >= 1 && digit <= 6) ? digit - 1 : -1;
    if (k < 0)
        return nothing;
    aotCheckReceiver(env, arguments);
    if (std::uint32_t(k) >= arguments->getLength())
        return nothing;
    return arguments->getUintProperty(std::uint32_t(k));
}

// The constructor of a native subclass: Error's with both arguments as they are, then
// the name of the subclass's own prototype.
Atom constructNativeError(ScriptObject* self, Atom message, Atom id, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom arguments[] = {message, id};
    glue::constructSuper(env, self->atom(), arguments);
    auto* error = static_cast<ErrorObject*>(self);
    storeErrorAtom(error, &error->m_slots.name, prototypeName(env, aotScopeObject<ClassClosure>(env, 0)));
    return undefinedAtom;
}

// The class initialiser of a native subclass: `length`, and the class's name on its
// prototype (a `str::` value).
Atom initialiseNativeErrorClass(ScriptObject* self, MethodEnv* env, std::uint32_t name)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
    aotSetPrototypeProperty(env, static_cast<ClassClosure*>(self), aotNameRecord(module(), mn::name),
                            stringAtom(aotLazyString(env, module(), name)));
    return undefinedAtom;
}

Atom checkClassOnly(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return undefinedAtom;
}

} // namespace

// --- What the other families share ---

Atom constructWithErrorArguments(ScriptObject* self, String* message, std::int32_t id, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom arguments[] = {stringAtom(message), aotIntToAtom(env->core(), id)};
    glue::constructSuper(env, self->atom(), arguments);
    return undefinedAtom;
}

String* substituteErrorArguments(MethodEnv* env, String* message, ArrayObject* arguments)
{
    if (!message)
        return message;
    AvmCore* core = env->core();
    const std::int32_t length = message->length();
    String* result = core->constants().empty;
    // Units before `copied` are in `result`.
    std::int32_t copied = 0;
    for (std::int32_t i = 0; i + 1 < length;) {
        const char16_t digit = message->charCodeAt(i + 1);
        if (message->charCodeAt(i) != u'%' || digit < u'0' || digit > u'9') {
            ++i;
            continue;
        }
        result = core->concatStrings(result, message->substring(core->strings(), copied, i));
        result = core->concatStrings(
            result, core->atomToString(placeholderValue(env, std::int32_t(digit - u'0'), arguments)));
        i += 2;
        copied = i;
    }
    if (copied == 0)
        return message;
    return core->concatStrings(result, message->substring(core->strings(), copied, length));
}

void throwErrorByNumber(MethodEnv* env, std::uint32_t typeValue, std::uint32_t typeSlot, std::uint32_t index,
                        std::initializer_list<Atom> arguments)
{
    ScriptObject* errorClass = aotLazyDefinition(env, module(), def::Error, slot::Error);
    ScriptObject* type = aotLazyDefinition(env, module(), typeValue, typeSlot);
    auto* arrayClass = static_cast<ArrayClass*>(env->toplevel()->arrayClass());
    TARMO_ASSERT(arrayClass);
    const auto count = std::uint32_t(arguments.size());
    ArrayObject* rest = arrayClass->newArrayFromAtoms(arguments.begin(), count);
    Error_static_throwError(errorClass, type, index, arguments.begin(), count, rest,
                            aotCalleeEnv(env, mid::Error_static_throwError));
    TARMO_FATAL("Error.throwError returned");
}

// --- The Error script ---

Atom error_init(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
    // Error and the native subclasses, then the stream errors, EOFError over IOError.
    constexpr std::uint32_t kOrder[] = {
        cid::Error,        cid::DefinitionError, cid::EvalError,  cid::RangeError,  cid::ReferenceError,
        cid::SecurityError, cid::SyntaxError,   cid::TypeError,  cid::URIError,    cid::VerifyError,
        cid::UninitializedError, cid::ArgumentError, cid::IOError, cid::EOFError, cid::MemoryError,
    };
    static_assert(std::size(kOrder) == std::size(scripts::error::classes));
    for (std::uint32_t classIndex : kOrder) {
        for (const glue::ScriptClass& c : scripts::error::classes)
            if (c.classIndex == classIndex)
                glue::defineScriptClasses(env, self, {&c, 1});
    }
    struct PrototypeName {
        std::uint32_t slotId;
        std::uint32_t name;
    };
    constexpr PrototypeName kStreamErrorNames[] = {
        {slot::IOError, str::IOError}, {slot::MemoryError, str::MemoryError}, {slot::EOFError, str::EOFError}};
    for (const PrototypeName& row : kStreamErrorNames)
        aotSetPrototypeProperty(env, aotSlotObject<ClassClosure>(env, self, row.slotId),
                                aotNameRecord(module(), mn::name), stringAtom(aotLazyString(env, module(), row.name)));
    return stringAtom(aotLazyString(env, module(), str::EOFError));
}

// --- Error ---

Atom Error_cinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::initSlots(env, self);
    auto* cls = static_cast<ClassClosure*>(self);
    const Atom errorName = stringAtom(aotLazyString(env, module(), str::Error));
    aotSetPrototypeProperty(env, cls, aotNameRecord(module(), mn::name), errorName);
    aotSetPrototypeProperty(env, cls, aotNameRecord(module(), mn::message), errorName);
    Traits** const scopeCells[] = {&cells::Error_class};
    const Atom scopeValues[] = {self->atom()};
    FunctionObject* toString = aotNewFunction(env, &cells::Error_cinit_toString, scopeCells, std::size(scopeCells), 0,
                                              scopeValues, mid::Error_cinit_toString);
    const Multiname* toStringName = aotNameRecord(module(), mn::toString);
    aotSetPrototypeProperty(env, cls, toStringName, toString->atom());
    auto* objectClass = static_cast<ObjectClass*>(env->toplevel()->objectClass());
    objectClass->_setPropertyIsEnumerable(cls->get_prototype(), toStringName->getName(), false);
    return undefinedAtom;
}

Atom Error_iinit(ScriptObject* self, Atom message, Atom id, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    // Checked before the slot defaults are stored, which a null receiver could not take.
    aotCheckReceiver(env, self);
    auto* error = static_cast<ErrorObject*>(self);
    storeErrorAtom(error, &error->m_slots.message, undefinedAtom);
    storeErrorAtom(error, &error->m_slots.name, undefinedAtom);
    glue::constructSuper(env, self);
    storeErrorAtom(error, &error->m_slots.message, message);
    error->m_slots._errorID = AvmCore::toInt32(id);
    // The name of the prototype the instance was made with: a class that names its
    // prototype (the stream errors, the player's error classes) names its instances, and
    // one that does not inherits the nearest name up its chain, Error's at the end.
    storeErrorAtom(error, &error->m_slots.name, instancePrototypeName(env, error));
    return undefinedAtom;
}

std::int32_t Error_get_errorID(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return static_cast<ErrorObject*>(self)->m_slots._errorID;
}

String* Error_cinit_toString(Atom self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* error = static_cast<ErrorObject*>(aotCoerceObject(env, cells::Error_instance, self));
    aotCheckReceiver(env, error);
    AvmCore* core = env->core();
    const Atom name = error->m_slots.name;
    const Atom message = error->m_slots.message;
    if (AvmCore::strictEquals(message, stringAtom(core->constants().empty)) == trueAtom)
        return isNullOrUndefined(name) ? nullptr : core->atomToString(name);
    Toplevel* toplevel = env->toplevel();
    const Atom separator = stringAtom(aotLazyString(env, module(), kNameSeparator));
    return core->atomToString(toplevel->addAtoms(toplevel->addAtoms(name, separator), message));
}

Atom Error_static_throwError(ScriptObject* self, ScriptObject* type, std::uint32_t index, const Atom*, std::uint32_t,
                             ArrayObject* rest, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ScriptObject* activation = aotNewActivation(env);
    aotCheckReceiver(env, activation);
    AvmCore* core = env->core();
    storeSlotAtom(activation, slot::Error_static_throwError_type - 1, type ? type->atom() : nullObjectAtom);
    storeSlotAtom(activation, slot::Error_static_throwError_index - 1, aotUintToAtom(core, index));
    storeSlotAtom(activation, slot::Error_static_throwError_rest - 1,
                  rest ? reinterpret_cast<ScriptObject*>(rest)->atom() : nullObjectAtom);
    storeSlotAtom(activation, slot::Error_static_throwError_i - 1, aotIntToAtom(core, 0));
    Traits** const scopeCells[] = {&cells::Error_class, &activationTraits[mid::Error_static_throwError]};
    const Atom scopeValues[] = {self->atom(), activation->atom()};
    FunctionObject* replacer = aotNewFunction(env, &cells::Error_static_throwError_replacer, scopeCells,
                                              std::size(scopeCells), 0, scopeValues,
                                              mid::Error_static_throwError_replacer);
    storeSlotAtom(activation, slot::Error_static_throwError_f - 1, replacer->atom());

    String* message = static_cast<ErrorClass*>(self)->getErrorMessage(std::int32_t(index));
    message = substituteErrorArguments(env, message, rest);
    const ArgWord values[] = {ArgWord(nullObjectAtom), ArgWord(reinterpret_cast<std::uintptr_t>(message)),
                              ArgWord(index)};
    // The receiver's place, the message as a String and the number as a uint.
    constexpr std::uint32_t kMessageAndNumber = signatureOf({TypeCode::Any, TypeCode::String, TypeCode::Uint});
    const Atom error = aotConstruct(env, type ? type->atom() : nullObjectAtom, kMessageAndNumber, values);
    core->throwAtom(error);
}

Atom Error_static_throwError_replacer(Atom, Atom match, Atom, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    // The character after the "%" of the match; the activation is the innermost scope.
    String* text = env->core()->atomToString(match);
    const std::int32_t digit =
        (text && text->length() > 1 && text->charCodeAt(1) >= u'0' && text->charCodeAt(1) <= u'9')
            ? std::int32_t(text->charCodeAt(1) - u'0')
            : -1;
    ScriptObject* activation = aotScopeObject(env, 0);
    const Atom rest = getSlotAtom(activation, slot::Error_static_throwError_rest - 1);
    return placeholderValue(env, digit, isObject(rest) ? atomPtr<ArrayObject>(rest) : nullptr);
}

// --- The native subclasses ---

#define TARMO_NATIVE_ERROR_BODIES(Name)                                                  \
    Atom Name##_cinit(ScriptObject* self, MethodEnv* env)                                 \
    {                                                                                     \
        return initialiseNativeErrorClass(self, env, str::Name);                          \
    }                                                                                     \
    Atom Name##_iinit(ScriptObject* self, Atom message, Atom id, MethodEnv* env)          \
    {                                                                                     \
        return constructNativeError(self, message, id, env);                              \
    }
TARMO_NATIVE_ERRORS(TARMO_NATIVE_ERROR_BODIES)
#undef TARMO_NATIVE_ERROR_BODIES

// --- The stream errors ---

Atom IOError_cinit(ScriptObject* self, MethodEnv* env) { return checkClassOnly(self, env); }
Atom EOFError_cinit(ScriptObject* self, MethodEnv* env) { return checkClassOnly(self, env); }
Atom MemoryError_cinit(ScriptObject* self, MethodEnv* env) { return checkClassOnly(self, env); }

Atom IOError_iinit(ScriptObject* self, String* message, std::int32_t id, MethodEnv* env)
{
    return constructWithErrorArguments(self, message, id, env);
}

Atom EOFError_iinit(ScriptObject* self, String* message, std::int32_t id, MethodEnv* env)
{
    return constructWithErrorArguments(self, message, id, env);
}

Atom MemoryError_iinit(ScriptObject* self, String* message, std::int32_t id, MethodEnv* env)
{
    return constructWithErrorArguments(self, message, id, env);
}

// --- MethodClosure ---

Atom MethodClosure_get_prototype(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullObjectAtom;
}

Atom MethodClosure_set_prototype(ScriptObject* self, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwErrorByNumber(env, def::ReferenceError, slot::ReferenceError, errors::kWriteReadOnly,
                       {stringAtom(aotLazyString(env, module(), str::prototype)),
                        stringAtom(aotLazyString(env, module(), str::MethodClosure))});
}

} // namespace ovrik::builtin::compiled
