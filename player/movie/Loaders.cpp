// The loaders: the four movies whose stream turns into something other than a playing
// movie (an application's bytes, a movie's debugger information, a NetStream's file and
// a policy file), and the request for a movie's debugger information. Each loader keeps
// the stream interface of ScriptPlayer and its buffer record, and ends itself in
// streamComplete.
#include "player/movie/ScriptPlayer.h"

#include "player/core/CString.h"
#include "player/core/SParserBuffer.h"
#include "player/display/SObject.h"
#include "player/movie/MovieHost.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptStandIns.h"
#include "net/http/UrlResolution.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"

#include "memory/RuntimeClocks.h"
#include "memory/SystemAlloc.h"

#include <cstring>

namespace vello {

namespace {

NetStreamFileSourceLookup g_netStreamFileSourceLookup = nullptr;

// What a collection block grows by beyond the bytes it must take: a block of a policy
// file always has room for the 0 byte that ends its text.
constexpr int32_t kCollectGrowth = 2049;

constexpr char kResourcePrefix[] = "res://RESOURCE_ID_";

// The file source of the NetStream that `target` holds, or null.
NetStreamFileSource* fileSourceOf(MovieHost* owner, const ScriptAtom& target)
{
    if (!owner || target.tag() != ScriptAtom::kObject || !target.object())
        return nullptr;
    return owner->loading().m_loading.netStreamFileSource(target.object());
}

} // namespace

void installNetStreamFileSourceLookup(NetStreamFileSourceLookup lookup)
{
    g_netStreamFileSourceLookup = lookup;
}

NetStreamFileSourceLookup netStreamFileSourceLookup()
{
    return g_netStreamFileSourceLookup;
}

// ---- Collection.

bool ScriptPlayer::collect(const uint8_t* data, int32_t length)
{
    if (!data || length <= 0)
        return true;
    // A block is never left full: the byte after the collected ones stays free for the
    // 0 that ends a policy file's text.
    if (static_cast<int64_t>(m_bodyCapacity) <= static_cast<int64_t>(scriptLen) + length) {
        const int64_t capacity = static_cast<int64_t>(scriptLen) + length + kCollectGrowth;
        auto* const block = capacity <= maxDeclaredLength
            ? static_cast<uint8_t*>(Gelmo::systemAlloc(static_cast<size_t>(capacity), Gelmo::AllocFlags::CanFail))
            : nullptr;
        if (!block) {
            loadState = kNoMemory;
            return false;
        }
        SParserBuffer* const old = buffer();
        if (old && old->data && scriptLen > 0)
            std::memcpy(block, old->data, static_cast<size_t>(scriptLen));
        // The new record owns the block and reports it to the old record's collector;
        // the old one, dropped now, gives its own bytes back.
        ExternalMemoryAccount* const account = old && old->collector ? old->collector : collectorAccount;
        const CountedPtr<SParserBuffer> record = CountedPtr<SParserBuffer>::adopt(SParserBuffer::create(
            block, static_cast<int32_t>(capacity), static_cast<size_t>(capacity), true, account));
        attachShared(record, 0, -1);
        m_bodyCapacity = static_cast<int32_t>(capacity);
    }
    std::memcpy(const_cast<uint8_t*>(buffer()->data) + scriptLen, data, static_cast<size_t>(length));
    scriptLen += length;
    return true;
}

void ScriptPlayer::dropCollected()
{
    const CountedPtr<SParserBuffer> empty =
        CountedPtr<SParserBuffer>::adopt(SParserBuffer::create(nullptr, 0, 0, false, collectorAccount));
    attachShared(empty, 0, -1);
    m_bodyCapacity = 0;
    scriptLen = 0;
}

// ---- ApplicationLoader.

int32_t ApplicationLoader::streamData(const uint8_t* data, int32_t length)
{
    const StreamCall call(*this);
    if (loadEnded() || !data || length <= 0)
        return loadState;
    totalBytesReceived += length;
    appendSniffData(data, length);
    return loadState;
}

void ApplicationLoader::streamComplete(bool, int32_t)
{
    const StreamCall call(*this);
    endLoad();
}

// ---- DebugInfoLoader.

int32_t DebugInfoLoader::streamData(const uint8_t* data, int32_t length)
{
    const StreamCall call(*this);
    if (!loadEnded())
        pushData(data, length, nullptr);
    return loadState;
}

void DebugInfoLoader::pushData(const uint8_t* data, int32_t length, uint8_t*)
{
    // A failed growth does not stop the next chunk from trying again.
    if (!loadEnded())
        collect(data, length);
}

void DebugInfoLoader::streamComplete(bool success, int32_t)
{
    const StreamCall call(*this);
    if (loadEnded())
        return;
    if (movieHandle) {
        PlayerDebugger* const debugger = splayer ? splayer->debugger() : nullptr;
        if (debugger)
            debugger->debugInfoArrived();
        if (ScriptPlayer* const movie = movieHandle->movie()) {
            if (success && scriptLen > 0 && debugger)
                debugger->debugInfoLoaded(buffer()->data, scriptLen, movieHandle.get());
            // The movie may have waited for its information: once all its bytes are in,
            // it finishes as its own last chunk would have.
            const SParserBuffer* const body = movie->bodyBuffer();
            if (body && body->data && movie->declaredLength >= 0 && movie->scriptLen >= movie->declaredLength) {
                movie->afterData();
                if (host)
                    host->startPlayingOnce();
            }
        }
        movieHandle.clear();
    }
    dropCollected();
    if (splayer) {
        for (ScriptPlayer*& current : splayer->m_targetMovies) {
            if (current == this)
                current = splayer->m_rootMovie;
        }
        if (splayer->security().m_activeScriptPlayer == this)
            splayer->security().m_activeScriptPlayer = splayer->m_rootMovie;
    }
    if (host)
        host->closeStreamClient(streamClientId);
    endLoad();
}

// ---- NetStreamFileLoader.

int32_t NetStreamFileLoader::streamData(const uint8_t* data, int32_t length)
{
    const StreamCall call(*this);
    if (!loadEnded())
        pushData(data, length, nullptr);
    return loadState;
}

void NetStreamFileLoader::pushData(const uint8_t* data, int32_t length, uint8_t*)
{
    NetStreamFileSource* const source = loadEnded() ? nullptr : fileSourceOf(splayer, loadTarget);
    if (!source)
        return;
    auto* const object = static_cast<ScriptObject*>(scriptObject);
    SecurityContext* const current = object ? object->securityContext() : nullptr;
    // Once, before the first bytes: the file's security is that of the URL the bytes
    // came from, in the sandbox the loader's object had.
    if (current && !current->isAccessibleByAll() && splayer) {
        source->url = finalUrl;
        UrlResolution url;
        url.setUrl(finalUrl.c_str(), UrlResolution::kUtf8Mode, false);
        SecurityContext* const context =
            splayer->securityContexts().getContextForUrl(url, current->swfVersion(), current->getSandboxType());
        source->securityContext = context;
        object->setSecurityContext(context);
    }
    if (data && length > 0)
        source->append(data, length, expectedLength);
}

void NetStreamFileLoader::streamComplete(bool, int32_t)
{
    const StreamCall call(*this);
    if (loadEnded())
        return;
    if (NetStreamFileSource* const source = fileSourceOf(splayer, loadTarget))
        source->append(nullptr, 0, expectedLength);
    endLoad();
}

// ---- PolicyFileLoader.

int32_t PolicyFileLoader::streamData(const uint8_t* data, int32_t length)
{
    const StreamCall call(*this);
    if (!loadEnded() && loadState != kNoMemory)
        collect(data, length);
    return loadState;
}

void PolicyFileLoader::streamComplete(bool success, int32_t)
{
    const StreamCall call(*this);
    if (loadEnded())
        return;
    const char* text = nullptr;
    if (scriptLen > 0) {
        // Collection keeps a byte free after the text: the 0 always fits.
        auto* const bytes = const_cast<uint8_t*>(buffer()->data);
        bytes[scriptLen] = 0;
        text = reinterpret_cast<const char*>(bytes);
    }
    if (splayer) {
        PolicyFileLoad load;
        load.requestUrl = requestedUrl.c_str();
        load.finalUrl = finalUrl.c_str();
        load.success = success;
        load.text = text;
        load.headers = responseHeaders ? responseHeaders->c_str() : nullptr;
        load.buffer = buffer();
        splayer->policyFileLoaded(load);
    }
    endLoad();
}

// ---- Debugger information requests.

std::string ScriptPlayer::debugInfoUrl(const std::string& url)
{
    const size_t query = url.find('?');
    const size_t pathLength = query == std::string::npos ? url.size() : query;
    if (pathLength >= 4 && url.compare(pathLength - 4, 4, ".swf") == 0) {
        std::string companion = url;
        companion[pathLength - 1] = 'd';
        return companion;
    }
    return url.substr(0, pathLength) + ".swd" + url.substr(pathLength);
}

void ScriptPlayer::requestDebugInfo()
{
    if (actionScript3)
        return;
    debugInfoRequestTime = Gelmo::timerMilliseconds();
    const std::string& movieUrl = finalUrl;
    if (movieUrl.empty() || !host)
        return;
    const char* const settingsManager = splayer ? splayer->settingsBaseUrl() : nullptr;
    if (settingsManager && *settingsManager && movieUrl == settingsManager)
        return;
    if (skipPrefixNoCase(movieUrl.c_str(), kResourcePrefix))
        return;
    // The request's target is the movie's object of the older engine, through which its
    // loader finds the movie. A root movie asks before its first frame has made one, so it
    // gets it now: its root clip's object where the clip is placed, else a new object in
    // the movie's own context.
    if (isRootMovie() && !scriptObject) {
        if (auto* const root = static_cast<SObject*>(rootObject)) {
            setScriptObject(clipObjectOf(root));
        } else if (splayer) {
            ScriptObject* const object = splayer->newScriptObject();
            object->setSecurityContext(securityContext);
            setScriptObject(object);
        }
    }
    host->postDebugInfoRequest(*this, debugInfoUrl(movieUrl));
}

} // namespace vello
