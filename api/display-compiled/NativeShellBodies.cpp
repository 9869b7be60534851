// The compiled members of the desktop menu, item and window classes, of the context-menu
// classes, and the constructors of the screen and option classes. This platform has no
// desktop menus, context menus or windows: the shells answer their type's empty value and
// change nothing, so that code building menus or windows runs and finds none; the item
// sets of a context menu read false whatever was set, and a getter of one makes a new
// set on every read. The option record's constructor sets its chrome
// and Booleans through its native setters; a window a script makes hands its options to
// the native initialiser, which leaves it unbound.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "api/display/WindowInitOptionsObject.h"
#include "api/display/WindowObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>

namespace ovrik::playerglobal::compiled {

namespace {

ScriptObject* constructNew(MethodEnv* env, uint32_t cid)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    return toplevel->constructObject(toplevel->getPlayerClass(cid), "");
}

} // namespace

// An instance member answering `value` whatever its arguments (given by type alone).
#define TARMO_ANSWERS(Ret, name, value, ...)                                                                          \
    Ret name(ScriptObject* self __VA_OPT__(, ) __VA_ARGS__, MethodEnv* env)                                            \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        aotCheckReceiver(env, self);                                                                                  \
        return value;                                                                                                 \
    }
// A class member answering `value`.
#define TARMO_CLASS_ANSWERS(Ret, name, value)                                                                         \
    Ret name(ScriptObject*, MethodEnv*) { return value; }

// --- NativeMenu ---

ScriptObject* NativeMenu_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return constructNew(env, cid::NativeMenu);
}

TARMO_ANSWERS(std::int32_t, NativeMenu_getItemIndex, -1, ScriptObject*)

TARMO_ANSWERS(ScriptObject*, NativeMenu_get_parent, nullptr)
TARMO_ANSWERS(ScriptObject*, NativeMenu_get_items, nullptr)
TARMO_ANSWERS(Atom, NativeMenu_set_items, undefinedAtom, ScriptObject*)
TARMO_ANSWERS(std::int32_t, NativeMenu_get_numItems, 0)
TARMO_ANSWERS(ScriptObject*, NativeMenu_addItem, nullptr, ScriptObject*)
TARMO_ANSWERS(ScriptObject*, NativeMenu_addItemAt, nullptr, ScriptObject*, std::int32_t)
TARMO_ANSWERS(ScriptObject*, NativeMenu_addSubmenu, nullptr, ScriptObject*, String*)
TARMO_ANSWERS(ScriptObject*, NativeMenu_addSubmenuAt, nullptr, ScriptObject*, std::int32_t, String*)
TARMO_ANSWERS(bool, NativeMenu_containsItem, false, ScriptObject*)
TARMO_ANSWERS(ScriptObject*, NativeMenu_getItemAt, nullptr, std::int32_t)
TARMO_ANSWERS(ScriptObject*, NativeMenu_getItemByName, nullptr, String*)
TARMO_ANSWERS(ScriptObject*, NativeMenu_removeItem, nullptr, ScriptObject*)
TARMO_ANSWERS(ScriptObject*, NativeMenu_removeItemAt, nullptr, std::int32_t)
TARMO_ANSWERS(Atom, NativeMenu_removeAllItems, undefinedAtom)
TARMO_ANSWERS(Atom, NativeMenu_setItemIndex, undefinedAtom, ScriptObject*, std::int32_t)
TARMO_ANSWERS(Atom, NativeMenu_display, undefinedAtom, ScriptObject*, double, double)
TARMO_ANSWERS(Atom, NativeMenu_dispatchContextMenuSelect, undefinedAtom, ScriptObject*)
TARMO_CLASS_ANSWERS(bool, NativeMenu_static_get_isSupported, false)

// --- NativeMenuItem ---

// The label and the separator flag are not kept.
Atom NativeMenuItem_iinit(ScriptObject* self, String*, bool, MethodEnv* env)
{
    glue::constructSuper(env, self);
    return undefinedAtom;
}

TARMO_ANSWERS(Atom, NativeMenuItem_get_data, nullObjectAtom)

ScriptObject* NativeMenuItem_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return constructNew(env, cid::NativeMenuItem);
}

String* NativeMenuItem_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return env->core()->newStringLatin1(
        "[NativeMenuItem label=null keyEquivalent=null keyEquivalentChar=0 keyEquivalentModifiers=null]");
}

