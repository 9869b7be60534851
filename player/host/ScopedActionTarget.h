// Redirects a player's current target movies for a scope: it saves weak handles to the
// two and puts them back at its end, the root movie standing in for a first target
// that was unloaded meanwhile.
#pragma once

#include "player/objects/ScriptObjectHandle.h"

namespace vello {

class CorePlayer;

class ScopedActionTarget {
public:
    explicit ScopedActionTarget(CorePlayer* player);
    ~ScopedActionTarget();

    ScopedActionTarget(const ScopedActionTarget&) = delete;
    ScopedActionTarget& operator=(const ScopedActionTarget&) = delete;

private:
    CorePlayer* m_player;
    CountedPtr<ScriptPlayerHandle> m_first;
    CountedPtr<ScriptPlayerHandle> m_second;
    bool m_active = false;
};

} // namespace vello
