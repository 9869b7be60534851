// What the older engine's object kernel asks of the player: the conversions of the
// player's services, and what it reads of the display nodes and timelines above it.
#include "player/host/CorePlayer.h"

#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptStandIns.h"

namespace vello {

double CorePlayer::toNumber(const ScriptAtom& value)
{
    return m_scriptConversions.toNumber(value);
}

ScriptObject* CorePlayer::toObject(const ScriptAtom& value)
{
    return m_scriptConversions.toObject(value);
}

ScriptObject* CorePlayer::clipObjectOf(SObject* node)
{
    if (ScriptObject* object = node->getScriptObject())
        return object;
    ScriptObject* const object = new (m_gc) ThreadScriptObject(*this, node);
    node->setScriptObject(object);
    object->setSecurityContext(node->movieContext());
    return object;
}

ScriptObject* CorePlayer::nodeScriptObject(const SObject* node) const
{
    return node->getScriptObject();
}

int CorePlayer::nodeSwfVersion(const SObject* node) const
{
    return node->swfVersion();
}

int32_t CorePlayer::nodeCharacterType(const SObject* node) const
{
    return node->characterType;
}

const char* CorePlayer::nodeTargetPath(const SObject* node) const
{
    return node->targetPathStandIn;
}

ScriptThread* CorePlayer::scopeTimelineOf(const SObject* node) const
{
    auto* const timeline = static_cast<ScriptThread*>(node->timeline.value());
    return timeline && timeline->depth != ScriptThread::kGlobalLevel ? timeline : nullptr;
}

ScriptObject* CorePlayer::resolveClipPath(const char* path)
{
    auto* const rootClip = m_rootMovie ? static_cast<SObject*>(m_rootMovie->rootObject) : nullptr;
    ScriptObject* const start = rootClip ? rootClip->getScriptObject() : nullptr;
    return start ? loading().m_loading.resolvePath(path, start) : nullptr;
}

} // namespace vello
