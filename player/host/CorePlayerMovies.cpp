// What the player answers its movies and timelines from above their floor: the globals'
// mixer and sound lock.
#include "player/host/CorePlayer.h"

#include "player/host/CoreGlobals.h"
#include "player/sound/PlatformSoundMix.h"

namespace vello {

CoreSoundMix* CorePlayer::globalSoundMix(bool create)
{
    CoreGlobals* shared = globals();
    if (!shared)
        return nullptr;
    return create ? shared->getSoundMix() : shared->soundMix;
}

Gelmo::CriticalSection* CorePlayer::globalSoundLock()
{
    CoreGlobals* shared = globals();
    return shared ? &shared->soundLock : nullptr;
}

} // namespace vello
