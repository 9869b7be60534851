// A movie's identifiers, what a load records beside its content, and its text rendering
// settings.

#include "player/glyphs/CSMTables.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/MovieHost.h"

#include <cstring>
#include <memory>
#include <utility>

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

saffron::CSMTables* ScriptPlayer::csmTables()
{
    if (!m_csmTables)
        m_csmTables = std::make_unique<saffron::CSMTables>().release();
    return m_csmTables;
}

void ScriptPlayer::resetTextSettings()
{
    std::unique_ptr<saffron::CSMTables> tables(std::exchange(m_csmTables, nullptr));
    m_textAntiAliasType = 999;
    m_textMaxLevel = 4;
}

} // namespace vello
