// The native halves of vello.ui.ContextMenu and vello.ui.ContextMenuItem: a native menu
// and a native item (MenuObject.h, MenuItemObject.h) with what a context menu adds. A
// context menu made by content of SWF version 10 or later carries a
// ContextMenuClipboardItems object; a chosen context-menu item sends, after the item's
// "select" and its rise, a ContextMenuEvent "menuItemSelect" naming the interactive object
// under the pointer and the object that owns the menu being shown.
#pragma once

#include "api/desktop/menus/MenuItemObject.h"
#include "api/desktop/menus/MenuObject.h"

#include "memory/WriteBarrier.h"

namespace ovrik {

class ContextMenuClass : public MenuClass {
public:
    using MenuClass::MenuClass;
    // SecurityError NoSecurityContext when no code runs, before anything is made.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ContextMenuObject : public MenuObject {
public:
    using MenuObject::MenuObject;
    ~ContextMenuObject() override;

    // Null for content below SWF version 10.
    ScriptObject* clipboardItems() const { return m_clipboardItems; }

private:
    friend class ContextMenuClass;

    Gelmo::WriteBarrierRC<ScriptObject> m_clipboardItems;
};

class ContextMenuItemClass : public MenuItemClass {
public:
    using MenuItemClass::MenuItemClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ContextMenuItemObject : public MenuItemObject {
public:
    using MenuItemObject::MenuItemObject;

    // The item's select dispatch (its answer unused), then "menuItemSelect" to the item's
    // listeners when there are any; whether they prevented it.
    bool dispatchSelect() override;

    // The interactive object at or above the node under the pointer; null without one.
    static ScriptObject* mouseTarget(PlayerAvmCore* core);
};

inline ScriptObject* ContextMenuItemClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ContextMenuItemObject(ivtable, prototype);
}

} // namespace ovrik
