#include "player/host/PlayerTraceOutput.h"

#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"

namespace vello {

void writeTraceLine(const CorePlayer& player, const char* text)
{
    CoreGlobals* const globals = player.globals();
    if (!globals || (!globals->stderrTrace && globals->traceMode == 0))
        return;
    globals->traceToStderr("%s\n", text ? text : "");
    // A debugger would hear of the line here; none attaches on this platform.
}

void PlayerTraceOutput::traceLine(const char* line)
{
    writeTraceLine(m_player, line);
}

} // namespace vello
