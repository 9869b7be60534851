#include "vm/exec/glue/AotCalls.h"

#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/ArgArea.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/CompiledInvoker.h"
#include "vm/exec/ExecClasses.h"
#include "vm/exec/ExecErrors.h"
#include "vm/exec/ExecMgr.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/TypedValueLists.h"
#include "vm/exec/ValueConversion.h"
#include "vm/exec/glue/AotPropertyAccess.h"
#include "vm/exec/glue/AotValues.h"

#include "platform/Assert.h"

namespace ovrik {
namespace {

static_assert(sizeof(Atom) == sizeof(ArgWord), "a boxed buffer is an argument area of atoms");

// The number of codes of a type-code text, up to its end code.
uint32_t textCodeCount(const uint8_t* text)
{
    uint32_t count = 0;
    while (textCodeAt(text, count) != TypeCode::End)
        ++count;
    return count;
}

// Runs `op(atoms, count)` over the boxed values of a signature word. Eight atoms at
// most: always the stack.
template <class Op>
decltype(auto) withBoxedWord(MethodEnv* env, uint32_t signature, const ArgWord* values, Op op)
{
    Atom atoms[kCodesPerSignature];
    boxValuesByWord(atoms, signature, env, values);
    return op(atoms, signatureCodeCount(signature));
}

// The same for a type-code text: the atoms on the stack up to the area limit, else in
// scratch memory, whose top goes back when this frame ends (normally or by a throw).
template <class Op>
decltype(auto) withBoxedText(MethodEnv* env, const uint8_t* text, const ArgWord* values, Op op)
{
    const uint32_t count = textCodeCount(text);
    ScratchArea scratch(env->core()->gc());
    const size_t bytes = argAreaBytes(count);
    Atom* atoms = reinterpret_cast<Atom*>(TARMO_ARG_AREA(bytes, scratch));
    boxValuesByText(atoms, text, env, values);
    return op(atoms, count);
}

bool isObjectValue(Atom value) { return atomKind(value) == kObjectType && !isNull(value); }

// A word of tag 0 is an object pointer.
Atom asObjectAtom(Atom value) { return (value & kAtomTagMask) == 0 ? (value | kObjectType) : value; }

// --- Method calls ---

MethodSignature* resolvedSignatureOf(MethodEnv* env)
{
    MethodInfo* method = env->method();
    if (!method->hasFlag(method_flag::kTypesResolved)) {
        ToplevelVerifyErrors thrower(env->toplevel());
        method->resolveTypes(&thrower);
    }
    return method->signature();
}

// Calls the method of `env` with the list and answers its raw result, in the form of
// its declared return type (void: the undefined atom). A compiled method reads its
// call block through its shim; any other method gets an argument area of its declared
// types through its typed entry.
ArgWord callMethodWithValues(MethodEnv* env, uint32_t signature, const ArgWord* values)
{
    MethodInfo* method = env->method();
    const MethodSignature* sig = resolvedSignatureOf(env);
    if (method->isCompiled()) {
        return callWithArgBlock(toCompiledShim(method->implementationWord(kImplementationWord)),
                                compiledArgBlockWords(method, sig), marshalTypedValues, env,
                                ValueType::of(sig->returnType()), signature, values);
    }
    const size_t bytes = argAreaSizeByWord(signature, env);
    // A signature word fills 64 bytes at most.
    TARMO_ASSERT(fitsOnStack(bytes));
    ArgWord* area = static_cast<ArgWord*>(__builtin_alloca(bytes));
    const int32_t argc = convertValuesByWord(area, signature, env, values);
    const uint32_t count = uint32_t(argc);
    if (count < sig->requiredCount() || (count > sig->paramCount() && !sig->acceptsExtraArguments()))
        env->argcError(argc);
    return env->callTyped(argc, area);
}

Atom callMethodBoxed(MethodEnv* env, uint32_t signature, const ArgWord* values)
{
    const ArgWord result = callMethodWithValues(env, signature, values);
    return boxValue(env->toplevel(), result, ValueType::of(env->method()->signature()->returnType()));
}

// --- Property calls and constructions ---

template <bool Boxed>
Atom callProperty(MethodEnv* env, const Multiname* name, Atom receiver, uint32_t signature, const ArgWord* values)
{
    Toplevel* toplevel = env->toplevel();
    VTable* vtable = aotReceiverVTable(toplevel, receiver);
    const Binding binding = getBinding(toplevel, vtable->traits(), name);
    if (isMethodBinding(binding)) {
        MethodEnv* callee = vtable->methodEnv(bindingIndex(binding));
        if constexpr (Boxed)
            return callMethodBoxed(callee, signature, values);
        callMethodWithValues(callee, signature, values);
        return undefinedAtom;
    }
    return withBoxedWord(env, signature, values, [&](Atom* atoms, uint32_t count) {
        TARMO_ASSERT(count > 0);
        return callPropertyByBinding(toplevel, receiver, name, int32_t(count) - 1, atoms, vtable, binding);
    });
}

Atom constructPropertyOf(MethodEnv* env, const Multiname* name, Atom* atoms, uint32_t count)
{
    TARMO_ASSERT(count > 0);
    Toplevel* toplevel = env->toplevel();
    VTable* vtable = aotReceiverVTable(toplevel, atoms[0]);
    return constructProperty(toplevel, name, int32_t(count) - 1, atoms, vtable);
}

Atom constructPropertyByWord(MethodEnv* env, const Multiname* name, uint32_t signature, const ArgWord* values)
{
    return withBoxedWord(env, signature, values,
                         [&](Atom* atoms, uint32_t count) { return constructPropertyOf(env, name, atoms, count); });
}

// What a pointer form hands back. A class may answer a primitive (`new Number(5)`,
// `new String("a")`), which no object stands for: the language has no wrapper objects,
// so such a construction raises TypeError 1034 here and belongs to the atom forms.
ScriptObject* constructedObject(MethodEnv* env, Atom made)
{
    if (isObject(made))
        return atomPtr<ScriptObject>(made);
    AvmCore* core = env->core();
    env->toplevel()->throwTypeError(errors::kCheckTypeFailed, core->atomToDebugString(made),
                                    core->internConstantString("Object"));
}

Atom callValue(MethodEnv* env, Atom callee, uint32_t signature, const ArgWord* values)
{
    callee = asObjectAtom(callee);
    if (!isObjectValue(callee))
        env->toplevel()->throwTypeErrorWithName(errors::kNotAFunction, "value");
    return withBoxedWord(env, signature, values, [&](Atom* atoms, uint32_t count) {
        TARMO_ASSERT(count > 0);
        return atomPtr<ScriptObject>(callee)->call(int32_t(count) - 1, atoms);
    });
}

// --- Literals ---

Atom newObjectOf(MethodEnv* env, const Atom* atoms, uint32_t count)
{
    const uint32_t pairs = count / 2;
    const Atom* last = pairs ? &atoms[2 * pairs - 1] : atoms;
    return env->newObject(last, pairs)->atom();
}

} // namespace

// --- Calls ---

void aotCallProperty(MethodEnv* env, const Multiname* name, Atom receiver, uint32_t signature,
                     const ArgWord* values)
{
    callProperty<false>(env, name, receiver, signature, values);
}

Atom aotCallPropertyB(MethodEnv* env, const Multiname* name, Atom receiver, uint32_t signature,
                      const ArgWord* values)
{
    return callProperty<true>(env, name, receiver, signature, values);
}

Atom aotCallPropertyObject(MethodEnv* env, const Multiname* name, ScriptObject* receiver, uint32_t signature,
                           const ArgWord* values)
{
    if (!receiver)
        aotThrowNullObjectError(env->toplevel());
    return callProperty<true>(env, name, receiver->atom(), signature, values);
}

Atom aotCallValue(MethodEnv* env, ScriptObject* callee, uint32_t signature, const ArgWord* values)
{
    return callValue(env, callee ? callee->atom() : nullObjectAtom, signature, values);
}

Atom aotCallValueAtom(MethodEnv* env, Atom callee, uint32_t signature, const ArgWord* values)
{
    return callValue(env, callee, signature, values);
}

void aotCallMethodEnv(MethodEnv* callee, uint32_t signature, const ArgWord* values)
{
    callMethodWithValues(callee, signature, values);
}

Atom aotCallMethodEnvBoxed(MethodEnv* callee, uint32_t signature, const ArgWord* values)
{
    return callMethodBoxed(callee, signature, values);
}

// --- Constructions ---

ScriptObject* aotConstructProperty(MethodEnv* env, const Multiname* name, uint32_t signature,
                                   const ArgWord* values)
{
    return constructedObject(env, constructPropertyByWord(env, name, signature, values));
}

ScriptObject* aotConstructPropertyB(MethodEnv* env, const Multiname* name, uint32_t signature,
                                    const ArgWord* values)
{
    return aotConstructProperty(env, name, signature, values);
}

ScriptObject* aotConstructPropertyText(MethodEnv* env, const Multiname* name, const uint8_t* text,
                                       const ArgWord* values)
{
    return constructedObject(env, withBoxedText(env, text, values, [&](Atom* atoms, uint32_t count) {
        return constructPropertyOf(env, name, atoms, count);
    }));
}

Atom aotConstruct(MethodEnv* env, Atom constructor, uint32_t signature, const ArgWord* values)
{
    constructor = asObjectAtom(constructor);
    if (!isObjectValue(constructor))
        env->toplevel()->throwTypeError(errors::kNotAConstructor);
    return withBoxedWord(env, signature, values, [&](Atom* atoms, uint32_t count) {
        TARMO_ASSERT(count > 0);
        return atomPtr<ScriptObject>(constructor)->construct(int32_t(count) - 1, atoms);
    });
}

// --- Literals ---

// The Array class lives above the execution side, which reaches it through the classes
// the built-in library registers.
ScriptObject* aotNewArray(MethodEnv* env, uint32_t signature, const ArgWord* values)
{
    ExecClasses* classes = env->core()->execMgr()->classes();
    TARMO_ASSERT(classes);
    return classes->newArrayFromSignature(env->toplevel(), signature, env, values);
}

ScriptObject* aotNewArrayText(MethodEnv* env, const uint8_t* text, const ArgWord* values)
{
    ExecClasses* classes = env->core()->execMgr()->classes();
    TARMO_ASSERT(classes);
    return classes->newArrayFromSignatureText(env->toplevel(), text, env, values);
}

Atom aotNewObject(MethodEnv* env, uint32_t signature, const ArgWord* values)
{
    return withBoxedWord(env, signature, values,
                         [&](Atom* atoms, uint32_t count) { return newObjectOf(env, atoms, count); });
}

Atom aotNewObjectText(MethodEnv* env, const uint8_t* text, const ArgWord* values)
{
    return withBoxedText(env, text, values,
                         [&](Atom* atoms, uint32_t count) { return newObjectOf(env, atoms, count); });
}

// --- Bound forms ---

namespace {

constexpr uint32_t kReceiverAlone = 0x10000000;           // Object
constexpr uint32_t kReceiverNamespaceString = 0x1b500000; // Object, Namespace, String
constexpr uint32_t kNumberReceiver = 0x60000000;          // Number
constexpr uint32_t kConstructorUint = 0xa8000000;         // *, uint

} // namespace

Atom aotConstructPropertyNoArgs(MethodEnv* env, const Multiname* name, Atom receiver)
{
    const ArgWord values[] = {wordOfAtom(receiver)};
    return constructPropertyByWord(env, name, kReceiverAlone, values);
}

ScriptObject* aotNewQName(MethodEnv* env, const Multiname* name, Atom receiver, Namespace* ns, String* localName)
{
    const ArgWord values[] = {wordOfAtom(receiver), wordOfPointer(ns), wordOfPointer(localName)};
    const Atom made = constructPropertyByWord(env, name, kReceiverNamespaceString, values);
    if (!isObjectValue(made))
        return nullptr;
    ScriptObject* object = atomPtr<ScriptObject>(made);
    return object->traits()->builtinType() == BuiltinType::QName ? object : nullptr;
}

ScriptObject* aotConstructStringProperty(MethodEnv* env, const Multiname* name, uint32_t signature,
                                         const ArgWord* values)
{
    return aotConstructProperty(env, name, signature, values);
}

double aotNewNumberValue(MethodEnv* env, const Multiname* name, Atom receiver)
{
    return AvmCore::toNumber(aotConstructPropertyNoArgs(env, name, receiver));
}

void aotCallPushOnObject(MethodEnv* env, const Multiname* name, ScriptObject* receiver, uint32_t signature,
                         const ArgWord* values)
{
    if (!receiver)
        aotThrowNullObjectError(env->toplevel());
    aotCallProperty(env, name, receiver->atom(), signature, values);
}

Atom aotCallToStringOnNumber(MethodEnv* env, const Multiname* name, double receiver)
{
    const ArgWord values[] = {wordOfDouble(receiver)};
    return aotCallPropertyB(env, name, aotDoubleToAtom(env->core(), receiver), kNumberReceiver, values);
}

Atom aotConstructWithUint(MethodEnv* env, Atom constructor, uint32_t value)
{
    const ArgWord values[] = {wordOfAtom(constructor), wordOfUint(value)};
    return aotConstruct(env, constructor, kConstructorUint, values);
}

} // namespace ovrik
