// The compiled members of InteractiveObject: every interactive object but a container
// registers itself, weakly and after every ordinary listener (priority -1), as the
// handler of its own "contextMenu" events; setting `contextMenu` registers it too (a
// second registration changes nothing). The handler shows the object's menu at the
// pointer and stops the event, unless the event's default was prevented or the object
// has no menu; it names the object the menu's owner first. A selectable text field gets
// a menu on its first read: a ContextMenu with its clipboard items set from what the
// focused field's selection allows, or, where the ContextMenu has no clipboard items, the
// legacy menu of five editing items, each running its command when chosen. Each time
// that field's menu is asked for, the clipboard items (and the link under the pointer) or
// the legacy items' enabled states are set afresh.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"

#include "api/display/InteractiveObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GC.h"
#include "vm/builtins/ObjectClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/FunctionCreation.h"
#include "vm/exec/glue/Initialisers.h"

#include <iterator>

namespace ovrik::playerglobal::compiled {

using glue::constructSuper;

namespace {

// addEventListener("contextMenu", this.onContextMenuEvent, false, -1, true), through
// the public method so that a subclass's dispatcher sees it as script's call.
void listenForContextMenu(ScriptObject* self, MethodEnv* env)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();
    const Atom handler = toplevel->getPublicProperty(self->atom(), core->internConstantString("onContextMenuEvent"));
    toplevel->callPublicMethod(self->atom(), core->internConstantString("addEventListener"), "Sabib",
                               core->internConstantString("contextMenu"), handler, 0, -1, 1);
}

// `value.name`, public, as untyped code reads it.
Atom readProperty(MethodEnv* env, Atom value, const char* name)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    if (!isObject(value))
        toplevel->throwTypeError(errors::kNullObject);
    return toplevel->getPublicProperty(value, env->core()->internConstantString(name));
}

void writeProperty(MethodEnv* env, ScriptObject* object, const char* name, Atom value)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    if (!object)
        toplevel->throwTypeError(errors::kNullObject);
    toplevel->setPublicProperty(object, env->core()->internConstantString(name), value);
}

ScriptObject* constructNew(MethodEnv* env, uint32_t cid)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    return toplevel->constructObject(toplevel->getPlayerClass(cid), "");
}

// Whether a new ContextMenu has clipboard items: the newer menu of text fields.
bool contextMenuHasClipboardItems(MethodEnv* env)
{
    ScriptObject* probe = constructNew(env, cid::ContextMenu);
    auto* objects = static_cast<ObjectClass*>(env->toplevel()->objectClass());
    return objects->_hasOwnProperty(probe->atom(), env->core()->internConstantString("clipboardItems"));
}

void storeCounted(MethodEnv* env, InteractiveObject* object, ScriptObject** slot, ScriptObject* value)
{
    Gelmo::GC::writeBarrierRC(env->core()->gc(), object, slot, value);
}

// The five editing commands' flags from the focused field's selection.
void configureItems(MethodEnv* env, InteractiveObject* object, Atom items)
{
    if (!isObject(items))
        static_cast<PlayerToplevel*>(env->toplevel())->throwTypeError(errors::kNullObject);
    ScriptObject* set = atomPtr<ScriptObject>(items);
    writeProperty(env, set, "cut", booleanAtom(object->_textCanCut()));
    writeProperty(env, set, "copy", booleanAtom(object->_textCanCopy()));
    writeProperty(env, set, "paste", booleanAtom(object->_textCanPaste()));
    writeProperty(env, set, "clear", booleanAtom(object->_textCanClear()));
    writeProperty(env, set, "selectAll", trueAtom);
}

// The legacy menu's rows, in item order: caption key, the object's item slot, the command
// its "select" runs and the closure that runs it.
struct EditRow {
    const char* key;
    ScriptObject* InteractiveObject::*slot;
    uintptr_t* closureCell;
    uint32_t closureId;
};
const EditRow kEditRows[] = {
    {"EDIT__CUT", &InteractiveObject::m_cutItem, &cells::InteractiveObject__defaultQP9ContextMenu_cutChosen,
     mid::InteractiveObject__defaultQP9ContextMenu_cutChosen},
    {"EDIT__COPY", &InteractiveObject::m_copyItem, &cells::InteractiveObject__defaultQP9ContextMenu_copyChosen,
     mid::InteractiveObject__defaultQP9ContextMenu_copyChosen},
    {"EDIT__PASTE", &InteractiveObject::m_pasteItem, &cells::InteractiveObject__defaultQP9ContextMenu_pasteChosen,
     mid::InteractiveObject__defaultQP9ContextMenu_pasteChosen},
    {"EDIT__DELETE", &InteractiveObject::m_deleteItem, &cells::InteractiveObject__defaultQP9ContextMenu_deleteChosen,
     mid::InteractiveObject__defaultQP9ContextMenu_deleteChosen},
    {"EDIT__SELECT_ALL", &InteractiveObject::m_selectAllItem,
     &cells::InteractiveObject__defaultQP9ContextMenu_selectAllChosen,
     mid::InteractiveObject__defaultQP9ContextMenu_selectAllChosen},
};

