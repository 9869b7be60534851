// A block's native tables as its binding record reads them.
//
// The generated tables list their rows in ascending id order, each ended by a row of id
// -1; the reader looks rows up by method id and class index. Every loader of a block
// with natives spreads the rows into two by-id arrays here, one entry per method and per
// class of the block, null where there is no row. The tables are generated, so a bad id
// is a build defect: it stops the load, naming the row.
#pragma once

#include "vm/abc/AotModule.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace ovrik {
struct NativeClassEntry;
struct NativeMethodEntry;
} // namespace ovrik

namespace ovrik::glue {

// A block's generated tables and the numbers of methods and classes it declares.
struct NativeTables {
    const NativeMethodEntry* methodRows = nullptr;
    uint32_t methodCount = 0;
    const NativeClassEntry* classRows = nullptr;
    uint32_t classCount = 0;
};

// Whether `ids` rise strictly: the generator asserts it of the tables it writes.
constexpr bool strictlyAscending(std::initializer_list<int64_t> ids)
{
    int64_t previous = -1;
    for (int64_t id : ids) {
        if (id <= previous)
            return false;
        previous = id;
    }
    return true;
}

class NativeRowIndex {
public:
    // Spreads the rows of `tables`; a row whose id is negative (but the end row's),
    // past its array, or not above the previous row's stops the process with a message
    // naming the row.
    explicit NativeRowIndex(const NativeTables& tables);

    // `binding` with the arrays as its native rows.
    PoolBindingInfo bind(PoolBindingInfo binding) const;

    const NativeMethodEntry* methodRow(uint32_t id) const { return id < m_methodCount ? m_methods[id] : nullptr; }
    const NativeClassEntry* classRow(uint32_t index) const { return index < m_classCount ? m_classes[index] : nullptr; }

private:
    std::unique_ptr<const NativeMethodEntry*[]> m_methods;
    std::unique_ptr<const NativeClassEntry*[]> m_classes;
    uint32_t m_methodCount;
    uint32_t m_classCount;
};

} // namespace ovrik::glue
