#include "api/desktop/menus/ContextMenuObject.h"

#include "api/desktop/menus/MenuDispatch_p.h"
#include "api/display/DisplayObject.h"
#include "net/http/security/SecurityContext.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GCWeakRef.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/PlayerErrorMessages.h"

namespace ovrik {

namespace pcid = playerglobal::cid;

// --- The context menu ---

ScriptObject* ContextMenuClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(this);
    // Outside a player's toplevel there is no running content to ask.
    if (!toplevel)
        return new (gc(), ivtable) ContextMenuObject(ivtable, prototype);
    vello::SecurityContext* const context = toplevel->getCurrentSecurityContext();
    if (!context)
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kNoSecurityContext);
    auto* const menu = new (gc(), ivtable) ContextMenuObject(ivtable, prototype);
    // The clipboard commands came with SWF version 10.
    if (context->swfVersion() > 9)
        menu->m_clipboardItems = toplevel->constructObject(toplevel->getPlayerClass(pcid::ContextMenuClipboardItems), "");
    return menu;
}

ContextMenuObject::~ContextMenuObject()
{
    m_clipboardItems.clear();
}

// --- The context-menu item ---

ScriptObject* ContextMenuItemObject::mouseTarget(PlayerAvmCore* core)
{
    auto* const player = core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
    Gelmo::GCWeakRef* const under = player ? player->viewState().m_underPointer : nullptr;
    auto* const node = under ? static_cast<vello::SObject*>(under->get()) : nullptr;
    ScriptObject* object = node ? vello::scriptObjectOfNode(node) : nullptr;
    PlayerToplevel* const toplevel = object ? PlayerToplevel::of(object) : nullptr;
    while (object && !toplevel->isInstanceOfPlayerClass(object->atom(), pcid::InteractiveObject)) {
        auto* const display = dynamic_cast<DisplayObject*>(object);
        object = display ? display->get_parent() : nullptr;
    }
    return object;
}

bool ContextMenuItemObject::dispatchSelect()
{
    return menus::runMenuDispatch(this, [&] {
        MenuItemObject::dispatchSelect();
        PlayerAvmCore* const core = playerCore();
        auto* const player = static_cast<vello::CorePlayer*>(core->player());
        ScriptObject* const target = mouseTarget(core);
        Gelmo::GCWeakRef* const ownerRef = player->m_contextMenuOwner;
        auto* const owner = ownerRef ? static_cast<ScriptObject*>(ownerRef->get()) : nullptr;
        auto* const event = createEvent(pcid::ContextMenuEvent, "Sbboo", core->playerString(kMenuItemSelectString), 0,
                                        0, target, owner);
        if (!event)
            return false;
        const bool prevented = menus::dispatchWhenListened(this, event);
        releaseIfUnreferenced(event);
        return prevented;
    });
}

} // namespace ovrik
