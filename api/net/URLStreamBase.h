// The base of the script-facing URL streams: the streams of URLStream, the Loader and the
// Sound, which URLRequestObject::openStream fills. Their bytes go to script objects,
// never to a movie of the player's, so there is no target movie; the digest of a signed
// library and the cache file serving the load are kept here for every such stream.
#pragma once

#include "player/host/PlatformUrlStream.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ovrik {

class URLStreamBase : public vello::PlatformURLStream {
public:
    using PlatformURLStream::PlatformURLStream;

    vello::ScriptPlayer* targetPlayer() const override { return nullptr; }
    // The stream serves a script object.
    virtual bool servesScript() const { return true; }
    // A security decision the stream waited for; nothing in the base.
    virtual void onSecurityDecision(int32_t allowed) { (void)allowed; }

    // The digest the request names (a copy: the request may go while the load runs).
    std::optional<std::array<uint8_t, 32>> m_digest;
    // The signed-library cache file that serves the load, empty for none.
    std::string m_cachedPath;
};

} // namespace ovrik
