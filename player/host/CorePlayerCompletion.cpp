// How a finished or failed URL stream reaches what asked for the load: a movie and its
// load listener, a data load's object, or a remoting call of a net connection.

#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/host/CorePlayer.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include "vm/core/PlayerErrorMessages.h"

#include <memory>
#include <utility>

namespace vello {

namespace {

// Type bytes of the older engine's objects that loads complete into.
constexpr uint8_t kXmlDocumentType = 10;
constexpr uint8_t kRemotingPacketType = 24;
constexpr uint8_t kLoadVarsType = 25;
// Remoting refusals are reported from this SWF version on.
constexpr int32_t kRemotingRefusalVersion = 7;

ScriptObject* objectOf(const ScriptAtom& value)
{
    return value.tag() == ScriptAtom::kObject ? value.object() : nullptr;
}

// The first connection that owns what the remoting object carries, or null.
NetConnectionStandIn* owningConnection(CorePlayer& player, ScriptObject* object)
{
    const void* packet = object ? player.loading().m_loading.remotingPacketOf(object) : nullptr;
    if (!packet)
        return nullptr;
    for (NetConnectionStandIn* connection : player.services().m_netConnections) {
        if (connection->owns(packet))
            return connection;
    }
    return nullptr;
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
    movie->loadFlags = stream.flags;
    if ((stream.flags & URLStream::kRequestBody) && !stream.requestBody.empty())
        movie->requestBodyLength = static_cast<int32_t>(stream.requestBody.size());
    if (!stream.responseHeaders.empty() && !movie->responseHeaders)
        movie->responseHeaders = stream.responseHeaders;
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
    const bool remoting = stream.flags & URLStream::kRemoting;
    if (remoting) {
        if (NetConnectionStandIn* connection = owningConnection(*this, objectOf(stream.options.target)))
            connection->told.push_back("complete");
        return;
    }
    if (!movie)
        return;
    movie->streamOpened();
    stream.done = true;
    movie->streamComplete(true, m_version.currentSwfVersion());
}

bool CorePlayer::finishRequest(URLStream& stream)
{
    if (movieReset().checkPlaybackAbort())
        return false;
    stream.finishData();
    if (ScriptPlayer* movie = stream.consumer()) {
        if (!movie->actionScript3 && !movie->securityContext && stream.request && stream.request->context)
            movie->securityContext = stream.request->context;
        movie->streamEnded(true);
        return true;
    }
    if (stream.flags & URLStream::kLoadListener)
        m_loadingState.m_loading.loadListenerCompleted(stream.options.url, m_version.currentSwfVersion());
    stream.done = true;
    stream.request.reset();
    return false;
}

void MovieLoading::deliverStreamError(URLStream& stream, int32_t code, const char* text)
{
    if (m_player.movieReset().checkPlaybackAbort())
        return;
    if (!(stream.flags & URLStream::kRemoting)) {
        m_player.loading().m_loading.forwardToTarget(stream, code, text);
        return;
    }
    if (NetConnectionStandIn* connection = owningConnection(m_player, objectOf(stream.options.target)))
        connection->told.push_back("error " + std::to_string(code) + " " + (text ? text : ""));
}

void MovieLoading::completeDataLoadDecision(SecurityCallbackData& decision, int32_t result)
{
    CorePlayer& player = static_cast<CorePlayer&>(*decision.m_player);
    const std::unique_ptr<URLRequest> owned(static_cast<URLRequest*>(std::exchange(decision.m_related, nullptr)));
    URLRequest* const request = owned.get();
    if (!request)
        return;
    const bool allowed = result == 1;
    ScriptObject* const object = request->targetObject;
    if (allowed) {
        player.loading().m_loading.runRequestNow(*request, decision.m_context);
    } else if (object && object->type() == kRemotingPacketType) {
        const int32_t version = decision.m_context ? decision.m_context->swfVersion() : 0;
        NetConnectionStandIn* connection =
            version >= kRemotingRefusalVersion ? owningConnection(player, object) : nullptr;
        if (connection && connection->scriptPeer)
            connection->told.push_back("securityError " + std::to_string(ovrik::errors::kSandboxLoadDataDenied) + " "
                                       + decision.m_requesterUrl + " " + decision.m_targetUrl);
        else if (connection)
            connection->told.push_back("status error NetConnection.Call.Prohibited");
    } else if (object && (object->type() == kXmlDocumentType || object->type() == kLoadVarsType)) {
        ScriptAtom undefined;
        undefined.setUndefined();
        player.stack().push(undefined);
        ScriptAtom name;
        player.scriptNames().makeName(name, "onData");
        if (player.callMethod(object, nullptr, name, 1))
            player.abortPendingActions(1);
        ScriptAtom result = player.stack().pop();
        result.release();
    }
    request->targetObject = nullptr;
    Gelmo::RCObject::decrementRefOf(object);
}

bool MovieLoading::isSameDomainNetworkUrl(const char* url, const char* other, bool strict)
{
    if (PlayerChecks::isNetworkUrl(url))
        return m_player.loading().m_loading.sameDomain(url, other, strict);
    UrlResolution parsed;
    parsed.resolveRelative(url, nullptr, false);
    return parsed.m_protocol == UrlResolution::kProtocolNetworkPath
           && m_player.loading().m_loading.sameDomain(url, other, strict);
}

} // namespace vello
