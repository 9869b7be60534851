#include "player/display/ConsumerLists.h"

#include "player/display/DisplayTimeline.h"

#include "memory/SystemAlloc.h"

#include <cstring>

namespace vello {

namespace {

template <typename T> T* allocateZeroed()
{
    return static_cast<T*>(Gelmo::systemAlloc(sizeof(T), Gelmo::AllocFlags::Zero));
}

void dropReference(ConsumerHandle* handle)
{
    if (--handle->count <= 0)
        Gelmo::systemFree(handle);
}

// The slot is a pointer word of the consumer's; a consumer may give none.
void zeroSlot(void* slot)
{
    if (slot)
        std::memset(slot, 0, sizeof(void*));
}

} // namespace

void ConsumerHandle::timelineGone(DisplayTimeline* timeline)
{
    ConsumerHandle* const handle = timeline->consumerHandle;
    if (!handle)
        return;
    timeline->consumerHandle = nullptr;
    handle->target = nullptr;
    dropReference(handle);
}

DisplayTimeline* ThreadConsumerNode::target(const ThreadConsumerNode* node)
{
    return node->handle ? node->handle->target : nullptr;
}

void ThreadConsumerNode::bind(ThreadConsumerNode* node, DisplayTimeline* timeline)
{
    if (node->handle) {
        if (node->handle->target == timeline)
            return;
        dropReference(node->handle);
        node->handle = nullptr;
    }
    if (!timeline->consumerHandle) {
        ConsumerHandle* const handle = allocateZeroed<ConsumerHandle>();
        handle->target = timeline;
        handle->count = 1;
        timeline->consumerHandle = handle;
    }
    node->handle = timeline->consumerHandle;
    ++node->handle->count;
}

void ThreadConsumerNode::release(ThreadConsumerNode* node)
{
    zeroSlot(node->producerSlot);
    if (node->handle) {
        dropReference(node->handle);
        node->handle = nullptr;
    }
}

void ThreadConsumerList::init(ThreadConsumerList* list) { list->head = nullptr; }

ThreadConsumerNode* ThreadConsumerList::find(const ThreadConsumerList* list, const DisplayTimeline* timeline)
{
    for (ThreadConsumerNode* node = list->head; node; node = node->next) {
        if (ThreadConsumerNode::target(node) == timeline)
            return node;
    }
    return nullptr;
}

void ThreadConsumerList::add(ThreadConsumerList* list, DisplayTimeline* timeline, void* slot)
{
    if (find(list, timeline))
        return;
    ThreadConsumerNode* const node = allocateZeroed<ThreadConsumerNode>();
    ThreadConsumerNode::bind(node, timeline);
    node->next = list->head;
    node->producerSlot = slot;
    list->head = node;
}

void ThreadConsumerList::remove(ThreadConsumerList* list, const DisplayTimeline* timeline)
{
    // The nodes of timelines that have gone go on the way.
    bool found = false;
    for (ThreadConsumerNode** link = &list->head; *link;) {
        ThreadConsumerNode* const node = *link;
        DisplayTimeline* const target = ThreadConsumerNode::target(node);
        if (target && (found || target != timeline)) {
            link = &node->next;
            continue;
        }
        found = found || target == timeline;
        *link = node->next;
        ThreadConsumerNode::release(node);
        Gelmo::systemFree(node);
    }
}

void ThreadConsumerList::clear(ThreadConsumerList* list)
{
    while (ThreadConsumerNode* const node = list->head) {
        list->head = node->next;
        ThreadConsumerNode::release(node);
        Gelmo::systemFree(node);
    }
    list->head = nullptr;
}

void StreamConsumerNode::release(StreamConsumerNode* node) { zeroSlot(node->producerSlot); }

void StreamConsumerList::init(StreamConsumerList* list) { list->head = nullptr; }

StreamConsumerNode* StreamConsumerList::find(const StreamConsumerList* list, const void* stream)
{
    for (StreamConsumerNode* node = list->head; node; node = node->next) {
        if (node->stream == stream)
            return node;
    }
    return nullptr;
}

void StreamConsumerList::add(StreamConsumerList* list, const void* stream, void* slot)
{
    if (find(list, stream))
        return;
    StreamConsumerNode* const node = allocateZeroed<StreamConsumerNode>();
    node->next = list->head;
    node->stream = stream;
    node->producerSlot = slot;
    list->head = node;
}

void StreamConsumerList::remove(StreamConsumerList* list, const void* stream)
{
    for (StreamConsumerNode** link = &list->head; *link; link = &(*link)->next) {
        StreamConsumerNode* const node = *link;
        if (node->stream != stream)
            continue;
        *link = node->next;
        StreamConsumerNode::release(node);
        Gelmo::systemFree(node);
        return;
    }
}

void StreamConsumerList::clear(StreamConsumerList* list)
{
    while (StreamConsumerNode* const node = list->head) {
        list->head = node->next;
        StreamConsumerNode::release(node);
        Gelmo::systemFree(node);
    }
    list->head = nullptr;
}

} // namespace vello
