// The platform side of the script's native menus: a `Menu` per menu, a `MenuItem` per
// item and a `MenuItemEventManager` per item, which turns a platform selection into the
// item's script event. The item-list algorithms of a menu are written once here over a
// few abstract operations.
//
// This host has no system menu: a `CTMenu` holds no item (what is added is dropped) and
// has no parent, and a `CTMenuItem` answers a fixed value for every property and has
// neither submenu nor menu. The event manager `MenuItemEventManagerTarmo` is the one
// piece with behaviour: it hands a selection to the item's script object with the
// player's user-action flag raised.
//
// All three families are counted objects of the player's collector, made zeroed, scanned
// and finalised; their counted members go through the counting barrier.
#pragma once

#include "player/core/VelloString.h"

#include "memory/RCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <memory>

namespace ovrik {
class ScriptObject;
class String;
} // namespace ovrik

namespace vello {

class CorePlayer;
class MenuItem;
class SBitmapCore;

class Menu : public Gelmo::RCObject {
public:
    // Clears the player and releases the script object.
    ~Menu() override;

    virtual int32_t menuQuery() = 0;
    virtual int32_t getNumItems() = 0;
    // At the end: `addItemAt(item, getNumItems())`.
    virtual MenuItem* addItem(MenuItem* item);
    virtual MenuItem* addItemAt(MenuItem* item, int32_t index) = 0;
    virtual bool containsItem(MenuItem* item);
    virtual MenuItem* getItemAt(int32_t index) = 0;
    // The first item whose name equals `name`; a null name finds the first item without
    // one.
    virtual MenuItem* getItemByName(ovrik::String* name);
    // The first index holding `item` itself; -1 when none does.
    virtual int32_t getItemIndex(MenuItem* item);
    // `removeItemAt` of the item's index; null, without removing anything, for an item
    // the menu does not hold.
    virtual MenuItem* removeItem(MenuItem* item);
    virtual MenuItem* removeItemAt(int32_t index) = 0;
    virtual void menuHook() = 0;
    virtual ovrik::ScriptObject* getScriptObject();
    virtual void setScriptObject(ovrik::ScriptObject* object);
    // The menu this one is a submenu of, or null.
    virtual Menu* getParent() = 0;

    CorePlayer* player() const { return m_player; }

protected:
    explicit Menu(CorePlayer* player)
        : m_player(player)
    {
    }

private:
    Gelmo::WriteBarrierRC<ovrik::ScriptObject> m_scriptObject;
    CorePlayer* m_player;
};

// A menu of this host: it keeps no item.
class CTMenu final : public Menu {
public:
    // A menu of `player`'s collector, without script object.
    static CTMenu* create(CorePlayer* player);

    int32_t menuQuery() override { return 0; }
    int32_t getNumItems() override { return 0; }
    MenuItem* addItemAt(MenuItem*, int32_t) override { return nullptr; }
    MenuItem* getItemAt(int32_t) override { return nullptr; }
    MenuItem* removeItemAt(int32_t) override { return nullptr; }
    void menuHook() override {}
    Menu* getParent() override { return nullptr; }

private:
    using Menu::Menu;
};

class MenuItemEventManagerTarmo;

class MenuItemEventManager : public Gelmo::RCObject {
public:
    // Clears the player.
    ~MenuItemEventManager() override;

    // Hands a selection to the item's script object; `userAction` is nonzero for a
    // selection the user made. Nonzero when the object's dispatch ran and answered so.
    virtual int32_t dispatchSelect(uint8_t userAction) = 0;
    virtual int32_t eventHook() { return 0; }
    // The runtime's own manager, which knows the item's script object; null for another.
    virtual MenuItemEventManagerTarmo* getTarmoManager() { return nullptr; }

    CorePlayer* player() const { return m_player; }

protected:
    explicit MenuItemEventManager(CorePlayer* player)
        : m_player(player)
    {
    }

private:
    CorePlayer* m_player;
};

// The select dispatch of a script menu-item object, its entry from the platform: the
// item's select events, rising through its menus, under an entry of their own; whether
// a listener prevented them. False for an object that is no menu item. The desktop API's
// menu-item objects answer (api/desktop/menus/MenuLink.cpp): the player and that library
// link as one group.
bool dispatchMenuItemObjectSelect(ovrik::ScriptObject* itemObject);

class MenuItemEventManagerTarmo final : public MenuItemEventManager {
public:
    // An event manager of `player`'s collector, without target.
    static MenuItemEventManagerTarmo* create(CorePlayer* player);

