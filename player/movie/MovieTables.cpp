// A movie's identifiers and what a load records beside its content, and the player's
// text tables.

#include "player/core/CSMTables.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/MovieHost.h"

#include <cstring>
#include <memory>

namespace vello {

void ScriptPlayer::setDebugId(const uint8_t id[16])
{
    std::memcpy(debugId, id, sizeof debugId);
}

void ScriptPlayer::resetTables()
{
    // The per-load tables come with the code that fills them; the identifiers and the
    // loaded flag are all a load leaves here so far.
    std::memset(debugId, 0, sizeof debugId);
    std::memset(secondId, 0, sizeof secondId);
    loaded = false;
}

saffron::CSMTables* MovieHost::csmTables()
{
    if (!m_csmTables)
        m_csmTables = std::make_unique<saffron::CSMTables>();
    return m_csmTables.get();
}

} // namespace vello
