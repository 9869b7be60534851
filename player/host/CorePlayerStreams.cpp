// What the player's URL streams call: the five stream handlers, the targets of loads by
// kind, the embedded movie and the URL mapping the platform stream asks for, and the
// message queue the streams are clients of.

#include "player/host/ASyncManager.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlatformUrlStream.h"
#include "player/host/SoundLoaders.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/script2/ScriptPaths.h"
#include "player/script3/PlayerAvmCore.h"

#include <cstring>
#include <optional>

namespace vello {

namespace {

// The first target kind of the stream's flags, in the order the stream tests them; 0
// for none.
uint32_t targetKind(uint32_t flags)
{
    for (const uint32_t kind : URLStream::kTargetOrder) {
        if (flags & kind)
            return kind;
    }
    return 0;
}

} // namespace

// ---- The streams and their queue.

URLStream* CorePlayer::newUrlStream()
{
    return new PlatformURLStream(this);
}

ASyncManager* CorePlayer::existingMessageManager() const
{
    if (m_globals && m_globals->asyncManager)
        return m_globals->asyncManager;
    return m_ownMessageManager.get();
}

ASyncManager& CorePlayer::messageManager()
{
    if (ASyncManager* const queue = existingMessageManager())
        return *queue;
    m_ownMessageManager = std::make_unique<ASyncManager>(nullptr);
    return *m_ownMessageManager;
}

bool CorePlayer::isQuitting() const
{
    return m_life.m_shutDown || m_timers.m_quitRequested;
}

// ---- The five handlers.

bool CorePlayer::onStreamOpened(URLStream& stream)
{
    if (isQuitting())
        return false;
    stream.createTarget();
    if (ScriptPlayer* const movie = stream.targetPlayer())
        movie->notifyOpen();
    return true;
}

void CorePlayer::onStreamLength(URLStream& stream, int32_t length)
{
    movieLoading().streamTotalKnown(stream, length);
}

void CorePlayer::onStreamData(URLStream& stream, const uint8_t* bytes, int32_t count)
{
    if (isQuitting())
        return;
    if (stream.m_kindFlags & URLStream::kRemoting) {
        movieLoading().deliverRemotingData(stream, bytes, count);
        return;
    }
    forwardStreamData(&stream, bytes, count);
}

void CorePlayer::onStreamFinished(URLStream& stream)
{
    // Held over both steps: a movie the completion ends goes once they are done.
    std::optional<ScriptPlayer::StreamCall> call;
    if (ScriptPlayer* const movie = stream.targetPlayer())
        call.emplace(*movie);
    completeStream(stream);
    if (!(stream.m_kindFlags & URLStream::kRemoting))
        finishRequest(stream);
}

void CorePlayer::onStreamFailed(URLStream& stream)
{
    if (stream.m_reported)
        return;
    if (stream.m_kindFlags & URLStream::kRemoting)
        movieLoading().reportRemotingFailure(stream);
    stream.m_reported = true;
    if (!stream.targetPlayer() && !isShuttingDown())
        stream.createTarget();
    if (ScriptPlayer* const movie = stream.targetPlayer())
        movie->streamComplete(false, m_version.currentSwfVersion());
}

// ---- Targets.

ScriptPlayer* CorePlayer::newSoundLoaderMovie(URLStream& stream, ScriptObject* sound)
{
    ScriptPlayer* const movie = movieLoading().newMovie();
    if (!movie)
        return nullptr;
    // The loader's own movie: a level-like movie that runs its definitions (a whole file)
    // or plays its stream without a clip of its own (header-driven streaming). The
    // stream's flags are its load flags from the start, so the intake knows the bytes for
    // a sound file before the total is known.
    movie->preloaded = true;
    movie->loadFlags = stream.m_kindFlags;
    movie->setDisplayList(mainDisplayList());
    if (!soundLoaders().bind(sound, movie)) {
        // No load of this Sound waits for a movie: nothing would keep or play it.
        Gelmo::freeNow(movie);
        return nullptr;
    }
    return movie;
}

void CorePlayer::cancelRequestsForMovie(ScriptPlayer* movie)
{
    urlRequests().cancelRequestsForMovie(movie);
    ASyncManager* const queue = movie ? existingMessageManager() : nullptr;
    if (!queue)
        return;
    if (SObject* const root = timelineNode(movie))
        queue->cancelClientsOf(root);
    if (movie->streamClientId != 0)
        queue->cancelClientsOf(ASyncManager::clientIdTarget(movie->streamClientId), true);
}

ScriptPlayer* CorePlayer::createStreamTarget(URLStream& stream)
{
    const uint32_t kind = targetKind(stream.m_kindFlags);
    const ScriptAtom target = stream.targetAtom();
    ScriptPlayer* movie = nullptr;
    // An older-engine Sound's load gets a movie of its own, kept with the Sound's loader.
    if (ScriptObject* const sound = target.tag() == ScriptAtom::kObject ? target.object() : nullptr;
        sound && sound->type() == ScriptObject::kTypeSound && (kind == URLStream::kLevelMovie || kind == 0))
        return newSoundLoaderMovie(stream, sound);
    switch (kind) {
    case URLStream::kRootMovie:
        return m_rootMovie;
    case URLStream::kDataLoad:
        movie = movieLoading().newTargetMovie(target);
        break;
    case URLStream::kLevelMovie:
        // The clip a live handle names is loaded into by the clip loader.
        if ((stream.m_kindFlags & URLStream::kHandleClip) && target.tag() == ScriptAtom::kObject)
            movie = m_loadingState.m_loading.newLoadTarget(0, target);
        else if (MovieLoading::isNumberTarget(target))
            movie = movieLoading().levelTarget(MovieLoading::levelOf(target));
        break;
    case 0:
        movie = MovieLoading::isNumberTarget(target) ? movieLoading().levelTarget(MovieLoading::levelOf(target))
                                     : m_loadingState.m_loading.newLoadTarget(0, target);
        break;
    case URLStream::kDebugInfo:
        movie = movieLoading().newDebugInfoLoader(target);
        break;
    case URLStream::kNetStreamFile:
        movie = movieLoading().newStreamFileLoader(target);
        break;
    case URLStream::kApplicationLoaderSecond:
        movie = movieLoading().newApplicationLoader(0);
        break;
    case URLStream::kApplicationLoader:
        movie = movieLoading().newApplicationLoader(1);
        break;
    case URLStream::kPolicyFile:
        movie = movieLoading().newPolicyFileLoader();
        break;
    default:
        break;
    }
    if (movie && stream.m_domainEnvironment)
        movie->domainEnvironment = stream.m_domainEnvironment;
    return movie;
}

std::optional<std::span<const uint8_t>> CorePlayer::embeddedContentForUrl(const char* /*url*/)
{
    return std::nullopt;
}

bool CorePlayer::mapUrl(const UrlResolution& url, UrlResolution& mapped)
{
    auto* const core = dynamic_cast<ovrik::PlayerAvmCore*>(m_avmCore);
    return core && core->mapUrlThroughCallout2(&url, &mapped);
}

bool CorePlayer::isRedirected(const char* requestUrl, const char* responseUrl) const
{
    UrlText request;
    UrlText response;
    stripDefaultPort(requestUrl ? requestUrl : "", request);
    stripDefaultPort(responseUrl ? responseUrl : "", response);
    return std::strcmp(request.c_str(), response.c_str()) != 0;
}

// ---- The older engine's calls.

bool CorePlayer::callMethodByName(ScriptObject* object, const char* name, const ScriptAtom* args, int32_t argc)
{
    for (int32_t i = argc; i-- > 0;)
        stack().push(args[i]);
    ScriptAtom method;
    scriptNames().makeName(method, name);
    const bool aborted = callMethod(object, nullptr, method, argc);
    if (aborted)
        abortPendingActions(1);
    ScriptAtom result = stack().pop();
    result.release();
    return aborted;
}

void CorePlayer::broadcastByName(ScriptObject* object, const char* name, const ScriptAtom* args, int32_t argc)
{
    if (object)
        scriptCalls().broadcastByName(object, name, args, argc, false);
}

} // namespace vello
