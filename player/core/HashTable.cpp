#include "player/core/HashTable.h"

#include "player/core/CString.h"

#include "memory/SystemAlloc.h"

#include <cstring>

namespace vello {

HashTable::HashTable(int32_t count)
{
    if (count <= 0)
        return;
    // The constructor runs the base operations: a subclass's come into force after it.
    m_buckets = allocBuckets(count);
    if (!m_buckets)
        return;
    std::memset(m_buckets, 0, sizeof(Bucket*) * static_cast<size_t>(count));
    m_size = count;
}

HashTable::~HashTable()
{
    removeAll();
    freeBuckets(m_buckets);
    m_buckets = nullptr;
}

HashTable::Bucket* HashTable::newBucket()
{
    return static_cast<Bucket*>(Gelmo::systemAlloc(sizeof(Bucket), Gelmo::AllocFlags::Zero));
}

void HashTable::freeBucket(Bucket* bucket)
{
    Gelmo::systemFree(bucket);
}

HashTable::Bucket** HashTable::allocBuckets(int32_t count)
{
    return static_cast<Bucket**>(Gelmo::systemAlloc(sizeof(Bucket*) * static_cast<size_t>(count)));
}

void HashTable::freeBuckets(Bucket** buckets)
{
    if (buckets)
        Gelmo::systemFree(buckets);
}

uint32_t HashTable::hash(Word key) const
{
    // The key word itself; a 64-bit pointer's high half is folded in.
    return static_cast<uint32_t>(key ^ (static_cast<uint64_t>(key) >> 32));
}

bool HashTable::equal(Word storedKey, Word searchedKey) const
{
    return storedKey == searchedKey;
}

void HashTable::freeEntry(Word, Word) {}

HashTable::Bucket** HashTable::findSlot(Word key) const
{
    Bucket** slot = &m_buckets[bucketIndex(key)];
    while (*slot && !equal((*slot)->key, key))
        slot = &(*slot)->next;
    return slot;
}

int HashTable::insert(Word key, Word value)
{
    if (!m_buckets)
        return 0;
    Bucket** slot = findSlot(key);
    Bucket* node = *slot;
    if (node) {
        freeEntry(node->key, node->value);
    } else {
        node = newBucket();
        if (!node)
            return 0;
        Bucket*& head = m_buckets[bucketIndex(key)];
        node->next = head;
        head = node;
        ++m_numItems;
    }
    node->key = key;
    node->value = value;
    // Tested after a replacement as well.
    if (m_numItems >= m_size / 2)
        grow();
    return 1;
}

bool HashTable::lookup(Word key, Word* value) const
{
    if (!m_buckets)
        return false;
    const Bucket* node = *findSlot(key);
    if (!node)
        return false;
    *value = node->value;
    return true;
}

bool HashTable::remove(Word key)
{
    if (!m_buckets)
        return false;
    Bucket** slot = findSlot(key);
    Bucket* node = *slot;
    if (!node)
        return false;
    *slot = node->next;
    freeEntry(node->key, node->value);
    freeBucket(node);
    --m_numItems;
    return true;
}

void HashTable::removeAll()
{
    if (!m_buckets)
        return;
    for (int32_t i = 0; i < m_size; ++i) {
        while (Bucket* node = m_buckets[i]) {
            m_buckets[i] = node->next;
            freeEntry(node->key, node->value);
            freeBucket(node);
        }
    }
    m_numItems = 0;
}

void HashTable::forEach(void (*function)(Word value, void* user), void* user) const
{
    for (int32_t i = 0; m_buckets && i < m_size; ++i)
        for (const Bucket* node = m_buckets[i]; node; node = node->next)
            function(node->value, user);
}

void HashTable::forEachWhile(int (*function)(Word key, Word value, void* user), void* user) const
{
    for (int32_t i = 0; m_buckets && i < m_size; ++i)
        for (const Bucket* node = m_buckets[i]; node; node = node->next)
            if (function(node->key, node->value, user) == 0)
                return;
}

void HashTable::grow()
{
    const int64_t grownSize = int64_t(m_size) * 2;
    if (grownSize > INT32_MAX)
        return;
    const auto size = static_cast<int32_t>(grownSize);
    Bucket** grown = allocBuckets(size);
    if (!grown)
        return;
    std::memset(grown, 0, sizeof(Bucket*) * static_cast<size_t>(size));
    for (int32_t i = 0; i < m_size; ++i) {
        // Each node goes to the head of its new chain, so chains come out reversed.
        while (Bucket* node = m_buckets[i]) {
            m_buckets[i] = node->next;
            Bucket*& head = grown[hash(node->key) % static_cast<uint32_t>(size)];
            node->next = head;
            head = node;
        }
    }
    freeBuckets(m_buckets);
    m_buckets = grown;
    m_size = size;
}

uint32_t stringHash(const char* text)
{
    uint32_t h = 0;
    for (; text && *text; ++text)
        h = foldUpper(*text) ^ (h << 4 | h >> 28);
    return h;
}

VarHashTable::~VarHashTable()
{
    // Owned keys are released by this class's freeEntry, which the base destructor can
    // no longer reach.
    removeAll();
}

uint32_t VarHashTable::hash(Word key) const
{
    return stringHash(reinterpret_cast<const char*>(key));
}

bool VarHashTable::equal(Word storedKey, Word searchedKey) const
{
    return stringsEqual(reinterpret_cast<const char*>(storedKey), reinterpret_cast<const char*>(searchedKey),
                        m_flags & kCaseSensitive);
}

void VarHashTable::freeEntry(Word key, Word)
{
    if (m_flags & kOwnsKeys)
        freeCString(reinterpret_cast<char*>(key));
}

const char* findKeyForValue(const VarHashTable* table, HashTable::Word value)
{
    if (!table)
        return nullptr;
    struct Search {
        HashTable::Word value;
        HashTable::Word key = 0;
    } search{value};
    table->forEachWhile(
        [](HashTable::Word key, HashTable::Word stored, void* user) {
            auto* s = static_cast<Search*>(user);
            if (stored != s->value)
                return 1;
            s->key = key;
            return 0;
        },
        &search);
    return reinterpret_cast<const char*>(search.key);
}

intptr_t lookupOrMinusOne(const VarHashTable* table, const char* key)
{
    HashTable::Word value = 0;
    if (!table || !table->lookup(key, &value))
        return -1;
    return static_cast<intptr_t>(value);
}

} // namespace vello
