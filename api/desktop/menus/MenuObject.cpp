#include "api/desktop/menus/MenuObject.h"

#include "api/desktop/menus/MenuDispatch_p.h"
#include "api/desktop/menus/MenuItemObject.h"
#include "player/host/CorePlayer.h"
#include "player/host/NativeMenus.h"
#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/String.h"

namespace ovrik {

MenuObject::MenuObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , m_items(gc(), kFirstItemCapacity)
{
}

MenuObject::~MenuObject()
{
    m_menu.clear();
    m_items.clear();
}

vello::Menu* MenuObject::getMenu()
{
    if (!m_menu) {
        auto* const player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
        if (!player)
            return nullptr;
        setMenu(vello::CTMenu::create(player));
    }
    return m_menu;
}

void MenuObject::setMenu(vello::Menu* menu)
{
    m_menu = menu;
    if (menu)
        menu->setScriptObject(this);
}

MenuObject* MenuObject::fromMenu(vello::Menu* menu, ScriptObject* anyObject)
{
    if (!menu)
        return nullptr;
    if (auto* const owner = dynamic_cast<MenuObject*>(menu->getScriptObject()))
        return owner;
    PlayerToplevel* const toplevel = anyObject ? PlayerToplevel::of(anyObject) : nullptr;
    if (!toplevel)
        return nullptr;
    auto* const made =
        dynamic_cast<MenuObject*>(toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::NativeMenu), ""));
    if (made)
        made->setMenu(menu);
    return made;
}

uint32_t MenuObject::numItems()
{
    vello::Menu* const menu = getMenu();
    const int32_t count = menu ? menu->getNumItems() : 0;
    return count > 0 ? uint32_t(count) : 0;
}

MenuObject* MenuObject::getParentMenu()
{
    vello::Menu* const menu = getMenu();
    return menu ? fromMenu(menu->getParent(), this) : nullptr;
}

MenuItemObject* MenuObject::getItemAt(uint32_t index)
{
    vello::Menu* const menu = getMenu();
    vello::MenuItem* const item = menu ? menu->getItemAt(int32_t(index)) : nullptr;
    if (!item)
        return nullptr;
    bool made = false;
    MenuItemObject* const wrapper = MenuItemObject::fromMenuItem(item, this, &made);
    if (made && wrapper) {
        if (index < m_items.length())
            m_items.insert(index, wrapper);
        else
            m_items.add(wrapper);
    }
    return wrapper;
}

bool MenuObject::addListener(String* type, ScriptObject* listener, bool useCapture, int32_t priority,
                             bool useWeakReference)
{
    const bool stored = EventDispatcherObject::addListener(type, listener, useCapture, priority, useWeakReference);
    if (stored)
        listenerAdded(type);
    return stored;
}

void MenuObject::listenerAdded(String* type)
{
    PlayerAvmCore* const core = playerCore();
    if (m_selectForwarded || !type || !core || !type->equals(core->playerString(kSelectString)))
        return;
    const uint32_t count = numItems();
    for (uint32_t i = 0; i < count; ++i) {
        MenuItemObject* const item = getItemAt(i);
        if (MenuObject* const submenu = item ? item->getSubmenu() : nullptr)
            submenu->listenerAdded(type);
    }
    m_selectForwarded = true;
}

bool MenuObject::bubbleEvent(EventObject* event)
{
    return menus::runMenuDispatch(this, [&] {
        if (!event)
            return false;
        String* const type = event->typeString();
        bool prevented = false;
        if (type && willTriggerAlongPath(type, false, nullptr)) {
            event->setCurrentTarget(this);
            invokeListeners(event, false);
            prevented = event->isDefaultPrevented();
        }
        MenuObject* const parent = getParentMenu();
        if (parent && !menus::propagationStopped(event))
            parent->bubbleEvent(event);
        return prevented;
    });
}

bool MenuObject::dispatchPreparing()
{
    return dispatchMenuEvent(playerCore() ? playerCore()->playerString(kPreparingString) : nullptr);
}

bool MenuObject::dispatchDisplaying()
{
    return dispatchMenuEvent(playerCore() ? playerCore()->playerString(kDisplayingString) : nullptr);
}

bool MenuObject::dispatchMenuEvent(String* type)
{
    return menus::runMenuDispatch(this, [&] {
        EventObject* const event = type ? menus::makeMenuEvent(this, type) : nullptr;
        if (!event)
            return false;
        const bool prevented = menus::dispatchWhenListened(this, event);
        for (uint32_t i = 0; i < numItems() && !menus::propagationStopped(event); ++i) {
            if (MenuItemObject* const item = getItemAt(i))
                item->dispatchItemEvent(type);
        }
        releaseIfUnreferenced(event);
        return prevented;
    });
}

} // namespace ovrik
