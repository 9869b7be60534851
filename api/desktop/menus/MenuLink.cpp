// The player's menu-item event manager reaches the item objects here
// (player/host/NativeMenus.h).
#include "api/desktop/menus/MenuItemObject.h"
#include "player/host/NativeMenus.h"

namespace vello {

bool dispatchMenuItemObjectSelect(ovrik::ScriptObject* itemObject)
{
    auto* const item = dynamic_cast<ovrik::MenuItemObject*>(itemObject);
    return item && item->dispatchSelect();
}

} // namespace vello
