#include "api/events/ListenerTables.h"

#include "api/events/WeakClosures.h"
#include "player/core/HashTable.h"
#include "player/script3/PlayerAvmCore.h"

#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"

#include "memory/GC.h"

#include <algorithm>

namespace ovrik {

// The index of a node list: node pointers as keys, compared by the listener they stand
// for, so a registration of a listener already listed finds the earlier one. Plain
// memory: the nodes it names are held by their list.
class ListenerHashTable : public vello::HashTable {
public:
    ListenerHashTable()
        : HashTable(ListenerNodeList::kIndexBuckets)
    {
    }

    bool add(ListenerNode* node) { return insert(word(node), 0) != 0; }
    bool find(ListenerNode* node) const
    {
        Word value = 0;
        return lookup(word(node), &value);
    }
    bool erase(ListenerNode* node) { return remove(word(node)); }

    // Unlinks every entry whose node's referent was collected.
    void purgeDead()
    {
        for (int32_t i = 0; m_buckets && i < m_size; ++i) {
            for (Bucket** link = &m_buckets[i]; *link;) {
                Bucket* bucket = *link;
                if (!nodeOf(bucket->key)->getListener()) {
                    *link = bucket->next;
                    freeBucket(bucket);
                    --m_numItems;
                    continue;
                }
                link = &bucket->next;
            }
        }
    }

protected:
    uint32_t hash(Word key) const override
    {
        const ListenerNode* node = nodeOf(key);
        if (const WeakClosureBase* wrapper = node->wrapper())
            return wrapper->hashCode();
        return listenerHash(node->stored());
    }

