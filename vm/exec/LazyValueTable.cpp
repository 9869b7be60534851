#include "vm/exec/LazyValueTable.h"

#include "memory/GC.h"
#include "memory/RCObject.h"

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

LazyValueTable::LazyValueTable(const AotModuleInfo& module, void** pointers, uintptr_t* values)
    : m_records(module.lazyEvalTable)
    , m_pointers(pointers)
    , m_values(values)
    , m_count(module.lazyEvalCount)
{
}

LazyValueTable::~LazyValueTable()
{
    // Only the module's own words are static storage a later core must find empty.
    if (!m_root)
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
            if (!m_root)
                retainValue(env, value);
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

// A value that is a counted object of `gc`, as the strings and global objects the
// routines answer are; null for anything else.
Gelmo::RCObject* countedObjectOf(Gelmo::GC* gc, uintptr_t value)
{
    void* const object = reinterpret_cast<void*>(value);
    if (!object || gc->findObjectStart(object) != object
        || !hasFlag(Gelmo::GC::itemFlags(object), Gelmo::GCItemFlags::RCObject))
        return nullptr;
    return static_cast<Gelmo::RCObject*>(object);
}

// An ABC environment's own words: the pointer words, then the value words, in one
// block the environment points at. Dropped with the environment, the block drops the
// references its values were given; its destructor runs in a collection's or the
// collector's last finalisation, when no block is freed yet.
class EnvironmentLazyValues final : public Gelmo::GCFinalizedObject {
public:
    static EnvironmentLazyValues* create(Gelmo::GC* gc, uint32_t count)
    {
        void* const memory = gc->allocExtra(sizeof(EnvironmentLazyValues), 2 * size_t(count) * sizeof(void*),
                                            Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers |
                                                Gelmo::GCAllocFlags::Finalize);
        return ::new (memory) EnvironmentLazyValues(count);
    }

    ~EnvironmentLazyValues() override
    {
        Gelmo::GC* const gc = Gelmo::GC::getGC(this);
        const LazyValueWords words = this->words();
        for (uint32_t i = 0; i < m_count; ++i) {
            if (words.pointers[i] == &words.values[i])
                Gelmo::RCObject::decrementRefOf(countedObjectOf(gc, words.values[i]));
        }
    }

    struct LazyValueWords {
        void** pointers;
        uintptr_t* values;
    };
    LazyValueWords words()
    {
        auto* const pointers = reinterpret_cast<void**>(this + 1);
        return {pointers, reinterpret_cast<uintptr_t*>(pointers + m_count)};
    }

private:
    explicit EnvironmentLazyValues(uint32_t count)
        : m_count(count)
    {
    }

    uint32_t m_count;
};

} // namespace

void LazyValueTable::retainValue(MethodEnv* env, uintptr_t value)
{
    Gelmo::RCObject::incrementRefOf(countedObjectOf(Gelmo::GC::getGC(env), value));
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
    AbcEnv* abcEnv = env->scope()->abcEnv();
    if (abcEnv == *module.environmentCell)
        return *lazyValuesOf(Gelmo::GC::getGC(env), module).compute(env, index);
    if (!abcEnv->m_lazyValues)
        abcEnv->m_lazyValues = EnvironmentLazyValues::create(Gelmo::GC::getGC(env), module.lazyEvalCount);
    const auto words = static_cast<EnvironmentLazyValues*>(abcEnv->m_lazyValues)->words();
    LazyValueTable table(module, words.pointers, words.values);
    return *table.compute(env, index);
}

} // namespace ovrik