// Whether an item of the legacy menu may run now; the last one always may.
bool rowEnabled(InteractiveObject* object, size_t row)
{
    switch (row) {
    case 0:
        return object->_textCanCut();
    case 1:
        return object->_textCanCopy();
    case 2:
        return object->_textCanPaste();
    case 3:
        return object->_textCanClear();
    default:
        return true;
    }
}

ScriptObject* buildDefaultMenu(ScriptObject* self, MethodEnv* env)
{
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();
    auto* object = static_cast<InteractiveObject*>(self);
    ScriptObject* activation = aotNewActivation(env);
    aotCheckReceiver(env, activation);
    ScriptObject* menu = constructNew(env, cid::NativeMenu);
    storeSlotAtom(activation, slot::InteractiveObject__defaultQP9ContextMenu_menu - 1, menu->atom());
    Traits** const scopeCells[] = {&cells::InteractiveObject_instance,
                                   &activationTraits[mid::InteractiveObject__defaultQP9ContextMenu]};
    const Atom scopeValues[] = {self->atom(), activation->atom()};
    for (size_t row = 0; row < std::size(kEditRows); ++row) {
        const EditRow& edit = kEditRows[row];
        String* caption = object->_getEditString(core->internConstantString(edit.key));
        ScriptObject* item = toplevel->constructObject(toplevel->getPlayerClass(cid::NativeMenuItem), "S", caption);
        storeCounted(env, object, &(object->*edit.slot), item);
        toplevel->callPublicMethod(menu->atom(), core->internConstantString("addItem"), "o", item);
        ScriptObject* chosen = aotNewFunction(env, edit.closureCell, scopeCells, std::size(scopeCells), 0,
                                              scopeValues, edit.closureId);
        toplevel->callPublicMethod(item->atom(), core->internConstantString("addEventListener"), "Sobib",
                                   core->internConstantString("select"), chosen, 0, 0, 0);
        writeProperty(env, item, "enabled", booleanAtom(rowEnabled(object, row)));
    }
    return menu;
}

// The command of a chosen legacy item, on the object whose menu it is.
Atom runEditCommand(MethodEnv* env, size_t commandString)
{
    CompiledMethodFrame frame(env);
    auto* object = static_cast<InteractiveObject*>(aotScopeObject(env, 1));
    object->_doCommand(static_cast<PlayerAvmCore*>(env->core())->playerString(commandString));
    return undefinedAtom;
}

} // namespace

Atom InteractiveObject_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    // Containers (sprites, clips, the stage, loaders) listen only once a menu is set.
    if (!toplevel->isInstanceOfPlayerClass(self->atom(), cid::DisplayObjectContainer)) {
        static_cast<InteractiveObject*>(self)->_constructInteractiveObject();
        listenForContextMenu(self, env);
    }
    return undefinedAtom;
}

ScriptObject* InteractiveObject_get_contextMenu(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* object = static_cast<InteractiveObject*>(self);
    if (object->_isRichTextEditor() && !object->m_contextMenu) {
        ScriptObject* menu = constructNew(env, cid::ContextMenu);
        auto* objects = static_cast<ObjectClass*>(env->toplevel()->objectClass());
        if (objects->_hasOwnProperty(menu->atom(), env->core()->internConstantString("clipboardItems"))) {
            storeCounted(env, object, &object->m_contextMenu, menu);
            writeProperty(env, menu, "clipboardItems", InteractiveObject_get_clipboardItems(self, env)->atom());
            writeProperty(env, menu, "clipboardMenu", trueAtom);
            configureItems(env, object, readProperty(env, menu->atom(), "clipboardItems"));
        } else {
            // A call of its own: the legacy menu's closures close over that call's scope.
            Atom argv[] = {self->atom()};
            const Atom legacy =
                self->vtable()->methodEnv(disp::InteractiveObject__defaultQP9ContextMenu - 1)->invokeAtoms(0, argv);
            storeCounted(env, object, &object->m_contextMenu, isObject(legacy) ? atomPtr<ScriptObject>(legacy) : nullptr);
        }
    }
    return object->m_contextMenu;
}

