#include "player/host/CorePlayer.h"

#include "player/core/VelloString.h"
#include "player/host/CoreGlobals.h"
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

CorePlayer::CorePlayer(CoreGlobals* globals, Gelmo::GC* gc)
    : CorePlayer(gc)
{
    m_globals = globals;
    m_globals->addRef();
    m_globals->addPlayer(this);
}

CorePlayer::~CorePlayer()
{
    if (!m_globals)
        return;
    m_globals->removePlayer(this);
    m_globals->release();
}

const char* CorePlayer::findPathSeparator(const char* path) const
{
    // No action list runs yet, so no dot-syntax context: both separators count.
    return vello::findPathSeparator(path, false, true);
}

} // namespace vello