    // Releases the target, then clears the player.
    ~MenuItemEventManagerTarmo() override;

    // With `userAction` nonzero the player's user-action flag is raised for the dispatch
    // and cleared after it, whatever the dispatch does.
    int32_t dispatchSelect(uint8_t userAction) override;
    MenuItemEventManagerTarmo* getTarmoManager() override { return this; }

    // The item's script object.
    ovrik::ScriptObject* getTarget() const { return m_target; }
    void setTarget(ovrik::ScriptObject* object);

private:
    using MenuItemEventManager::MenuItemEventManager;

    Gelmo::WriteBarrierRC<ovrik::ScriptObject> m_target;
};

class MenuItem : public Gelmo::RCObject {
public:
    // Clears the player and the item flag, releases the event manager and the name.
    ~MenuItem() override;

    // The roles of the queries and hooks below are a desktop host's; this one answers
    // fixed values and ignores what it is given.
    virtual int32_t itemQueryA() = 0;
    virtual ovrik::String* getName();
    virtual void setName(ovrik::String* name);
    virtual int32_t itemQueryB() = 0;
    virtual int32_t itemQueryC() = 0;
    virtual void itemHookA(int32_t value) = 0;
    virtual int32_t itemQueryD() = 0;
    virtual void itemHookB(int32_t value) = 0;
    virtual VelloString getLabel() = 0;
    virtual void setLabel(const VelloString& text, ovrik::ScriptObject* itemObject) = 0;
    virtual int32_t itemQueryE() = 0;
    virtual void itemHookC(int32_t value) = 0;
    virtual int32_t itemQueryF() = 0;
    virtual void itemHookD(int32_t value) = 0;
    virtual int32_t itemQueryG() = 0;
    virtual void itemHookE(int32_t value) = 0;
    virtual int32_t itemQueryH() = 0;
    virtual void itemHookF(int32_t value) = 0;
    virtual int32_t itemQueryI() = 0;
    virtual void itemHookG(int32_t value) = 0;
    virtual int32_t itemQueryJ() = 0;
    // The menu this item opens, and the menu that holds it; null for none.
    virtual Menu* getSubmenu() = 0;
    virtual Menu* getMenu() = 0;

    CorePlayer* player() const { return m_player; }
    MenuItemEventManager* eventManager() const { return m_eventManager; }
    uint8_t itemFlag() const { return m_itemFlag; }

protected:
    MenuItem(CorePlayer* player, MenuItemEventManager* eventManager, uint8_t itemFlag);

private:
    CorePlayer* m_player;
    Gelmo::WriteBarrierRC<MenuItemEventManager> m_eventManager;
    Gelmo::WriteBarrierRC<ovrik::String> m_name;
    uint8_t m_itemFlag;
};

// An item of this host: every property has a fixed answer.
class CTMenuItem final : public MenuItem {
public:
    // An item of `player`'s collector with its event manager and the script item's flag.
    static CTMenuItem* create(CorePlayer* player, MenuItemEventManager* eventManager, uint8_t itemFlag);

    // Frees the data block and the image when present.
    ~CTMenuItem() override;

    int32_t itemQueryA() override { return 0; }
    int32_t itemQueryB() override { return 0; }
    int32_t itemQueryC() override { return 1; }
    void itemHookA(int32_t) override {}
    int32_t itemQueryD() override { return 1; }
    void itemHookB(int32_t) override {}
    VelloString getLabel() override { return {}; }
    void setLabel(const VelloString&, ovrik::ScriptObject*) override {}
    int32_t itemQueryE() override { return 0; }
    void itemHookC(int32_t) override {}
    int32_t itemQueryF() override { return 0; }
    void itemHookD(int32_t) override {}
    int32_t itemQueryG() override { return 0; }
    void itemHookE(int32_t) override {}
    int32_t itemQueryH() override { return 0; }
    void itemHookF(int32_t) override {}
    int32_t itemQueryI() override { return 0; }
    void itemHookG(int32_t) override {}
    int32_t itemQueryJ() override { return 1; }
    Menu* getSubmenu() override { return nullptr; }
    Menu* getMenu() override { return nullptr; }

private:
    using MenuItem::MenuItem;

    // What a desktop item would keep of its icon; this host never sets either.
    std::unique_ptr<uint8_t[]> m_iconData;
    std::unique_ptr<SBitmapCore> m_iconImage;
};

} // namespace vello
