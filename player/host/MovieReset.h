// Starting over: the playback abort reported once, the reset that drops everything the
// movies built, the clearing of the levels, a movie root's attachment to the stage and
// the flush of the shared objects (CorePlayerReset.cpp). A service of the player,
// reached through `CorePlayer::movieReset()`; the level loads' preparation and
// unloading stay the player's operations.
#pragma once

#include <cstdint>

namespace vello {

class CorePlayer;
class ScriptPlayer;

class MovieReset {
public:
    explicit MovieReset(CorePlayer& player)
        : m_player(player)
    {
    }
    MovieReset(const MovieReset&) = delete;
    MovieReset& operator=(const MovieReset&) = delete;

    // Reported once (the host's "FSCommand:quit") and resets; false while intervals run.
    bool checkPlaybackAbort();
    // Drops everything the movies built, under the entry protocol; `resetSecurity`
    // also empties the security contexts.
    void resetMovie(bool resetSecurity);
    // Removes every level movie and clears the root movie.
    void clearLevels();
    // Binds the movie's root timeline to the stage's display list and lists it among the
    // live timelines the frame advance moves (again, after a reset forgot it).
    void attachMovieRoot(ScriptPlayer* movie);
    // Flushes the player's shared objects (mode 2: at the end of a frame).
    void flushSharedObjects(int32_t mode);

private:
    CorePlayer& m_player;
};

} // namespace vello
