// Growable lists: an element array, its length and capacity, and the collector that owns
// the array.
//
// With a collector the array is collected memory, scanned when the elements are
// pointers; the list must then itself lie where the collector looks (inside a collected
// object, on the stack, in a root), or the array goes at the next collection. Without a
// collector the array comes from the plain allocator and the collector sees nothing in
// it.
//
// A full list grows from 0 to 128 entries; below 16 it doubles, otherwise it grows by
// half, rounded down. No list holds more than 0x3FFFFFFF entries: asking for more
// aborts the heap as too large.
//
//   List<T>         values or plain pointers (`GrowableArray<T>`)
//   RCList<T>       counted references to T, an RCObject: every store goes through the
//                   counted barrier, and removing, clearing or destroying the list
//                   releases what it held
//   WeakRefList<T>  weak references: an entry reads null once its object is collected.
//                   The weak references are collected objects themselves, so this list
//                   always has a collector.
#pragma once

#include "memory/GC.h"
#include "memory/GCWeakRef.h"
#include "memory/WriteBarrier.h"
#include "platform/Assert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Gelmo {

class ListBase {
public:
    static constexpr uint32_t kMaxLength = 0x3FFFFFFF;
    static constexpr uint32_t kFirstCapacity = 128;

    // The capacity a full list of `capacity` entries grows to, at most kMaxLength.
    static uint32_t grownCapacity(uint32_t capacity);

    uint32_t length() const { return m_length; }
    uint32_t capacity() const { return m_capacity; }
    bool isEmpty() const { return m_length == 0; }
    GC* gc() const { return m_gc; }

    ListBase(const ListBase&) = delete;
    ListBase& operator=(const ListBase&) = delete;

protected:
    // How the collector treats an array of the elements.
    enum class Elements : uint8_t {
        Values,
        Pointers,
    };

    ListBase(GC* gc, uint32_t capacity, size_t elementSize, Elements elements);
    ~ListBase() { freeStorage(); }

    // Room for `needed` entries, growing by the rule above.
    void ensureRoom(uint32_t needed, size_t elementSize, Elements elements)
    {
        if (needed > m_capacity) [[unlikely]]
            grow(needed, elementSize, elements);
    }

    template <class T>
    T* slots() const
    {
        return static_cast<T*>(m_data);
    }

    // Zeroes the words of the entries from `from` to the length: a collected array is
    // scanned whole, and a stale pointer would keep its object alive. A list never filled
    // has no array at all.
    void clearPointers(uint32_t from)
    {
        if (from < m_length)
            std::memset(slots<void*>() + from, 0, (m_length - from) * sizeof(void*));
    }

    void* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
    GC* m_gc = nullptr;

private:
    void grow(uint32_t needed, size_t elementSize, Elements elements);
    void reallocate(uint32_t capacity, size_t elementSize, Elements elements);
    void freeStorage();
};

template <class T>
class List : public ListBase {
    static_assert(std::is_trivially_copyable_v<T>, "list entries are moved as bytes");
    static constexpr Elements kElements = std::is_pointer_v<T> ? Elements::Pointers : Elements::Values;

public:
    explicit List(GC* gc = nullptr, uint32_t capacity = 0)
        : ListBase(gc, capacity, sizeof(T), kElements)
    {
    }

    T get(uint32_t index) const
    {
        TARMO_ASSERT(index < m_length);
        return slots<T>()[index];
    }
    void set(uint32_t index, T value)
    {
        TARMO_ASSERT(index < m_length);
        store(index, value);
    }
    // Appends and answers the entry's index.
    uint32_t add(T value)
    {
        ensureRoom(m_length + 1, sizeof(T), kElements);
        store(m_length, value);
        return m_length++;
    }
    T removeAt(uint32_t index)
    {
        TARMO_ASSERT(index < m_length);
        T* const array = slots<T>();
        const T removed = array[index];
        move(array + index, array + index + 1, m_length - index - 1);
        --m_length;
        if constexpr (std::is_pointer_v<T>)
            array[m_length] = nullptr;
        return removed;
    }
    T removeLast() { return removeAt(m_length - 1); }
    // The index of the first entry equal to `value`, or -1.
    int32_t indexOf(T value) const
    {
        for (uint32_t i = 0; i < m_length; ++i) {
            if (slots<T>()[i] == value)
                return int32_t(i);
        }
        return -1;
    }
    void clear()
    {
        if constexpr (std::is_pointer_v<T>)
            clearPointers(0);
        m_length = 0;
    }
    void ensureCapacity(uint32_t capacity) { ensureRoom(capacity, sizeof(T), kElements); }

