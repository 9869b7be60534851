// How a finished or failed URL stream reaches what asked for the load: a movie and its
// load listener, a data load's object, or a remoting call of a net connection.

#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/host/CorePlayer.h"
#include "player/host/UrlStream.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include "vm/core/PlayerErrorMessages.h"

#include <memory>
#include <utility>

namespace vello {

namespace {

ScriptObject* objectOf(const ScriptAtom& value)
{
    return value.tag() == ScriptAtom::kObject ? value.object() : nullptr;
}

// The player's connections, which take what a remoting request brings; null before the
// first connection was made, when no packet can exist.
NetConnectionService* connections(CorePlayer& player)
{
    return player.services().m_rtmpConnections.get();
}

// The movie's total length, also as `_bytesTotal` of an object target.
void setMovieTotal(CorePlayer& player, ScriptPlayer& movie, int32_t total)
{
    movie.setBytesTotal(total);
    if (ScriptObject* target = objectOf(movie.loadTarget)) {
        ScriptAtom name;
        player.scriptNames().makeName(name, "_bytesTotal");
        ScriptAtom value;
        value.setNumber(player, total);
        target->setMember(name, value);
        value.release();
    }
}

} // namespace

void MovieLoading::streamTotalKnown(URLStream& stream, int32_t total)
{
    ScriptPlayer* movie = stream.consumer();
    if (!movie)
        return;
    setMovieTotal(m_player, *movie, total);
    movie->loadFlags = stream.m_kindFlags;
    // The bit that keeps the response headers from the movie has it record the request
    // body's length instead.
    if (stream.m_kindFlags & URLStream::kNoResponseHeaders) {
        if (!stream.m_body.empty())
            movie->requestBodyLength = static_cast<int32_t>(stream.m_body.size());
    } else if (stream.m_responseHeaders && stream.m_responseHeaders->hasHeaders() && !movie->responseHeaders) {
        movie->setResponseHeaders(*stream.m_responseHeaders);
    }
}

void CorePlayer::completeStream(URLStream& stream)
{
    ScriptPlayer* movie = stream.consumer();
    if (movie && movie->expectedLength <= 0) {
        int32_t total = movie->scriptLen;
        if (movie->sniffBuffer)
            total = movie->sniffLength;
        else if (m_version.currentSwfVersion() >= 9 && !objectOf(movie->loadTarget))
            total = 0;
        setMovieTotal(*this, *movie, total);
    }
    const bool remoting = stream.m_kindFlags & URLStream::kRemoting;
    if (remoting) {
        if (NetConnectionService* service = connections(*this))
            service->remotingFinished(objectOf(stream.targetAtom()));
        return;
    }
    if (!movie)
        return;
    movie->streamOpened();
    stream.m_done = true;
    movie->streamComplete(true, m_version.currentSwfVersion());
}

bool CorePlayer::finishRequest(URLStream& stream)
{
    if (movieReset().checkPlaybackAbort())
        return false;
    stream.finishData();
    if (ScriptPlayer* movie = stream.consumer()) {
        if (!movie->actionScript3 && !movie->securityContext && stream.m_request && stream.m_request->securityContext())
            movie->securityContext = stream.m_request->securityContext();
        movie->streamEnded(true);
        return true;
    }
    if (stream.m_kindFlags & URLStream::kDataLoad)
        m_loadingState.m_loading.loadListenerCompleted(stream.m_requestUrl.m_url.c_str(), m_version.currentSwfVersion());
    stream.m_done = true;
    stream.m_request.reset();
    return false;
}

void MovieLoading::deliverStreamError(URLStream& stream, int32_t code, const char* text)
{
    if (m_player.movieReset().checkPlaybackAbort())
        return;
    if (!(stream.m_kindFlags & URLStream::kRemoting)) {
        m_player.loading().m_loading.forwardToTarget(stream, code, text);
        return;
    }
    // A remoting request's failure reaches its packet through `reportRemotingFailure`,
    // with the HTTP status.
}

void MovieLoading::deliverRemotingData(URLStream& stream, const uint8_t* bytes, int32_t count)
{
    // The bytes belong to the packet's response while a connection still holds it.
    if (NetConnectionService* service = connections(m_player))
        service->remotingData(objectOf(stream.targetAtom()), bytes, count);
}

void MovieLoading::reportRemotingFailure(URLStream& stream)
{
    if (NetConnectionService* service = connections(m_player))
        service->remotingFailed(objectOf(stream.targetAtom()), stream.m_httpStatus);
}

void MovieLoading::completeDataLoadDecision(SecurityCallbackData& decision, int32_t result)
{
    CorePlayer& player = static_cast<CorePlayer&>(*decision.m_player);
    const std::unique_ptr<URLRequest> request = decision.takeRelated<URLRequest>();
    if (!request)
        return;
    if (result == 1) {
        const StrictModeManager active(player, decision.m_context);
        player.urlRequests().runRequestNow(*request, true, decision.m_context);
    } else {
        player.movieLoading().tellLoadRefused(request->targetObject(),
                                              decision.m_context ? decision.m_context->swfVersion() : 0, &decision);
    }
}

void MovieLoading::tellLoadRefused(ScriptObject* object, int32_t version, const SecurityCallbackData* decision)
{
    if (!object)
        return;
    if (object->type() == kRemotingPacketType) {
        NetConnectionService* const service = version >= kRemotingRefusalVersion ? connections(m_player) : nullptr;
        if (service)
            service->remotingRefused(object, decision ? decision->m_requesterUrl.c_str() : nullptr,
                                     decision ? decision->m_targetUrl.c_str() : nullptr);
    } else if (object->type() == kXmlDocumentType || object->type() == kLoadVarsType) {
        ScriptAtom undefined;
        undefined.setUndefined();
        m_player.callMethodByName(object, "onData", &undefined, 1);
    }
}

bool MovieLoading::isSameDomainNetworkUrl(const char* url, const char* other, bool strict)
{
    if (PlayerChecks::isNetworkUrl(url))
        return UrlRequests::sameDomain(url, other, strict);
    UrlResolution parsed;
    parsed.resolveRelative(url, nullptr, false);
    return parsed.m_protocol == UrlResolution::kProtocolNetworkPath && UrlRequests::sameDomain(url, other, strict);
}

} // namespace vello
