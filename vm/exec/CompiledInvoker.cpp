#include "vm/exec/CompiledInvoker.h"

#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/ArgArea.h"
#include "vm/exec/ExecClasses.h"
#include "vm/exec/ExecMgr.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/TypedValueLists.h"
#include "vm/exec/ValueConversion.h"

#include "platform/Assert.h"

#include <span>

namespace ovrik {
namespace {

constexpr uint32_t kCollectsExtras = method_flag::kNeedArguments | method_flag::kNeedRest;

// The values of an argument area: the receiver and `argc` arguments, those up to the
// parameter count in their declared forms, the others atoms.
class ArgAreaValues {
public:
    ArgAreaValues(const MethodSignature* signature, int32_t argc, const ArgWord* argv)
        : m_signature(signature)
        , m_argc(argc)
        , m_argv(argv)
    {
    }

    ValueType typeAt(uint32_t i) const
    {
        if (int64_t(i) > m_argc)
            return ValueType::voidType();
        if (i > m_signature->paramCount())
            return ValueType::any();
        return ValueType::of(m_signature->paramType(i));
    }
    ArgWord valueAt(uint32_t i) const { return m_argv[i]; }
    int32_t argumentCount() const { return m_argc; }

private:
    const MethodSignature* m_signature;
    int32_t m_argc;
    const ArgWord* m_argv;
};

// The values of a signature word: one per code from the top, up to the first code 0.
class SignatureValues {
public:
    SignatureValues(uint32_t signature, const ArgWord* values)
        : m_signature(signature)
        , m_values(values)
    {
    }

