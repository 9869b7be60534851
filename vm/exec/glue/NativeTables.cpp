#include "vm/exec/glue/NativeTables.h"

#include "vm/abc/NativeClassEntry.h"
#include "vm/exec/NativeMethodEntry.h"

#include "platform/Assert.h"

#include <string>

namespace ovrik::glue {

namespace {

int32_t idOf(const NativeMethodEntry& row) { return row.methodId; }
int32_t idOf(const NativeClassEntry& row) { return row.classId; }

// The first bad row of one table, up to its end row: "native method row 3 (id 7): ...".
template <class Row>
std::string defectOfTable(const Row* rows, uint32_t slots, const char* table, const char* ids)
{
    int32_t previous = -1;
    for (uint32_t n = 0; idOf(rows[n]) != -1; ++n) {
        const int32_t id = idOf(rows[n]);
        const char* defect = nullptr;
        if (id < 0)
            defect = "a negative id";
        else if (uint32_t(id) >= slots)
            defect = "past the block's ids";
        else if (id == previous)
            defect = "repeats the id of the row before it";
        else if (id < previous)
            defect = "out of order after the row before it";
        if (defect) {
            std::string message = std::string("native ") + table + " row " + std::to_string(n) + " (id " +
                                  std::to_string(id) + "): " + defect;
            if (id >= 0 && uint32_t(id) < slots)
                message += " (id " + std::to_string(previous) + ")";
            return message + "; the block has " + std::to_string(slots) + " " + ids;
        }
        previous = id;
    }
    return {};
}

template <class Row>
void spread(const Row* rows, const Row** byId)
{
    for (const Row* row = rows; idOf(*row) != -1; ++row)
        byId[idOf(*row)] = row;
}

// The first bad row of `tables`; empty when every row is good.
std::string defectOf(const NativeTables& tables)
{
    std::string defect;
    if (tables.methodRows)
        defect = defectOfTable(tables.methodRows, tables.methodCount, "method", "methods");
    if (defect.empty() && tables.classRows)
        defect = defectOfTable(tables.classRows, tables.classCount, "class", "classes");
    return defect;
}

} // namespace

NativeRowIndex::NativeRowIndex(const NativeTables& tables)
    : m_methods(std::make_unique<const NativeMethodEntry*[]>(tables.methodCount))
    , m_classes(std::make_unique<const NativeClassEntry*[]>(tables.classCount))
    , m_methodCount(tables.methodCount)
    , m_classCount(tables.classCount)
{
    const std::string defect = defectOf(tables);
    if (!defect.empty())
        TARMO_FATAL(defect.c_str());
    if (tables.methodRows)
        spread(tables.methodRows, m_methods.get());
    if (tables.classRows)
        spread(tables.classRows, m_classes.get());
}

PoolBindingInfo NativeRowIndex::bind(PoolBindingInfo binding) const
{
    binding.nativeMethods = m_methods.get();
    binding.nativeClasses = m_classes.get();
    binding.nativeMethodCount = m_methodCount;
    binding.nativeClassCount = m_classCount;
    return binding;
}

} // namespace ovrik::glue
