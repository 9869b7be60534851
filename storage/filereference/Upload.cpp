// The upload of the picked file: after the caller's security decision the whole request
// (a multipart form around the file, or the file's bytes alone) is built and copied into
// the player's HTTP request object on the main thread; the request's own I/O sends it,
// and once per frame `pollUpload` turns its counts and its answer into events.
#include "storage/filereference/FileReference.h"
#include "storage/filereference/FileReferenceManager.h"
#include "storage/filereference/TransferHelpers.h"

#include "api/events/EventDispatcherObject.h"

#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/UrlVariables.h"

#include "net/http/PlatformHttpRequest.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include "storage/files/FileManager.h"

#include "vm/core/PlayerErrorMessages.h"

#include "memory/Random.h"
#include "memory/RuntimeClocks.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace vello {

namespace {

constexpr int32_t kDefaultHttpPort = 80;
constexpr const char* kCrlf = "\r\n";

bool startsWithHttps(std::string_view url)
{
    constexpr std::string_view kHttps = "https";
    if (url.size() < kHttps.size())
        return false;
    return std::equal(kHttps.begin(), kHttps.end(), url.begin(),
                      [](char want, char have) { return want == char(have | 0x20); });
}

// Ten hyphens and thirty letters and digits drawn from the millisecond timer.
std::string makeBoundary()
{
    std::string boundary(10, '-');
    int32_t seed = Gelmo::hashNoise(int32_t(Gelmo::timerMilliseconds()));
    for (int round = 0; round < 10; ++round) {
        const int32_t a = seed & 7;
        boundary += char((seed & 1) ? 'D' + a : 'a' + a);
        boundary += char((seed & 2) ? 'F' + a : 'e' + a);
        boundary += char('0' + a);
        seed >>= 3;
    }
    return boundary;
}

std::string decodeFormText(std::string_view text, const UrlDecoding& decoding)
{
    std::string decoded;
    for (size_t at = 0; at < text.size();)
        at = decodeUrlComponent(text, at, decoded, decoding);
    return decoded;
}

// One part per variable of the URL-encoded post data whose name and value are both
// given, each closed by its delimiter's "--".
std::string variableParts(std::string_view postData, const std::string& boundary, const UrlDecoding& decoding)
{
    std::string parts;
    size_t start = 0;
    while (start <= postData.size()) {
        const size_t end = std::min(postData.find('&', start), postData.size());
        const std::string_view piece = postData.substr(start, end - start);
        const size_t equals = piece.find('=');
        if (equals != std::string_view::npos) {
            const std::string name = decodeFormText(piece.substr(0, equals), decoding);
            const std::string value = decodeFormText(piece.substr(equals + 1), decoding);
            if (!name.empty() && !value.empty()) {
                parts += boundary;
                parts += kCrlf;
                parts += "Content-Disposition: form-data; name=\"";
                parts += name;
                parts += "\"\r\n\r\n";
                parts += value;
                parts += kCrlf;
                parts += "--";
            }
        }
        start = end + 1;
    }
    return parts;
}

// What goes before the file: the "Filename" part, the variables, the file part's head.
std::string uploadHead(const std::string& boundary, const std::string& name, const std::string& fieldName,
                       const std::string& variables)
{
    std::string head = "--" + boundary + kCrlf;
    head += "Content-Disposition: form-data; name=\"Filename\"\r\n\r\n";
    head += name + kCrlf + "--";
    head += variables;
    head += boundary + kCrlf;
    head += "Content-Disposition: form-data; name=\"" + fieldName + "\"; ";
    head += "filename=\"" + name + "\"\r\n";
    head += "Content-Type: application/octet-stream\r\n\r\n";
    return head;
}

// What goes after it: the "Upload" part and the closing delimiter.
std::string uploadTail(const std::string& boundary)
{
    std::string tail = std::string(kCrlf) + "--" + boundary + kCrlf;
    tail += "Content-Disposition: form-data; name=\"Upload\"\r\n\r\n";
    tail += "Submit Query\r\n";
    tail += "--" + boundary + "--";
    return tail;
}

bool appendText(PlatformHttpRequest& request, const std::string& text)
{
    return request.appendBody(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

} // namespace

// ---- The start

void FileReference::beginUpload()
{
    if (!m_player)
        return;
    holdScriptObject();
    // A cancel of an earlier upload says nothing about this one, and its end owes no
    // report any more.
    m_cancelled = false;
    m_finished = false;
    m_error = false;
    SecurityContext* const caller = m_securityContext;
    const std::string callerUrl = caller ? caller->getUrl().m_url.c_str() : "";
    const std::string originUrl = caller ? caller->getOriginUrl().m_url.c_str() : "";
    const std::string target = m_url.m_url.c_str();
    m_requestId = FileReferenceManager::nextRequestId();
    auto* const decision = new SecurityCallbackData(*m_player, caller, &FileReference::uploadSecurityDecision,
                                                    callerUrl.c_str(), target.c_str(), originUrl.c_str(),
                                                    target.c_str(), 1, true, false);
    decision->m_clientId = int32_t(m_requestId);
    // The answer may come at once or after a policy file.
    m_player->checkSecureLoad(*decision);
}

void FileReference::uploadSecurityDecision(SecurityCallbackData& decision, int32_t allowed)
{
    auto& player = static_cast<CorePlayer&>(*decision.m_player);
    const StrictModeManager scope(player, decision.m_context);
    FileReferenceManager* const manager = existingFileReferenceManager(player);
    FileReference* const reference = manager ? manager->find(uint32_t(decision.m_clientId)) : nullptr;
    if (!reference)
        return;
    if (reference->m_cancelled) {
        // Cancelled while the decision was awaited: nothing is sent and nothing reported.
        reference->releaseScriptObjects();
        return;
    }
    if (allowed == 1) {
        reference->startUpload();
        manager->activate(reference);
        return;
    }
    reference->releaseScriptObjects();
    reference->clearBusy();
    reference->dispatchEvent(kUploadFailed, kSecurityFailure);
}

void OSXFileReference::startUpload()
{
    m_error = false;
    m_openPending = false;
    m_progressPending = false;
    m_finished = false;
    m_responseData.clear();
    send();
}

void OSXFileReference::failSend()
{
    if (m_connection)
        m_connection->close();
    m_error = true;
    m_finished = true;
}

void OSXFileReference::send()
{
    const std::string url = m_url.m_url.c_str();
    const int32_t port = m_url.m_port != 0 ? m_url.m_port : kDefaultHttpPort;
    const bool secure = startsWithHttps(url);
    const std::string method = m_method.empty() ? "POST" : m_method;
    // A file manager of its own: the body's file is closed with it at the end.
    CTFileManager files;
    MultipartUploadBody body(&files);
    m_size = 0;
    int64_t size = 0;
    if (!m_path || !files.getFileSize(*m_path, size) || size < 0
        || size > int64_t(std::numeric_limits<uint32_t>::max())) {
        failSend();
        return;
    }
    m_size = uint32_t(size);
    if (!body.openFile(*m_path)) {
        failSend();
        return;
    }
    body.setBufferSize(m_size);
    if (m_unencoded) {
        body.unencoded = true;
        body.contentType = m_contentType;
    } else {
        body.boundary = makeBoundary();
        body.contentType = "multipart/form-data; boundary=" + body.boundary + m_contentType;
        UrlDecoding decoding;
        if (m_player) {
            decoding.swfVersion = m_player->version().currentSwfVersion();
            decoding.codePageText = m_player->intakeHost()->useCodePage;
        }
        body.head = uploadHead(body.boundary, m_name.value_or(""), m_uploadFieldName,
                               variableParts(m_postData, body.boundary, decoding));
        body.tail = uploadTail(body.boundary);
    }
    m_connection = std::make_unique<PlatformHttpRequest>();
    m_connection->setManageCookies(m_manageCookies);
    m_connection->setServer(m_url.m_host.c_str(), port, secure);
    if (!m_userAgent.empty())
        m_connection->setUserAgent(m_userAgent);
    m_openPending = true;
    m_sent = 0;
    m_remaining = m_size;
    const uint64_t length = uint64_t(body.head.size()) + m_size + body.tail.size();
    if (length > uint64_t(std::numeric_limits<int32_t>::max())
        || !m_connection->prepare(m_url.m_path.c_str(), body.contentType.c_str(), int32_t(length), method.c_str())) {
        failSend();
        return;
    }
    appendText(*m_connection, body.head);
    while (m_remaining != 0) {
        const uint32_t ready = std::min(body.nextFileChunk(m_remaining), m_remaining);
        if (ready == 0) {
            // The file ended early or its read failed: nothing goes.
            failSend();
            return;
        }
        m_connection->appendBody(body.buffer.get() + body.position, int32_t(ready));
        body.position += ready;
        m_remaining -= ready;
        m_sent = m_size - m_remaining;
    }
    appendText(*m_connection, body.tail);
    if (m_connection->startStreamed() != 0) {
        failSend();
        return;
    }
    m_error = false;
}

// ---- The frames

void OSXFileReference::pollUpload()
{
    int32_t status = 0;
    if (m_connection) {
        status = m_connection->statusCode();
        if (m_openPending) {
            m_openPending = false;
            dispatchEvent(kUploadOpened, 0);
        }
    }
    // A listener may have cancelled: the request is gone then.
    if (m_connection) {
        const int32_t written = m_connection->getBytesWritten();
        if (written > 0) {
            const uint32_t sent = std::min(m_size, uint32_t(written));
            if (sent != m_sent) {
                m_sent = sent;
                m_progressPending = true;
            }
        }
        if (m_progressPending) {
            m_progressPending = false;
            dispatchProgress();
        }
    }
    // The status comes with the answer's head: the end waits for its body as well, which
    // is the response data the script is given.
    if (m_connection && status != 0 && status != 100 && m_connection->done()) {
        m_error = status < 200 || status > 299;
        m_finished = true;
    }
    if (!m_finished)
        return;
    reportUploadEnd(m_connection ? status : 0);
}

void OSXFileReference::reportUploadEnd(int32_t status)
{
    // The request and the holds are let go before any event: a listener may start the
    // next upload, which must keep its own.
    const std::unique_ptr<PlatformHttpRequest> connection = std::move(m_connection);
    std::string location;
    std::string headers;
    if (connection) {
        m_responseData = connection->responseBody();
        location = connection->location();
        headers = connection->responseHeaders();
        connection->close();
    }
    m_finished = false;
    const bool failed = m_error;
    m_error = false;
    const bool reported = !(failed && m_cancelled);
    const std::string response = m_responseData;
    const std::string url = m_url.m_url.c_str();
    const Gelmo::RCPtr<vello::ScriptObject> as2 = as2Object();
    const Gelmo::RCPtr<ovrik::ScriptObject> as3 = scriptObject();
    releaseScriptObjects();
    if (!m_player || !reported)
        return;
    const StrictModeManager scope(*m_player, m_securityContext);
    if (as2) {
        ScriptAtom args[2];
        args[0].setObject(as2.value());
        if (failed && status > 0) {
            args[1].setNumber(*m_player, double(status));
            m_player->broadcastByName(as2.value(), "onHTTPError", args, 2);
        } else if (failed) {
            m_player->broadcastByName(as2.value(), "onIOError", args, 1);
        } else {
            m_player->broadcastByName(as2.value(), "onComplete", args, 1);
            if (!response.empty()) {
                args[1].setCString(*m_player, response.c_str(), m_player->version().currentSwfVersion());
                m_player->broadcastByName(as2.value(), "onUploadCompleteData", args, 2);
            }
        }
        return;
    }
    if (!as3)
        return;
    const auto sendStatus = [&] {
        sendAs3([&](ovrik::EventDispatcherObject& dispatcher, ovrik::PlayerAvmCore& core) {
            dispatcher.callDispatchHttpStatusEvent(status, core.newStringUTF8(location.c_str()),
                                                   core.newStringUTF8(headers.c_str()));
        });
    };
    const auto sendData = [&] {
        sendAs3([&](ovrik::EventDispatcherObject& dispatcher, ovrik::PlayerAvmCore& core) {
            dispatcher.dispatchDataEvent(core.internConstantString("uploadCompleteData"), false, false, response.c_str());
        });
    };
    if (failed) {
        if (status > 0) {
            sendStatus();
            bool responseListened = false;
            sendAs3([&](ovrik::EventDispatcherObject& dispatcher, ovrik::PlayerAvmCore& core) {
                dispatcher.dispatchHTTPStatusEvent(core.internConstantString("httpStatus"), false, false, status);
                responseListened = dispatcher.willTrigger(core.internConstantString("httpResponseStatus"));
            });
            if (responseListened)
                sendData();
        }
        clearBusy();
        sendAs3([&](ovrik::EventDispatcherObject& dispatcher, ovrik::PlayerAvmCore& core) {
            dispatcher.dispatchIOErrorEvent(core.internConstantString("ioError"), false, false,
                                            ovrik::errors::kFileIoError, core.newStringUTF8(url.c_str()));
        });
        return;
    }
    sendStatus();
    clearBusy();
    sendSimple("complete");
    if (!response.empty())
        sendData();
}

void OSXFileReference::cancelUpload()
{
    if (!m_connection)
        return;
    m_finished = true;
    m_error = true;
    m_connection->close();
    m_connection.reset();
}

} // namespace vello
