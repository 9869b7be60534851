#include "vm/core/RegExpCache.h"

namespace ovrik {

namespace {

thread_local Toplevel* t_regexpToplevel = nullptr;

} // namespace

RegExpCache::Lookup RegExpCache::lookup(String* source, String* flags)
{
    if (m_off)
        return {};
    for (Entry& entry : m_entries) {
        if (entry.source && entry.source == source && entry.flags == flags) {
            entry.stamp = ++m_clock;
            ++entry.uses;
            return {&entry, true};
        }
    }
    Entry& victim = leastRecentlyUsed();
    countEviction(victim);
    if (m_clock > kTrialLookups && m_singleUseEvictions > kChurnRatio * m_extraUsesOfEvicted)
        m_off = true;
    victim = Entry{};
    victim.stamp = ++m_clock;
    victim.uses = 1;
    return {m_off ? nullptr : &victim, false};
}

RegExpCache::Entry& RegExpCache::leastRecentlyUsed()
{
    Entry* oldest = &m_entries[0];
    for (Entry& entry : m_entries) {
        if (entry.stamp < oldest->stamp)
            oldest = &entry;
    }
    return *oldest;
}

void RegExpCache::countEviction(const Entry& entry)
{
    if (entry.uses == 1)
        ++m_singleUseEvictions;
    else if (entry.uses > 1)
        m_extraUsesOfEvicted += entry.uses - 1;
}

RegExpToplevelScope::RegExpToplevelScope(Toplevel* toplevel)
    : m_previous(t_regexpToplevel)
{
    t_regexpToplevel = toplevel;
}

RegExpToplevelScope::~RegExpToplevelScope()
{
    t_regexpToplevel = m_previous;
}

Toplevel* RegExpToplevelScope::current()
{
    return t_regexpToplevel;
}

} // namespace ovrik
