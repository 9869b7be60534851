#include "player/host/ScopedActionTarget.h"

#include "player/host/CorePlayer.h"

namespace vello {

namespace {

// The movie's handle, or null for no movie.
ScriptPlayerHandle* handleOf(ScriptPlayer* movie)
{
    return movie ? movie->getHandle() : nullptr;
}

} // namespace

ScopedActionTarget::ScopedActionTarget(CorePlayer* player)
    : m_player(player)
    , m_first(handleOf(player->m_targetMovies[0]))
    , m_second(handleOf(player->m_targetMovies[1]))
    , m_active(true)
{
}

ScopedActionTarget::~ScopedActionTarget()
{
    if (!m_active)
        return;
    if (m_first)
        m_player->m_targetMovies[0] = m_first->movie() ? m_first->movie() : m_player->m_rootMovie;
    if (m_second)
        m_player->m_targetMovies[1] = m_second->movie();
    m_player->m_targetIndex = -1;
}

} // namespace vello