    bool equal(Word storedKey, Word searchedKey) const override
    {
        if (storedKey == searchedKey)
            return true;
        const ListenerNode* a = nodeOf(storedKey);
        const ListenerNode* b = nodeOf(searchedKey);
        const WeakClosureBase* weakA = a->wrapper();
        const WeakClosureBase* weakB = b->wrapper();
        if (weakA && weakB)
            return weakB->equalsWeak(weakA);
        if (weakA)
            return weakA->matchesListener(b->stored());
        if (weakB)
            return weakB->matchesListener(a->stored());
        return a->stored() == b->stored();
    }

private:
    static Word word(ListenerNode* node) { return reinterpret_cast<Word>(node); }
    static const ListenerNode* nodeOf(Word key) { return reinterpret_cast<const ListenerNode*>(key); }
};

// ---- ListenerNode

ListenerNode::ListenerNode(Toplevel* toplevel, ScriptObject* listener, vello::ScriptPlayer* movie,
                           vello::SecurityContext* securityContext, bool weak)
    : m_securityContext(securityContext)
    , m_scriptPlayer(movie)
{
    ScriptObject* stored = listener;
    if (weak && listener) {
        auto* core = static_cast<PlayerAvmCore*>(listener->core());
        stored = core->createWeakListener(toplevel, listener);
        m_weak = stored != listener;
    }
    m_listener = stored;
}

ListenerNode* ListenerNode::create(Gelmo::GC* gc, Toplevel* toplevel, ScriptObject* listener,
                                   vello::ScriptPlayer* movie, vello::SecurityContext* securityContext, bool weak)
{
    return new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ListenerNode(toplevel, listener, movie, securityContext, weak);
}

WeakClosureBase* ListenerNode::wrapper() const
{
    return m_weak ? static_cast<WeakClosureBase*>(m_listener.value()) : nullptr;
}

ScriptObject* ListenerNode::liveWrapper() const
{
    return wrapper()->isAlive() ? m_listener.value() : nullptr;
}

bool ListenerNode::matches(const ScriptObject* function) const
{
    if (!function || !m_listener.value())
        return false;
    if (const WeakClosureBase* weak = wrapper())
        return weak->matchesListener(function);
    return m_listener.value() == function;
}

// ---- ListenerNodeList

ListenerNodeList::ListenerNodeList(uint32_t capacity)
    : m_nodes(gc(), capacity)
{
}

ListenerNodeList::~ListenerNodeList() = default;

ListenerNodeList* ListenerNodeList::create(Gelmo::GC* gc, uint32_t capacity)
{
    return new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ListenerNodeList(capacity);
}

void ListenerNodeList::buildIndex()
{
    m_index = std::make_unique<ListenerHashTable>();
    for (uint32_t i = 0; i < m_nodes.length(); ++i) {
        ListenerNode* node = m_nodes.get(i);
        if (node->getListener())
            m_index->add(node);
    }
}

bool ListenerNodeList::contains(ListenerNode* node, const ScriptObject* listener)
{
    if (!m_index && m_nodes.length() > kIndexThreshold)
        buildIndex();
    if (m_index)
        return m_index->find(node);
    return indexOf(listener) >= 0;
}

int32_t ListenerNodeList::indexOf(const ScriptObject* function) const
{
    for (uint32_t i = 0; i < m_nodes.length(); ++i) {
        if (m_nodes.get(i)->matches(function))
            return int32_t(i);
    }
    return -1;
}

void ListenerNodeList::append(ListenerNode* node)
{
    m_nodes.add(node);
    if (m_index)
        m_index->add(node);
}

void ListenerNodeList::removeAt(uint32_t index)
{
    if (m_index)
        m_index->erase(m_nodes.get(index));
    m_nodes.removeAt(index);
}

void ListenerNodeList::purgeDead(uint32_t sweepCount)
{
    if (m_purgedAtSweep == sweepCount)
        return;
    m_purgedAtSweep = sweepCount;
    // The index first: its equality asks the nodes' wrappers, which must still be here.
    if (m_index)
        m_index->purgeDead();
    for (uint32_t i = 0; i < m_nodes.length();) {
        if (!m_nodes.get(i)->getListener()) {
            m_nodes.removeAt(i);
            continue;
        }
        ++i;
    }
}

void ListenerNodeList::removeNodesOfPlayer(vello::ScriptPlayer* movie, uint32_t sweepCount)
{
    purgeDead(sweepCount);
    for (uint32_t i = m_nodes.length(); i-- > 0;) {
        if (m_nodes.get(i)->scriptPlayer() == movie)
            removeAt(i);
    }
}

ListenerNodeList* ListenerNodeList::forDispatch()
{
    const uint32_t n = m_nodes.length();
    if (n < 2)
        return this;
    ListenerNodeList* copy = create(gc(), n);
    for (uint32_t i = 0; i < n; ++i)
        copy->m_nodes.add(m_nodes.get(i));
    return copy;
}

int32_t ListenerNodeList::indexedCount() const
{
    return m_index ? m_index->numItems() : 0;
}

// ---- ListenerPriorityEntry

namespace {

// The type tables start with room for four pairs.
constexpr uint32_t kTypeTableCapacity = 4;

Atom nodeListAtom(ListenerNodeList* list)
{
    return reinterpret_cast<Atom>(list) | kObjectType;
}

} // namespace

ListenerPriorityEntry::ListenerPriorityEntry(int32_t priority)
    : m_priority(priority)
{
    m_types = HeapHashtableRC::create(gc(), kTypeTableCapacity);
}

ListenerNodeList* ListenerPriorityEntry::findNodeList(String* type) const
{
    const Atom found = m_types->get(stringAtom(type));
    if (!isObject(found))
        return nullptr;
    m_lastType = type;
    m_lastList = atomPtr<ListenerNodeList>(found);
    return m_lastList;
}

void ListenerPriorityEntry::setNodeList(String* type, ListenerNodeList* list)
{
    m_types->add(stringAtom(type), nodeListAtom(list));
    m_lastType = type;
    m_lastList = list;
}

int32_t ListenerPriorityEntry::nextTypeIndex(int32_t index) const
{
    return m_types->next(index);
}

ListenerNodeList* ListenerPriorityEntry::nodeListAt(int32_t index) const
{
    return atomPtr<ListenerNodeList>(m_types->valueAt(index));
}

uint64_t ListenerPriorityEntry::memorySize() const
{
    return sizeof(HeapHashtableRC) + uint64_t(m_types->table().capacity()) * 2 * sizeof(Atom);
}

// ---- ListenerPriorityList

ListenerPriorityList::ListenerPriorityList()
    : m_entries(gc(), 1)
{
}

int32_t ListenerPriorityList::indexOf(int32_t priority) const
{
    for (uint32_t i = 0; i < m_entries.length(); ++i) {
        const int32_t level = m_entries.get(i)->priority();
        if (level == priority)
            return int32_t(i);
        if (level > priority)
            return -1;
    }
    return -1;
}

ListenerPriorityEntry* ListenerPriorityList::find(int32_t priority) const
{
    const int32_t index = indexOf(priority);
    return index < 0 ? nullptr : m_entries.get(uint32_t(index));
}

void ListenerPriorityList::insert(ListenerPriorityEntry* entry)
{
    uint32_t at = 0;
    while (at < m_entries.length() && m_entries.get(at)->priority() <= entry->priority())
        ++at;
    m_entries.add(entry);
    for (uint32_t i = m_entries.length() - 1; i > at; --i)
        m_entries.set(i, m_entries.get(i - 1));
    m_entries.set(at, entry);
}

uint64_t ListenerPriorityList::memorySize() const
{
    uint64_t size = sizeof(void*) + uint64_t(m_entries.length()) * sizeof(void*);
    for (uint32_t i = 0; i < m_entries.length(); ++i)
        size += m_entries.get(i)->memorySize();
    return size;
}

// ---- ListenerTables

ListenerPriorityList* ListenerTables::phaseList(bool useCapture, bool create)
{
    Gelmo::WriteBarrier<ListenerPriorityList>& slot = useCapture ? m_capture : m_bubble;
    if (!slot.value() && create)
        slot = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ListenerPriorityList();
    return slot.value();
}

int32_t ListenerTables::indexOfPendingRender(const vello::SecurityContext* context) const
{
    const auto found = std::find(m_pendingRender.begin(), m_pendingRender.end(), context);
    return found == m_pendingRender.end() ? -1 : int32_t(found - m_pendingRender.begin());
}

void ListenerTables::addPendingRender(vello::SecurityContext* context)
{
    if (indexOfPendingRender(context) < 0)
        m_pendingRender.push_back(context);
}

void ListenerTables::removePendingRender(const vello::SecurityContext* context)
{
    const int32_t index = indexOfPendingRender(context);
    if (index >= 0)
        m_pendingRender.erase(m_pendingRender.begin() + index);
}

} // namespace ovrik
