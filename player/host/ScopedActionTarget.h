// Switches a player's active and executing movies for a piece of older-engine work and
// puts them back when the scope ends, and finds the movie whose data holds a piece of
// action code.
//
// A scope starts empty; `enter` or `enterForCode` saves counted handles of the player's
// two movies and switches them, and its end restores them (the root movie standing in
// for an active movie unloaded meanwhile) and resets the player's target index. A scope
// that has entered does not enter again.
#pragma once

#include "player/objects/ScriptObjectHandle.h"

namespace vello {

class CorePlayer;
class ScriptPlayer;
struct ActionContext;

class ScopedActionTarget {
public:
    ScopedActionTarget() = default;
    ~ScopedActionTarget();

    ScopedActionTarget(const ScopedActionTarget&) = delete;
    ScopedActionTarget& operator=(const ScopedActionTarget&) = delete;

    // `movie` becomes both the active and the executing movie.
    void enter(CorePlayer* player, ScriptPlayer* movie);
    // `movie` becomes the active movie, then the movie whose data holds the context's
    // code the executing one (none when no movie's does).
    void enterForCode(CorePlayer* player, ScriptPlayer* movie, const ActionContext* context);
    // The movie whose data holds the code of `context`: none without a code address,
    // while the player builds its global objects or for code tied to no movie; else the
    // active movie, the movie of the context's timeline or the first loaded movie whose
    // data holds it, in that order.
    ScriptPlayer* findMovieOfCode(const ActionContext* context) const;

private:
    void save(CorePlayer* player);

    CorePlayer* m_player = nullptr;
    CountedPtr<ScriptPlayerHandle> m_activeMovie;
    CountedPtr<ScriptPlayerHandle> m_executingMovie;
    bool m_active = false;
};

} // namespace vello
