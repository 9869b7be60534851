#include "vm/exec/LazyValueTable.h"

#include "memory/GC.h"

#include <cstring>
#include <map>
#include <memory>

namespace ovrik {

LazyValueTable::LazyValueTable(Gelmo::GC* gc, const AotModuleInfo& module)
    : m_records(module.lazyEvalTable)
    , m_pointers(module.lazyEvalPointers)
    , m_values(module.lazyEvalValues)
    , m_count(module.lazyEvalCount)
{
    if (m_count == 0)
        return;
    TARMO_ASSERT(m_records && m_pointers && m_values);
    m_root.emplace(gc, m_values, m_count * sizeof(uintptr_t));
}

LazyValueTable::~LazyValueTable()
{
    if (m_count == 0)
        return;
    std::memset(m_pointers, 0, m_count * sizeof(void*));
    std::memset(m_values, 0, m_count * sizeof(uintptr_t));
}

uintptr_t* LazyValueTable::compute(MethodEnv* env, uint32_t index)
{
    TARMO_ASSERT(index < m_count);
    if (!isComputed(index)) {
        const AotLazyEvalRecord& entry = m_records[index];
        const auto function = reinterpret_cast<LazyValueFunction>(entry.function);
        TARMO_ASSERT(function);
        // The routine may read other values of the table, or even this one, which it
        // then computes itself: the first store stands.
        const uintptr_t value = function(env, entry.argument);
        if (!isComputed(index)) {
            m_values[index] = value;
            m_pointers[index] = &m_values[index];
        }
    }
    return &m_values[index];
}

void LazyValueTable::designateUncomputed(uint32_t index, const void* word)
{
    if (!isComputed(index))
        m_pointers[index] = const_cast<void*>(word);
}

namespace {

// Main thread only, like every computation of a value.
std::map<const AotModuleInfo*, std::unique_ptr<LazyValueTable>>& moduleTables()
{
    static std::map<const AotModuleInfo*, std::unique_ptr<LazyValueTable>> tables;
    return tables;
}

} // namespace

LazyValueTable& lazyValuesOf(Gelmo::GC* gc, const AotModuleInfo& module)
{
    std::unique_ptr<LazyValueTable>& table = moduleTables()[&module];
    if (!table || !table->servesCollector(gc)) {
        table.reset();
        table = std::make_unique<LazyValueTable>(gc, module);
    }
    return *table;
}

void releaseLazyValues(const AotModuleInfo& module)
{
    moduleTables().erase(&module);
}

uintptr_t computeLazyValue(MethodEnv* env, const AotModuleInfo& module, uint32_t index)
{
    return *lazyValuesOf(Gelmo::GC::getGC(env), module).compute(env, index);
}

} // namespace ovrik
