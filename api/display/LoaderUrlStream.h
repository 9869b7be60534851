// The URL stream of one Loader.load: the player's transport (PlatformURLStream) moves the
// bytes, and everything it reports goes to the movie the load made, which reports on to
// the owning Loader. A request with custom headers, POST data or a security domain waits
// for a security decision before the transport starts.
//
// The stream holds one reference on its Loader until it is detached; every delivery is
// a no-op once the stream is closed. The response begins with the first thing the
// transport hands over (the length, data or the end), not when the transfer starts, so a
// load that fails before any response reports 2035 and one that fails after 2036.
#pragma once

#include "api/net/URLStreamBase.h"

#include <cstdint>

namespace vello {
class ScriptPlayer;
class SecurityContext;
} // namespace vello

namespace ovrik {

class LoaderObject;

class LoaderURLStream final : public URLStreamBase {
public:
    // Response states.
    static constexpr int32_t kNew = 0;
    static constexpr int32_t kResponseBegun = 1;
    static constexpr int32_t kCompleted = 2;

    LoaderURLStream(vello::ScriptPlayer* movie, LoaderObject* loader);
    ~LoaderURLStream() override;

    vello::ScriptPlayer* targetPlayer() const override { return m_targetPlayer; }
    // The decision first when the request needs one; else the transport starts.
    bool startLoad() override;
    void onSecurityDecision(int32_t allowed) override;
    bool forwardToPlayer() override;
    void setLength(int32_t length) override;
    void writeData(const uint8_t* bytes, int32_t count) override;
    void finish() override;
    // The Loader forgets the stream and the stream its Loader; the stream closes.
    void detachLoader();
    // The Loader is being destroyed: the stream forgets it without touching its count,
    // and closes.
    void loaderGone();

    void setSecurityContext(vello::SecurityContext* context) { m_securityContext = context; }
    vello::SecurityContext* securityContext() const { return m_securityContext; }
    LoaderObject* loader() const { return m_loader; }
    int32_t responseState() const { return m_responseState; }
    bool hasCustomHeaders() const;

private:
    // The response has begun: the movie is told it opened ("open").
    void beginResponse();
    // The refusal of the decision: "httpStatus", then the security error of what the
    // request asked for.
    void refuse();
    // Drops the reference on the Loader.
    void forgetLoader();

    vello::SecurityContext* m_securityContext = nullptr;
    LoaderObject* m_loader = nullptr;
    int32_t m_responseState = kNew;
};

} // namespace ovrik
