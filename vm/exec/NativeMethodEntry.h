// One row of a block's native method table.
//
// The generated table of a block with natives gives, per native method id, the
// function that implements the method and the argument thunk that calls it from an
// argument area; the thunk becomes the method's typed entry. Rows are sorted by method
// id and the table ends with a row whose id is -1.
#pragma once

#include "vm/exec/MachineTypes.h"

#include <cstdint>

namespace ovrik {

struct NativeMethodEntry {
    // The native function the thunk calls, as the thunk's generator names it.
    const void* implementation = nullptr;
    // Bit 0: the member is virtual; the rest, shifted right by one: the bytes added to
    // the receiver before the call.
    intptr_t adjustment = 0;
    TypedEntry thunk = nullptr;
    int32_t methodId = -1;
};

} // namespace ovrik
