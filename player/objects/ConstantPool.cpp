#include "player/objects/ConstantPool.h"

#include "player/objects/ObjectHost.h"
#include "player/objects/ScriptNames.h"

#include "memory/GC.h"
#include "platform/Assert.h"

namespace vello {

ConstantPool::ConstantPool(ObjectHost& player, const char* data, uint32_t count)
    : m_player(&player)
    , m_data(data)
    , m_count(count)
{
}

ConstantPool* ConstantPool::create(ObjectHost& player, const char* data, uint32_t length, const uint32_t* offsets, uint32_t count)
{
    auto* pool = new (player.gc(), Gelmo::GCAllocFlags::ContainsPointers) ConstantPool(player, data, count);
    if (uint64_t(count) * sizeof(ScriptAtom) > Gelmo::GC::kMaxAllocSize)
        Gelmo::GC::abortTooLarge();
    auto* values = static_cast<ScriptAtom*>(player.gc()->alloc(size_t(count) * sizeof(ScriptAtom), Gelmo::GCAllocFlags::ContainsPointers));
    for (uint32_t i = 0; i < count; ++i) {
        TARMO_ASSERT(offsets[i] < length && offsets[i] <= uint32_t(ScriptAtom::kIntMax));
        values[i].setWord(uintptr_t(offsets[i]) << 3);
    }
    pool->m_values = values;
    return pool;
}

ConstantPool::~ConstantPool()
{
    m_values = nullptr;
    m_data = nullptr;
}

bool ConstantPool::get(uint32_t index, ScriptAtom& value)
{
    if (index >= m_count) {
        value.setUndefined();
        return false;
    }
    ScriptAtom& entry = m_values.value()[index];
    if (entry.tag() == ScriptAtom::kInteger) {
        ScriptAtom name;
        internCString(name, *m_player, m_data + entry.intValue(), m_player->version().currentSwfVersion());
        entry.setWord(name.word());
    }
    value.setWord(entry.word());
    return true;
}

void ConstantPool::materializeAll()
{
    ScriptAtom value;
    for (uint32_t i = 0; i < m_count; ++i)
        get(i, value);
}

} // namespace vello
