#include "player/display/ThreadLists.h"

#include "player/display/DisplayTimeline.h"
#include "player/display/DisplayList.h"

#include "memory/GC.h"

namespace vello {

// The chains of registered walks.
struct IteratorChain {
    template <class Iterator>
    static void unlink(Iterator*& chain, Iterator* iterator)
    {
        for (Iterator** link = &chain; *link; link = &(*link)->m_next) {
            if (*link == iterator) {
                *link = iterator->m_next;
                iterator->m_next = nullptr;
                return;
            }
        }
    }
};

// --- New timelines ---

NewScriptThreadList::NewScriptThreadList()
    : threads(nullptr, Gelmo::ListBase::kFirstCapacity)
{
    // The reserved slot.
    threads.add(nullptr);
}

void NewScriptThreadList::add(DisplayTimeline* thread)
{
    thread->newThreadSlot = threads.length();
    threads.add(thread);
    ++m_count;
}

void NewScriptThreadList::remove(DisplayTimeline* thread)
{
    const uint32_t slot = thread->newThreadSlot;
    if (slot == 0 || slot >= threads.length() || threads.get(slot) != thread)
        return;
    threads.set(slot, nullptr);
    thread->newThreadSlot = 0;
    --m_count;
}

void NewScriptThreadList::compact()
{
    const uint32_t used = threads.length() - 1;
    if (m_iters || used == 0)
        return;
    const uint32_t holes = used - m_count;
    if (holes * 10 / used < kCompactTenths)
        return;
    uint32_t to = 1;
    for (uint32_t from = 1; from < threads.length(); ++from) {
        DisplayTimeline* const thread = threads.get(from);
        if (!thread)
            continue;
        threads.set(to, thread);
        thread->newThreadSlot = to;
        ++to;
    }
    while (threads.length() > to)
        threads.removeLast();
}

void NewScriptThreadList::clear()
{
    for (uint32_t slot = 1; slot < threads.length(); ++slot) {
        if (DisplayTimeline* thread = threads.get(slot))
            thread->newThreadSlot = 0;
    }
    threads.clear();
    threads.add(nullptr);
    m_count = 0;
}

void NewScriptThreadList::unregister(Iterator* iterator)
{
    IteratorChain::unlink(m_iters, iterator);
}

NewScriptThreadList::Iterator::Iterator(NewScriptThreadList& list)
    : m_list(&list)
    , m_slot(list.threads.length() - 1)
    , m_next(list.m_iters)
{
    list.m_iters = this;
}

NewScriptThreadList::Iterator::~Iterator()
{
    // A walk that ends lets the list close the holes its timelines left, as `done` does:
    // the frame loop walks every slot, live or empty, each frame.
    done();
}

DisplayTimeline* NewScriptThreadList::Iterator::next()
{
    if (!m_list)
        return nullptr;
    // Slots are never taken away while the walk is registered.
    while (m_slot > 0) {
        DisplayTimeline* const thread = m_list->threads.get(m_slot--);
        if (thread)
            return thread;
    }
    return nullptr;
}

void NewScriptThreadList::Iterator::done()
{
    NewScriptThreadList* const list = std::exchange(m_list, nullptr);
    if (!list)
        return;
    list->unregister(this);
    list->compact();
}

// --- Timeline chains ---

ScriptThreadList::~ScriptThreadList()
{
    // One at a time: a chain left to its own destructors would recurse once an element.
    while (m_head)
        m_head = std::move(m_head->next);
}

void ScriptThreadList::add(DisplayTimeline* thread)
{
    m_head = std::make_unique<Element>(Element{thread, std::move(m_head)});
}

void ScriptThreadList::remove(DisplayTimeline* thread)
{
    for (std::unique_ptr<Element>* link = &m_head; *link; link = &(*link)->next) {
        Element* const element = link->get();
        if (element->thread != thread)
            continue;
        for (Iterator* iterator = m_iters; iterator; iterator = iterator->m_next) {
            if (iterator->m_current == element)
                iterator->m_current = element->next.get();
        }
        const std::unique_ptr<Element> removed = std::move(*link);
        *link = std::move(removed->next);
        return;
    }
}

void ScriptThreadList::unregister(Iterator* iterator)
{
    IteratorChain::unlink(m_iters, iterator);
}

ScriptThreadList::Iterator::Iterator(ScriptThreadList& list)
    : m_list(&list)
    , m_current(list.m_head.get())
    , m_next(list.m_iters)
{
    list.m_iters = this;
}

ScriptThreadList::Iterator::~Iterator()
{
    done();
}

DisplayTimeline* ScriptThreadList::Iterator::next()
{
    Element* const element = m_current;
    if (!element)
        return nullptr;
    m_current = element->next.get();
    return element->thread;
}

void ScriptThreadList::Iterator::done()
{
    if (ScriptThreadList* list = std::exchange(m_list, nullptr))
        list->unregister(this);
    m_current = nullptr;
}

// --- Display lists ---

DisplayListManager::~DisplayListManager()
{
    endWalks();
    head = nullptr;
}

void DisplayListManager::endWalks()
{
    while (Cursor* cursor = m_cursors) {
        m_cursors = cursor->m_next;
        cursor->m_node = nullptr;
        cursor->m_manager = nullptr;
        cursor->m_next = nullptr;
    }
}

void DisplayListManager::add(DisplayList* list)
{
    auto* node = new (m_gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) Node();
    node->list = list;
    node->next = head.value();
    head = node;
    endWalks();
}

void DisplayListManager::remove(DisplayList* list)
{
    Node* const first = head.value();
    if (!first)
        return;
    endWalks();
    if (first->list.value() == list) {
        // Left to the collector: a walk that ended may still hold it.
        head = first->next.value();
        return;
    }
    for (Node* previous = first; Node* node = previous->next.value(); previous = node) {
        if (node->list.value() != list)
            continue;
        previous->next = node->next.value();
        node->list = nullptr;
        node->next = nullptr;
        Gelmo::GC::getGC(node)->free(node);
        return;
    }
}

DisplayListManager::Cursor::Cursor(DisplayListManager& manager)
    : m_manager(&manager)
    , m_node(manager.head.value())
    , m_next(manager.m_cursors)
{
    manager.m_cursors = this;
}

DisplayListManager::Cursor::~Cursor()
{
    if (m_manager)
        IteratorChain::unlink(m_manager->m_cursors, this);
}

DisplayList* DisplayListManager::Cursor::next()
{
    Node* const node = m_node;
    if (!node)
        return nullptr;
    m_node = node->next.value();
    return node->list.value();
}

} // namespace vello
