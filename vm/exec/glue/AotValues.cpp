#include "vm/exec/glue/AotValues.h"

#include "vm/abc/BuiltinTypeTable.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"

#include <array>

namespace ovrik {
namespace {

constexpr uint32_t bit(BuiltinType type) { return 1u << uint32_t(type); }

// Per atom tag, the built-in types every atom of the tag is a value of; the null words
// use row 0.
constexpr std::array<uint32_t, 8> kTagCompatibility = {
    bit(BuiltinType::Null),
    bit(BuiltinType::Object),
    bit(BuiltinType::Object) | bit(BuiltinType::String),
    bit(BuiltinType::Namespace) | bit(BuiltinType::Object),
    bit(BuiltinType::Void),
    bit(BuiltinType::Boolean) | bit(BuiltinType::Object),
    bit(BuiltinType::Number) | bit(BuiltinType::Object),
    bit(BuiltinType::Number) | bit(BuiltinType::Object),
};

// Raises TypeError `errorId` when the toplevel has its TypeError class; without one the
// toplevel's thrower could not make the error, so the code is reported as corrupt.
[[noreturn]] void throwTypeErrorOrVerify(Toplevel* toplevel, int32_t errorId)
{
    if (!toplevel->builtinClass(BuiltinClassId::TypeError))
        toplevel->throwVerifyError(errors::kCorruptABC);
    toplevel->throwTypeError(errorId);
}

ScriptObject* coerceToBuiltin(MethodEnv* env, BuiltinType type, Atom value)
{
    const BuiltinTypeTable* types = env->core()->builtinTypes();
    return aotCoerceObject(env, types ? types->type(type) : nullptr, value);
}

// 1 exactly when the core's answer is true.
int32_t isTrue(Atom answer) { return answer == trueAtom ? 1 : 0; }

} // namespace

void aotThrowNullObjectError(Toplevel* toplevel) { throwTypeErrorOrVerify(toplevel, errors::kNullObject); }

void aotThrowNullOrUndefinedError(Toplevel* toplevel, Atom value)
{
    throwTypeErrorOrVerify(toplevel, isUndefined(value) ? errors::kUndefinedTerm : errors::kNullObject);
}

void aotNullCheckAtomSlow(MethodEnv* env, Atom value)
{
    if (value > undefinedAtom)
        return;
    aotThrowNullOrUndefinedError(env->toplevel(), value);
}

bool aotTagIsOfBuiltinType(Atom value, uint32_t type)
{
    if (type >= 32)
        return false;
    const uint32_t row = isNull(value) ? 0 : uint32_t(atomKind(value));
    return (kTagCompatibility[row] & (1u << type)) != 0;
}

ScriptObject* aotCoerceObject(MethodEnv* env, Traits* type, Atom value)
{
    if (isNullOrUndefined(value))
        return nullptr;
    Toplevel* toplevel = env->toplevel();
    if (!type)
        toplevel->throwTypeError(errors::kCheckTypeFailed, env->core()->atomToDebugString(value));
    if (aotTagIsOfBuiltinType(value, uint32_t(type->builtinType())))
        return atomPtr<ScriptObject>(value);
    return atomPtr<ScriptObject>(coerceAtom(toplevel, value, type));
}

ScriptObject* aotCoerceToGlobalType(MethodEnv* env, Atom value)
{
    return coerceToBuiltin(env, BuiltinType::Array, value);
}

ScriptObject* aotCoerceToGlobalTypeB(MethodEnv* env, Atom value)
{
    return coerceToBuiltin(env, BuiltinType::Function, value);
}

int32_t aotUintLessThanAtom(MethodEnv* env, uint32_t u, Atom a)
{
    AvmCore* core = env->core();
    return isTrue(core->compare(aotUintToAtom(core, u), a));
}

int32_t aotIntLessThanAtom(MethodEnv* env, Atom a, int32_t i)
{
    AvmCore* core = env->core();
    return isTrue(core->compare(aotIntToAtom(core, i), a));
}

int32_t aotIntLessThanAtomB(MethodEnv* env, int32_t i, Atom a) { return aotIntLessThanAtom(env, a, i); }

int32_t aotAtomLessThanInt(MethodEnv* env, Atom a, int32_t i)
{
    AvmCore* core = env->core();
    return isTrue(core->compare(a, aotIntToAtom(core, i)));
}

int32_t aotAtomEqualsInt(MethodEnv* env, Atom a, int32_t i)
{
    AvmCore* core = env->core();
    return isTrue(core->equals(a, aotIntToAtom(core, i)));
}

int32_t aotAtomStrictEqualsUint(MethodEnv* env, Atom a, uint32_t u)
{
    return isTrue(AvmCore::strictEquals(a, aotUintToAtom(env->core(), u)));
}

int32_t aotAtomStrictEqualsDouble(MethodEnv* env, Atom a, double d)
{
    return isTrue(AvmCore::strictEquals(a, aotDoubleToAtom(env->core(), d)));
}

int32_t aotAtomStrictEqualsInt(MethodEnv* env, Atom a, int32_t i)
{
    return isTrue(AvmCore::strictEquals(a, aotIntToAtom(env->core(), i)));
}

String* aotConcatStringDouble(AvmCore* core, Toplevel* toplevel, String* left, double right)
{
    return atomPtr<String>(aotAddStringDouble(core, toplevel, left, right));
}

Atom aotAddStringDouble(AvmCore* core, Toplevel* toplevel, String* left, double right)
{
    return toplevel->addAtoms(stringAtom(left), aotDoubleToAtom(core, right));
}

Atom aotAddStringUint(AvmCore* core, Toplevel* toplevel, String* left, uint32_t right)
{
    return toplevel->addAtoms(stringAtom(left), aotUintToAtom(core, right));
}

} // namespace ovrik
