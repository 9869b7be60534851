#include "player/objects/SecurityScopes.h"

#include "player/objects/ObjectHost.h"
#include "player/objects/ScriptStandIns.h"

#include <utility>

namespace vello {

StrictModeManager::StrictModeManager(ObjectHost& player, SecurityContext* context)
    : m_player(player)
{
    if (!context)
        return;
    m_entered = true;
    m_current = player.security().currentContext();
    m_executing = player.security().m_executingContext;
    m_active = player.scriptRun().m_activeScriptPlayer;
    player.security().setCurrentContext(context);
    player.security().m_executingContext = context;
    if (ScriptPlayer* movie = context->getScriptPlayer())
        player.scriptRun().m_activeScriptPlayer = movie;
}

StrictModeManager::~StrictModeManager()
{
    if (!m_entered)
        return;
    m_player.security().setCurrentContext(m_current);
    m_player.security().m_executingContext = m_executing;
    m_player.scriptRun().m_activeScriptPlayer = m_active;
}

ActiveScriptPlayerReset::ActiveScriptPlayerReset(ObjectHost& player)
    : m_player(player)
    , m_active(std::exchange(player.scriptRun().m_activeScriptPlayer, nullptr))
{
}

ActiveScriptPlayerReset::~ActiveScriptPlayerReset()
{
    m_player.scriptRun().m_activeScriptPlayer = m_active;
}

ScopedSecurityWarnings::ScopedSecurityWarnings(ObjectHost& player, bool on)
    : m_player(player)
    , m_saved(player.security().securityWarnings())
{
    player.security().setSecurityWarnings(on);
}

ScopedSecurityWarnings::~ScopedSecurityWarnings()
{
    m_player.security().setSecurityWarnings(m_saved);
}

} // namespace vello
