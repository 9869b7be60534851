#include "render/gpu/GPUCache.h"

#include <utility>

namespace render {

namespace {

template <typename Shape>
void appendShape(std::unique_ptr<Shape> shape, Shape*& first, Shape*& last, uint32_t& size)
{
    size += uint32_t(shape->getMemorySize());
    Shape* added = shape.release();
    if (last)
        last->next = added;
    else
        first = added;
    last = added;
}

template <typename Shape>
void deleteShapes(Shape* first)
{
    while (first) {
        Shape* following = first->next;
        delete first;
        first = following;
    }
}

} // namespace

GPUCacheItem::~GPUCacheItem()
{
    if (owner)
        owner->remove(this);
}

void GPUCacheItem::evict(GPUCacheItem* item)
{
    // An item still linked leaves its cache first, so that the cache never lists it
    // after it is gone.
    if (item->owner)
        item->owner->remove(item);
    if (item->evictCallback)
        item->evictCallback(item->evictContext, item);
    delete item;
}

void GPUCache::init()
{
    head = nullptr;
    tail = nullptr;
    totalBytes = 0;
    sizeLimit = kDefaultLimit;
}

void GPUCache::insertAtHead(GPUCacheItem* item)
{
    item->previous = nullptr;
    item->next = head;
    if (head)
        head->previous = item;
    else
        tail = item;
    head = item;
    item->owner = this;
    totalBytes += item->size;
}

void GPUCache::add(GPUCacheItem* item)
{
    insertAtHead(item);
    while (head != tail && totalBytes > sizeLimit) {
        GPUCacheItem* oldest = tail;
        remove(oldest);
        GPUCacheItem::evict(oldest);
    }
}

void GPUCache::touch(GPUCacheItem* item)
{
    GPUCache* cache = item->owner;
    if (!cache || cache->head == item)
        return;
    cache->remove(item);
    cache->insertAtHead(item);
}

void GPUCache::remove(GPUCacheItem* item)
{
    if (item->previous)
        item->previous->next = item->next;
    else
        head = item->next;
    if (item->next)
        item->next->previous = item->previous;
    else
        tail = item->previous;
    totalBytes -= item->size;
    item->next = nullptr;
    item->previous = nullptr;
    item->owner = nullptr;
}

void GPUCache::clear()
{
    GPUCacheItem* item = head;
    head = nullptr;
    tail = nullptr;
    while (item) {
        GPUCacheItem* following = item->next;
        item->owner = nullptr;
        totalBytes -= item->size;
        GPUCacheItem::evict(item);
        item = following;
    }
}

GPUShapeList::~GPUShapeList() { deleteShapes(firstShape); }

void GPUShapeList::addShape(std::unique_ptr<IGPUShape> shape) { appendShape(std::move(shape), firstShape, lastShape, size); }

void GPUShapeList::draw(IGPURenderInterface* renderInterface, const MATRIX& matrix, const Scale9Mapping* scale9,
                        const ColorTransform* colour)
{
    for (IGPUShape* shape = firstShape; shape; shape = shape->next)
        shape->draw(renderInterface, matrix, scale9, colour);
    GPUCache::touch(this);
}

GPUMorphShapeList::~GPUMorphShapeList() { deleteShapes(firstShape); }

void GPUMorphShapeList::addShape(std::unique_ptr<IGPUMorphShape> shape)
{
    appendShape(std::move(shape), firstShape, lastShape, size);
}

void GPUMorphShapeList::draw(IGPURenderInterface* renderInterface, const MATRIX& matrix, const Scale9Mapping* scale9,
                             float ratio, const ColorTransform* colour)
{
    for (IGPUMorphShape* shape = firstShape; shape; shape = shape->next)
        shape->draw(renderInterface, matrix, scale9, ratio, colour);
    GPUCache::touch(this);
}

} // namespace render
