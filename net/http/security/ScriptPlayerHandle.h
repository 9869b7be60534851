// A counted indirection to a movie that may disappear at any time: the movie holds one
// reference and clears the pointer when it dies, so a security context, a LoaderInfo or
// a queued action can keep the handle and find the movie gone. A handle also says what
// kind of movie it stands for.
#pragma once

#include "player/core/Counted.h"

#include <cstdint>

namespace vello {

class ScriptPlayer;

class ScriptPlayerHandle final : public Counted {
public:
    // What the handle stands for. A movie's handle starts as an ordinary movie's; the
    // runtime marks those of its two root script players (its own and the player's root
    // movie) as the runtime's. Kind 1 is not given in this system.
    enum Kind : int32_t {
        kMovie = 0,
        kRuntimeRoot = 2,
    };

    // A new handle held by the movie.
    static CountedPtr<ScriptPlayerHandle> create(ScriptPlayer* movie)
    {
        return CountedPtr<ScriptPlayerHandle>(new ScriptPlayerHandle(movie));
    }
    ScriptPlayer* movie() const { return m_movie; }
    Kind kind() const { return m_kind; }
    void setKind(Kind kind) { m_kind = kind; }
    // The movie's destructor clears the pointer before it releases its reference.
    void clearMovie() { m_movie = nullptr; }
    // The movie's reference and its users'.
    int32_t references() const { return refCount(); }

private:
    explicit ScriptPlayerHandle(ScriptPlayer* movie)
        : m_movie(movie)
    {
    }
    ~ScriptPlayerHandle() override = default;

    ScriptPlayer* m_movie;
    Kind m_kind = kMovie;
};

} // namespace vello
