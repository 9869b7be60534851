#include "player/host/FieldChange.h"

#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ActionScriptStack.h"
#include "player/textfields/RichEdit.h"

#include <string>

namespace vello {

void runFieldVariableChange(CorePlayer& player, RichEdit& field, const char* text)
{
    const char* const variable = field.variableName();
    SObject* const clip = field.variableClip();
    if (!variable || !*variable || !clip)
        return;
    auto* const timeline = static_cast<ScriptThread*>(clip->timeline.value());
    player.scriptPaths().setVariableString(timeline, variable, text ? text : "");
    const std::string name = std::string(variable) + "_changed";
    int32_t frame = -1;
    ScriptThread* const target = player.scriptLookup().findFrameTarget(name.c_str(), timeline, frame);
    if (target && player.callFrameActions(target, frame))
        return;
    if (player.scriptCalls().callMethodByName(player.clipObjectOf(clip), clip, name.c_str(), 0, false, nullptr, 0,
                                              false))
        player.abortPendingActions(1);
    // The call's result is not wanted.
    if (player.stack().count() > 0)
        player.stack().pop();
}

} // namespace vello
