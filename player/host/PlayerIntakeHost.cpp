#include "player/host/PlayerIntakeHost.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/display/DisplayList.h"
#include "player/host/CorePlayer.h"
#include "player/host/Profiler.h"
#include "player/host/SoundLoaders.h"
#include "player/host/UrlRequests.h"
#include "player/host/UrlStream.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/objects/ScriptStandIns.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/ScriptPlayerHandle.h"
#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/SecurityScopes.h"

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

namespace {

PlayerIntakeHost::SoundId3Reader g_soundId3Reader = nullptr;

} // namespace

void PlayerIntakeHost::setSoundId3Reader(SoundId3Reader reader)
{
    g_soundId3Reader = reader;
}

void PlayerIntakeHost::readSoundId3(ScriptObject* target, const uint8_t* data, int32_t length, int32_t mode)
{
    if (g_soundId3Reader && target)
        g_soundId3Reader(m_player, target, data, length, mode);
}

ScriptObject* PlayerIntakeHost::soundTargetOf(const ScriptPlayer& movie)
{
    return m_player.m_soundLoaders ? m_player.m_soundLoaders->soundOf(&movie) : nullptr;
}

ScriptSoundObject* PlayerIntakeHost::soundRecordOf(const ScriptPlayer& movie)
{
    return m_player.m_soundLoaders ? m_player.m_soundLoaders->recordOf(&movie) : nullptr;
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

// ---- Imports.

bool PlayerIntakeHost::importUrlAllowed(SecurityContext* requester, const char* url)
{
    return m_player.urlRequests().filterUrlScheme(url, requester, kAccessContent, false) == kUrlAllowed;
}

namespace {

// An import URL joined with the importer's own URL.
std::string importUrlFor(const ScriptPlayer& importer, const char* url)
{
    UrlResolution base;
    base.setUrl(importer.url.c_str(), UrlResolution::kUtf8Mode, false);
    UrlResolution resolved;
    resolved.resolveRelative(url, &base, true);
    return resolved.m_url.c_str();
}

} // namespace

ScriptPlayer* PlayerIntakeHost::findLoadedMovie(ScriptPlayer& importer, const char* url)
{
    return m_player.urlRequests().findMovieByUrl(importUrlFor(importer, url).c_str(), importer.securityContext);
}

int32_t PlayerIntakeHost::loadImportSource(ScriptPlayer& importer, const char* url, bool asRequester)
{
    // ImportAssets hands its URL on as it stands; ImportAssets2 with the importer's URL as
    // its base.
    if (!asRequester)
        return m_player.movieLoading().loadIntoNextLevel(url, 0, importer.securityContext, nullptr);
    return m_player.movieLoading().loadIntoNextLevel(importUrlFor(importer, url).c_str(), 0, importer.securityContext,
                                                     &importer);
}

namespace {

// The pair's decision: the importer binds what it was allowed, unless either movie went
// meanwhile (a gone importer has nothing to bind; a gone exporter nothing to give).
void importDecisionMade(SecurityCallbackData& request, int32_t result)
{
    const ScriptPlayerHandle* const importerHandle = request.m_playerHandles[0].get();
    const ScriptPlayerHandle* const exporterHandle = request.m_playerHandles[1].get();
    ScriptPlayer* const importer = importerHandle ? importerHandle->movie() : nullptr;
    ScriptPlayer* const exporter = exporterHandle ? exporterHandle->movie() : nullptr;
    if (!importer)
        return;
    if (!exporter) {
        importer->waitingForImportDecision = false;
        return;
    }
    importer->importDecided(exporter, result == 1);
}

} // namespace

void PlayerIntakeHost::requestImportDecision(ScriptPlayer& importer, ScriptPlayer& exporter)
{
    SecurityContext* const own = importer.securityContext;
    SecurityContext* const other = exporter.securityContext;
    // Kind 1 asks for exact domains, 2 for superdomains.
    const int32_t kind = own->usesExactDomainMatch() || other->usesExactDomainMatch() ? 1 : 2;
    auto* const request = new SecurityCallbackData(m_player, own, &importDecisionMade, own->getUrl().m_url.c_str(),
                                                   other->getUrl().m_url.c_str(), other->getOriginUrl().m_url.c_str(),
                                                   other->getUrl().m_url.c_str(), kind, true, false);
    request->m_playerHandles[0] = importer.getHandle();
    request->m_playerHandles[1] = exporter.getHandle();
    m_player.checkSecureLoad(*request);
}

void PlayerIntakeHost::streamMp3AsMovie(ScriptPlayer& movie, const uint8_t* data, int32_t length)
{
    movie.streamMp3Data(data, length);
}

void PlayerIntakeHost::loadMedia(ScriptPlayer& movie, int32_t code, const uint8_t* data, int32_t length)
{
    movie.wrapMediaFile(data, length, code);
}

int32_t PlayerIntakeHost::maxBitmapWidth()
{
    return m_player.maxBitmapWidth();
}

int32_t PlayerIntakeHost::maxBitmapHeight()
{
    return m_player.maxBitmapHeight();
}

} // namespace vello
