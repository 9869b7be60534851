// The native half of vello.display.NativeMenu: a menu object over its platform menu
// (`vello::Menu`, made on first use and owned by the object), the wrappers of its
// platform items, which it keeps while it lives, and its events: "preparing" and
// "displaying" go down from the menu to its items; "select" rises from a chosen item
// through the chain of menus above it. A "select" listener on a menu is forwarded once
// to the submenus of its items.
//
// Every dispatch here stops at the event gate (`isDispatchAllowed`) and runs in an
// exception frame of its own: an exception that escapes is reported as uncaught and the
// operation answers false. Its events are neither bubbling nor cancelable, so every
// dispatch answers false unless a subclass sends another kind.
#pragma once

#include "api/events/EventDispatcherObject.h"
#include "player/host/NativeMenus.h"

#include "memory/List.h"
#include "memory/WriteBarrier.h"

#include <cstdint>

namespace ovrik {

class EventObject;
class MenuItemObject;

class MenuClass : public EventDispatcherClass {
public:
    using EventDispatcherClass::EventDispatcherClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class MenuObject : public EventDispatcherObject {
public:
    // The room the item list starts with.
    static constexpr uint32_t kFirstItemCapacity = 8;

    MenuObject(VTable* vtable, ScriptObject* delegate);
    // Lets go of the platform menu and of every item wrapper.
    ~MenuObject() override;

    // The platform menu, made for the object's player (and owned by this object) on first
    // use; null only for an object without a player.
    vello::Menu* getMenu();
    // Binds `menu`, which names this object its owner.
    void setMenu(vello::Menu* menu);
    // The owner of a platform menu; a menu without one gets a new NativeMenu of
    // `anyObject`'s toplevel. Null for a null menu.
    static MenuObject* fromMenu(vello::Menu* menu, ScriptObject* anyObject);

    // The platform menu's count, parent and items (each making the platform menu when it
    // is missing).
    uint32_t numItems();
    MenuObject* getParentMenu();
    // The wrapper of the platform item at `index`; a wrapper made here is kept in the
    // item list at that index (appended past the end). Null when the menu has no item
    // there.
    MenuItemObject* getItemAt(uint32_t index);

    // The base's registration, then `listenerAdded` when a listener was stored.
    bool addListener(String* type, ScriptObject* listener, bool useCapture, int32_t priority,
                     bool useWeakReference) override;
    // The first "select" listener is forwarded to the submenu of every item, once.
    virtual void listenerAdded(String* type);

    // The event's own listeners on this menu (the current target the menu), then the
    // parent's, up the chain, until a listener stops the propagation. Whether this menu's
    // listeners prevented the event.
    virtual bool bubbleEvent(EventObject* event);
    virtual bool dispatchPreparing();
    virtual bool dispatchDisplaying();
    // An event of `type` on the menu when someone listens, then one of its own on each
    // item while the menu's was not stopped. Whether the menu's was prevented.
    virtual bool dispatchMenuEvent(String* type);

    bool selectForwarded() const { return m_selectForwarded; }
    // The item wrappers this menu made, in item order.
    const Gelmo::RCList<MenuItemObject>& items() const { return m_items; }

private:
    Gelmo::WriteBarrierRC<vello::Menu> m_menu;
    bool m_selectForwarded = false;
    Gelmo::RCList<MenuItemObject> m_items;
};

inline ScriptObject* MenuClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) MenuObject(ivtable, prototype);
}

} // namespace ovrik
