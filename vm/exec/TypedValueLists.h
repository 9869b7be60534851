// Lists of machine values described by type codes.
//
// Compiled code passes variable lists as an array of machine words (one per value, in
// the form of its code's type) and a description of their types: a signature word of
// up to eight 4-bit codes, the first value's in the top four bits, or a type-code text
// of two codes per byte, high half first. Either ends at the first code 0. These
// routines turn such a list into atoms, append it to an atom list (an Array's dense
// storage), or convert it into an argument area for a method's typed entry.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/ListImpl.h"
#include "vm/exec/MachineTypes.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace ovrik {

class MethodEnv;

inline constexpr uint32_t kCodesPerSignature = 8;

// Code `index` of a signature word; the end code past the eighth.
constexpr TypeCode signatureCodeAt(uint32_t signature, uint32_t index)
{
    return index < kCodesPerSignature ? TypeCode((signature >> (28 - 4 * index)) & 15) : TypeCode::End;
}

// The signature word of up to eight codes, in order.
constexpr uint32_t signatureOf(std::initializer_list<TypeCode> codes)
{
    uint32_t word = 0;
    uint32_t shift = 28;
    for (TypeCode code : codes) {
        word |= uint32_t(code) << shift;
        shift -= 4;
    }
    return word;
}

// The number of codes before the first code 0.
constexpr uint32_t signatureCodeCount(uint32_t signature)
{
    uint32_t count = 0;
    while (count < kCodesPerSignature && signatureCodeAt(signature, count) != TypeCode::End)
        ++count;
    return count;
}

// Code `index` of a type-code text. The caller stops at the first end code.
constexpr TypeCode textCodeAt(const uint8_t* text, uint32_t index)
{
    const uint8_t byte = text[index / 2];
    return TypeCode((index % 2 == 0) ? byte >> 4 : byte & 15);
}

// One atom per value, in order.
void boxValuesByWord(Atom* out, uint32_t signature, MethodEnv* env, const ArgWord* values);
void boxValuesByText(Atom* out, const uint8_t* text, MethodEnv* env, const ArgWord* values);

// One atom per value, appended to `list`.
void appendValuesByWord(AtomList& list, uint32_t signature, MethodEnv* env, const ArgWord* values);
void appendValuesByText(AtomList& list, const uint8_t* text, MethodEnv* env, const ArgWord* values);

// The bytes of the argument area convertValuesByWord writes.
size_t argAreaSizeByWord(uint32_t signature, MethodEnv* env);

// Writes the argument area of `env`'s method: each value converted to the declared
// type of its position, values past the parameters as atoms. Answers the number of
// values minus one (the first is the receiver); checking it is the caller's.
int32_t convertValuesByWord(ArgWord* out, uint32_t signature, MethodEnv* env, const ArgWord* values);

} // namespace ovrik
