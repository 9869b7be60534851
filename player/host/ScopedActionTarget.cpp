#include "player/host/ScopedActionTarget.h"

#include "player/host/CorePlayer.h"

namespace vello {

namespace {

// A handle that holds one more reference, or null for no movie.
ScriptPlayerHandle* holdHandle(ScriptPlayer* movie)
{
    if (!movie)
        return nullptr;
    ScriptPlayerHandle* handle = movie->getHandle();
    handle->addRef();
    return handle;
}

} // namespace

ScopedActionTarget::ScopedActionTarget(CorePlayer* player)
    : m_player(player)
    , m_first(holdHandle(player->m_targetMovies[0]))
    , m_second(holdHandle(player->m_targetMovies[1]))
    , m_active(true)
{
}

ScopedActionTarget::~ScopedActionTarget()
{
    if (!m_active)
        return;
    if (m_first) {
        m_player->m_targetMovies[0] = m_first->movie() ? m_first->movie() : m_player->m_rootMovie;
        m_first->release();
    }
    if (m_second) {
        m_player->m_targetMovies[1] = m_second->movie();
        m_second->release();
    }
    m_player->m_targetIndex = -1;
}

} // namespace vello
