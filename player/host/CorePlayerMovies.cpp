// What the player answers its movies and timelines from above their floor: the globals'
// mixer and sound lock, and the clips that target paths name.
#include "player/host/CorePlayer.h"

#include "player/host/CoreGlobals.h"
#include "player/script2/ScriptPaths.h"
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

SObject* CorePlayer::clipAtPath(SObject* base, const char* path)
{
    return vello::resolveClipPath(*this, base, path);
}

} // namespace vello
