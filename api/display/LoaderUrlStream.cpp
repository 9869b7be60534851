#include "api/display/LoaderUrlStream.h"

#include "api/display/LoaderInfoObject.h"
#include "api/display/LoaderObject.h"
#include "api/net/URLRequestObject.h"

#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"

#include "net/http/HttpHeaders.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"

#include "memory/RCObject.h"

namespace ovrik {

LoaderURLStream::LoaderURLStream(vello::ScriptPlayer* movie, LoaderObject* loader)
    : URLStreamBase(static_cast<vello::CorePlayer*>(movie->splayer))
{
    setTargetPlayer(movie);
    movie->streamClientId = clientId;
    m_loader = loader;
    Gelmo::RCObject::incrementRefOf(loader);
}

LoaderURLStream::~LoaderURLStream()
{
    detachLoader();
}

bool LoaderURLStream::hasCustomHeaders() const
{
    return vello::HttpHeaders(m_requestHeaderText.c_str(), vello::HttpHeaders::kAfterFirstLine).hasHeaders();
}

bool LoaderURLStream::startLoad()
{
    const bool headers = hasCustomHeaders();
    const bool post = !m_body.empty();
    if (m_loadKind != 4 && !headers && !post)
        return PlatformURLStream::startLoad();
    vello::SecurityContext* const context = m_securityContext;
    const char* const contextUrl = context ? context->getUrl().m_url.c_str() : "";
    const char* const originUrl = context ? context->getOriginUrl().m_url.c_str() : "";
    const char* const target = m_requestUrl.m_url.c_str();
    auto* const decision = new vello::SecurityCallbackData(*m_player, context, &URLRequestObject::onHeaderDecision,
                                                           contextUrl, target, originUrl, target, 1,
                                                           m_loadKind == 4 || post, headers);
    decision->m_clientId = clientId;
    if (headers)
        decision->m_headerList =
            vello::HttpHeaders(m_requestHeaderText.c_str(), vello::HttpHeaders::kAfterFirstLine).getHeaderList();
    m_player->checkSecureLoad(*decision);
    return true;
}

void LoaderURLStream::onSecurityDecision(int32_t allowed)
{
    if (isClosedStream())
        return;
    if (allowed == 1) {
        PlatformURLStream::startLoad();
        return;
    }
    refuse();
    detachLoader();
}

void LoaderURLStream::refuse()
{
    LoaderObject* const loader = m_loader;
    if (!loader)
        return;
    // Held: the events may let go of the Loader.
    Gelmo::RCObject::incrementRefOf(loader);
    loader->dispatchHttpStatus();
    if (LoaderInfoObject* const info = loader->get_contentLoaderInfo()) {
        AvmCore* const core = info->core();
        const char* const origin = m_securityContext ? m_securityContext->getOriginUrl().m_url.c_str() : "";
        const int32_t id = !m_body.empty()                ? errors::kSandboxUploadDenied
                           : m_loadKind == 4               ? errors::kSandboxLoadDataDenied
                                                           : errors::kSandboxHeadersDenied;
        info->dispatchSecurityErrorEvent(id, core->newStringUTF8(origin),
                                         core->newStringUTF8(m_requestUrl.m_url.c_str()));
    }
    Gelmo::RCObject::decrementRefOf(loader);
}

void LoaderURLStream::beginResponse()
{
    if (m_responseState != kNew || isClosedStream())
        return;
    m_responseState = kResponseBegun;
    if (m_targetPlayer)
        m_targetPlayer->notifyOpen();
}

bool LoaderURLStream::forwardToPlayer()
{
    return !isClosedStream() && m_targetPlayer;
}

void LoaderURLStream::setLength(int32_t length)
{
    if (isClosedStream())
        return;
    beginResponse();
    // No length sent counts as 0.
    URLStreamBase::setLength(length < 0 ? 0 : length);
}

void LoaderURLStream::writeData(const uint8_t* bytes, int32_t count)
{
    if (isClosedStream())
        return;
    beginResponse();
    URLStreamBase::writeData(bytes, count);
}

void LoaderURLStream::finish()
{
    if (isClosedStream()) {
        URLStreamBase::finish();
        return;
    }
    beginResponse();
    m_responseState = kCompleted;
    URLStreamBase::finish();
}

void LoaderURLStream::detachLoader()
{
    if (m_loader) {
        m_loader->detachStream();
        forgetLoader();
    }
    if (!isClosedStream())
        close();
}

void LoaderURLStream::loaderGone()
{
    m_loader = nullptr;
    if (!isClosedStream())
        close();
}

void LoaderURLStream::forgetLoader()
{
    LoaderObject* const loader = m_loader;
    m_loader = nullptr;
    Gelmo::RCObject::decrementRefOf(loader);
}

} // namespace ovrik
