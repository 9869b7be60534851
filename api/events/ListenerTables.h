// Where a dispatcher keeps its listeners: two priority lists (capture; target and
// bubble), each a list of priority levels in ascending order, each level a table from
// the interned event type to the registrations of that type in registration order.
//
//   ListenerTables          the dispatcher's record: the two lists, its broadcast counts
//                           and the render registrations waiting for a display list
//   ListenerPriorityList    the levels of one phase list, at most one per priority
//   ListenerPriorityEntry   one level: its priority and its table of types
//   ListenerNodeList        the registrations of one type at one level, with the index
//                           its duplicate test builds once the list holds 50 nodes
//   ListenerNode            one registration: the listener (or the weak wrapper standing
//                           for it), and the security context and movie that added it
//
// Everything lives in the collected heap and runs on the main thread. Node, level and
// phase buffers start with room for one and grow as the collector's lists grow (1, 2, 4,
// 8, 16, 24, 36, 54 ...). Nothing is taken out but nodes: an emptied list, level or
// phase list stays in place. A weak registration whose referent was collected stays too,
// skipped by every reader, until the next purge after a sweep removes it.
#pragma once

#include "vm/core/Atom.h"

#include "memory/GCHiddenPointer.h"
#include "memory/GCObject.h"
#include "memory/List.h"
#include "memory/RCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vello {
class ScriptPlayer;
class SecurityContext;
} // namespace vello

namespace ovrik {

class HeapHashtableRC;
class ListenerHashTable;
class ScriptObject;
class String;
class Toplevel;
class WeakClosureBase;

class ListenerNode : public Gelmo::GCFinalizedObject {
public:
    // A registration of `listener`: with `weak`, the weak wrapper `createWeakListener`
    // makes for it (the listener itself when it answers that).
    ListenerNode(Toplevel* toplevel, ScriptObject* listener, vello::ScriptPlayer* movie,
                 vello::SecurityContext* securityContext, bool weak);

    static ListenerNode* create(Gelmo::GC* gc, Toplevel* toplevel, ScriptObject* listener,
                                vello::ScriptPlayer* movie, vello::SecurityContext* securityContext, bool weak);

    // What a dispatch calls: the listener, or its live wrapper; null once a weak
    // registration's referent was collected.
    ScriptObject* getListener() const { return m_weak ? liveWrapper() : m_listener.value(); }
    // Whether `function` is this registration's listener: a wrapper asks its referents,
    // a strong registration compares identities.
    bool matches(const ScriptObject* function) const;

    // The stored word: the listener, or its wrapper.
    ScriptObject* stored() const { return m_listener.value(); }
    // The wrapper, or null for a strong registration.
    WeakClosureBase* wrapper() const;
    vello::SecurityContext* securityContext() const { return m_securityContext; }
    vello::ScriptPlayer* scriptPlayer() const { return m_scriptPlayer.value(); }

private:
    // The wrapper while its referent lives, else null.
    ScriptObject* liveWrapper() const;

    Gelmo::WriteBarrierRC<ScriptObject> m_listener;
    bool m_weak = false;
    // Plain records of the movie layer, compared and handed on, never followed here.
    vello::SecurityContext* m_securityContext = nullptr;
    // The owner movie must not keep itself alive through its own listeners.
    Gelmo::GCHiddenPointer<vello::ScriptPlayer*> m_scriptPlayer;
};

class ListenerNodeList : public Gelmo::RCObject {
public:
    // The list builds its index the first time a duplicate test meets more than this
    // many nodes.
    static constexpr uint32_t kIndexThreshold = 49;
    static constexpr int32_t kIndexBuckets = 127;

    explicit ListenerNodeList(uint32_t capacity = 1);
    ~ListenerNodeList() override;

    static ListenerNodeList* create(Gelmo::GC* gc, uint32_t capacity = 1);

    uint32_t count() const { return m_nodes.length(); }
    uint32_t capacity() const { return m_nodes.capacity(); }
    ListenerNode* at(uint32_t index) const { return m_nodes.get(index); }
    bool hasIndex() const { return m_index != nullptr; }
    uint32_t purgedAtSweep() const { return m_purgedAtSweep; }

