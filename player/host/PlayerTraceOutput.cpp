#include "player/host/PlayerTraceOutput.h"

#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"

namespace vello {

void PlayerTraceOutput::traceLine(const char* line)
{
    CoreGlobals* globals = m_player.globals();
    if (!globals || (!globals->stderrTrace && globals->traceMode == 0))
        return;
    globals->traceToStderr("%s\n", line);
}

} // namespace vello
