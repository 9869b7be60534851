// A map from integer keys to values kept as one array sorted by key: small, compact,
// and searched by bisection. Suits sets of positions or frame numbers that grow by
// insertion and are read far more often than changed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace Gelmo {

template <typename Value>
class SortedIntMap {
public:
    struct Entry {
        int32_t key;
        Value value;
    };

    // The value stored under `key`, or null.
    Value* find(int32_t key)
    {
        auto at = lowerBound(key);
        return at != m_entries.end() && at->key == key ? &at->value : nullptr;
    }
    const Value* find(int32_t key) const { return const_cast<SortedIntMap*>(this)->find(key); }
    bool contains(int32_t key) const { return find(key) != nullptr; }

    // Stores `value` under `key`, replacing a value already there. True when the key
    // was new.
    bool insert(int32_t key, Value value)
    {
        auto at = lowerBound(key);
        if (at != m_entries.end() && at->key == key) {
            at->value = std::move(value);
            return false;
        }
        m_entries.insert(at, Entry {key, std::move(value)});
        return true;
    }

    // Empties the map and gives its array back.
    void clear()
    {
        m_entries.clear();
        m_entries.shrink_to_fit();
    }

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    // Entries in ascending key order.
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    typename std::vector<Entry>::iterator lowerBound(int32_t key)
    {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                [](const Entry& entry, int32_t value) { return entry.key < value; });
    }

    std::vector<Entry> m_entries;
};

}