    // Whether the list holds a registration of `listener` already; `node` is the new
    // registration, whose stored word the index compares.
    bool contains(ListenerNode* node, const ScriptObject* listener);
    void append(ListenerNode* node);
    void removeAt(uint32_t index);
    // The position of the first node whose listener `function` is, or -1.
    int32_t indexOf(const ScriptObject* function) const;
    // Once per sweep: drops the nodes whose weak referents were collected.
    void purgeDead(uint32_t sweepCount);
    // Drops every registration `movie` added (after a purge).
    void removeNodesOfPlayer(vello::ScriptPlayer* movie, uint32_t sweepCount);
    // What a dispatch walks: a copy of exactly the nodes when there are two or more,
    // so registrations made meanwhile are not called and removals do not skip one; the
    // list itself otherwise.
    ListenerNodeList* forDispatch();

    // The index's entry count, for its owners' checks.
    int32_t indexedCount() const;

private:
    void buildIndex();

    Gelmo::List<ListenerNode*> m_nodes;
    std::unique_ptr<ListenerHashTable> m_index;
    uint32_t m_purgedAtSweep = 0;
};

class ListenerPriorityEntry : public Gelmo::GCFinalizedObject {
public:
    explicit ListenerPriorityEntry(int32_t priority);

    int32_t priority() const { return m_priority; }
    // The registrations of `type` (an interned String) at this level, or null.
    ListenerNodeList* getNodeList(String* type) const { return type == m_lastType ? m_lastList : findNodeList(type); }
    void setNodeList(String* type, ListenerNodeList* list);
    // Calls `visit` with the list of each type of the level.
    template <class Visit>
    void forEachNodeList(Visit&& visit) const
    {
        for (int32_t i = nextTypeIndex(0); i != 0; i = nextTypeIndex(i))
            visit(nodeListAt(i));
    }
    // The type table's own size and that of its pair block.
    uint64_t memorySize() const;

private:
    ListenerNodeList* findNodeList(String* type) const;
    int32_t nextTypeIndex(int32_t index) const;
    ListenerNodeList* nodeListAt(int32_t index) const;

    int32_t m_priority;
    Gelmo::WriteBarrierRC<HeapHashtableRC> m_types;
    // The type found last and its list, which the table keeps (lists are only ever
    // added): a dispatch asks each object of its path for one type.
    mutable String* m_lastType = nullptr;
    mutable ListenerNodeList* m_lastList = nullptr;
};

class ListenerPriorityList : public Gelmo::GCFinalizedObject {
public:
    ListenerPriorityList();

    uint32_t count() const { return m_entries.length(); }
    uint32_t capacity() const { return m_entries.capacity(); }
    // The level at `index` (ascending priority), or null past the end.
    ListenerPriorityEntry* at(uint32_t index) const { return index < count() ? m_entries.get(index) : nullptr; }
    // The level's position, or -1 (the scan stops at the first larger priority).
    int32_t indexOf(int32_t priority) const;
    ListenerPriorityEntry* find(int32_t priority) const;
    // Before the first level of a larger priority; last when there is none.
    void insert(ListenerPriorityEntry* entry);
    // A pointer, one per level, and each level's type table.
    uint64_t memorySize() const;

private:
    Gelmo::List<ListenerPriorityEntry*> m_entries;
};

class ListenerTables : public Gelmo::GCFinalizedObject {
public:
    ListenerTables() = default;

    ListenerPriorityList* phaseList(bool useCapture) const
    {
        return useCapture ? m_capture.value() : m_bubble.value();
    }
    // The phase list, made when `create` asks and it is missing.
    ListenerPriorityList* phaseList(bool useCapture, bool create);

    uint32_t m_enterFrameCount = 0;
    uint32_t m_frameConstructedCount = 0;
    uint32_t m_exitFrameCount = 0;
    uint32_t m_activateCount = 0;
    uint32_t m_deactivateCount = 0;

    // Render registrations of a display object on no display list: one per security
    // context, moved to the display list when the object reaches one.
    int32_t indexOfPendingRender(const vello::SecurityContext* context) const;
    void addPendingRender(vello::SecurityContext* context);
    void removePendingRender(const vello::SecurityContext* context);
    uint32_t pendingRenderCount() const { return uint32_t(m_pendingRender.size()); }
    vello::SecurityContext* pendingRenderAt(uint32_t index) const { return m_pendingRender[index]; }
    // Empties the list.
    void clearPendingRender() { m_pendingRender.clear(); }

private:
    Gelmo::WriteBarrier<ListenerPriorityList> m_capture;
    Gelmo::WriteBarrier<ListenerPriorityList> m_bubble;
    // The contexts are the movie layer's plain records, outside the collector.
    std::vector<vello::SecurityContext*> m_pendingRender;
};

} // namespace ovrik