    const T* data() const { return slots<T>(); }

private:
    void store(uint32_t index, T value)
    {
        if constexpr (std::is_pointer_v<T>)
            GC::writeBarrier(m_gc, m_data, &slots<T>()[index], value);
        else
            slots<T>()[index] = value;
    }
    static void move(T* dest, const T* src, uint32_t count)
    {
        if constexpr (std::is_pointer_v<T>)
            GC::moveBarriered(dest, src, count);
        else
            std::memmove(dest, src, count * sizeof(T));
    }
};

// The growable array of the player and the display list.
template <class T>
using GrowableArray = List<T>;

template <class T>
class RCList : public ListBase {
public:
    explicit RCList(GC* gc = nullptr, uint32_t capacity = 0)
        : ListBase(gc, capacity, sizeof(T*), Elements::Pointers)
    {
    }
    ~RCList() { clear(); }

    T* get(uint32_t index) const
    {
        TARMO_ASSERT(index < m_length);
        return slots<T*>()[index];
    }
    void set(uint32_t index, T* value)
    {
        TARMO_ASSERT(index < m_length);
        GC::writeBarrierRC(m_gc, m_data, &slots<T*>()[index], value);
    }
    uint32_t add(T* value)
    {
        ensureRoom(m_length + 1, sizeof(T*), Elements::Pointers);
        // A slot past the length holds no reference.
        GC::writeBarrierRCInit(&slots<T*>()[m_length], value);
        return m_length++;
    }
    // Inserts before the entry at `index` (at most the length).
    void insert(uint32_t index, T* value)
    {
        TARMO_ASSERT(index <= m_length);
        ensureRoom(m_length + 1, sizeof(T*), Elements::Pointers);
        T** const array = slots<T*>();
        // The references move with their words; the freed word then holds none.
        GC::moveBarriered(array + index + 1, array + index, m_length - index);
        array[index] = nullptr;
        GC::writeBarrierRCInit(&array[index], value);
        ++m_length;
    }
    void removeAt(uint32_t index)
    {
        TARMO_ASSERT(index < m_length);
        T** const array = slots<T*>();
        GC::clearRC(&array[index]);
        // The references move with their words; the last word is then a copy.
        GC::moveBarriered(array + index, array + index + 1, m_length - index - 1);
        array[--m_length] = nullptr;
    }
    int32_t indexOf(const T* value) const
    {
        for (uint32_t i = 0; i < m_length; ++i) {
            if (slots<T*>()[i] == value)
                return int32_t(i);
        }
        return -1;
    }
    // Releases every entry.
    void clear()
    {
        T** const array = slots<T*>();
        for (uint32_t i = 0; i < m_length; ++i)
            GC::clearRC(&array[i]);
        m_length = 0;
    }
    void ensureCapacity(uint32_t capacity) { ensureRoom(capacity, sizeof(T*), Elements::Pointers); }
};

template <class T>
class WeakRefList : public ListBase {
public:
    explicit WeakRefList(GC* gc, uint32_t capacity = 0)
        : ListBase(gc, capacity, sizeof(GCWeakRef*), Elements::Pointers)
    {
        TARMO_ASSERT(gc);
    }

    // The object, or null once it has been collected.
    T* get(uint32_t index) const
    {
        TARMO_ASSERT(index < m_length);
        return static_cast<T*>(slots<GCWeakRef*>()[index]->get());
    }
    void set(uint32_t index, T* object)
    {
        TARMO_ASSERT(index < m_length);
        store(index, object);
    }
    uint32_t add(T* object)
    {
        ensureRoom(m_length + 1, sizeof(GCWeakRef*), Elements::Pointers);
        store(m_length, object);
        return m_length++;
    }
    void removeAt(uint32_t index)
    {
        TARMO_ASSERT(index < m_length);
        GCWeakRef** const array = slots<GCWeakRef*>();
        GC::moveBarriered(array + index, array + index + 1, m_length - index - 1);
        array[--m_length] = nullptr;
    }
    // The index of the first entry that reads `object`, or -1.
    int32_t indexOf(const T* object) const
    {
        for (uint32_t i = 0; i < m_length; ++i) {
            if (slots<GCWeakRef*>()[i]->get() == object)
                return int32_t(i);
        }
        return -1;
    }
    void clear()
    {
        clearPointers(0);
        m_length = 0;
    }
    void ensureCapacity(uint32_t capacity) { ensureRoom(capacity, sizeof(GCWeakRef*), Elements::Pointers); }

private:
    void store(uint32_t index, T* object)
    {
        // Making the weak reference may collect; `object` stays on the stack meanwhile.
        GCWeakRef* const ref = object ? GC::getGC(object)->weakRefFor(object) : m_gc->emptyWeakRef();
        GC::writeBarrier(m_gc, m_data, &slots<GCWeakRef*>()[index], ref);
    }
};

} // namespace Gelmo
