// Movies and loads: new movies of the player's collector, the loads into levels and
// targets (CorePlayerLoading.cpp), and what a stream's known total or failure tells the
// load that asked for it (CorePlayerCompletion.cpp). A service of the player, reached
// through `CorePlayer::movieLoading()`; its state is the player's LoadingState. The
// platform stream, a stream's completion and the request's end stay the player's
// virtual operations.
#pragma once

#include "player/movie/LoadingSeams.h"

#include <cstdint>
#include <memory>

namespace vello {

class ApplicationLoader;
class CorePlayer;
class DebugInfoLoader;
class NetStreamFileLoader;
class PolicyFileLoader;
class MovieClipLoader;
class ScriptAtom;
class ScriptObject;
class ScriptPlayer;
class ScriptThread;
class SecurityContext;
class UrlResolution;
class SecurityCallbackData;

class MovieLoading {
public:
    // Type bytes of the older engine's objects that loads complete into.
    static constexpr uint8_t kXmlDocumentType = 10;
    static constexpr uint8_t kRemotingPacketType = 24;
    static constexpr uint8_t kLoadVarsType = 25;
    // Refused remoting calls hear of it from this SWF version on.
    static constexpr int32_t kRemotingRefusalVersion = 7;

    // Targets of loads: a level number, or a clip's path text.
    static bool isTextTarget(const ScriptAtom& target);
    static bool isNumberTarget(const ScriptAtom& target);
    // The level a number target names.
    static int32_t levelOf(const ScriptAtom& target);

    explicit MovieLoading(CorePlayer& player)
        : m_player(player)
    {
    }
    MovieLoading(const MovieLoading&) = delete;
    MovieLoading& operator=(const MovieLoading&) = delete;

    // A new movie of the player from its collector, or null when the collector refuses.
    ScriptPlayer* newMovie();
    ScriptPlayer* newLevelMovie(int32_t level);
    ScriptPlayer* newTargetMovie(const ScriptAtom& target);
    // The loaders a URL stream makes by its kind, tied to the player; null when the
    // collector refuses. A debug-information loader of a clip holds a reference to the
    // clip's movie's handle.
    NetStreamFileLoader* newStreamFileLoader(const ScriptAtom& target);
    DebugInfoLoader* newDebugInfoLoader(const ScriptAtom& target);
    PolicyFileLoader* newPolicyFileLoader();
    ApplicationLoader* newApplicationLoader(uint8_t value);
    // The movie a load into `level` goes into: the level's movie, made when the level has
    // none (level 0 then becomes the root movie); listed as owing its "onLoadInit".
    ScriptPlayer* levelTarget(int32_t level);

    // A platform stream opened and started for a load; null when the load is refused
    // before any stream exists. The loader record and the security holder pass to the
    // stream (or are destroyed). `countedHandle`, `cacheSourceUrl`, `domainEnvironment`
    // and `callerNumber` are the stream's own options (URLStream::open); the request's
    // SWF version becomes its load kind, and `importStreamOption` stays with it.
    URLStream* openUrlStream(const UrlResolution& url, const ScriptAtom& target, const uint8_t* postData,
                             int32_t postLength, uint32_t requestFlags, const char* headers,
                             std::unique_ptr<MovieClipLoader> loader, SecurityHolder& security, bool countedHandle,
                             const char* cacheSourceUrl, void* domainEnvironment, int32_t callerNumber,
                             int32_t importStreamOption);
    void loadRootMovie(const char* url, bool codePage, int32_t urlOption, SecurityHolder& security,
                       void* domainEnvironment);
    URLStream* loadMovieIntoTarget(const char* url, const ScriptAtom& target, const uint8_t* postData,
                                   int32_t postLength, uint32_t requestFlags, const char* headers,
                                   std::unique_ptr<MovieClipLoader> loader, SecurityHolder& security,
                                   bool countedHandle, const char* cacheSourceUrl, void* domainEnvironment,
                                   int32_t callerNumber, int32_t importStreamOption);
    int32_t loadIntoNextLevel(const char* url, int32_t option, SecurityContext* context,
                              ScriptPlayer* importer = nullptr);
    // The movie a load into a clip of the older engine fills: the clip the target names
    // (a path text, an object or a clip value) is replaced by a new movie's root, or null
    // when the target names no clip.
    ScriptPlayer* newClipTarget(const ScriptAtom& target);
    // A new movie in the place of `streamMovie`'s root clip (the clip at its depth under
    // the same parent when the root was placed by script): the movie's whole-movie root
    // keeps the clip's depth, matrix, colour transform, ratio, name, clip depth and, from
    // SWF 9, its cache, background and filters. Null, with nothing left over, on failure.
    ScriptPlayer* placeLoadedMovie(ScriptThread* streamMovie);

    // A stream's total became known, or it failed.
    void streamTotalKnown(URLStream& stream, int32_t total);
    void deliverStreamError(URLStream& stream, int32_t code, const char* text);
    // The completion of a data load's security decision (1 allowed); the decision's
    // related object is the load's URLRequest, which the completion takes over.
    static void completeDataLoadDecision(SecurityCallbackData& decision, int32_t result);
    // A refused load of `object` is told: a remoting call (from SWF 7 on) hears
    // "NetConnection.Call.Prohibited" from the connection that owns it, or, for a
    // `decision` whose connection has a script-3 peer, a security error naming the
    // decision's URLs; an XML or LoadVars object has "onData" called with undefined.
    void tellLoadRefused(ScriptObject* object, int32_t version, const SecurityCallbackData* decision);
    // The remoting call a stream carries: its response bytes, and its failure status.
    void deliverRemotingData(URLStream& stream, const uint8_t* bytes, int32_t count);
    void reportRemotingFailure(URLStream& stream);
    bool isSameDomainNetworkUrl(const char* url, const char* other, bool strict);

private:
    template <class Loader>
    Loader* newLoader();

    CorePlayer& m_player;
};

} // namespace vello
