// A small cache that keeps recently built objects alive.
//
// Traits bindings, metadata tables and method signatures are held by their owners
// through weak references and rebuilt when the collector has taken them; the core
// keeps the most recently built ones in a QCache each, so that the ones in use are not
// rebuilt over and over. An entry is a collected object with a `QCachedItem` part; the
// cache links its entries through that part, newest first. The cache's own word lives
// in memory the collector scans (the core), and the links in the entries, which are
// blocks that hold pointers: together they are the strong reference.
#pragma once

#include <cstdint>

namespace ovrik {

class QCachedItem {
protected:
    QCachedItem() = default;
    ~QCachedItem() = default;

private:
    friend class QCache;
    QCachedItem* m_next = nullptr;
};

class QCache {
public:
    explicit QCache(uint32_t capacity)
        : m_capacity(capacity)
    {
    }

    QCache(const QCache&) = delete;
    QCache& operator=(const QCache&) = delete;

    // Keeps `item`, which is in no cache. A full cache first lets go of its oldest
    // entry; a cache of capacity 0 keeps nothing.
    void add(QCachedItem* item);
    // Lets go of every entry.
    void flush();
    // A smaller capacity lets go of the oldest entries beyond it.
    void setCapacity(uint32_t capacity);

    uint32_t capacity() const { return m_capacity; }
    uint32_t count() const { return m_count; }
    // Whether `item` is held; for tests and assertions.
    bool contains(const QCachedItem* item) const;

private:
    // Unlinks the entries after the first `keep`.
    void trimTo(uint32_t keep);

    QCachedItem* m_head = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity;
};

} // namespace ovrik
