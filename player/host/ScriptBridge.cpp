// The display list's way to the newer engine: a node of an ActionScript 3 movie is queued
// for construction, and a clip also for its frame scripts; the display list's errors are
// thrown through the player's core.
#include "player/script3/PlayerAvmCore.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"

#include "vm/core/Toplevel.h"

namespace vello {

bool CorePlayer::hasScriptBridge() const
{
    return dynamic_cast<ovrik::PlayerAvmCore*>(m_avmCore) != nullptr;
}

void CorePlayer::bridgeConstruct(SObject* node)
{
    auto* core = dynamic_cast<ovrik::PlayerAvmCore*>(m_avmCore);
    if (!core || !node)
        return;
    core->queueConstruction(node);
    const int32_t type = node->characterType;
    if (type == int32_t(CharacterType::Sprite) || type == int32_t(CharacterType::Reserved97))
        core->queueFrameWork(node);
}

void CorePlayer::raiseError(int32_t id)
{
    auto* const core = static_cast<ovrik::PlayerAvmCore*>(m_avmCore);
    // Every code context of the player is a movie's.
    auto* const context = core ? static_cast<ovrik::PlayerCodeContext*>(core->currentCodeContext()) : nullptr;
    if (context && context->toplevel())
        core->throwPlayerError(context->toplevel()->errorClass(), id);
}

} // namespace vello
