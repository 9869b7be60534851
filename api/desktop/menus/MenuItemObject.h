// The native half of vello.display.NativeMenuItem: an item object over its platform item
// (`vello::MenuItem`, made on first use with an event manager that names this object, or
// bound when a menu wraps one of its platform items), and the item's events. A chosen
// item sends "select" under an entry of its own, then hands the same event to its menu,
// which raises it through the menus above; "preparing" and "displaying" reach it from
// its menu.
#pragma once

#include "api/desktop/menus/MenuObject.h"

#include "memory/WriteBarrier.h"
#include "vm/core/String.h"

namespace ovrik {

class MenuItemClass : public EventDispatcherClass {
public:
    using EventDispatcherClass::EventDispatcherClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class MenuItemObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    // Lets go of the submenu, the label and the platform item.
    ~MenuItemObject() override;

    // The platform item, made on first use.
    vello::MenuItem* getMenuItem();
    // Binds `item`; the runtime's event manager of the item names this object.
    void bindMenuItem(vello::MenuItem* item);
    // A platform item of the object's player whose event manager names this object, with
    // the object's separator flag and label.
    void createMenuItem();
    // The object a platform item's event manager names; otherwise a new NativeMenuItem of
    // `menu`'s toplevel (null label, no separator) bound to the item, and `made` set.
    static MenuItemObject* fromMenuItem(vello::MenuItem* item, MenuObject* menu, bool* made);
    // The wrapper of the platform item's submenu (kept), and of the menu holding the item.
    MenuObject* getSubmenu();
    MenuObject* getMenu();

    // The entry from the platform when the item is chosen: "select" to the item's
    // listeners, under an entry of its own, then up its menus (the event's target stays the
    // item's); whether the item's listeners prevented it.
    virtual bool dispatchSelect();
    // An event of `type` to the item's listeners when there are any.
    virtual bool dispatchItemEvent(String* type);

    String* label() const { return m_label; }
    bool isSeparator() const { return m_isSeparator; }

private:
    Gelmo::WriteBarrierRC<vello::MenuItem> m_menuItem;
    Gelmo::WriteBarrierRC<String> m_label;
    bool m_isSeparator = false;
    Gelmo::WriteBarrierRC<MenuObject> m_submenu;
};

inline ScriptObject* MenuItemClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) MenuItemObject(ivtable, prototype);
}

} // namespace ovrik
