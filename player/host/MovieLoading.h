// Movies and loads: new movies of the player's collector, the loads into levels and
// targets (CorePlayerLoading.cpp), and what a stream's known total or failure tells the
// load that asked for it (CorePlayerCompletion.cpp). A service of the player, reached
// through `CorePlayer::movieLoading()`; its state is the player's LoadingState. The
// platform stream, a stream's completion and the request's end stay the player's
// virtual operations.
#pragma once

#include "player/movie/LoadingSeams.h"

#include <cstdint>

namespace vello {

class CorePlayer;
class ScriptAtom;
class ScriptPlayer;
class SecurityContext;
class UrlResolution;
class SecurityCallbackData;

class MovieLoading {
public:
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

    URLStream* openUrlStream(const UrlResolution& url, const ScriptAtom& target, const uint8_t* postData,
                             int32_t postLength, uint32_t requestFlags, const char* headers, void* ownerRoot,
                             SecurityHolder& security, int32_t byteOption, int32_t firstOption,
                             int32_t secondOption, int32_t thirdOption, int32_t fourthOption);
    void loadRootMovie(const char* url, bool codePage, int32_t urlOption, SecurityHolder& security,
                       int32_t streamOption);
    URLStream* loadMovieIntoTarget(const char* url, const ScriptAtom& target, const uint8_t* postData,
                                   int32_t postLength, uint32_t requestFlags, const char* headers,
                                   void* ownerRoot, SecurityHolder& security, int32_t byteOption,
                                   int32_t firstOption, int32_t secondOption, int32_t thirdOption,
                                   int32_t fourthOption);
    int32_t loadIntoNextLevel(const char* url, int32_t option, SecurityContext* context,
                              ScriptPlayer* importer = nullptr);

    // A stream's total became known, or it failed.
    void streamTotalKnown(URLStream& stream, int32_t total);
    void deliverStreamError(URLStream& stream, int32_t code, const char* text);
    // The completion of a data load's security decision (1 allowed); the decision's
    // related object is the load's URLRequest, which the completion takes over.
    static void completeDataLoadDecision(SecurityCallbackData& decision, int32_t result);
    bool isSameDomainNetworkUrl(const char* url, const char* other, bool strict);

private:
    CorePlayer& m_player;
};

} // namespace vello
