#include "render/gpu/shaders/ShaderCache.h"

#include <algorithm>

namespace render::shaders {

uint32_t ShaderCacheHelper::hash(const Key& key)
{
    uint32_t h = key.kind ^ key.flags ^ uint32_t(reinterpret_cast<uintptr_t>(key.owner));
    if (key.words) {
        for (uint32_t j = 0; j < key.wordCount; ++j) {
            const uint32_t w = key.words[j];
            const uint32_t shift = j % 16;
            h ^= (w >> shift) ^ (w << shift);
        }
    }
    return h ^ (h >> 8) ^ (h >> 16) ^ (h >> 24);
}

bool ProgramCache::matches(const Entry& entry, const ShaderCacheHelper::Key& key)
{
    const ShaderCacheHelper::Key& stored = entry.key;
    if (stored.kind != key.kind || stored.flags != key.flags || stored.owner != key.owner)
        return false;
    if (!stored.words)
        return true;
    return key.words && key.wordCount == stored.wordCount &&
           std::equal(key.words, key.words + key.wordCount, stored.words);
}

ShaderGLSLES2* ProgramCache::lookup(const ShaderCacheHelper::Key& key) const
{
    for (const Entry* entry = m_buckets[bucketOf(key)].get(); entry; entry = entry->next.get()) {
        if (matches(*entry, key))
            return entry->program.get();
    }
    return nullptr;
}

ShaderGLSLES2* ProgramCache::insert(const ShaderCacheHelper::Key& key, std::unique_ptr<ShaderGLSLES2> program)
{
    if (!program)
        return nullptr;
    if (m_count >= m_buckets.size() / 2)
        grow();
    auto entry = std::make_unique<Entry>();
    entry->key = key;
    if (key.words) {
        entry->words.assign(key.words, key.words + key.wordCount);
        entry->key.words = entry->words.data();
    }
    entry->program = std::move(program);
    std::unique_ptr<Entry>& head = m_buckets[bucketOf(key)];
    entry->next = std::move(head);
    head = std::move(entry);
    ++m_count;
    return head->program.get();
}

void ProgramCache::grow()
{
    std::vector<std::unique_ptr<Entry>> old(m_buckets.size() * 2);
    old.swap(m_buckets);
    for (std::unique_ptr<Entry>& bucket : old) {
        while (bucket) {
            std::unique_ptr<Entry> entry = std::move(bucket);
            bucket = std::move(entry->next);
            std::unique_ptr<Entry>& head = m_buckets[bucketOf(entry->key)];
            entry->next = std::move(head);
            head = std::move(entry);
        }
    }
}

void ProgramCache::forAll(PHashForAll<std::unique_ptr<ShaderGLSLES2>, ShaderCacheHelper::Key>& visitor)
{
    for (std::unique_ptr<Entry>& bucket : m_buckets) {
        for (Entry* entry = bucket.get(); entry; entry = entry->next.get())
            visitor.visit(entry->program, entry->key);
    }
}

void ProgramCache::clear()
{
    ShaderCacheHelper::Killer killer;
    forAll(killer);
    // Long chains go link by link, not by recursion.
    for (std::unique_ptr<Entry>& bucket : m_buckets) {
        while (bucket)
            bucket = std::move(bucket->next);
    }
    m_buckets.clear();
    m_buckets.resize(kInitialBuckets);
    m_count = 0;
}

} // namespace render::shaders
