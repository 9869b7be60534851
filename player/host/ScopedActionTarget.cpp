#include "player/host/ScopedActionTarget.h"

#include "player/core/SParserBuffer.h"
#include "player/display/ActionContext.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"

#include <algorithm>

namespace vello {

namespace {

// The player keeps its active movie first and its executing movie second.
constexpr size_t kActive = 0;
constexpr size_t kExecuting = 1;

// The movie's handle, or null for no movie.
ScriptPlayerHandle* handleOf(ScriptPlayer* movie)
{
    return movie ? movie->getHandle() : nullptr;
}

// Whether the movie's data, the bytes its body holds, holds `address`.
bool holdsCode(const ScriptPlayer* movie, const uint8_t* address)
{
    const SParserBuffer* const body = movie ? movie->bodyBuffer() : nullptr;
    if (!body || !body->data)
        return false;
    const size_t length = std::min(size_t(std::max(movie->scriptLen, 0)), body->dataSize);
    return body->data <= address && address < body->data + length;
}

} // namespace

ScopedActionTarget::~ScopedActionTarget()
{
    if (!m_active)
        return;
    if (m_activeMovie)
        m_player->m_targetMovies[kActive] = m_activeMovie->movie() ? m_activeMovie->movie() : m_player->m_rootMovie;
    else
        m_player->m_targetMovies[kActive] = nullptr;
    m_player->m_targetMovies[kExecuting] = m_executingMovie ? m_executingMovie->movie() : nullptr;
    m_player->m_targetIndex = -1;
}

void ScopedActionTarget::save(CorePlayer* player)
{
    m_player = player;
    m_activeMovie = handleOf(player->m_targetMovies[kActive]);
    m_executingMovie = handleOf(player->m_targetMovies[kExecuting]);
    m_active = true;
}

void ScopedActionTarget::enter(CorePlayer* player, ScriptPlayer* movie)
{
    if (m_active)
        return;
    save(player);
    player->m_targetMovies = {movie, movie};
}

void ScopedActionTarget::enterForCode(CorePlayer* player, ScriptPlayer* movie, const ActionContext* context)
{
    if (m_active)
        return;
    save(player);
    player->m_targetMovies[kActive] = movie;
    player->m_targetMovies[kExecuting] = findMovieOfCode(context);
}

ScriptPlayer* ScopedActionTarget::findMovieOfCode(const ActionContext* context) const
{
    if (!m_player || !context || !context->m_codeAddress)
        return nullptr;
    if (m_player->scriptGlobals().buildingGlobals() || context->m_notTiedToMovie)
        return nullptr;
    const uint8_t* const address = context->m_codeAddress;
    if (ScriptPlayer* const active = m_player->m_targetMovies[kActive]; holdsCode(active, address))
        return active;
    const DisplayTimeline* const timeline = context->thread.value();
    if (ScriptPlayer* const own = timeline ? timeline->player : nullptr; holdsCode(own, address))
        return own;
    for (ScriptPlayer* movie = m_player->loading().m_movieList; movie; movie = movie->nextMovie) {
        if (holdsCode(movie, address))
            return movie;
    }
    return nullptr;
}

} // namespace vello
