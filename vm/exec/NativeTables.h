// The native method and class tables of a block with natives.
//
// A native method table has one row per native method id, in strictly increasing id
// order, ended by the row {null, 0, null, -1}; a native class table one row per class
// with a native layout, in strictly increasing class index, ended by a row of class id
// -1 whose other fields are 0. Both tables are constant data written by the module
// generator; the loader of a block indexes them by id into its PoolBindingInfo.
#pragma once

#include "vm/exec/ArgWord.h"

#include <cstdint>

namespace ovrik {

class ClassClosure;
class MethodEnv;
class VTable;

// The argument thunk through which every native is called. `argv` holds the receiver
// word, then one word per supplied argument in the machine form of its declared type,
// then the rest arguments as atoms; `argc` counts the arguments, not the receiver. The
// thunk gives the natives the defaults of the arguments left out and returns the
// native's result unboxed: one word, or the undefined atom for a native without result.
using NativeThunk = ArgWord (*)(MethodEnv* env, std::uint32_t argc, const ArgWord* argv);
// The thunk of a native whose result is a double. A row stores it as a NativeThunk;
// whoever calls it knows from the method's declared result that it returns a double.
using NativeDoubleThunk = double (*)(MethodEnv* env, std::uint32_t argc, const ArgWord* argv);

// Between the two thunk types through the untyped function pointer, which any function
// pointer converts to and back from unchanged.
using NativeCode = void (*)();
inline NativeThunk asNativeThunk(NativeDoubleThunk thunk)
{
    return reinterpret_cast<NativeThunk>(reinterpret_cast<NativeCode>(thunk));
}
inline NativeDoubleThunk nativeDoubleThunk(NativeThunk thunk)
{
    return reinterpret_cast<NativeDoubleThunk>(reinterpret_cast<NativeCode>(thunk));
}

// Makes the class object of a native class, given the class's VTable.
using ClassFactory = ClassClosure* (*)(VTable* cvtable);

struct NativeMethodEntry {
    // The native's code as a member-function pointer would give it. The generated
    // thunks call their natives by name, so these words are not read.
    const void* implementation = nullptr;
    std::intptr_t adjustment = 0;
    NativeThunk thunk = nullptr;
    std::int32_t methodId = -1;
};

struct NativeClassEntry {
    // Never null in a data row.
    ClassFactory factory = nullptr;
    std::int32_t classId = -1;
    // The native size of the class object, 0 when the class has no native class object;
    // the offset of its slot struct, 0 when it declares none.
    std::uint16_t classSize = 0;
    std::uint16_t classSlotsOffset = 0;
    // The same for an instance; for classes whose values are not objects, the size of
    // the value.
    std::uint16_t instanceSize = 0;
    std::uint16_t instanceSlotsOffset = 0;
    // Copied into the class traits.
    std::uint8_t traitsFlag = 0;
};

} // namespace ovrik
