#include "api/net/DataURLStream.h"

#include "api/net/URLStreamObject.h"

#include "player/core/CString.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerStandIns.h"

#include "net/http/HttpHeaders.h"
#include "net/http/ResponseUrl.h"
#include "net/http/UrlResolution.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include "vm/core/AvmCore.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Sampler.h"
#include "vm/core/String.h"

#include "memory/GC.h"

#include <cstring>
#include <string>
#include <vector>

namespace ovrik {

namespace {

// The sampler's "[io]" label over the deliveries of one notification.
class IoLabel {
public:
    explicit IoLabel(URLStreamObject* owner)
        : m_entry(owner ? owner->core() : nullptr, label(owner))
    {
    }

private:
    static String* label(URLStreamObject* owner)
    {
        Sampler* const sampler = owner ? owner->core()->sampler() : nullptr;
        return sampler ? sampler->internFrameName("[io]") : nullptr;
    }
    CallStackEntry m_entry;
};

} // namespace

DataURLStream::DataURLStream(vello::CorePlayer* player, URLStreamObject* owner, vello::SecurityContext* context)
    : URLStreamBase(player)
    , m_securityContext(context)
    , m_owner(owner)
{
    if (m_owner)
        m_owner->incrementRef();
}

DataURLStream::~DataURLStream()
{
    m_cachedPath.clear();
    detach();
}

void DataURLStream::detach()
{
    URLStreamObject* const owner = std::exchange(m_owner, nullptr);
    if (!owner)
        return;
    owner->streamGone(this);
    owner->decrementRef();
}

// ---- The two decisions.

bool DataURLStream::start(const char* url)
{
    if (isClosedStream())
        return true;
    const std::string text = url ? url : "";
    m_responseUrl = text;
    std::string target = text;
    std::string shown = text;
    const std::string recordUrl = m_requestUrl.m_url.c_str();
    if (const size_t query = recordUrl.find('?'); query != std::string::npos) {
        shown = vello::withoutQuery(text);
        target = shown + recordUrl.substr(query);
    }
    if (vello::startsWithNoCase(text.c_str(), "mhtml:")) {
        const std::string inner = text.substr(std::strlen("mhtml:"));
        target = shown = inner.substr(0, inner.find('!'));
    }
    if (const char* source = m_cacheSourceUrl.buffer(); source && *source)
        target = source;
    vello::SecurityContext* const context = m_security ? m_security->m_securityContext : nullptr;
    if (vello::pathEscapesRoot(target.c_str(), true)) {
        m_player->filterUrlThroughHost(target.c_str(), context ? context->getUrl().m_url.c_str() : "");
        abort();
        return false;
    }
    if (!m_security)
        return true;
    if (m_owner && m_owner->buffer())
        m_owner->buffer()->setHeld(true);
    askDecision(context, target.c_str(), shown.c_str());
    return !isClosedStream();
}

bool DataURLStream::startLoad()
{
    if (m_digest && !m_cachedPath.empty()) {
        // The cached library is read and dropped: a digest load hands script no bytes.
        vello::CTFileManager* const files = vello::CoreGlobals::fileManager();
        std::unique_ptr<vello::IVelloFileReadOnly> file = files ? files->openFileForRead(m_cachedPath) : nullptr;
        bool read = file != nullptr;
        std::vector<uint8_t> scratch(kReadBlockBytes);
        for (uint32_t count = 1; read && count > 0;)
            read = file->read(scratch.data(), uint32_t(scratch.size()), count);
        if (read) {
            finish();
            return true;
        }
        abort();
        m_cachedPath.clear();
        return false;
    }
    const char* const source = m_cacheSourceUrl.buffer();
    const std::string target = source && *source ? source : m_requestUrl.m_url.c_str();
    askDecision(m_securityContext, target.c_str(), target.c_str());
    return true;
}

void DataURLStream::askDecision(vello::SecurityContext* context, const char* target, const char* shown)
{
    const char* const contextUrl = context ? context->getUrl().m_url.c_str() : "";
    const char* const originUrl = context ? context->getOriginUrl().m_url.c_str() : "";
    const bool headers = vello::HttpHeaders(m_requestHeaderText.c_str(), vello::HttpHeaders::kAfterFirstLine).hasHeaders();
    auto* const decision = new vello::SecurityCallbackData(*m_player, context, &DataURLStream::onDecision, contextUrl,
                                                           target, originUrl, shown, 1, true, headers);
    decision->m_clientId = clientId;
    decision->m_wantsData = true;
    decision->m_wantsHeaders = headers;
    if (headers)
        decision->m_headerList =
            vello::HttpHeaders(m_requestHeaderText.c_str(), vello::HttpHeaders::kAfterFirstLine).getHeaderList();
    // Weakly: a decision never keeps the script object alive.
    if (m_owner)
        decision->m_related = m_player->gc()->weakRefFor(m_owner);
    // The decision may come at once, and the record is gone when it has come.
    m_player->checkSecureLoad(*decision);
}

void DataURLStream::onDecision(vello::SecurityCallbackData& decision, int32_t allowed)
{
    auto& player = static_cast<vello::CorePlayer&>(*decision.m_player);
    auto* const weak = static_cast<Gelmo::GCWeakRef*>(decision.m_related);
    auto* const owner = weak ? static_cast<URLStreamObject*>(weak->get()) : nullptr;
    DataURLStream* const stream = owner ? owner->stream() : nullptr;
    if (!stream || stream->clientId != decision.m_clientId) {
        // A load the owner no longer follows (closed, or replaced by its next load): only
        // a stream sent detached still starts its transfer.
        vello::NetworkASync* const client = player.messageManager().findClient(decision.m_clientId);
        auto* const detached = dynamic_cast<DataURLStream*>(client ? client->asUrlStream() : nullptr);
        if (allowed == 1 && detached && !detached->m_owner && !detached->isClosedStream())
            detached->PlatformURLStream::startLoad();
        return;
    }
    if (allowed == 1) {
        URLStreamBuffer* const buffer = owner->buffer();
        if (buffer && buffer->held()) {
            owner->releaseHold();
            return;
        }
        if (!stream->isClosedStream())
            stream->PlatformURLStream::startLoad();
        return;
    }
    if (stream->isClosedStream())
        return;
    {
        const IoLabel io(owner);
        owner->dispatchHttpStatus(int32_t(stream->m_httpStatus));
        const bool headers = decision.m_flags[1];
        owner->dispatchSecurityErrorEvent(headers ? errors::kSandboxHeadersDenied : errors::kSandboxLoadDataDenied,
                                          owner->core()->newStringUTF8(decision.m_requesterUrl.c_str()),
                                          owner->core()->newStringUTF8(decision.m_targetUrl.c_str()));
    }
    // A refused load ends here: the other decision must not report it again, nor start it.
    stream->closeStream();
}

void DataURLStream::onHeadersRefused(const char* text)
{
    if (isClosedStream() || !m_owner)
        return;
    URLStreamObject* const owner = m_owner;
    const char* const origin = m_securityContext ? m_securityContext->getOriginUrl().m_url.c_str() : "";
    {
        const IoLabel io(owner);
        owner->dispatchHttpStatus(int32_t(m_httpStatus));
        owner->dispatchSecurityErrorEvent(errors::kSandboxHeadersDenied, owner->core()->newStringUTF8(origin),
                                          owner->core()->newStringUTF8(text ? text : ""));
    }
    detach();
}

// ---- The transfer's notifications.

bool DataURLStream::forwardToPlayer()
{
    if (isClosedStream())
        return false;
    if (m_owner && m_owner->coreAlive()) {
        const IoLabel io(m_owner);
        m_owner->dispatchSimpleEvent(m_owner->constant("open"), false, false);
    }
    return true;
}

void DataURLStream::writeData(const uint8_t* bytes, int32_t count)
{
    if (isClosedStream() || !m_owner || !m_owner->coreAlive() || count < 1 || !m_owner->buffer())
        return;
    URLStreamBuffer* const buffer = m_owner->buffer();
    buffer->queue().write(bytes, uint32_t(count));
    m_owner->m_bytesLoaded += uint32_t(count);
    if (!buffer->held()) {
        const IoLabel io(m_owner);
        m_owner->dispatchProgress();
    }
}

void DataURLStream::setLength(int32_t length)
{
    if (isClosedStream() || !m_owner)
        return;
    const uint32_t total = length < 0 ? 0 : uint32_t(length);
    if (URLStreamBuffer* const buffer = m_owner->buffer())
        buffer->queue().setLimit(total);
    m_owner->m_bytesTotal = total;
    const URLStreamBuffer* const buffer = m_owner->buffer();
    if (m_owner->m_bytesLoaded != 0 && m_owner->coreAlive() && !(buffer && buffer->held())) {
        const IoLabel io(m_owner);
        m_owner->dispatchProgress();
    }
}

void DataURLStream::reportHttpStatus()
{
    if (isClosedStream() || !m_owner || !m_owner->stream() || m_httpStatus == 0 || !m_owner->coreAlive())
        return;
    AvmCore* const core = m_owner->core();
    m_owner->callDispatchHttpStatusEvent(int32_t(m_httpStatus), core->newStringUTF8(m_responseUrl.c_str()),
                                         core->newStringUTF8(m_responseHeaderText.c_str()));
}

void DataURLStream::finish()
{
    if (isClosedStream())
        return;
    if (URLStreamObject* const owner = m_owner) {
        if (m_digest && m_cachedPath.empty()) {
            // A digest load read from the network hands script none of its bytes either.
            if (URLStreamBuffer* const buffer = owner->buffer())
                buffer->queue().clear();
        }
        m_cachedPath.clear();
        if (owner->coreAlive())
            owner->deliverCompletion(int32_t(m_httpStatus));
    }
    close();
}

void DataURLStream::abort()
{
    if (isClosedStream())
        return;
    if (!m_player->isShuttingDown())
        deliverError();
    close();
}

void DataURLStream::deliverError()
{
    if (!m_owner || !m_owner->coreAlive())
        return;
    URLStreamObject* const owner = m_owner;
    AvmCore* const core = owner->core();
    const IoLabel io(owner);
    owner->dispatchHttpStatus(int32_t(m_httpStatus));
    owner->dispatchIOErrorEvent(owner->constant("ioError"), false, false, errors::kStreamError,
                                core->newStringUTF8(m_requestUrl.m_url.c_str()));
}

void SenderURLStream::onSecurityDecision(int32_t allowed)
{
    if (isClosedStream())
        return;
    if (allowed == 1 && m_player)
        m_player->urlStreamQueue().append(this);
    else
        abort();
}

} // namespace ovrik