TARMO_ANSWERS(ScriptObject*, NativeMenuItem_get_menu, nullptr)
TARMO_ANSWERS(String*, NativeMenuItem_get_name, nullptr)
TARMO_ANSWERS(Atom, NativeMenuItem_set_name, undefinedAtom, String*)
TARMO_ANSWERS(String*, NativeMenuItem_get_label, nullptr)
TARMO_ANSWERS(Atom, NativeMenuItem_set_label, undefinedAtom, String*)
TARMO_ANSWERS(String*, NativeMenuItem_get_keyEquivalent, nullptr)
TARMO_ANSWERS(Atom, NativeMenuItem_set_keyEquivalent, undefinedAtom, String*)
TARMO_ANSWERS(ScriptObject*, NativeMenuItem_get_keyEquivalentModifiers, nullptr)
TARMO_ANSWERS(Atom, NativeMenuItem_set_keyEquivalentModifiers, undefinedAtom, ScriptObject*)
TARMO_ANSWERS(ScriptObject*, NativeMenuItem_get_submenu, nullptr)
TARMO_ANSWERS(Atom, NativeMenuItem_set_submenu, undefinedAtom, ScriptObject*)
TARMO_ANSWERS(Atom, NativeMenuItem_set_data, undefinedAtom, Atom)
TARMO_ANSWERS(bool, NativeMenuItem_get_isSeparator, false)
TARMO_ANSWERS(bool, NativeMenuItem_get_checked, false)
TARMO_ANSWERS(Atom, NativeMenuItem_set_checked, undefinedAtom, bool)
TARMO_ANSWERS(bool, NativeMenuItem_get_enabled, false)
TARMO_ANSWERS(Atom, NativeMenuItem_set_enabled, undefinedAtom, bool)
TARMO_ANSWERS(std::int32_t, NativeMenuItem_get_mnemonicIndex, 0)
TARMO_ANSWERS(Atom, NativeMenuItem_set_mnemonicIndex, undefinedAtom, std::int32_t)

// --- ContextMenu ---

ScriptObject* ContextMenu_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return constructNew(env, cid::ContextMenu);
}

ScriptObject* ContextMenu_get_builtInItems(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return constructNew(env, cid::ContextMenuBuiltInItems);
}

ScriptObject* ContextMenu_get_clipboardItems(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return constructNew(env, cid::ContextMenuClipboardItems);
}

TARMO_CLASS_ANSWERS(bool, ContextMenu_static_get_isSupported, false)
TARMO_ANSWERS(Atom, ContextMenu_hideBuiltInItems, undefinedAtom)
TARMO_ANSWERS(Atom, ContextMenu_set_builtInItems, undefinedAtom, ScriptObject*)
TARMO_ANSWERS(ScriptObject*, ContextMenu_get_customItems, nullptr)
TARMO_ANSWERS(Atom, ContextMenu_set_customItems, undefinedAtom, ScriptObject*)
TARMO_ANSWERS(bool, ContextMenu_get_clipboardMenu, false)
TARMO_ANSWERS(Atom, ContextMenu_set_clipboardMenu, undefinedAtom, bool)
TARMO_ANSWERS(Atom, ContextMenu_set_clipboardItems, undefinedAtom, ScriptObject*)
TARMO_ANSWERS(ScriptObject*, ContextMenu_get_link, nullptr)
TARMO_ANSWERS(Atom, ContextMenu_set_link, undefinedAtom, ScriptObject*)
TARMO_ANSWERS(ScriptObject*, ContextMenu_get_items, nullptr)
TARMO_ANSWERS(Atom, ContextMenu_set_items, undefinedAtom, ScriptObject*)
TARMO_ANSWERS(std::int32_t, ContextMenu_get_numItems, 0)
TARMO_ANSWERS(ScriptObject*, ContextMenu_addItemAt, nullptr, ScriptObject*, std::int32_t)
TARMO_ANSWERS(ScriptObject*, ContextMenu_getItemAt, nullptr, std::int32_t)
TARMO_ANSWERS(ScriptObject*, ContextMenu_removeItemAt, nullptr, std::int32_t)
TARMO_ANSWERS(bool, ContextMenu_containsItem, false, ScriptObject*)
TARMO_ANSWERS(std::int32_t, ContextMenu_getItemIndex, -1, ScriptObject*)
TARMO_ANSWERS(Atom, ContextMenu_removeAllItems, undefinedAtom)
TARMO_ANSWERS(Atom, ContextMenu_display, undefinedAtom, ScriptObject*, double, double)

