// The player's side of its timers, its deferred calls and the stream notices: the
// interval completions, the deferred-call list, the quit check, what a movie's release
// does to the timers and the draining of stream notices (CorePlayerTimers.cpp). A
// service of the player, reached through `CorePlayer::playerTimers()`; its state is the
// player's TimerState.
#pragma once

#include <memory>

namespace vello {

class CorePlayer;
class ScriptPlayer;
struct StreamNotice;

class PlayerTimers {
public:
    explicit PlayerTimers(CorePlayer& player)
        : m_player(player)
    {
    }
    PlayerTimers(const PlayerTimers&) = delete;
    PlayerTimers& operator=(const PlayerTimers&) = delete;

    // Marks every listed completion of the interval cancelled; the nodes stay listed.
    void cancelIntervalCompletions(const void* interval);
    // Deletes every listed node.
    void clearDeferredCalls();
    // Whether the movie asked to quit; false while an interval pass runs, so that a quit
    // asked by a timer runs after the pass. The first time it runs the quit command.
    bool checkQuit();
    // Brings every view of the player's display lists up to date after script changed
    // what is displayed.
    void updateViewsAfterScript();
    // What a movie's release does to the player: its intervals die with it, and the
    // newer engine's activate and deactivate dispatchers of its display objects are
    // forgotten.
    void releaseMovie(ScriptPlayer* movie);
    // Frees every node of the list in order, first telling each node's client (unless
    // closing) when the queue still has it.
    void drainStreamNotices(std::unique_ptr<StreamNotice>& list, void* owner, bool closing);

private:
    CorePlayer& m_player;
};

} // namespace vello
