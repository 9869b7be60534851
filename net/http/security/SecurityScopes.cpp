#include "net/http/security/SecurityScopes.h"

#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityHost.h"

#include <utility>

namespace vello {

// ---- StrictModeManager.

StrictModeManager::StrictModeManager(SecurityHost& player, SecurityContext* context)
{
    init(player);
    enter(context);
}

void StrictModeManager::init(SecurityHost& player)
{
    m_corePlayer = &player;
    m_saveActiveActionScriptPlayerHandle = nullptr;
    m_saveExecutingActionScriptPlayerHandle = nullptr;
    m_saveActiveMovie = nullptr;
    m_enteredFlag = false;
}

void StrictModeManager::enter(SecurityContext* context)
{
    if (!context)
        return;
    PlayerSecurity& security = m_corePlayer->security();
    SecurityContext* active = security.currentContext();
    if (context->isAccessibleByAll()) {
        // Content anyone may reach does not take over from code that already runs.
        if (active)
            return;
    } else if (context == active) {
        return;
    }
    SecurityContext* executing = context;
    if (context->isUiCopy() && !security.m_noContextSubstitution && active
        && active->getSecurityDomain(SecurityContext::kDomainOfRule)
            == context->getSecurityDomain(SecurityContext::kDomainOfRule)) {
        // A copy of the active content's domain: newer content stays in charge, and older
        // content keeps executing as itself.
        if (active->swfVersion() >= 7)
            return;
        executing = active;
    }
    m_saveActiveActionScriptPlayerHandle = security.m_currentContext;
    m_saveExecutingActionScriptPlayerHandle = security.m_executingContext;
    m_saveActiveMovie = security.m_activeScriptPlayer;
    security.m_currentContext = context;
    security.m_executingContext = executing;
    if (ScriptPlayer* movie = context->getScriptPlayer())
        security.m_activeScriptPlayer = movie;
    m_enteredFlag = true;
}

void StrictModeManager::exit()
{
    if (!m_enteredFlag)
        return;
    PlayerSecurity& security = m_corePlayer->security();
    security.m_currentContext = std::exchange(m_saveActiveActionScriptPlayerHandle, nullptr);
    m_enteredFlag = false;
    security.m_executingContext = std::exchange(m_saveExecutingActionScriptPlayerHandle, nullptr);
    security.m_activeScriptPlayer = std::exchange(m_saveActiveMovie, nullptr);
}

// ---- The flag scopes.

ActiveScriptPlayerReset::ActiveScriptPlayerReset(SecurityHost& player)
    : m_player(player)
    , m_savedContext(std::exchange(player.security().m_currentContext, nullptr))
    , m_savedMovie(std::exchange(player.security().m_activeScriptPlayer, nullptr))
{
}

ActiveScriptPlayerReset::~ActiveScriptPlayerReset()
{
    m_player.security().m_currentContext = m_savedContext;
    m_player.security().m_activeScriptPlayer = m_savedMovie;
}

ScopedSecurityWarnings::ScopedSecurityWarnings(SecurityHost& player, bool value)
    : m_saved(player.security().securityWarnings())
    , m_player(player)
{
    player.security().setSecurityWarnings(value);
}

ScopedSecurityWarnings::~ScopedSecurityWarnings()
{
    m_player.security().setSecurityWarnings(m_saved);
}

ScopedLocalSecurityDialogs::ScopedLocalSecurityDialogs(SecurityHost& player, bool value)
    : m_saved(player.security().localSecurityDialogs())
    , m_player(player)
{
    player.security().setLocalSecurityDialogs(value);
}

ScopedLocalSecurityDialogs::~ScopedLocalSecurityDialogs()
{
    m_player.security().setLocalSecurityDialogs(m_saved);
}

PlayerUiActionScope::PlayerUiActionScope(SecurityHost& player)
    : m_player(player)
    , m_manager(player, player.securityContexts().getPlayerUiContext())
{
    player.pushPlayerUiActionContext();
}

PlayerUiActionScope::~PlayerUiActionScope()
{
    m_player.popPlayerUiActionContext();
}

// ---- SecurityCallbackData.

SecurityCallbackData::SecurityCallbackData(SecurityHost& player, SecurityContext* context, Completion completion,
                                           const char* requesterUrl, const char* targetUrl, const char* hookUrl,
                                           const char* hookTarget, int32_t value, bool firstFlag, bool secondFlag)
    : Gelmo::GCRoot(player.gc())
    , m_player(&player)
    , m_context(context)
    , m_completion(completion)
    , m_requesterUrl(requesterUrl ? requesterUrl : "")
    , m_targetUrl(targetUrl ? targetUrl : "")
    , m_hookUrl(hookUrl ? hookUrl : "")
    , m_hookTarget(hookTarget ? hookTarget : "")
    , m_value(value)
    , m_flags {firstFlag, secondFlag}
{
}

SecurityCallbackData::~SecurityCallbackData()
{
    if (void* const related = std::exchange(m_related, nullptr); related && m_releaseRelated)
        m_releaseRelated(related);
    for (CountedPtr<ScriptPlayerHandle>& handle : m_playerHandles)
        handle.clear();
}

void SecurityCallbackData::complete(int32_t result)
{
    if (!m_player->isShuttingDown()) {
        if (result == 0)
            m_player->filterUrlThroughHost(m_hookUrl.c_str(), m_hookTarget.c_str());
        if (m_completion)
            m_completion(*this, result);
    }
    delete this;
}

} // namespace vello
