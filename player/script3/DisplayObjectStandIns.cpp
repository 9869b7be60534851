// STAND-INS for the display API natives; see DisplayObjectStandIns.h.
#include "player/script3/DisplayObjectStandIns.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"

#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

namespace vello {

DisplayObjectStandIn* DisplayObjectStandIn::of(ovrik::AvmCore* core)
{
    auto* const playerCore = dynamic_cast<ovrik::PlayerAvmCore*>(core);
    return playerCore ? &playerCore->displayObjects() : nullptr;
}

void DisplayObjectStandIn::reset()
{
    *this = DisplayObjectStandIn();
}

void DisplayObjectStandIn::bind(ovrik::ScriptObject* object, SObject* node)
{
    if (!object || !node)
        return;
    nodes[object] = node;
    // The node holds its display object counted, as it holds an older movie's object.
    Gelmo::GC::writeBarrierRC(nullptr, node, reinterpret_cast<Gelmo::RCObject**>(&node->scriptObject),
                              static_cast<Gelmo::RCObject*>(object));
}

SObject* DisplayObjectStandIn::nodeOf(const ovrik::ScriptObject* object) const
{
    auto found = nodes.find(object);
    return found == nodes.end() ? nullptr : found->second;
}

ovrik::ScriptObject* DisplayObjectStandIn::objectOf(const SObject* node)
{
    if (!node || (node->flags & kNodeWeakScriptObject))
        return nullptr;
    return static_cast<ovrik::ScriptObject*>(static_cast<Gelmo::RCObject*>(node->scriptObject));
}

void DisplayObjectStandIn::bindWindow(ovrik::ScriptObject* stage, DisplayList* window)
{
    if (stage)
        windows[stage] = window;
}

DisplayList* DisplayObjectStandIn::windowOf(const ovrik::ScriptObject* stage) const
{
    auto found = windows.find(stage);
    return found == windows.end() ? nullptr : found->second;
}

uint8_t DisplayObjectStandIn::flagsOf(const ovrik::ScriptObject* object) const
{
    auto found = flags.find(object);
    return found == flags.end() ? 0 : found->second;
}

bool DisplayObjectStandIn::isOnStage(const ovrik::ScriptObject* object) const
{
    if (windows.count(object))
        return true;
    SObject* node = nodeOf(object);
    while (node && node->parent.value())
        node = node->parent.value();
    if (!node)
        return false;
    for (const auto& [stage, window] : windows) {
        if (window && window->root.value() == node)
            return true;
    }
    return false;
}

void bindConstructedDisplayObject(ovrik::PlayerAvmCore* core, ovrik::ScriptObject* object)
{
    if (SObject* node = core ? core->nodeUnderConstruction() : nullptr) {
        if (!DisplayObjectStandIn::objectOf(node))
            core->displayObjects().bind(object, node);
    }
}

} // namespace vello
