// The core's cache of compiled regular expressions.
//
// Compiling a pattern costs far more than matching with it, and scripts tend to make
// the same few expressions over and over, so the core keeps the last four compiled
// patterns, keyed by their source and flags Strings (by identity: the names a script
// uses are interned). An entry stays while it is used; a miss replaces the entry used
// least recently. A cache that only churns costs more than it saves: once more than a
// thousand lookups have been made and the entries thrown out after a single use
// outnumber ten times the repeat uses of the others, the cache switches itself off for
// good.
//
// While the engine matches, the thread's slot names the toplevel of the matching RegExp,
// so that the engine's stack check (AvmCore::regexpStackCheck) can stop a runaway
// recursion with the core's stack-overflow error.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace ovrik {

class String;
class Toplevel;

// A pattern as the engine compiled it. The cache and the RegExp objects that match with
// it share it.
class CompiledRegExp {
public:
    virtual ~CompiledRegExp() = default;
};

class RegExpCache {
public:
    static constexpr size_t kEntryCount = 4;
    // The lookups after which a cache that only churns is switched off.
    static constexpr uint64_t kTrialLookups = 1000;
    // How many single-use evictions per repeat use make the cache not worth keeping.
    static constexpr uint64_t kChurnRatio = 10;

    struct Entry {
        String* source = nullptr;
        String* flags = nullptr;
        std::shared_ptr<CompiledRegExp> compiled;
        // The clock's value at the last use, and the uses since the entry was filled.
        uint64_t stamp = 0;
        uint64_t uses = 0;
        int32_t options = 0;
        bool global = false;
        bool hasNamedGroups = false;
    };

    struct Lookup {
        // On a hit the entry found; on a miss the emptied entry to fill, or null when
        // the cache is off and nothing may be stored.
        Entry* entry = nullptr;
        bool found = false;
    };

    // The entry of (source, flags). A hit counts a use; a miss empties the least
    // recently used entry (the first of equals) for the caller to fill.
    Lookup lookup(String* source, String* flags);

    bool isOn() const { return !m_off; }
    uint64_t clock() const { return m_clock; }
    uint64_t singleUseEvictions() const { return m_singleUseEvictions; }
    uint64_t extraUsesOfEvicted() const { return m_extraUsesOfEvicted; }

private:
    Entry& leastRecentlyUsed();
    void countEviction(const Entry& entry);

    std::array<Entry, kEntryCount> m_entries{};
    uint64_t m_clock = 0;
    uint64_t m_singleUseEvictions = 0;
    uint64_t m_extraUsesOfEvicted = 0;
    bool m_off = false;
};

// Names `toplevel` as the one whose RegExp matches on this thread for the scope's
// lifetime; the previous one comes back when it ends.
class RegExpToplevelScope {
public:
    explicit RegExpToplevelScope(Toplevel* toplevel);
    ~RegExpToplevelScope();

    RegExpToplevelScope(const RegExpToplevelScope&) = delete;
    RegExpToplevelScope& operator=(const RegExpToplevelScope&) = delete;

    // The toplevel matching on this thread, or null.
    static Toplevel* current();

private:
    Toplevel* m_previous;
};

} // namespace ovrik
