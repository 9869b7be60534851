#include "api/desktop/menus/MenuItemObject.h"

#include "api/desktop/menus/MenuDispatch_p.h"
#include "player/core/VelloString.h"
#include "player/host/CorePlayer.h"
#include "player/host/NativeMenus.h"
#include "player/host/PlayerEntry.h"
#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/String.h"

namespace ovrik {

MenuItemObject::~MenuItemObject()
{
    m_submenu.clear();
    m_label.clear();
    m_menuItem.clear();
}

vello::MenuItem* MenuItemObject::getMenuItem()
{
    if (!m_menuItem)
        createMenuItem();
    return m_menuItem;
}

void MenuItemObject::bindMenuItem(vello::MenuItem* item)
{
    m_menuItem = item;
    vello::MenuItemEventManager* const manager = item ? item->eventManager() : nullptr;
    if (vello::MenuItemEventManagerTarmo* const own = manager ? manager->getTarmoManager() : nullptr)
        own->setTarget(this);
}

void MenuItemObject::createMenuItem()
{
    auto* const player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    if (!player)
        return;
    vello::MenuItemEventManagerTarmo* const manager = vello::MenuItemEventManagerTarmo::create(player);
    manager->setTarget(this);
    vello::CTMenuItem* const item = vello::CTMenuItem::create(player, manager, m_isSeparator ? 1 : 0);
    m_menuItem = item;
    if (item && m_label)
        item->setLabel(vello::VelloString(m_label.value()), this);
}

MenuItemObject* MenuItemObject::fromMenuItem(vello::MenuItem* item, MenuObject* menu, bool* made)
{
    *made = false;
    vello::MenuItemEventManager* const manager = item ? item->eventManager() : nullptr;
    vello::MenuItemEventManagerTarmo* const own = manager ? manager->getTarmoManager() : nullptr;
    if (auto* const known = own ? dynamic_cast<MenuItemObject*>(own->getTarget()) : nullptr)
        return known;
    PlayerToplevel* const toplevel = menu ? PlayerToplevel::of(menu) : nullptr;
    if (!toplevel)
        return nullptr;
    *made = true;
    auto* const wrapper = dynamic_cast<MenuItemObject*>(toplevel->constructObject(
        toplevel->getPlayerClass(playerglobal::cid::NativeMenuItem), "Sb", static_cast<String*>(nullptr), 0));
    if (wrapper)
        wrapper->bindMenuItem(item);
    return wrapper;
}

MenuObject* MenuItemObject::getSubmenu()
{
    vello::MenuItem* const item = getMenuItem();
    MenuObject* const submenu = item ? MenuObject::fromMenu(item->getSubmenu(), this) : nullptr;
    if (submenu != m_submenu.value())
        m_submenu = submenu;
    return submenu;
}

MenuObject* MenuItemObject::getMenu()
{
    vello::MenuItem* const item = getMenuItem();
    return item ? MenuObject::fromMenu(item->getMenu(), this) : nullptr;
}

bool MenuItemObject::dispatchSelect()
{
    PlayerAvmCore* const core = playerCore();
    if (!isDispatchAllowed(core))
        return false;
    auto* const player = static_cast<vello::CorePlayer*>(core->player());
    // The platform's entry: the exception frame sits inside it, so that an escaping
    // exception is reported with the player entered.
    return vello::runPlayerEntry(player, false, [&] {
        return menus::runMenuDispatch(this, [&] {
            EventObject* const event = menus::makeMenuEvent(this, core->playerString(kSelectString));
            if (!event)
                return false;
            const bool prevented = menus::dispatchWhenListened(this, event);
            event->setTarget(target());
            MenuObject* const menu = getMenu();
            if (menu && !menus::propagationStopped(event))
                menu->bubbleEvent(event);
            releaseIfUnreferenced(event);
            return prevented;
        });
    });
}

bool MenuItemObject::dispatchItemEvent(String* type)
{
    return menus::runMenuDispatch(this, [&] {
        EventObject* const event = type ? menus::makeMenuEvent(this, type) : nullptr;
        if (!event)
            return false;
        const bool prevented = menus::dispatchWhenListened(this, event);
        releaseIfUnreferenced(event);
        return prevented;
    });
}

} // namespace ovrik
