// The display list's way to the newer engine: a node of an ActionScript 3 movie is queued
// for construction, and a clip also for its frame scripts.
#include "player/script3/PlayerAvmCore.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"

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

} // namespace vello
