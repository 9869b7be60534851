// An open-addressing table from addresses to words, outside the collected heap.
//
// The sampler keys objects by address with it: the table must not keep its keys alive
// and must cost no collected memory, so its entries live in the plain allocator and
// are never scanned. A key is any address other than 0 and 1, which mark empty and
// deleted entries.
//
// The start slot is the key rotated right by 3 (the alignment bits carry no
// information), masked by the capacity, a power of two; a collision moves on by 1, then
// 2, then 3 slots and so on, which visits every slot. A fresh or reset table uses a
// shared read-only storage of four empty entries and allocates on the first insert.
#pragma once

#include "platform/Assert.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ovrik {

class PointerTable {
public:
    static constexpr uint32_t kMinCapacity = 4;

    PointerTable() = default;
    // Room for `capacity` entries, rounded up to a power of two of at least 4.
    explicit PointerTable(uint32_t capacity) { initialize(capacity); }
    ~PointerTable() { release(); }

    PointerTable(const PointerTable&) = delete;
    PointerTable& operator=(const PointerTable&) = delete;

    // Empties the table into storage for `capacity` entries (rounded as above).
    void initialize(uint32_t capacity);
    // Empties the table back into the shared storage.
    void reset();

    // Stores `value` under `key`, replacing the value an existing entry holds.
    void put(const void* key, uintptr_t value);
    std::optional<uintptr_t> get(const void* key) const
    {
        const Entry* e = find(key);
        return e ? std::optional<uintptr_t>(e->value) : std::nullopt;
    }
    bool contains(const void* key) const { return find(key) != nullptr; }
    // Whether an entry was removed.
    bool remove(const void* key);

    uint32_t size() const { return m_live; }
    uint32_t deletedCount() const { return m_deleted; }
    uint32_t capacity() const { return m_capacity; }

private:
    struct Entry {
        uintptr_t value;
        uintptr_t key;
    };
    static constexpr uintptr_t kEmptyKey = 0;
    static constexpr uintptr_t kDeletedKey = 1;

    static uintptr_t keyWord(const void* key)
    {
        const uintptr_t word = reinterpret_cast<uintptr_t>(key);
        TARMO_ASSERT(word > kDeletedKey);
        return word;
    }
    uint32_t startSlot(uintptr_t key) const { return uint32_t(std::rotr(key, 3)) & (m_capacity - 1); }

    const Entry* find(const void* key) const;
    // The entry of `key`, or the slot it goes into: the first deleted entry the probe
    // passed, else the empty one it ended on.
    Entry* slotFor(uintptr_t key);
    bool usesSharedStorage() const;
    void rehash(uint32_t capacity);
    void release();

    Entry* m_entries = sharedEmpty();
    uint32_t m_capacity = kMinCapacity;
    uint32_t m_live = 0;
    uint32_t m_deleted = 0;

    static Entry* sharedEmpty();
};

} // namespace ovrik
