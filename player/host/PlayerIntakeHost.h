// The player's side of the movie intake: the one object through which every movie the
// player makes talks to its player while its bytes arrive and its tags are read. It holds
// the player's intake flags (invalid data, shutting down, the first frame shown, the
// API level, ...) and answers the intake's notices with the player's own operations; the
// other notices keep the neutral answers of `IntakeHost`.
#pragma once

#include "player/movie/IntakeStandIns.h"
#include "player/objects/ScriptStandIns.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vello {

class CorePlayer;

class PlayerIntakeHost final : public IntakeHost {
public:
    explicit PlayerIntakeHost(CorePlayer& player)
        : m_player(player)
    {
    }
    PlayerIntakeHost(const PlayerIntakeHost&) = delete;
    PlayerIntakeHost& operator=(const PlayerIntakeHost&) = delete;

    // The root movie's header is read: its frame period can pace the player.
    void setMovieSize(int32_t width, int32_t height, int32_t mode) override;
    // The root movie's first frame is on: playing starts and the actions queued while it
    // was built are dropped.
    void onFirstFrameShown() override;
    // The stage's display list lays itself out again.
    void updateStageLayout(int32_t reason) override;
    // Raised through the player's thrower with the SecurityError class of the running
    // code's toplevel.
    void raiseSecurityError(int32_t id) override;
    // The player's root movie gets the application root's context once its header is
    // read, unless it was given one; other movies keep theirs.
    SecurityContext* securityContextFor(ScriptPlayer& movie, const std::string& url, int32_t networkMode) override;

private:
    CorePlayer& m_player;
    // STAND-IN for the security context table: the application's root movie runs in the
    // application sandbox, in a domain of its own, under its header's SWF version, so
    // that its own actions run. One context per version, kept while the player lives
    // (the objects of a replaced root still name theirs).
    SecurityDomain m_applicationDomain;
    std::vector<std::unique_ptr<SecurityContext>> m_applicationRootContexts;
};

} // namespace vello
