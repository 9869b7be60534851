// The cache of compiled regular expressions: hits by identity of source and flags,
// least-recently-used replacement, and the switch that turns a churning cache off.
#include "vm/core/RegExpCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ovrik::RegExpCache;
using ovrik::String;

// Keys are compared by identity only, so distinct addresses stand for distinct Strings.
String* key(uintptr_t n)
{
    return reinterpret_cast<String*>(n * 16);
}

class Pattern final : public ovrik::CompiledRegExp {};

// Looks up (source, flags) and fills a miss's entry, as the RegExp constructor does;
// answers 'h' for a hit, 'm' for a miss it filled, '-' for a miss with nothing stored.
char use(RegExpCache& cache, String* source, String* flags)
{
    const RegExpCache::Lookup found = cache.lookup(source, flags);
    if (found.found)
        return 'h';
    if (!found.entry)
        return '-';
    found.entry->source = source;
    found.entry->flags = flags;
    found.entry->compiled = std::make_shared<Pattern>();
    return 'm';
}

TEST(RegExpCacheTest, HitsAndLeastRecentlyUsedReplacement)
{
    struct Case {
        const char* what;
        std::vector<int> sources; // each with flags key 100, except -n: source n with flags 101
        const char* expected;
    };
    const Case cases[] = {
        {"a repeat hits", {1, 1, 1}, "mhh"},
        {"other flags are another pattern", {1, -1, 1, -1}, "mmhh"},
        {"four patterns fit", {1, 2, 3, 4, 1, 2, 3, 4}, "mmmmhhhh"},
        {"a fifth replaces the least recently used", {1, 2, 3, 4, 1, 5, 1, 2}, "mmmmhmhm"},
        {"a use keeps an entry", {1, 2, 3, 4, 2, 3, 4, 5, 1}, "mmmmhhhmm"},
    };
    for (const Case& c : cases) {
        RegExpCache cache;
        std::string got;
        for (const int s : c.sources)
            got += use(cache, key(uintptr_t(s < 0 ? -s : s)), key(s < 0 ? 101 : 100));
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_TRUE(cache.isOn()) << c.what;
    }
}

TEST(RegExpCacheTest, EvictionsCountTheirUses)
{
    RegExpCache cache;
    // 1 is used three times, 2 to 4 once each; 5 evicts 1 (last used at the third
    // lookup) and 6 evicts 2. Filling the empty entries evicts nothing.
    for (const int s : {1, 1, 1, 2, 3, 4, 5, 6})
        use(cache, key(uintptr_t(s)), key(100));
    EXPECT_EQ(cache.singleUseEvictions(), 1u);
    EXPECT_EQ(cache.extraUsesOfEvicted(), 2u);
    EXPECT_EQ(cache.clock(), 8u);
}

TEST(RegExpCacheTest, ACacheThatOnlyChurnsSwitchesOffForGood)
{
    RegExpCache cache;
    // Every lookup a new pattern: after the trial every eviction was of a single use.
    uintptr_t n = 1;
    while (use(cache, key(n), key(100)) == 'm')
        ++n;
    EXPECT_FALSE(cache.isOn());
    EXPECT_GT(cache.clock(), RegExpCache::kTrialLookups);
    EXPECT_EQ(n, RegExpCache::kTrialLookups + 2) << "the first miss past the trial switches it off";
    // Off, nothing hits, not even the pattern just cached, and nothing is stored.
    EXPECT_EQ(use(cache, key(n - 1), key(100)), '-');
    EXPECT_EQ(use(cache, key(n - 1), key(100)), '-');

    // Repeat uses keep it on: the same churn with every fourth lookup a repeat.
    RegExpCache busy;
    for (uintptr_t i = 1; i <= 3 * RegExpCache::kTrialLookups; ++i)
        use(busy, key(i % 4 == 0 ? i - 1 : i), key(100));
    EXPECT_TRUE(busy.isOn());
}

} // namespace
