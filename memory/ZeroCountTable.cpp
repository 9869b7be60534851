#include "memory/ZeroCountTable.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Gelmo {

namespace {

constexpr size_t kEntriesPerPage = GCHeap::kBlockSize / sizeof(RCObject*);

} // namespace

namespace detail {

constinit thread_local uint32_t t_reapsRunning = 0;

void weakTargetReadDuringReap(void* target)
{
    if (!hasFlag(GC::itemFlags(target), GCItemFlags::RCObject))
        return;
    // A counted object's weak reference is made for the object's start, which is its
    // RCObject part: the table's entries are compared with block starts the same way.
    ZeroCountTable::of(GC::getGC(target)).leaveForThisReap(static_cast<RCObject*>(target));
}

} // namespace detail

// The counted objects that the stack or a root reaches at the start of a reap, sorted
// by address.
class ZeroCountTable::HeldObjects final : public GCReferenceVisitor {
public:
    explicit HeldObjects(GC* gc)
    {
        gc->scanRootsConservatively(*this);
        std::sort(m_objects.begin(), m_objects.end());
        m_objects.erase(std::unique(m_objects.begin(), m_objects.end()), m_objects.end());
    }

    void visit(void* object) override
    {
        if (hasFlag(GC::itemFlags(object), GCItemFlags::RCObject))
            m_objects.push_back(object);
    }

    bool contains(const void* object) const { return std::binary_search(m_objects.begin(), m_objects.end(), object); }

private:
    std::vector<const void*> m_objects;
};

// The span of a reap: the reaping flag and the pinning hooks, which must be undone
// however the reap ends.
class ZeroCountTable::ReapScope {
public:
    explicit ReapScope(ZeroCountTable& table)
        : m_table(table)
    {
        m_table.m_reaping = true;
        m_table.m_gc->runPinningHooks(true);
    }
    ~ReapScope()
    {
        m_table.m_gc->runPinningHooks(false);
        m_table.m_reaping = false;
    }

    ReapScope(const ReapScope&) = delete;
    ReapScope& operator=(const ReapScope&) = delete;

private:
    ZeroCountTable& m_table;
};

ZeroCountTable::ZeroCountTable(GC* gc)
    : m_gc(gc)
    , m_heap(gc->heap())
{
}

ZeroCountTable::~ZeroCountTable()
{
    // Whatever is still listed belongs to a collector going away, which destroys it.
    m_heap->freePages(m_entries);
}

void ZeroCountTable::reap()
{
    if (m_reaping || m_count == 0 || m_gc->isCollecting() || m_gc->isDestroying())
        return;
    {
        ReapScope scope(*this);
        const HeldObjects held(m_gc);
        destroyUnheld(held);
        compact();
    }
    // An abort that a destructor met is raised now that the table is consistent.
    HeapEntryRecord::raiseDeferredAbort();
}

void ZeroCountTable::destroyUnheld(const HeldObjects& held)
{
    // Destructors release references, which may append entries; the bound is read
    // again after each one, so those entries are reached in this same pass. Their weak
    // reads are noticed for as long as they run, and only then: the compaction after
    // them clears what the notices left.
    AbortDeferral deferral;
    struct WeakReadNotices {
        WeakReadNotices() { ++detail::t_reapsRunning; }
        ~WeakReadNotices() { --detail::t_reapsRunning; }
    } notices;
    for (uint32_t index = 0; index < m_top; ++index) {
        RCObject* const object = m_entries[index];
        if (!object || mustKeep(*object, held))
            continue;
        // The destructor takes the object out of the table; the deleting form hands
        // the memory back to its page.
        delete object;
        TARMO_ASSERT(!m_entries[index]);
    }
}

bool ZeroCountTable::mustKeep(const RCObject& object, const HeldObjects& held)
{
    TARMO_ASSERT(object.refCount() == 0);
    return object.hasReapPin() || object.isSticky() || (object.m_composite & RCWord::kLeftByReap)
        || held.contains(&object);
}

bool ZeroCountTable::makeRoom()
{
    const uint32_t holes = m_top - m_count;
    if (!m_reaping && holes > 0 && (holes >= m_capacity / 4 || m_capacity == kMaxEntries)) {
        compact();
        return true;
    }
    if (grow())
        return true;
    if (!m_reaping && holes > 0) {
        compact();
        return true;
    }
    return false;
}

bool ZeroCountTable::grow()
{
    if (m_capacity == kMaxEntries)
        return false;
    const size_t pages = m_capacity == 0 ? kInitialPages : m_capacity / kEntriesPerPage * 2;
    // The table never makes the collector run, and a heap out of pages leaves the
    // object to mark-sweep rather than aborting.
    auto* const entries = static_cast<RCObject**>(m_heap->allocPages(pages, AllocFlags::CanFail));
    if (!entries)
        return false;
    if (m_entries) {
        std::memcpy(entries, m_entries, m_top * sizeof(RCObject*));
        m_heap->freePages(m_entries);
    }
    m_entries = entries;
    m_capacity = uint32_t(std::min<size_t>(pages * kEntriesPerPage, kMaxEntries));
    return true;
}

void ZeroCountTable::compact()
{
    uint32_t to = 0;
    for (uint32_t from = 0; from < m_top; ++from) {
        RCObject* const object = m_entries[from];
        if (!object)
            continue;
        // Compaction ends every reap: what it left is fair game for the next.
        object->m_composite =
            (object->m_composite & ~(RCWord::kIndexMask | RCWord::kLeftByReap)) | (to << RCWord::kIndexShift);
        m_entries[to++] = object;
    }
    TARMO_ASSERT(to == m_count);
    m_top = to;
}

} // namespace Gelmo
