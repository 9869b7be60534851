// The script-facing URL streams that feed script objects: DataURLStream, the transfer of
// a URLStream (its bytes go into the object's buffer and its progress becomes the
// object's events), and SenderURLStream, a load whose answer nobody reads.
//
// A DataURLStream is made and filled by URLStream.load and queued on the player; the
// queue's `start` asks the first security decision (the buffer held until an answer)
// and `startLoad` the second, or serves the load from the signed-library cache. Of the two
// answers, the first that finds the buffer held only releases it; the other starts the
// transfer. Then come the open, length, response and data notifications and exactly one
// of `finish` or `abort`, after which the stream is closed and waits for the message
// queue to delete it. Until it is detached (the owner's close or next load, a header
// refusal) or deleted it holds one counted reference on its owner, which points back
// through its stream field; every event goes to the owner under the sampler's "[io]"
// label while the owner's core lives.
#pragma once

#include "api/net/URLStreamBase.h"

#include <cstdint>

namespace vello {
class SecurityCallbackData;
class SecurityContext;
} // namespace vello

namespace ovrik {

class URLStreamObject;

class DataURLStream final : public URLStreamBase {
public:
    // Holds `owner` counted.
    DataURLStream(vello::CorePlayer* player, URLStreamObject* owner, vello::SecurityContext* context);
    // Detaches from the owner and lets it go.
    ~DataURLStream() override;

    bool start(const char* url) override;
    bool startLoad() override;
    void onHeadersRefused(const char* text) override;
    void createTarget() override {}
    bool loadsIntoLevelZero() const override { return false; }
    // "open"; false once closed.
    bool forwardToPlayer() override;
    void writeData(const uint8_t* bytes, int32_t count) override;
    void finish() override;
    void abort() override;
    void setLength(int32_t length) override;
    // The response's status, URL and headers to the owner's "httpResponseStatus".
    void reportHttpStatus() override;

    URLStreamObject* owner() const { return m_owner; }
    // The owner's link is cut both ways and its count released; nothing more reaches it.
    void detach();
    // The owner is being destroyed: the link goes without touching its count.
    void forgetOwner() { m_owner = nullptr; }
    // The stream ends: marked closed and closed (the transfer cancelled).
    void closeStream() { close(); }
    vello::SecurityContext* securityContext() const { return m_securityContext; }

    // The completion of both security decisions.
    static void onDecision(vello::SecurityCallbackData& decision, int32_t allowed);

private:
    // A decision for `target` shown as `shown`, with the context `context`; the record
    // names this stream and, weakly, its owner.
    void askDecision(vello::SecurityContext* context, const char* target, const char* shown);
    // "httpStatus", then "ioError" 2032 with the request's URL, unless the player stops.
    void deliverError();

    vello::SecurityContext* m_securityContext;
    // Counted by hand, as the transport's stream is no collected object.
    URLStreamObject* m_owner;
};

// A load sent for its effect (sendToURL): the answer is dropped, the ends only close the
// stream. One that waits for a security decision is queued when it is allowed and
// closed when it is refused.
class SenderURLStream final : public URLStreamBase {
public:
    using URLStreamBase::URLStreamBase;

    void onSecurityDecision(int32_t allowed) override;

    bool start(const char*) override { return true; }
    void onHeadersRefused(const char*) override {}
    void createTarget() override {}
    bool loadsIntoLevelZero() const override { return false; }
    bool forwardToPlayer() override { return true; }
    void writeData(const uint8_t*, int32_t) override {}
    void finish() override { close(); }
    void abort() override { close(); }
    void setLength(int32_t) override {}
};

} // namespace ovrik
