// The player's movies as its movie floor keeps them: every live movie, the levels, and
// what a dying movie leaves behind; the hand-over of a policy file's load.
#include "player/movie/MovieHost.h"

#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"

#include "media/audio/AudioMessage.h"

#include "net/http/HttpHeaders.h"
#include "net/http/security/PolicyFileManager.h"

#include <algorithm>

namespace vello {

void MovieHost::policyFileLoaded(const PolicyFileLoad& load)
{
    PolicyFileManager* const policyFiles = policyFileManager();
    if (!policyFiles)
        return;
    const HttpHeaders headers(load.headers, HttpHeaders::kHeaderBlock);
    policyFiles->httpLoadComplete(load.requestUrl, load.finalUrl, load.success, load.text,
                                  headers.hasHeaders() ? &headers : nullptr);
}

LiveMovies::~LiveMovies()
{
    for (ScriptPlayer* movie : m_movies)
        movie->splayer = nullptr;
}

void LiveMovies::remove(ScriptPlayer* movie)
{
    const auto at = std::find(m_movies.begin(), m_movies.end(), movie);
    if (at != m_movies.end())
        m_movies.erase(at);
}

ScriptPlayer* MovieHost::findLevel(ScriptPlayer* first, int32_t level)
{
    for (ScriptPlayer* movie = first; movie; movie = movie->nextMovie) {
        if (movie->depth == level)
            return movie;
    }
    return nullptr;
}

void MovieHost::forgetMovie(ScriptPlayer* movie)
{
    m_loadingState.m_liveMovies.remove(movie);
    if (m_rootMovie == movie)
        m_rootMovie = nullptr;
    unlinkMovie(movie);
}

void MovieHost::unlinkMovie(ScriptPlayer* movie)
{
    for (ScriptPlayer*& target : m_targetMovies) {
        if (target == movie)
            target = m_rootMovie;
    }
    for (ScriptPlayer** link = &m_loadingState.m_movieList; *link; link = &(*link)->nextMovie) {
        if (*link == movie) {
            *link = movie->nextMovie;
            break;
        }
    }
}

int32_t MovieHost::playLiveAudio(DisplayTimeline* timeline, std::unique_ptr<media::QKMessage> message)
{
    // A microphone's audio carries no net stream and no stream transform.
    return static_cast<ScriptThread*>(timeline)->startSoundPlayer(std::move(message), nullptr, nullptr);
}

void MovieHost::dropLiveAudio(DisplayTimeline* timeline) { static_cast<ScriptThread*>(timeline)->dropCoreSpeaker(); }

} // namespace vello
