// The lists the frame loop walks: the player's new timelines, its two timeline lists
// (sound-stream timelines, loaded movies still owed their load notice) and its display lists.
// Elements come and go while the lists are walked (a frame script removes a clip, a
// window closes), so every walk registers an iterator with its list and the list
// repairs the registered iterators when an element goes.
#pragma once

#include "memory/GCObject.h"
#include "memory/List.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <memory>

namespace vello {

class DisplayList;
class DisplayTimeline;
struct IteratorChain;

// The timelines made since the list was last cleared, in slots. A timeline remembers
// its slot; removal empties the slot, and the list closes its holes only when no walk is
// registered. Slot 0 is never used, so a slot number of 0 always means "not listed".
class NewScriptThreadList {
public:
    // Holes are closed once they make up this many tenths of the slots in use.
    static constexpr uint32_t kCompactTenths = 3;

    class Iterator {
    public:
        explicit Iterator(NewScriptThreadList& list);
        // Is done, if `done` was not called.
        ~Iterator();
        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;

        // The next live timeline, newest first; null at the end, and after it.
        DisplayTimeline* next();
        // Unregisters and lets the list close its holes.
        void done();

    private:
        friend class NewScriptThreadList;
        friend struct IteratorChain;
        NewScriptThreadList* m_list;
        uint32_t m_slot;
        Iterator* m_next = nullptr;
    };

    NewScriptThreadList();
    NewScriptThreadList(const NewScriptThreadList&) = delete;
    NewScriptThreadList& operator=(const NewScriptThreadList&) = delete;

    void add(DisplayTimeline* thread);
    // Empties the timeline's slot; a timeline not listed is ignored.
    void remove(DisplayTimeline* thread);
    // Moves the live timelines down, in order, when enough slots are holes and no walk
    // is registered.
    void compact();
    // Forgets every timeline; the capacity stays.
    void clear();

    uint32_t count() const { return m_count; }
    // Slots in use, live or empty, the reserved one included.
    uint32_t length() const { return threads.length(); }
    uint32_t capacity() const { return threads.capacity(); }

private:
    void unregister(Iterator* iterator);

    uint32_t m_count = 0;
    Gelmo::List<DisplayTimeline*> threads;
    Iterator* m_iters = nullptr;
};

// A chain of timelines, newest first.
class ScriptThreadList {
public:
    struct Element {
        DisplayTimeline* thread;
        std::unique_ptr<Element> next;
    };

    class Iterator {
    public:
        explicit Iterator(ScriptThreadList& list);
        ~Iterator();
        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;

        DisplayTimeline* next();
        void done();

    private:
        friend class ScriptThreadList;
        friend struct IteratorChain;
        ScriptThreadList* m_list;
        Element* m_current;
        Iterator* m_next = nullptr;
    };

    ScriptThreadList() = default;
    ~ScriptThreadList();
    ScriptThreadList(const ScriptThreadList&) = delete;
    ScriptThreadList& operator=(const ScriptThreadList&) = delete;

    void add(DisplayTimeline* thread);
    // Unlinks the first element holding the timeline; walks standing on it move on to
    // its successor.
    void remove(DisplayTimeline* thread);
    bool isEmpty() const { return m_head == nullptr; }

private:
    void unregister(Iterator* iterator);

    std::unique_ptr<Element> m_head;
    Iterator* m_iters = nullptr;
};

// The player's display lists, newest first. Nodes are collected; every walk has its own
// cursor registered with the manager, and adding or removing a list ends every walk in
// progress. The manager is collected memory itself (scanned, not finalised), so the
// collector sees its nodes; its owner deletes it.
class DisplayListManager : public Gelmo::GCObject {
public:
    struct Node : public Gelmo::GCObject {
        Gelmo::WriteBarrier<DisplayList> list;
        Gelmo::WriteBarrier<Node> next;
    };

    class Cursor {
    public:
        explicit Cursor(DisplayListManager& manager);
        ~Cursor();
        Cursor(const Cursor&) = delete;
        Cursor& operator=(const Cursor&) = delete;

        // The next display list; null once the walk ended.
        DisplayList* next();

    private:
        friend class DisplayListManager;
        friend struct IteratorChain;
        DisplayListManager* m_manager;
        // Where the walk stands; the cursor lies on the stack, where the collector looks.
        Node* m_node;
        Cursor* m_next = nullptr;
    };

    explicit DisplayListManager(Gelmo::GC* gc)
        : m_gc(gc)
    {
    }
    ~DisplayListManager();
    DisplayListManager(const DisplayListManager&) = delete;
    DisplayListManager& operator=(const DisplayListManager&) = delete;

    void add(DisplayList* list);
    void remove(DisplayList* list);
    bool isEmpty() const { return head.value() == nullptr; }

    Gelmo::WriteBarrier<Node> head;

private:
    void endWalks();

    Gelmo::GC* m_gc;
    Cursor* m_cursors = nullptr;
};

} // namespace vello
