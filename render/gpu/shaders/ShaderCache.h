// The program cache of a render interface: a chained hash table of programs keyed by
// what a draw needs of them. A key is {kind, flags, owner} and, for the programs that
// need more, a counted array of words; lookups allocate nothing.
//
// The table doubles when it reaches half load. Every program lives until the cache is
// emptied, by `ShaderCacheHelper::Killer` or `clear`.
#pragma once

#include "render/gpu/shaders/Shader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace render::shaders {

// A visitor of every entry of a hash table.
template <typename Value, typename Key>
class PHashForAll {
public:
    virtual ~PHashForAll() = default;
    virtual void visit(Value& value, const Key& key) = 0;
};

struct ShaderCacheHelper {
    struct Key {
        uint32_t kind = 0;
        uint32_t flags = 0;
        const void* owner = nullptr;
        // Absent when null.
        const uint32_t* words = nullptr;
        uint32_t wordCount = 0;
    };

    // Deletes the program of each entry and empties its slot.
    class Killer final : public PHashForAll<std::unique_ptr<ShaderGLSLES2>, Key> {
    public:
        void visit(std::unique_ptr<ShaderGLSLES2>& program, const Key&) override { program.reset(); }
    };

    static uint32_t hash(const Key& key);
};

class ProgramCache {
public:
    static constexpr size_t kInitialBuckets = 16;

    ProgramCache() : m_buckets(kInitialBuckets) {}

    // The cached program of `key`, or null (an entry without program is a miss).
    ShaderGLSLES2* lookup(const ShaderCacheHelper::Key& key) const;
    // Adds a built program; a null one is not cached.
    ShaderGLSLES2* insert(const ShaderCacheHelper::Key& key, std::unique_ptr<ShaderGLSLES2> program);
    void forAll(PHashForAll<std::unique_ptr<ShaderGLSLES2>, ShaderCacheHelper::Key>& visitor);
    // Deletes every program and restarts with 16 empty buckets.
    void clear();

    size_t count() const { return m_count; }
    size_t bucketCount() const { return m_buckets.size(); }

private:
    struct Entry {
        ShaderCacheHelper::Key key;
        // The key's words, owned; `key.words` points into them.
        std::vector<uint32_t> words;
        std::unique_ptr<ShaderGLSLES2> program;
        std::unique_ptr<Entry> next;
    };

    static bool matches(const Entry& entry, const ShaderCacheHelper::Key& key);
    size_t bucketOf(const ShaderCacheHelper::Key& key) const
    {
        const uint32_t h = ShaderCacheHelper::hash(key);
        return (h ^ (h >> 4)) & (m_buckets.size() - 1);
    }
    void grow();

    std::vector<std::unique_ptr<Entry>> m_buckets;
    size_t m_count = 0;
};

} // namespace render::shaders