// --- ContextMenuItem ---

// None of the arguments is kept: the base runs with none.
Atom ContextMenuItem_iinit(ScriptObject* self, String*, bool, bool, bool, MethodEnv* env)
{
    glue::constructSuper(env, self);
    return undefinedAtom;
}

// A new item of this item's label, as the base class reads it (not its caption).
ScriptObject* ContextMenuItem_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    const Atom label = toplevel->getPublicProperty(self->atom(), env->core()->internConstantString("label"));
    return toplevel->constructObject(toplevel->getPlayerClass(cid::ContextMenuItem), "a", label);
}

TARMO_ANSWERS(String*, ContextMenuItem_get_caption, nullptr)
TARMO_ANSWERS(Atom, ContextMenuItem_set_caption, undefinedAtom, String*)
TARMO_ANSWERS(bool, ContextMenuItem_get_separatorBefore, false)
TARMO_ANSWERS(Atom, ContextMenuItem_set_separatorBefore, undefinedAtom, bool)
TARMO_ANSWERS(bool, ContextMenuItem_get_visible, false)
TARMO_ANSWERS(Atom, ContextMenuItem_set_visible, undefinedAtom, bool)

// --- ContextMenuBuiltInItems, ContextMenuClipboardItems ---

#define TARMO_FLAG_READS_FALSE(Class, name)                                                                           \
    TARMO_ANSWERS(bool, Class##_get_##name, false)                                                                    \
    TARMO_ANSWERS(Atom, Class##_set_##name, undefinedAtom, bool)

TARMO_FLAG_READS_FALSE(ContextMenuBuiltInItems, save)
TARMO_FLAG_READS_FALSE(ContextMenuBuiltInItems, zoom)
TARMO_FLAG_READS_FALSE(ContextMenuBuiltInItems, quality)
TARMO_FLAG_READS_FALSE(ContextMenuBuiltInItems, play)
TARMO_FLAG_READS_FALSE(ContextMenuBuiltInItems, loop)
TARMO_FLAG_READS_FALSE(ContextMenuBuiltInItems, rewind)
TARMO_FLAG_READS_FALSE(ContextMenuBuiltInItems, forwardAndBack)
TARMO_FLAG_READS_FALSE(ContextMenuBuiltInItems, print)
TARMO_FLAG_READS_FALSE(ContextMenuClipboardItems, cut)
TARMO_FLAG_READS_FALSE(ContextMenuClipboardItems, copy)
TARMO_FLAG_READS_FALSE(ContextMenuClipboardItems, paste)
TARMO_FLAG_READS_FALSE(ContextMenuClipboardItems, clear)
TARMO_FLAG_READS_FALSE(ContextMenuClipboardItems, selectAll)

#undef TARMO_FLAG_READS_FALSE

// --- NativeWindow ---

Atom NativeWindow_iinit(ScriptObject* self, ScriptObject* initOptions, MethodEnv* env)
{
    glue::constructSuper(env, self);
    static_cast<WindowObject*>(self)->_init(static_cast<WindowInitOptionsObject*>(initOptions), true);
    return undefinedAtom;
}

TARMO_ANSWERS(ScriptObject*, NativeWindow_get_stage, nullptr)
TARMO_ANSWERS(String*, NativeWindow_get_title, nullptr)
TARMO_ANSWERS(Atom, NativeWindow_set_title, undefinedAtom, String*)
TARMO_ANSWERS(ScriptObject*, NativeWindow_get_bounds, nullptr)
TARMO_ANSWERS(Atom, NativeWindow_set_bounds, undefinedAtom, ScriptObject*)
TARMO_ANSWERS(String*, NativeWindow_get_displayState, nullptr)
TARMO_ANSWERS(String*, NativeWindow_get_systemChrome, nullptr)
TARMO_ANSWERS(String*, NativeWindow_get_type, nullptr)
TARMO_ANSWERS(ScriptObject*, NativeWindow_get_minSize, nullptr)
TARMO_ANSWERS(Atom, NativeWindow_set_minSize, undefinedAtom, ScriptObject*)
TARMO_ANSWERS(ScriptObject*, NativeWindow_get_maxSize, nullptr)
TARMO_ANSWERS(Atom, NativeWindow_set_maxSize, undefinedAtom, ScriptObject*)
TARMO_ANSWERS(ScriptObject*, NativeWindow_get_menu, nullptr)
TARMO_ANSWERS(Atom, NativeWindow_set_menu, undefinedAtom, ScriptObject*)
TARMO_ANSWERS(ScriptObject*, NativeWindow_globalToScreen, nullptr, ScriptObject*)
TARMO_ANSWERS(bool, NativeWindow_get_closed, false)
TARMO_ANSWERS(bool, NativeWindow_get_visible, false)
TARMO_ANSWERS(Atom, NativeWindow_set_visible, undefinedAtom, bool)
TARMO_ANSWERS(bool, NativeWindow_get_transparent, false)
TARMO_ANSWERS(bool, NativeWindow_get_minimizable, false)
TARMO_ANSWERS(bool, NativeWindow_get_maximizable, false)
TARMO_ANSWERS(bool, NativeWindow_get_resizable, false)
TARMO_ANSWERS(bool, NativeWindow_get_alwaysInFront, false)
TARMO_ANSWERS(Atom, NativeWindow_set_alwaysInFront, undefinedAtom, bool)
TARMO_ANSWERS(bool, NativeWindow_get_active, false)
TARMO_ANSWERS(bool, NativeWindow_startMove, false)
TARMO_ANSWERS(bool, NativeWindow_startResize, false, String*)
TARMO_ANSWERS(bool, NativeWindow_orderToFront, false)
TARMO_ANSWERS(bool, NativeWindow_orderToBack, false)
TARMO_ANSWERS(bool, NativeWindow_orderInFrontOf, false, ScriptObject*)
TARMO_ANSWERS(bool, NativeWindow_orderInBackOf, false, ScriptObject*)
TARMO_ANSWERS(double, NativeWindow_get_width, 0)
TARMO_ANSWERS(Atom, NativeWindow_set_width, undefinedAtom, double)
TARMO_ANSWERS(double, NativeWindow_get_height, 0)
TARMO_ANSWERS(Atom, NativeWindow_set_height, undefinedAtom, double)
TARMO_ANSWERS(double, NativeWindow_get_x, 0)
TARMO_ANSWERS(Atom, NativeWindow_set_x, undefinedAtom, double)
TARMO_ANSWERS(double, NativeWindow_get_y, 0)
TARMO_ANSWERS(Atom, NativeWindow_set_y, undefinedAtom, double)
TARMO_ANSWERS(Atom, NativeWindow_minimize, undefinedAtom)
TARMO_ANSWERS(Atom, NativeWindow_maximize, undefinedAtom)
TARMO_ANSWERS(Atom, NativeWindow_restore, undefinedAtom)
TARMO_ANSWERS(Atom, NativeWindow_close, undefinedAtom)
TARMO_ANSWERS(Atom, NativeWindow_activate, undefinedAtom)
TARMO_ANSWERS(Atom, NativeWindow_notifyUser, undefinedAtom, String*)
TARMO_CLASS_ANSWERS(bool, NativeWindow_static_get_isSupported, false)
TARMO_CLASS_ANSWERS(bool, NativeWindow_static_get_supportsMenu, false)
TARMO_CLASS_ANSWERS(bool, NativeWindow_static_get_supportsNotification, false)
TARMO_CLASS_ANSWERS(bool, NativeWindow_static_get_supportsTransparency, false)
TARMO_CLASS_ANSWERS(ScriptObject*, NativeWindow_static_get_systemMinSize, nullptr)
TARMO_CLASS_ANSWERS(ScriptObject*, NativeWindow_static_get_systemMaxSize, nullptr)

// --- NativeWindowInitOptions ---

Atom NativeWindowInitOptions_iinit(ScriptObject* self, MethodEnv* env)
{
    glue::constructSuper(env, self);
    auto* options = static_cast<WindowInitOptionsObject*>(self);
    options->set_systemChrome(env->core()->internConstantString("standard"));
    options->set_transparent(false);
    options->set_resizable(true);
    options->set_maximizable(true);
    options->set_minimizable(true);
    return undefinedAtom;
}

#undef TARMO_CLASS_ANSWERS
#undef TARMO_ANSWERS

} // namespace ovrik::playerglobal::compiled
