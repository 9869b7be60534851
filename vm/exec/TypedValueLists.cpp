#include "vm/exec/TypedValueLists.h"

#include "vm/abc/MethodSignature.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/ValueConversion.h"

namespace ovrik {
namespace {

// Calls `visit(index, type)` for each code of the word.
template <class Visit>
void forEachWordCode(uint32_t signature, Visit visit)
{
    for (uint32_t i = 0; i < kCodesPerSignature; ++i) {
        const TypeCode code = signatureCodeAt(signature, i);
        if (code == TypeCode::End)
            return;
        visit(i, valueTypeOfCode(code));
    }
}

template <class Visit>
void forEachTextCode(const uint8_t* text, Visit visit)
{
    for (uint32_t i = 0;; ++i) {
        const TypeCode code = textCodeAt(text, i);
        if (code == TypeCode::End)
            return;
        visit(i, valueTypeOfCode(code));
    }
}

} // namespace

void boxValuesByWord(Atom* out, uint32_t signature, MethodEnv* env, const ArgWord* values)
{
    Toplevel* toplevel = env->toplevel();
    forEachWordCode(signature, [&](uint32_t i, ValueType type) { out[i] = boxValue(toplevel, values[i], type); });
}

void boxValuesByText(Atom* out, const uint8_t* text, MethodEnv* env, const ArgWord* values)
{
    Toplevel* toplevel = env->toplevel();
    forEachTextCode(text, [&](uint32_t i, ValueType type) { out[i] = boxValue(toplevel, values[i], type); });
}

void appendValuesByWord(AtomList& list, uint32_t signature, MethodEnv* env, const ArgWord* values)
{
    Toplevel* toplevel = env->toplevel();
    forEachWordCode(signature, [&](uint32_t i, ValueType type) { list.add(boxValue(toplevel, values[i], type)); });
}

void appendValuesByText(AtomList& list, const uint8_t* text, MethodEnv* env, const ArgWord* values)
{
    Toplevel* toplevel = env->toplevel();
    forEachTextCode(text, [&](uint32_t i, ValueType type) { list.add(boxValue(toplevel, values[i], type)); });
}

size_t argAreaSizeByWord(uint32_t signature, MethodEnv*)
{
    // Every machine form takes one word, a Number included.
    return size_t(signatureCodeCount(signature)) * sizeof(ArgWord);
}

int32_t convertValuesByWord(ArgWord* out, uint32_t signature, MethodEnv* env, const ArgWord* values)
{
    Toplevel* toplevel = env->toplevel();
    const MethodSignature* sig = env->method()->signature();
    const uint32_t paramCount = sig->paramCount();
    uint32_t count = 0;
    forEachWordCode(signature, [&](uint32_t i, ValueType type) {
        const ValueType declared = i <= paramCount ? ValueType::of(sig->paramType(i)) : ValueType::any();
        out[i] = convertArgument(toplevel, declared, values[i], type);
        count = i + 1;
    });
    return int32_t(count) - 1;
}

} // namespace ovrik
