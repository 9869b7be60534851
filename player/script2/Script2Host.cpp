// What the floors below the older engine's services ask of them: the object kernel's
// conversions, clip objects and readings of display nodes and timelines, the display
// list's names and broadcasts, and the clips that target paths name.
#include "player/script2/Script2Host.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/core/PlayerConversions.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/MicrophoneNativeEntry.h"
#include "player/script2/ScriptPaths.h"

#include <string>

namespace vello {

const char* Script2Host::findPathSeparator(const char* path) const
{
    // No action list runs yet, so no dot-syntax context: both separators count.
    return vello::findPathSeparator(path, false, true);
}

double Script2Host::toNumber(const ScriptAtom& value)
{
    return m_scriptConversions.toNumber(value);
}

ScriptObject* Script2Host::toObject(const ScriptAtom& value)
{
    return m_scriptConversions.toObject(value);
}

SBitmapCore* Script2Host::filterArgumentBitmap(const ScriptAtom& given)
{
    // The older engine's BitmapData objects carry their bitmap as native data.
    constexpr uint8_t kBitmapDataType = 27;
    const ScriptAtom value = given.unboxed();
    ScriptObject* const object = value.kind() == ScriptAtom::kObject ? value.object() : nullptr;
    if (!object || object->type() != kBitmapDataType)
        return nullptr;
    auto* const bitmap = reinterpret_cast<SBitmapCore*>(object->nativeRecord()->m_nativeData);
    return bitmap && bitmap->hasContent() ? bitmap : nullptr;
}

ScriptObject* Script2Host::clipObjectOf(SObject* node)
{
    if (ScriptObject* object = node->getScriptObject())
        return object;
    // An older-engine timeline bound to the node holds the object that stands for it.
    if (DisplayTimeline* const timeline = node->timeline.value()) {
        auto* const own = static_cast<ScriptObject*>(timeline->scriptObject);
        if (own && own->getDisplayObject() == node) {
            node->setScriptObject(own);
            return own;
        }
    }
    ScriptObject* const object = new (m_gc) ThreadScriptObject(*this, node);
    node->setScriptObject(object);
    object->setSecurityContext(node->movieContext());
    return object;
}

ScriptObject* Script2Host::nodeScriptObject(const SObject* node) const
{
    return node->getScriptObject();
}

int Script2Host::nodeSwfVersion(const SObject* node) const
{
    return node->swfVersion();
}

int32_t Script2Host::nodeCharacterType(const SObject* node) const
{
    return node->characterType;
}

ScriptThread* Script2Host::scopeTimelineOf(const SObject* node) const
{
    auto* const timeline = static_cast<ScriptThread*>(node->timeline.value());
    return timeline && timeline->depth != ScriptThread::kGlobalLevel ? timeline : nullptr;
}

ScriptObject* Script2Host::resolveClipPath(const char* path)
{
    SObject* const rootClip = timelineNode(m_rootMovie);
    return rootClip ? m_scriptPaths.resolveTargetPath(clipObjectOf(rootClip), path, 0, nullptr) : nullptr;
}

ScriptNativeFunction Script2Host::microphoneNative() const { return &microphoneNativeEntry; }

bool Script2Host::callMethod(ScriptObject* object, ScriptPlayer*, const ScriptAtom& name, int32_t argc)
{
    return m_scriptCalls.callMethod(object, nullptr, name, argc, false, nullptr, 0, false);
}

bool Script2Host::callFunctionOn(ScriptObject* self, ScriptObject* function, int32_t argc)
{
    return m_scriptCalls.callMethod(self, nullptr, m_scriptNames.names().m_emptyStringAtom, argc, false, function, 0, false);
}

void Script2Host::constructClip(DisplayTimeline* timeline)
{
    m_scriptGlobals.constructClip(static_cast<ScriptThread*>(timeline));
}

void Script2Host::makeInstanceName(ScriptAtom& out)
{
    const std::string text = "instance" + std::to_string(m_scriptNames.nextInstanceNumber());
    m_scriptNames.makeName(out, text.c_str());
}

bool Script2Host::getHitAreaMember(ScriptObject* object, ScriptAtom& out)
{
    return m_scriptLookup.getMember(object, m_scriptNames.names().m_nameHitArea, out, 0, nullptr);
}

SObject* Script2Host::clipAtPath(SObject* base, const char* path)
{
    ScriptObject* const found = base ? m_scriptPaths.resolveTargetPath(clipObjectOf(base), path, 0, nullptr) : nullptr;
    return found ? found->getDisplayObject() : nullptr;
}

} // namespace vello
