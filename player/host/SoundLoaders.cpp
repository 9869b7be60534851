// The player's sound loaders by id.
#include "player/host/SoundLoaders.h"

namespace vello {

SoundLoaders::SoundLoaders(Gelmo::GC* gc, CorePlayer* player)
    : m_root(gc, nullptr, 0)
    , m_owner(new Owner)
{
    m_owner->player = player;
}

SoundLoaders::~SoundLoaders()
{
    m_owner->player = nullptr;
}

void SoundLoaders::reroot()
{
    m_root.set(m_movies.empty() ? nullptr : m_movies.data(), m_movies.size() * sizeof(ScriptPlayer*));
}

int32_t SoundLoaders::add(ScriptObject* sound, ScriptSoundObject* record)
{
    const int32_t id = ++m_nextId;
    m_ids.push_back(id);
    m_sounds.push_back(sound);
    m_records.push_back(record);
    m_movies.push_back(nullptr);
    reroot();
    return id;
}

ScriptPlayer* SoundLoaders::find(int32_t id) const
{
    for (size_t i = 0; i < m_ids.size(); ++i) {
        if (m_ids[i] == id)
            return m_movies[i];
    }
    return nullptr;
}

bool SoundLoaders::bind(ScriptObject* sound, ScriptPlayer* movie)
{
    if (!sound || !movie)
        return false;
    for (size_t i = m_ids.size(); i-- > 0;) {
        if (m_sounds[i] == sound && !m_movies[i]) {
            m_movies[i] = movie;
            return true;
        }
    }
    return false;
}

ScriptObject* SoundLoaders::soundOf(const ScriptPlayer* movie) const
{
    if (!movie)
        return nullptr;
    for (size_t i = 0; i < m_movies.size(); ++i) {
        if (m_movies[i] == movie)
            return m_sounds[i];
    }
    return nullptr;
}

ScriptSoundObject* SoundLoaders::recordOf(const ScriptPlayer* movie) const
{
    if (!movie)
        return nullptr;
    for (size_t i = 0; i < m_movies.size(); ++i) {
        if (m_movies[i] == movie)
            return m_records[i];
    }
    return nullptr;
}

ScriptPlayer* SoundLoaders::remove(int32_t id)
{
    for (size_t i = 0; i < m_ids.size(); ++i) {
        if (m_ids[i] != id)
            continue;
        ScriptPlayer* const movie = m_movies[i];
        m_ids.erase(m_ids.begin() + std::ptrdiff_t(i));
        m_sounds.erase(m_sounds.begin() + std::ptrdiff_t(i));
        m_records.erase(m_records.begin() + std::ptrdiff_t(i));
        m_movies.erase(m_movies.begin() + std::ptrdiff_t(i));
        reroot();
        return movie;
    }
    return nullptr;
}

} // namespace vello