    ValueType typeAt(uint32_t i) const
    {
        return i < kCodesPerSignature ? valueTypeOfCode(signatureCodeAt(m_signature, i)) : ValueType::voidType();
    }
    ArgWord valueAt(uint32_t i) const { return m_values[i]; }
    int32_t argumentCount() const { return int32_t(signatureCodeCount(m_signature)) - 1; }

private:
    uint32_t m_signature;
    const ArgWord* m_values;
};

ExecClasses& classesOf(MethodEnv* env)
{
    ExecClasses* classes = env->core()->execMgr()->classes();
    TARMO_ASSERT(classes);
    return *classes;
}

bool isIntegral(const ValueType& type) { return type.is(BuiltinType::Int) || type.is(BuiltinType::Uint); }

ResultConverter chooseResultConverter(ValueType requested, ValueType declared)
{
    if (requested.isVoid() || requested.sameAs(declared))
        return nullptr;
    if (isIntegral(requested) && isIntegral(declared))
        return nullptr;
    if (declared.is(BuiltinType::Number))
        return convertDoubleResult;
    if (requested.is(BuiltinType::Number))
        return convertResultToDouble;
    return convertResult;
}

// Appends the rest or `arguments` words: a collected copy of the Array's dense atoms
// (null when there are none), their count, and the Array.
ArgWord* appendExtras(MethodEnv* env, ScriptObject* array, ArgWord* out)
{
    const std::span<const Atom> atoms = classesOf(env).denseElements(array);
    Atom* copy = nullptr;
    if (!atoms.empty()) {
        Gelmo::GC* gc = env->core()->gc();
        copy = static_cast<Atom*>(gc->alloc(argAreaBytes(atoms.size()),
                                            Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
        for (size_t i = 0; i < atoms.size(); ++i)
            atomWriteBarrierInit(gc, copy, &copy[i], atoms[i]);
    }
    *out++ = wordOfPointer(copy);
    *out++ = ArgWord(atoms.size());
    *out++ = wordOfPointer(array);
    return out;
}

// The marshalling both sources share: each value converted to its declared parameter
// type, missing optional parameters filled with their defaults, values past the
// parameters collected into the rest or `arguments` Array (or dropped, or refused),
// the extra words and the environment.
template <class Values>
ResultConverter marshal(MethodEnv* env, ValueType requested, const Values& values, ArgWord* block)
{
    MethodInfo* method = env->method();
    const MethodSignature* signature = method->signature();
    Toplevel* toplevel = env->toplevel();
    const uint32_t paramCount = signature->paramCount();
    const uint32_t requiredCount = signature->requiredCount();

    ScriptObject* arguments = nullptr;
    ScriptObject* collected = nullptr;
    if (method->hasFlag(method_flag::kNeedArguments)) {
        const Atom receiver = boxValue(toplevel, values.valueAt(0), values.typeAt(0));
        arguments = env->createArguments(&receiver, 0);
    }

    uint32_t written = 0;
    for (uint32_t i = 0;; ++i) {
        const ValueType source = values.typeAt(i);
        if (source.isVoid())
            break;
        if (i > paramCount) {
            if (!signature->acceptsExtraArguments())
                env->argcError(values.argumentCount());
            if (method->hasFlag(kCollectsExtras)) {
                if (!collected)
                    collected = arguments ? arguments : classesOf(env).newArray(toplevel, 0);
                for (uint32_t j = i; !values.typeAt(j).isVoid(); ++j)
                    classesOf(env).pushArray(collected, boxValue(toplevel, values.valueAt(j), values.typeAt(j)));
            }
            break;
        }
        if (collected)
            classesOf(env).pushArray(collected, boxValue(toplevel, values.valueAt(i), source));
        else
            collected = arguments;
        block[written++] = convertArgument(toplevel, ValueType::of(signature->paramType(i)), values.valueAt(i), source);
    }

    if (int64_t(written) - 1 < int64_t(requiredCount))
        env->argcError(values.argumentCount());
    for (uint32_t k = written; k <= paramCount; ++k) {
        const Atom defaultValue = signature->defaultValue(k - requiredCount - 1);
        block[k] = convertArgument(toplevel, ValueType::of(signature->paramType(k)), wordOfAtom(defaultValue),
                                   ValueType::any());
    }

    ArgWord* out = block + paramCount + 1;
    if (method->hasFlag(kCollectsExtras)) {
        ScriptObject* array = collected ? collected : arguments ? arguments : classesOf(env).newArray(toplevel, 0);
        out = appendExtras(env, array, out);
    }
    *out = wordOfPointer(env);
    return chooseResultConverter(requested, ValueType::of(signature->returnType()));
}

ValueType declaredResultOf(MethodEnv* env) { return ValueType::of(env->method()->signature()->returnType()); }

} // namespace

size_t compiledArgBlockWords(const MethodInfo* method, const MethodSignature* signature)
{
    const uint64_t extras = method->hasFlag(kCollectsExtras) ? 3 : 0;
    return size_t(uint64_t(signature->paramCount()) + 1 + extras + 1);
}

ArgWord callWithArgBlock(CompiledShim code, size_t words, ArgBlockMarshal marshal, MethodEnv* env,
                         ValueType requested, uint64_t sourceWord, const ArgWord* source)
{
    ScratchArea scratch(env->core()->gc());
    const size_t bytes = argAreaBytes(words);
    ArgWord* block = TARMO_ARG_AREA(bytes, scratch);
    const ResultConverter convert = marshal(env, requested, sourceWord, source, block);
    const ArgWord result = code(block);
    return convert ? convert(result, requested, env) : result;
}

ResultConverter marshalArgArea(MethodEnv* env, ValueType requested, uint64_t argc, const ArgWord* argv,
                               ArgWord* block)
{
    return marshal(env, requested, ArgAreaValues(env->method()->signature(), int32_t(argc), argv), block);
}

ResultConverter marshalTypedValues(MethodEnv* env, ValueType requested, uint64_t signature, const ArgWord* values,
                                   ArgWord* block)
{
    return marshal(env, requested, SignatureValues(uint32_t(signature), values), block);
}

ArgWord convertDoubleResult(ArgWord result, ValueType requested, MethodEnv* env)
{
    BoxRecord record;
    record.setDouble(doubleOfWord(result));
    return unboxToType(record, env->toplevel(), requested);
}

ArgWord convertResultToDouble(ArgWord result, ValueType, MethodEnv* env)
{
    BoxRecord record;
    boxTypedValue(record, result, declaredResultOf(env));
    return wordOfDouble(AvmCore::toNumber(record.atom));
}

ArgWord convertResult(ArgWord result, ValueType requested, MethodEnv* env)
{
    BoxRecord record;
    boxTypedValue(record, result, declaredResultOf(env));
    return unboxToType(record, env->toplevel(), requested);
}

ArgWord invokeCompiledMethod(MethodEnv* env, int32_t argc, ArgWord* argv)
{
    MethodInfo* method = env->method();
    const MethodSignature* signature = method->signature();
    return callWithArgBlock(toCompiledShim(method->implementationWord(kImplementationWord)),
                            compiledArgBlockWords(method, signature), marshalArgArea, env,
                            ValueType::of(signature->returnType()), uint64_t(argc), argv);
}

ArgWord invokeCompiledMethodDouble(MethodEnv* env, int32_t argc, ArgWord* argv)
{
    MethodInfo* method = env->method();
    return callWithArgBlock(toCompiledShim(method->implementationWord(kImplementationWord)),
                            compiledArgBlockWords(method, method->signature()), marshalArgArea, env,
                            ValueType::ofBuiltin(BuiltinType::Number), uint64_t(argc), argv);
}

} // namespace ovrik
