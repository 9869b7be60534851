#include "api/net/URLStreamObject.h"

#include "api/net/DataURLStream.h"
#include "api/net/URLRequestObject.h"

#include "player/host/CorePlayer.h"
#include "player/host/UrlRequests.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "net/http/UrlResolution.h"
#include "net/http/security/SecurityContext.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/StreamSettings.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

#include "memory/GC.h"

#include <string>
#include <utility>

namespace ovrik {

// ---- The buffer

void URLStreamBuffer::read(void* destination, uint32_t count)
{
    if (m_held || m_queue.available() < count)
        throwEOFError();
    m_queue.read(destination, count, false);
}

// ---- The class

ScriptObject* URLStreamClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* const made = new (gc(), ivtable) URLStreamObject(ivtable, prototype);
    made->recordCreationStack();
    return made;
}

// ---- The object

URLStreamObject::URLStreamObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    m_coreAlive.set(gc(), this, gc()->weakRefFor(core()->livenessObject()));
}

URLStreamObject::~URLStreamObject()
{
    // The stream goes on to its end unheard; this object's count is no longer its to give.
    if (DataURLStream* const stream = std::exchange(m_stream, nullptr)) {
        stream->forgetOwner();
        stream->closeStream();
    }
    m_buffer.reset();
}

URLStreamBuffer& URLStreamObject::openBuffer()
{
    if (!m_buffer)
        toplevel()->throwIOError(errors::kUrlStreamNotOpen);
    return *m_buffer;
}

void URLStreamObject::closeTransfer()
{
    if (DataURLStream* const stream = m_stream) {
        // Detaching clears m_stream and gives back the stream's count on this object.
        stream->detach();
        stream->closeStream();
    }
    m_buffer.reset();
}

void URLStreamObject::streamGone(const DataURLStream* stream)
{
    if (m_stream == stream)
        m_stream = nullptr;
}

void URLStreamObject::close()
{
    openBuffer();
    closeTransfer();
}

void URLStreamObject::load(URLRequestObject* request)
{
    closeTransfer();
    PlayerToplevel* const toplevel = PlayerToplevel::of(this->toplevel());
    if (!request)
        toplevel->throwNullArgumentError("request");
    vello::SecurityContext* const context = toplevel->getCurrentSecurityContext();
    vello::UrlResolution url;
    request->resolveURL(url);
    const std::string text = url.m_url.c_str();
    const int32_t multipart = request->checkMultipartPostData();
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    auto* const player = static_cast<vello::CorePlayer*>(core->player());
    const int32_t verdict = player->urlRequests().filterUrlScheme(text.c_str(), context, vello::kAccessData,
                                                                  multipart != 0);
    if (verdict != vello::kUrlAllowed) {
        toplevel->throwSecurityErrorForReason(verdict, "URLStream.load", context->getUrl().m_url.c_str(), text.c_str());
        // A silent refusal raises nothing, and loads nothing either.
        return;
    }
    m_bytesLoaded = 0;
    m_bytesTotal = 0;
    m_complete = false;
    auto* const stream = new DataURLStream(player->urlStreamOwner(), this, context);
    m_stream = stream;
    {
        // A request that cannot be opened (its headers refused) leaves the object idle and
        // its stream closed for the message queue to delete.
        struct CloseOnThrow {
            URLStreamObject* object;
            bool armed = true;
            ~CloseOnThrow()
            {
                if (armed)
                    object->closeTransfer();
            }
        } guard{this};
        request->openStream(stream, vello::UrlStreamSecurity::kPolicyDecision, context);
        guard.armed = false;
    }
    stream->m_responseStatusListened = willTrigger(constant("httpResponseStatus"));
    m_buffer = std::make_unique<URLStreamBuffer>(toplevel);
    m_buffer->setEndian(m_endian);
    m_buffer->setObjectEncoding(m_objectEncoding);
    if (request->startDetached()) {
        stream->startLoad();
        stream->detach();
        return;
    }
    player->urlStreamQueue().append(stream);
}

String* URLStreamObject::readMultiByte(uint32_t length, String* charSet)
{
    if (!charSet)
        toplevel()->throwNullArgumentError("charSet");
    return openBuffer().readMultiByte(length, charSet);
}

void URLStreamObject::readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    URLStreamBuffer& buffer = openBuffer();
    if (!bytes)
        toplevel()->throwNullArgumentError("bytes");
    buffer.readBytes(bytes->byteArray(), offset, length);
}

void URLStreamObject::set_objectEncoding(uint32_t version)
{
    m_objectEncoding = checkedObjectEncoding(toplevel(), version);
    if (m_stream && m_buffer)
        m_buffer->setObjectEncoding(version);
}

String* URLStreamObject::get_endian() const
{
    return endianName(core(), m_endian);
}

void URLStreamObject::set_endian(String* type)
{
    m_endian = endianFromName(toplevel(), type, "String");
    if (m_stream && m_buffer)
        m_buffer->setEndian(m_endian);
}

// ---- Events

String* URLStreamObject::constant(const char* text)
{
    return core()->internConstantString(text);
}

void URLStreamObject::dispatchProgress()
{
    dispatchProgressEvent(constant("progress"), false, false, m_bytesLoaded, m_bytesTotal);
}

void URLStreamObject::dispatchHttpStatus(int32_t status)
{
    dispatchHTTPStatusEvent(constant("httpStatus"), false, false, status);
}

void URLStreamObject::deliverCompletion(int32_t httpStatus)
{
    m_complete = true;
    if (m_buffer && m_buffer->held())
        return;
    dispatchHttpStatus(httpStatus);
    dispatchSimpleEvent(constant("complete"), false, false);
}

void URLStreamObject::releaseHold()
{
    if (!m_buffer)
        return;
    m_buffer->setHeld(false);
    if (m_buffer->available() > 0)
        dispatchProgress();
    // A "progress" listener may have closed the object or loaded again.
    if (m_complete && m_buffer)
        deliverCompletion(m_stream ? int32_t(m_stream->m_httpStatus) : 0);
}

} // namespace ovrik
