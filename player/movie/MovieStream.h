// The URL stream that feeds a movie, as the movie floor knows it: the movie it delivers
// to, and the call a movie makes when it goes while its stream still runs.
//
// The stream is the player's (a URL stream of the host floor, owned by the message queue
// as its client): the movie points at it without owning it, and whichever goes first
// clears the other's pointer, so neither is left pointing at the other once gone.
#pragma once

#include <cstdint>

namespace vello {

class ScriptPlayer;

class MovieStream {
public:
    virtual ~MovieStream() = default;
    // The movie the stream delivers to, or null.
    virtual ScriptPlayer* consumer() const = 0;
    // What forwarding a chunk answers when the stream has no movie.
    virtual int32_t answer() const { return 0; }
    // `movie`, the stream's target, is going: the stream forgets it and stops delivering.
    virtual void movieGone(ScriptPlayer& movie) = 0;
};

} // namespace vello
