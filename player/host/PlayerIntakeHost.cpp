#include "player/host/PlayerIntakeHost.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/display/DisplayList.h"
#include "player/host/CorePlayer.h"
#include "player/host/Profiler.h"
#include "player/host/UrlRequests.h"
#include "player/host/UrlStream.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/objects/ScriptStandIns.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContextTable.h"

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

void PlayerIntakeHost::setUrlVariables(const std::string& query, int32_t swfVersion, ScriptObject* object,
                                       ovrik::ScriptObject*)
{
    // The movie fills its script-3 parameters itself.
    m_player.urlRequests().setVariablesFromQuery(object, query.c_str(), swfVersion, useCodePage);
}

void PlayerIntakeHost::movieStreamCompleted(ScriptPlayer& movie, const uint8_t* bytes, int32_t length)
{
    if (Profiler* profiler = m_player.services().m_profiler.get())
        profiler->recordSwf(movie.url.c_str(), bytes, length);
}

void PlayerIntakeHost::raiseSecurityError(int32_t id)
{
    auto* const core = static_cast<ovrik::PlayerAvmCore*>(m_player.avmCore());
    // Every code context of the player is a movie's.
    auto* const context = core ? static_cast<ovrik::PlayerCodeContext*>(core->currentCodeContext()) : nullptr;
    if (context && context->toplevel())
        core->throwPlayerError(context->toplevel()->securityErrorClass(), id);
}

SecurityContext* PlayerIntakeHost::securityContextFor(ScriptPlayer& movie, const std::string& url, int32_t networkMode)
{
    if (movie.swfVersion == 0)
        return movie.securityContext;
    UrlResolution parsed;
    parsed.setUrl(url.c_str(), UrlResolution::kUtf8Mode, false);
    const bool partitioned = movie.loaderObject != nullptr;
    SecurityContext* const context = m_player.securityContexts().getContextForUrlWithParent(
        parsed, movie.swfVersion, false, networkMode, movie.getHandle(), partitioned,
        partitioned ? movie.display : nullptr, true);
    if (movie.isRootMovie())
        m_player.security().setRootSecurityContext(context);
    return context;
}

void PlayerIntakeHost::preloadStep()
{
    m_player.preloadSwfs();
}

void PlayerIntakeHost::startPlayingOnce()
{
    m_player.framePacing().startPlayingOnce();
}

void PlayerIntakeHost::closeStreamClient(int32_t streamKey)
{
    ASyncManager* const queue = m_player.existingMessageManager();
    NetworkASync* const client = queue ? queue->findClient(streamKey) : nullptr;
    URLStream* const stream = client ? client->asUrlStream() : nullptr;
    if (!stream)
        return;
    stream->m_done = true;
    // The movie lets go of the stream, which closes.
    if (ScriptPlayer* const movie = stream->consumer())
        movie->releaseUrlStream();
}

void PlayerIntakeHost::postDebugInfoRequest(ScriptPlayer& movie, const std::string& url)
{
    auto* const object = static_cast<ScriptObject*>(movie.scriptObject);
    auto request = std::make_unique<URLRequest>(m_player);
    request->url = url;
    request->setTargetObject(object);
    request->flags = URLStream::kDebugInfo;
    if (object) {
        request->setSecurityContext(object->securityContext());
        // The loader finds the movie through the object itself, never by its path.
        object->getHandle()->setByPath(false);
    }
    m_player.urlRequests().postUrlRequest(std::move(request));
    if (PlayerDebugger* const debugger = m_player.debugger())
        debugger->debugInfoRequested();
    m_player.urlRequests().processUrlRequests(false);
}

} // namespace vello
