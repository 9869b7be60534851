// What the player keeps of its movies and loads: the seams and stand-ins of the loading
// layer, the list of its movies, the root movie's URL and load rectangle, the debugger
// state the first frame decides and every live movie. The streams are the message
// queue's (its clients), not the player's.
#pragma once

#include "player/movie/LoadingSeams.h"
#include "net/http/RequestHeaders.h"
#include "net/http/UrlResolution.h"
#include "render/software/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vello {

class MovieHost;
class ScriptPlayer;
class SecurityContext;

// Every live movie of the player. A movie that outlives the player (its collector
// finalises it later) is told first, so that its teardown leaves the player alone.
class LiveMovies {
public:
    LiveMovies() = default;
    LiveMovies(const LiveMovies&) = delete;
    LiveMovies& operator=(const LiveMovies&) = delete;
    ~LiveMovies();
    void add(ScriptPlayer* movie) { m_movies.push_back(movie); }
    void remove(ScriptPlayer* movie);
    size_t size() const { return m_movies.size(); }

private:
    std::vector<ScriptPlayer*> m_movies;
};

struct LoadingState {
    // The user agent every request of a load carries: the player's product token.
    static constexpr const char* kUserAgent = kUserAgentProduct;
    // The player's debugger state: off, on, or undecided until the first frame tells.
    static constexpr int32_t kDebuggerOff = 0;
    static constexpr int32_t kDebuggerOn = 1;
    static constexpr int32_t kDebuggerUndecided = 2;
    // The longest URL text a load accepts.
    static constexpr size_t kMaxLoadUrlLength = 4094;
    // Request flags of a load.
    static constexpr uint32_t kVariablesLoad = 0x80;
    static constexpr uint32_t kImportLoad = 0x100;

    LoadingSeams m_loading;
    // The player's movies, the newest first, linked through their next-movie field.
    ScriptPlayer* m_movieList = nullptr;
    UrlResolution m_rootUrl;
    render::SRECT m_rootLoadRect{};
    int32_t m_debuggerState = kDebuggerOff;
    LiveMovies m_liveMovies;
};

} // namespace vello
