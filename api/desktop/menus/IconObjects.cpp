#include "api/desktop/menus/IconObjects.h"

#include "api/desktop/menus/MenuObject.h"
#include "api/display/BitmapDataObject.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/SystemAlloc.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace {

// The bitmap cores of a script Array of BitmapData or Bitmap values, as a new
// null-terminated list for a platform icon. The length is read again before each element.
vello::SBitmapCore** bitmapList(PlayerToplevel* toplevel, ArrayObject* bitmaps)
{
    toplevel->checkNull(bitmaps, "bitmaps");
    const uint32_t length = bitmaps->getLength();
    auto** const list =
        static_cast<vello::SBitmapCore**>(Gelmo::systemAlloc(sizeof(vello::SBitmapCore*) * (size_t(length) + 1)));
    uint32_t count = 0;
    for (uint32_t i = 0; i < bitmaps->getLength() && count < length; ++i) {
        vello::SBitmapCore* const core = BitmapDataObject::storeOf(toplevel, bitmaps->getUintProperty(i));
        if (!core) {
            Gelmo::systemFree(list);
            toplevel->throwArgumentError(errors::kParameterWrongType, toplevel->core()->internConstantString("0"),
                                         toplevel->core()->internConstantString("BitmapData"));
        }
        list[count++] = core;
    }
    list[count] = nullptr;
    return list;
}

// A new Array of a BitmapData over each core of the platform icon's list, which is freed.
ArrayObject* bitmapArray(PlayerToplevel* toplevel, vello::SBitmapCore** list)
{
    ArrayObject* const array = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    if (!list)
        return array;
    auto* const bitmapData = static_cast<BitmapDataClass*>(toplevel->getPlayerClass(playerglobal::cid::BitmapData));
    uint32_t index = 0;
    for (vello::SBitmapCore** entry = list; *entry; ++entry)
        array->setUintProperty(index++, bitmapData->createWithBitmap(*entry)->atom());
    Gelmo::systemFree(list);
    return array;
}

template <class Icon>
void passMenu(ScriptObject* owner, Gelmo::WriteBarrierRC<MenuObject>& field, Icon* icon, MenuObject* menu)
{
    if (!icon)
        return;
    field.set(owner->gc(), owner, menu);
    icon->setMenu(menu ? menu->getMenu() : nullptr);
}

} // namespace

ScriptObject* IconClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) IconObject(ivtable, prototype);
}

ScriptObject* InteractiveIconClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) InteractiveIconObject(ivtable, prototype);
}

ScriptObject* DockIconClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) DockIconObject(ivtable, prototype);
}

ScriptObject* SystemTrayIconClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SystemTrayIconObject(ivtable, prototype);
}

ScriptObject* WindowIconClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) WindowIconObject(ivtable, prototype);
}

// --- The dock icon ---

DockIconObject::~DockIconObject()
{
    m_platformIcon.reset();
    m_menu.clear();
}

void DockIconObject::set_menu(MenuObject* menu)
{
    passMenu(this, m_menu, m_platformIcon.get(), menu);
}

ArrayObject* DockIconObject::get_bitmaps()
{
    return bitmapArray(PlayerToplevel::of(this), m_platformIcon ? m_platformIcon->getBitmaps() : nullptr);
}

void DockIconObject::set_bitmaps(ArrayObject* bitmaps)
{
    if (m_platformIcon)
        m_platformIcon->setBitmaps(bitmapList(PlayerToplevel::of(this), bitmaps));
}

int32_t DockIconObject::get_width() const
{
    return m_platformIcon ? m_platformIcon->width() : 0;
}

int32_t DockIconObject::get_height() const
{
    return m_platformIcon ? m_platformIcon->height() : 0;
}

void DockIconObject::bounce(String* priority)
{
    if (!m_platformIcon)
        return;
    PlayerToplevel::of(this)->checkNull(priority, "value");
    // By identity: only the interned text (a constant, a literal) is the critical kind.
    const bool critical = priority == core()->internConstantString("critical");
    m_platformIcon->bounce(critical ? vello::PlatformDockIcon::kCritical : vello::PlatformDockIcon::kInformational);
}

// --- The system-tray icon ---

SystemTrayIconObject::~SystemTrayIconObject()
{
    m_platformIcon.reset();
    m_tooltip.clear();
    m_menu.clear();
}

void SystemTrayIconObject::set_tooltip(String* text)
{
    m_tooltip.set(gc(), this, text);
    if (!m_platformIcon)
        return;
    if (!text)
        return m_platformIcon->setTooltip(nullptr);
    Utf8StringHolder held(text);
    m_platformIcon->setTooltip(held.c_str());
}

void SystemTrayIconObject::set_menu(MenuObject* menu)
{
    passMenu(this, m_menu, m_platformIcon.get(), menu);
}

ArrayObject* SystemTrayIconObject::get_bitmaps()
{
    return bitmapArray(PlayerToplevel::of(this), m_platformIcon ? m_platformIcon->getBitmaps() : nullptr);
}

void SystemTrayIconObject::set_bitmaps(ArrayObject* bitmaps)
{
    if (m_platformIcon)
        m_platformIcon->setBitmaps(bitmapList(PlayerToplevel::of(this), bitmaps));
}

int32_t SystemTrayIconObject::get_width() const
{
    return m_platformIcon ? m_platformIcon->width() : 0;
}

int32_t SystemTrayIconObject::get_height() const
{
    return m_platformIcon ? m_platformIcon->height() : 0;
}

// --- The window icon ---

WindowIconObject::~WindowIconObject()
{
    m_bitmaps.clear();
}

void WindowIconObject::set_bitmaps(ArrayObject* bitmaps)
{
    m_bitmaps.set(gc(), this, bitmaps);
    if (m_platformIcon)
        m_platformIcon->bitmapsChanged(nullptr);
}

} // namespace ovrik
