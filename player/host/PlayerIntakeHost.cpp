#include "player/host/PlayerIntakeHost.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/display/DisplayList.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"

#include "vm/core/Toplevel.h"

namespace vello {

void PlayerIntakeHost::setMovieSize(int32_t, int32_t, int32_t)
{
    m_player.pacing().m_movieReady = true;
}

void PlayerIntakeHost::onFirstFrameShown()
{
    // Refused while the movie is not ready; the intake tries again on later data.
    m_player.framePacing().startPlayingOnce();
    m_player.abortPendingActions(0);
}

void PlayerIntakeHost::updateStageLayout(int32_t reason)
{
    if (DisplayList* stage = m_player.mainDisplayList())
        stage->updateStageLayout(reason);
}

SecurityContext* PlayerIntakeHost::securityContextFor(ScriptPlayer& movie, const std::string& url, int32_t networkMode)
{
    if (movie.securityContext || !movie.rootMovie || movie.swfVersion == 0 || &movie != m_player.m_rootMovie)
        return IntakeHost::securityContextFor(movie, url, networkMode);
    SecurityContext* context = nullptr;
    for (const std::unique_ptr<SecurityContext>& kept : m_applicationRootContexts) {
        if (kept->swfVersion() == movie.swfVersion)
            context = kept.get();
    }
    if (!context) {
        m_applicationRootContexts.push_back(std::make_unique<SecurityContext>(&m_applicationDomain, movie.swfVersion));
        context = m_applicationRootContexts.back().get();
        context->setSandboxType(5);
    }
    context->setScriptPlayer(&movie);
    context->setUrl(url);
    return context;
}

void PlayerIntakeHost::raiseSecurityError(int32_t id)
{
    auto* const core = static_cast<ovrik::PlayerAvmCore*>(m_player.avmCore());
    // Every code context of the player is a movie's.
    auto* const context = core ? static_cast<ovrik::PlayerCodeContext*>(core->currentCodeContext()) : nullptr;
    if (context && context->toplevel())
        core->throwPlayerError(context->toplevel()->securityErrorClass(), id);
}

} // namespace vello
