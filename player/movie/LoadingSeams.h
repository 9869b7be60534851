// The seams of the player's movie loading towards subsystems above the player: one
// table with neutral answers that their owners' code replaces (the player installs its
// own loading into a clip, `newLoadTarget`, when it starts; the local media loader
// installs the lookup behind `netStreamFileSource`, see below).
#pragma once

#include "player/objects/ScriptAtom.h"

#include "net/http/UrlStreamSecurity.h"
#include "net/http/security/SecurityScopes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vello {

class ScriptObject;
class ScriptPlayer;
class ScriptThread;
class SecurityCallbackData;
class SecurityContext;
class URLStream;

// The source of the file bytes of a NetStream that plays from a URL, fed by the loader
// of that URL.
class NetStreamFileSource {
public:
    virtual ~NetStreamFileSource() = default;
    // File bytes for playback with the file's total length; null data with length 0
    // marks the end of the file.
    virtual void append(const uint8_t* data, int32_t length, int64_t total) = 0;

    // The URL the file comes from and the security context of that URL.
    std::string url;
    SecurityContext* securityContext = nullptr;
};

// The file source of the stream that an older-engine NetStream object plays, looked up
// by the local media loader, which installs the lookup wherever it is linked in; null
// removes it, and without one no object has a file source.
using NetStreamFileSourceLookup = NetStreamFileSource* (*)(ScriptObject* object);
void installNetStreamFileSourceLookup(NetStreamFileSourceLookup lookup);
NetStreamFileSourceLookup netStreamFileSourceLookup();

// The seams the loading code calls. Each default is what the player does without the
// subsystem; tests replace single entries.
struct LoadingSeams {
    // The target a URL stream's load into a clip makes (kind 0 with the clip's path or
    // object): the player's MovieLoading::newClipTarget once it has started; before that,
    // none, so such a load delivers to nothing.
    std::function<ScriptPlayer*(uint32_t kind, const ScriptAtom& target)> newLoadTarget =
        [](uint32_t, const ScriptAtom&) { return nullptr; };
    // The path of the signed-library cache file that holds the library of `digest`, asked
    // for by a load of `url`; empty for none. The player installs its cache here.
    std::function<std::string(const std::array<uint8_t, 32>& digest, const char* url)> lookupSignedLibrary =
        [](const std::array<uint8_t, 32>&, const char*) { return std::string(); };
    // The file source of the native NetStream of an older-engine object, or null: the
    // installed lookup's answer.
    std::function<NetStreamFileSource*(ScriptObject* object)> netStreamFileSource =
        [](ScriptObject* object) -> NetStreamFileSource* {
        const NetStreamFileSourceLookup lookup = netStreamFileSourceLookup();
        return lookup ? lookup(object) : nullptr;
    };
    // A debugger note about a script problem of `kind` with a URL.
    std::function<void(int32_t kind, const std::string& url)> noteScriptProblem = [](int32_t, const std::string&) {};
    // The error of a stream forwarded to its target.
    std::function<void(URLStream& stream, int32_t code, const char* text)> forwardToTarget =
        [](URLStream&, int32_t, const char*) {};
    // The load listener registered for a URL was told its load completed.
    std::function<void(const std::string& url, int32_t swfVersion)> loadListenerCompleted =
        [](const std::string&, int32_t) {};
};

} // namespace vello
