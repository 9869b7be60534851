// One row of a block's native class table, and the factory it names.
//
// The generated table of a block with natives has one row per class with a native
// layout, in strictly increasing class index, ended by a row of class id -1 whose other
// fields are 0. The block's loader indexes the rows by class index into its
// PoolBindingInfo; the reader gives the class's types the row's sizes and factory.
#pragma once

#include <cstdint>

namespace ovrik {

class ClassClosure;
class VTable;

// Makes the class object of a native class, given the class's VTable.
using ClassFactory = ClassClosure* (*)(VTable* cvtable);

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
