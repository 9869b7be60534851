// The player's chained hash tables outside the collector.
//
// One class whose behaviour is completed by virtual operations: how a key is hashed and
// compared, how an entry is released, and where nodes and bucket arrays come from.
// Keys and values are one word each (a pointer, a C string or a number). New nodes go to
// the head of their chain; the table doubles once it is half full.
#pragma once

#include <cstdint>

namespace vello {

class HashTable {
public:
    using Word = uintptr_t;

    struct Bucket {
        Bucket* next;
        Word key;
        Word value;
    };

    // A table of `count` buckets; 0 buckets (or no array) gives a table that never
    // accepts an entry.
    explicit HashTable(int32_t count);
    // Releases every entry through the base operations: a subclass whose entries need
    // its own release empties the table in its own destructor.
    virtual ~HashTable();
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    // Adds or replaces (a replaced entry is released first); 1, or 0 when the table has
    // no storage or no node could be had.
    int insert(Word key, Word value);
    bool lookup(Word key, Word* value) const;
    bool remove(Word key);
    // Releases every entry; the bucket array stays.
    void removeAll();
    // Every entry, bucket by bucket from index 0, each chain from its head.
    void forEach(void (*function)(Word value, void* user), void* user) const;
    // The same order, stopping at the first call that answers 0.
    void forEachWhile(int (*function)(Word key, Word value, void* user), void* user) const;

    int32_t numItems() const { return m_numItems; }
    int32_t size() const { return m_size; }
    // The head of chain `index`, for inspection.
    const Bucket* chain(int32_t index) const { return m_buckets ? m_buckets[index] : nullptr; }
    int32_t bucketIndex(Word key) const
    {
        return m_size > 0 ? static_cast<int32_t>(hash(key) % static_cast<uint32_t>(m_size)) : 0;
    }

protected:
    virtual Bucket* newBucket();
    virtual void freeBucket(Bucket* bucket);
    // An uncleared array of `count` chain heads, or null.
    virtual Bucket** allocBuckets(int32_t count);
    virtual void freeBuckets(Bucket** buckets);
    virtual uint32_t hash(Word key) const;
    virtual bool equal(Word storedKey, Word searchedKey) const;
    virtual void freeEntry(Word key, Word value);

    void grow();

    Bucket** m_buckets = nullptr;
    int32_t m_numItems = 0;
    int32_t m_size = 0;

private:
    Bucket** findSlot(Word key) const;
};

// Upper-case fold, rotate left by 4, XOR: one hash for case-sensitive and
// case-insensitive comparison alike.
uint32_t stringHash(const char* text);

// C-string keys.
class VarHashTable : public HashTable {
public:
    static constexpr uint8_t kCaseSensitive = 1;
    static constexpr uint8_t kOwnsKeys = 2;  // keys are heap C strings freed with their entry

    VarHashTable(int32_t count, uint8_t flags) : HashTable(count), m_flags(flags) {}
    ~VarHashTable() override;

    int insert(const char* key, Word value) { return HashTable::insert(reinterpret_cast<Word>(key), value); }
    bool lookup(const char* key, Word* value) const { return HashTable::lookup(reinterpret_cast<Word>(key), value); }
    bool remove(const char* key) { return HashTable::remove(reinterpret_cast<Word>(key)); }
    using HashTable::bucketIndex;
    int32_t bucketIndex(const char* key) const { return bucketIndex(reinterpret_cast<Word>(key)); }

    uint8_t flags() const { return m_flags; }
    // Keys compare with case, or not, from the next lookup on.
    void setCaseSensitive(bool on) { m_flags = on ? uint8_t(m_flags | kCaseSensitive) : uint8_t(m_flags & ~kCaseSensitive); }

protected:
    uint32_t hash(Word key) const override;
    bool equal(Word storedKey, Word searchedKey) const override;
    void freeEntry(Word key, Word value) override;

private:
    uint8_t m_flags;
};

// The key of the first entry holding `value`, or null (also for a null table).
const char* findKeyForValue(const VarHashTable* table, HashTable::Word value);
// The value stored for `key`, or -1 when the table is null or the key absent.
intptr_t lookupOrMinusOne(const VarHashTable* table, const char* key);

} // namespace vello
