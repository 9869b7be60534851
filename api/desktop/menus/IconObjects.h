// The native halves of vello.desktop's icons. An icon is a list of bitmaps; the dock and
// tray icons forward their bitmaps, sizes, menus, tooltip and bounce to a platform icon,
// and the window icon its sizes and bitmap changes to the window's platform icon. This
// machine has none of the three: the fields stay null, the sizes read 0, the bitmaps read
// as a new empty Array, and the setters (menus, bitmaps) and bounce do nothing, without
// even their null checks.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/events/EventDispatcherObject.h"

#include "memory/WriteBarrier.h"
#include "vm/core/ClassClosure.h"

#include <cstdint>
#include <memory>

namespace vello {

class Menu;
class SBitmapCore;

// A platform's dock icon. Bitmap lists are null-terminated and allocated with
// `systemAlloc`: `setBitmaps` takes its list over, and the caller frees what `getBitmaps`
// answers (never null) with `systemFree`. The cores are the script bitmaps' own.
class PlatformDockIcon {
public:
    enum BounceKind : int32_t { kInformational = 0, kCritical = 1 };

    virtual ~PlatformDockIcon() = default;
    virtual void setBitmaps(SBitmapCore** bitmaps) = 0;
    virtual SBitmapCore** getBitmaps() = 0;
    virtual int32_t height() = 0;
    virtual int32_t width() = 0;
    // The menu shown from the icon; null for none.
    virtual void setMenu(Menu* menu) = 0;
    virtual void bounce(BounceKind kind) = 0;
};

// A platform's system-tray icon; the lists as for the dock icon's.
class PlatformSystemTrayIcon {
public:
    virtual ~PlatformSystemTrayIcon() = default;
    virtual void setBitmaps(SBitmapCore** bitmaps) = 0;
    virtual SBitmapCore** getBitmaps() = 0;
    virtual int32_t height() = 0;
    virtual int32_t width() = 0;
    // The tooltip as UTF-8, whole; null for none.
    virtual void setTooltip(const char* text) = 0;
    virtual void setMenu(Menu* menu) = 0;
};

// The icon a platform window shows, owned by the window.
class PlatformWindowIcon {
public:
    virtual ~PlatformWindowIcon() = default;
    // The script's bitmaps changed; the icon reads them again (no list is passed).
    virtual void bitmapsChanged(void* unused) = 0;
    virtual int32_t height() = 0;
    virtual int32_t width() = 0;
};

} // namespace vello

namespace ovrik {

class ArrayObject;
class MenuObject;

class IconClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

// `m_slots._bitmaps` is the storage of the script field `_bitmaps`.
class IconObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;

    playerglobal::slots::Icon_instance m_slots;
};

class InteractiveIconClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class InteractiveIconObject : public IconObject {
public:
    using IconObject::IconObject;
};

class DockIconClass : public EventDispatcherClass {
public:
    using EventDispatcherClass::EventDispatcherClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using EventDispatcherClass::createInstance;
};

class DockIconObject : public InteractiveIconObject {
public:
    using InteractiveIconObject::InteractiveIconObject;
    ~DockIconObject() override;

    MenuObject* get_menu() const { return m_menu; }
    // Kept and passed on (its platform menu, made on first use) only with a platform icon.
    void set_menu(MenuObject* menu);
    ArrayObject* get_bitmaps();
    // With a platform icon: TypeError 2007 for null, ArgumentError 2005 for an element
    // that is not a BitmapData with pixels or a Bitmap showing one.
    void set_bitmaps(ArrayObject* bitmaps);
    int32_t get_width() const;
    int32_t get_height() const;
    // With a platform icon: TypeError 2007 for null; critical only for the interned
    // "critical" itself, informational for any other text.
    void bounce(String* priority);

    // The platform icon this object owns from now on (a host's, or a test's).
    void setPlatformIcon(std::unique_ptr<vello::PlatformDockIcon> icon) { m_platformIcon = std::move(icon); }

private:
    std::unique_ptr<vello::PlatformDockIcon> m_platformIcon;
    Gelmo::WriteBarrierRC<MenuObject> m_menu;
};

class SystemTrayIconClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::SystemTrayIcon_class m_slots;
};

class SystemTrayIconObject : public InteractiveIconObject {
public:
    using InteractiveIconObject::InteractiveIconObject;
    ~SystemTrayIconObject() override;

    // Kept whatever its length; passed on whole when there is a platform icon.
    String* get_tooltip() const { return m_tooltip; }
    void set_tooltip(String* text);
    MenuObject* get_menu() const { return m_menu; }
    void set_menu(MenuObject* menu);
    ArrayObject* get_bitmaps();
    void set_bitmaps(ArrayObject* bitmaps);
    int32_t get_width() const;
    int32_t get_height() const;

    void setPlatformIcon(std::unique_ptr<vello::PlatformSystemTrayIcon> icon) { m_platformIcon = std::move(icon); }

private:
    std::unique_ptr<vello::PlatformSystemTrayIcon> m_platformIcon;
    Gelmo::WriteBarrierRC<String> m_tooltip;
    Gelmo::WriteBarrierRC<MenuObject> m_menu;
};

class WindowIconClass : public EventDispatcherClass {
public:
    using EventDispatcherClass::EventDispatcherClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using EventDispatcherClass::createInstance;
};

// A window's icon: the bitmaps as set, and the sizes of the window's platform icon (which
// the window owns; none here).
class WindowIconObject : public InteractiveIconObject {
public:
    using InteractiveIconObject::InteractiveIconObject;
    ~WindowIconObject() override;

    ArrayObject* get_bitmaps() const { return m_bitmaps; }
    // Stored as given, then the platform icon is told.
    void set_bitmaps(ArrayObject* bitmaps);
    int32_t get_width() const { return m_platformIcon ? m_platformIcon->width() : 0; }
    int32_t get_height() const { return m_platformIcon ? m_platformIcon->height() : 0; }

    void setPlatformIcon(vello::PlatformWindowIcon* icon) { m_platformIcon = icon; }

private:
    vello::PlatformWindowIcon* m_platformIcon = nullptr;
    Gelmo::WriteBarrierRC<ArrayObject> m_bitmaps;
};

} // namespace ovrik
