#include "api/display/AVM1MovieObject.h"

#include "player/display/DisplayList.h"
#include "player/display/DisplayHost.h"
#include "player/display/SObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/TryFrame.h"

namespace ovrik {

AVM1MovieClass::AVM1MovieClass(VTable* cvtable)
    : DisplayObjectClassBase(cvtable)
{
    m_playerOnly = 1;
    newPlainObject();
}

ScriptObject* AVM1MovieClass::createForNode(PlayerToplevel* toplevel, vello::SObject* node)
{
    auto* const core = static_cast<PlayerAvmCore*>(toplevel->core());
    ClassClosure* const cls = toplevel->resolvePlayerClass("vello.display", "AVM1Movie");
    if (!cls || !node)
        return nullptr;
    core->setNodeUnderConstruction(node, cls);
    TryFrame frame(core);
    try {
        ScriptObject* const made = core->constructNative(toplevel, cls, "");
        frame.leave();
        core->setNodeUnderConstruction(nullptr);
        return made;
    } catch (const ScriptException&) {
        ExceptionRecord* const thrown = frame.restoreForCatch();
        core->setNodeUnderConstruction(nullptr);
        core->throwException(thrown);
    }
}

AVM1MovieObject::AVM1MovieObject(VTable* vtable, ScriptObject* delegate)
    : DisplayObject(vtable, delegate)
{
    if (auto* const core = dynamic_cast<PlayerAvmCore*>(this->core()))
        link(core);
}

AVM1MovieObject::~AVM1MovieObject()
{
    detachNode();
    unlink(coreGone() ? nullptr : dynamic_cast<PlayerAvmCore*>(core()));
}

void AVM1MovieObject::detachNode()
{
    vello::SObject* const own = node();
    if (!own || !own->timeline.value() || (own->flags & vello::kNodeRemoving))
        return;
    own->flags |= vello::kNodeRemoving;
    vello::SObject* const parent = own->parent.value();
    vello::DisplayList* const list = getDisplayList();
    const bool removed = parent && list
                         && list->removeObjectAtDepth(vello::DisplayHost::fromGCObject(own), parent, own->depth,
                                                      own->timeline.value());
    if (!removed)
        own->flags &= ~uint32_t(vello::kNodeRemoving);
    m_sobject.set(gc(), this, nullptr);
}

} // namespace ovrik