Atom InteractiveObject_set_contextMenu(ScriptObject* self, ScriptObject* cm, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    listenForContextMenu(self, env);
    auto* object = static_cast<InteractiveObject*>(self);
    storeCounted(env, object, &object->m_contextMenu, cm);
    return undefinedAtom;
}

Atom InteractiveObject_onContextMenuEvent(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* core = env->core();
    if (!event)
        toplevel->throwTypeError(errors::kNullObject);
    const Atom eventAtom = event->atom();
    if (AvmCore::toBoolean(toplevel->callPublicMethod(eventAtom, core->internConstantString("isDefaultPrevented"), "")))
        return undefinedAtom;
    // Through the getter, so that a subclass's override answers.
    const Atom menu = toplevel->getPublicProperty(self->atom(), core->internConstantString("contextMenu"));
    if (!isObject(menu))
        return undefinedAtom;
    auto* object = static_cast<InteractiveObject*>(self);
    object->_setContextMenuOwner();
    if (object->_isRichTextEditor()) {
        const Atom own = object->m_contextMenu ? object->m_contextMenu->atom() : nullObjectAtom;
        if (contextMenuHasClipboardItems(env)) {
            const Atom items = readProperty(env, own, "clipboardItems");
            if (isObject(items))
                configureItems(env, object, items);
            String* link = object->_getTextLinkAtMouse(event);
            ScriptObject* request =
                link && link->length() > 0
                    ? toplevel->constructObject(toplevel->getPlayerClass(cid::URLRequest), "S", link)
                    : nullptr;
            writeProperty(env, object->m_contextMenu, "link", request ? request->atom() : nullObjectAtom);
        } else if (object->m_cutItem) {
            ScriptObject* InteractiveObject::*const slots[] = {&InteractiveObject::m_cutItem, &InteractiveObject::m_copyItem,
                                                               &InteractiveObject::m_pasteItem, &InteractiveObject::m_deleteItem,
                                                               &InteractiveObject::m_selectAllItem};
            for (size_t row = 0; row < std::size(slots); ++row)
                writeProperty(env, object->*slots[row], "enabled", booleanAtom(rowEnabled(object, row)));
        }
    }
    toplevel->callPublicMethod(menu, core->internConstantString("dispatchContextMenuSelect"), "o", event);
    const Atom stage = toplevel->getPublicProperty(self->atom(), core->internConstantString("stage"));
    const Atom stageX = toplevel->getPublicProperty(eventAtom, core->internConstantString("stageX"));
    const Atom stageY = toplevel->getPublicProperty(eventAtom, core->internConstantString("stageY"));
    toplevel->callPublicMethod(menu, core->internConstantString("display"), "aaa", stage, stageX, stageY);
    toplevel->callPublicMethod(eventAtom, core->internConstantString("stopPropagation"), "");
    return undefinedAtom;
}

ScriptObject* InteractiveObject__defaultQP9ContextMenu(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return buildDefaultMenu(self, env);
}

Atom InteractiveObject__defaultQP9ContextMenu_cutChosen(Atom, ScriptObject*, MethodEnv* env)
{
    return runEditCommand(env, kCutString);
}

Atom InteractiveObject__defaultQP9ContextMenu_copyChosen(Atom, ScriptObject*, MethodEnv* env)
{
    return runEditCommand(env, kCopyString);
}

Atom InteractiveObject__defaultQP9ContextMenu_pasteChosen(Atom, ScriptObject*, MethodEnv* env)
{
    return runEditCommand(env, kPasteString);
}

Atom InteractiveObject__defaultQP9ContextMenu_deleteChosen(Atom, ScriptObject*, MethodEnv* env)
{
    return runEditCommand(env, kClearString);
}

Atom InteractiveObject__defaultQP9ContextMenu_selectAllChosen(Atom, ScriptObject*, MethodEnv* env)
{
    return runEditCommand(env, kSelectAllString);
}

ScriptObject* InteractiveObject_get_clipboardItems(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return constructNew(env, cid::ContextMenuClipboardItems);
}

Atom InteractiveObject_configureClipboardItems(ScriptObject* self, ScriptObject* items, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    configureItems(env, static_cast<InteractiveObject*>(self), items ? items->atom() : nullObjectAtom);
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
