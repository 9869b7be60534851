// Calling compiled methods with argument areas and value lists.
//
// A compiled method is a C++ function with one parameter per declared parameter, in
// its machine form: (receiver, parameters..., [atoms, count, array], MethodEnv*). It
// expects every declared parameter, optional ones filled with their defaults; a method
// that needs a rest Array or `arguments` (NEED_REST, NEED_ARGUMENTS) takes three more
// words, a collected copy of that Array's atoms (null when it is empty), their count
// and the Array itself; its environment comes last.
//
// Calls that arrive as an argument area (the typed entry) or as a list of values with
// type codes build a call block of that shape: one word per parameter, then the extra
// words, then the environment. The method's call shim, `compiledShim<&body>`, which
// the module's method table holds for every compiled method, reads the block and calls
// the body with typed arguments, handing back the raw result word.
#pragma once

#include "vm/abc/AotModule.h"
#include "vm/exec/MachineTypes.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ovrik {

class MethodInfo;
class MethodSignature;

// Calls a compiled body with the words of a call block.
using CompiledShim = ArgWord (*)(const ArgWord* block);

// Converts a raw result to the type the caller asked for.
using ResultConverter = ArgWord (*)(ArgWord result, ValueType requested, MethodEnv* env);

// Fills a call block from a source of values; returns the result converter the call
// needs, or null.
using ArgBlockMarshal = ResultConverter (*)(MethodEnv* env, ValueType requested, uint64_t sourceWord,
                                            const ArgWord* source, ArgWord* block);

// --- Call shims ------------------------------------------------------------------

namespace detail {

template <class T>
T fromArgWord(ArgWord word)
{
    if constexpr (std::is_same_v<T, bool>)
        return word != 0;
    else if constexpr (std::is_same_v<T, double>)
        return doubleOfWord(word);
    else if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(uintptr_t(word));
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 4)
        return T(uint32_t(word));
    else
        return T(word);
}

template <class T>
ArgWord toArgWord(T value)
{
    if constexpr (std::is_same_v<T, bool>)
        return wordOfBool(value);
    else if constexpr (std::is_same_v<T, double>)
        return wordOfDouble(value);
    else if constexpr (std::is_pointer_v<T>)
        return wordOfPointer(value);
    else if constexpr (std::is_same_v<T, int32_t>)
        return wordOfInt(value);
    else
        return ArgWord(value);
}

template <class F>
struct ShimOf;

template <class R, class... P>
struct ShimOf<R (*)(P...)> {
    template <R (*Body)(P...), size_t... I>
    static ArgWord call(const ArgWord* block, std::index_sequence<I...>)
    {
        return toArgWord<R>(Body(fromArgWord<P>(block[I])...));
    }
    template <R (*Body)(P...)>
    static ArgWord shim(const ArgWord* block)
    {
        return call<Body>(block, std::index_sequence_for<P...>{});
    }
};

} // namespace detail

// The call shim of the compiled body `Body`.
template <auto Body>
ArgWord compiledShim(const ArgWord* block)
{
    return detail::ShimOf<decltype(Body)>::template shim<Body>(block);
}

// The method table stores shims as plain code pointers.
inline AotMethodCode toMethodCode(CompiledShim shim) { return reinterpret_cast<AotMethodCode>(shim); }
inline CompiledShim toCompiledShim(const void* code) { return reinterpret_cast<CompiledShim>(const_cast<void*>(code)); }

// --- Invocation --------------------------------------------------------------------

// Words of the call block of `method`: the receiver and each declared parameter, three
// more for a rest Array or `arguments`, and the environment.
size_t compiledArgBlockWords(const MethodInfo* method, const MethodSignature* signature);

// Reserves a call block, lets `marshal` fill it from the source, calls `code` with it
// and converts the result when the marshal chose a converter.
ArgWord callWithArgBlock(CompiledShim code, size_t words, ArgBlockMarshal marshal, MethodEnv* env,
                         ValueType requested, uint64_t sourceWord, const ArgWord* source);

// The two marshals: from an argument area (source word: the argument count) and from
// values described by a signature word (source word: the signature word).
ResultConverter marshalArgArea(MethodEnv* env, ValueType requested, uint64_t argc, const ArgWord* argv,
                               ArgWord* block);
ResultConverter marshalTypedValues(MethodEnv* env, ValueType requested, uint64_t signature,
                                   const ArgWord* values, ArgWord* block);

// Result converters: a double result to the requested type; a word result to a double;
// a word result to the requested type.
ArgWord convertDoubleResult(ArgWord result, ValueType requested, MethodEnv* env);
ArgWord convertResultToDouble(ArgWord result, ValueType requested, MethodEnv* env);
ArgWord convertResult(ArgWord result, ValueType requested, MethodEnv* env);

// The typed entries of compiled methods; the Double form for methods declared to
// return Number.
ArgWord invokeCompiledMethod(MethodEnv* env, int32_t argc, ArgWord* argv);
ArgWord invokeCompiledMethodDouble(MethodEnv* env, int32_t argc, ArgWord* argv);

} // namespace ovrik
