// What the player answers its movies and timelines from above their floor: the globals'
// mixer and sound lock; and the older engine's copy of a clip.
#include "player/host/CorePlayer.h"

#include "player/display/SObject.h"
#include "player/host/CoreGlobals.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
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

SObject* CorePlayer::duplicateMovieClip(ScriptThread* source, const ScriptAtom& name, int32_t depth, ScriptObject* initObject)
{
    auto* const original = source ? static_cast<SObject*>(source->rootObject) : nullptr;
    if (!original || source->isMainTimeline() || depth > ScriptPlayer::kMaxClipDepth)
        return nullptr;
    SObject* const holder = original->parent.value();
    auto* const parent = holder ? static_cast<ScriptThread*>(holder->timeline.value()) : nullptr;
    return parent ? parent->duplicateClip(source, name, depth, initObject) : nullptr;
}

} // namespace vello
