#include "player/host/CorePlayer.h"

#include "player/core/VelloString.h"
#include "player/host/NumberToText.h"
#include "player/host/PlayerConversions.h"

namespace vello {

CorePlayer::CorePlayer(Gelmo::GC* gc)
    : m_gc(gc)
    , m_emptyStringRoot(gc, &m_emptyString, sizeof m_emptyString)
{
    m_emptyString = StringRep16::create(gc, nullptr, 0, StringRep16::kCodePageUnicode);
    setNumberToText(numberToHeapText);
}

CorePlayer::~CorePlayer()
{
    releasePlayerSounds();
}

const char* CorePlayer::findPathSeparator(const char* path) const
{
    // No action list runs yet, so no dot-syntax context: both separators count.
    return vello::findPathSeparator(path, false, true);
}

} // namespace vello
