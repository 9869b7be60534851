#include "player/host/DownloadUrlStream.h"

#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"

#include "net/http/ResponseUrl.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

namespace vello {

DownloadURLStream::DownloadURLStream(CorePlayer* player, DownloadFileReference* reference, const char* fileName,
                                     std::unique_ptr<DownloadFileObject> file)
    : PlatformURLStream(player)
    , m_fileName(fileName ? fileName : "")
    , m_fileReference(reference)
    , m_fileObject(std::move(file))
{
    if (reference && player && player->version().currentSwfVersion() >= kHoldsObjectVersion) {
        reference->retainObject();
        m_holdsObject = true;
    }
}

DownloadURLStream::~DownloadURLStream()
{
    m_writer.reset();
    m_bytesReceived = 0;
    m_bytesExpected = 0;
    if (m_fileObject)
        m_fileObject->cleanUp(CoreGlobals::fileManager());
    m_fileObject.reset();
    DownloadFileReference* const reference = m_fileReference;
    m_fileReference = nullptr;
    if (m_holdsObject && reference)
        reference->releaseObject();
    releaseResources();
}

bool DownloadURLStream::forwardToPlayer()
{
    if (m_fileReference)
        m_fileReference->sendEvent(DownloadFileReference::kTransferOpened, 0);
    return true;
}

void DownloadURLStream::setLength(int32_t length)
{
    if (m_expectedSet)
        return;
    m_expectedSet = true;
    m_bytesExpected = length;
}

void DownloadURLStream::writeData(const uint8_t* bytes, int32_t count)
{
    if (!m_writer && m_fileObject)
        m_writer = m_fileObject->makeWriter(CoreGlobals::fileManager());
    if (!m_fileReference || !m_fileObject || !m_writer)
        return;
    if (m_writer->write(bytes, count))
        m_bytesReceived += count;
    else
        m_fileReference->sendEvent(DownloadFileReference::kTransferFailed, DownloadFileReference::kFailedValue);
    // An upload's progress counts only while the server answers 200; a download's from
    // its twelfth byte.
    const bool reports = m_upload ? transferStatus() == 200 : m_bytesReceived > kProgressAfterBytes;
    if (reports)
        m_fileReference->setProgress(m_bytesReceived, m_bytesExpected);
}

void DownloadURLStream::finish()
{
    // A transfer that ends while its response waits for a decision completes with it.
    if (isClosedStream())
        return;
    if (m_decisionPending)
        m_transferEnded = true;
    else
        completeTransfer();
}

void DownloadURLStream::completeTransfer()
{
    m_transferEnded = true;
    const int32_t status = transferStatus() == 0 ? 200 : transferStatus();
    bool succeeded = false;
    if (status == 200 && m_writer && m_bytesReceived > 0) {
        m_writer->close();
        m_writer.reset();
        SecurityContext* const context = m_fileReference ? m_fileReference->securityContext() : nullptr;
        const std::string contextUrl = context ? context->getUrl().m_url.c_str() : "";
        succeeded = m_fileObject && m_fileObject->finalize(m_responseUrlRecord.m_url.c_str(), contextUrl);
    }
    if (m_fileReference) {
        if (succeeded) {
            m_fileReference->transferFinished();
            m_fileReference->sendEvent(DownloadFileReference::kTransferCompleted, 0);
        } else {
            m_fileReference->sendEvent(DownloadFileReference::kTransferFailed, DownloadFileReference::kFailedValue);
        }
    }
    close();
}

void DownloadURLStream::abort()
{
    if (!m_transferEnded && !(m_player && m_player->isShuttingDown()) && m_fileReference && !m_fileReference->isClosed())
        m_fileReference->sendEvent(DownloadFileReference::kTransferFailed, DownloadFileReference::kFailedValue);
    m_transferEnded = true;
    close();
}

bool DownloadURLStream::checkResponseUrl(const char* url)
{
    if (isClosedStream())
        return true;
    const std::string copy = responseWorkingCopy(url ? url : "", m_requestUrl.m_url.c_str(), nullptr);
    m_responseUrlRecord.resolveRelative(copy.c_str(), nullptr, false);
    SecurityContext* const context = m_fileReference ? m_fileReference->securityContext() : nullptr;
    if (!context || !m_player)
        return true;
    auto* const decision = new SecurityCallbackData(*m_player, context, &DownloadURLStream::onSecurityDecision,
                                                    context->getUrl().m_url.c_str(), copy.c_str(),
                                                    context->getOriginUrl().m_url.c_str(), withoutQuery(copy).c_str(), 1,
                                                    false, false);
    decision->m_clientId = clientId;
    m_decisionPending = true;
    // The decision may come at once, and the record is gone when it has come.
    m_player->checkSecureLoad(*decision);
    return !isClosedStream();
}

void DownloadURLStream::onSecurityDecision(SecurityCallbackData& decision, int32_t allowed)
{
    auto& player = static_cast<CorePlayer&>(*decision.m_player);
    const StrictModeManager scope(player, decision.m_context);
    NetworkASync* const client = player.messageManager().findClient(decision.m_clientId);
    auto* const stream = dynamic_cast<DownloadURLStream*>(client ? client->asUrlStream() : nullptr);
    if (!stream)
        return;
    if (allowed != 1) {
        if (DownloadFileReference* const reference = stream->m_fileReference) {
            reference->clearPendingOperation();
            reference->sendEvent(DownloadFileReference::kTransferFailed, DownloadFileReference::kRefusedValue);
        }
        stream->m_fileReference = nullptr;
        stream->abort();
        return;
    }
    if (stream->m_decisionPending) {
        stream->m_decisionPending = false;
        if (stream->m_transferEnded)
            stream->completeTransfer();
        return;
    }
    stream->startLoad();
}

} // namespace vello
