// The native half of vello.display.InteractiveObject: the input bits of the display
// object's flag word (mouseEnabled, doubleClickEnabled, needsSoftKeyboard), the keyboard
// navigation state (tabEnabled, tabIndex and focusRect, the last two in the node's
// attribute record), the soft-keyboard request, the editing texts and queries of the
// text context menu, and the shared setter of the named interactive flags of buttons,
// clips and sprites.
#pragma once

#include "api/display/DisplayObject.h"

#include <cstdint>

namespace ovrik {

class InteractiveObjectClass : public DisplayObjectClassBase {
public:
    using DisplayObjectClassBase::DisplayObjectClassBase;
    // `new InteractiveObject()`: ArgumentError CantInstantiate; other classes whose class
    // object is of this kind construct as usual.
    Atom construct(int32_t argc, Atom* argv) override;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class InteractiveObject : public DisplayObject {
public:
    // The named interactive flags of the shared setter.
    enum NamedFlag : int32_t { kUseHandCursor = 0, kEnabled = 1, kTrackAsMenu = 2, kTabEnabled = 3 };

    using DisplayObject::DisplayObject;
    ~InteractiveObject() override;

    // Stores a named interactive flag where the tab order and the buttons read it.
    void setFlagProperty(int32_t code, bool value);
    // The flag as stored, `fallback` while it was never set.
    bool flagProperty(int32_t code, bool fallback) const;

    bool get_mouseEnabled() const { return (m_displayFlags & kMouseEnabled) != 0; }
    // A change forgets the display list's hit answers.
    void set_mouseEnabled(bool enabled);
    bool get_doubleClickEnabled() const { return (m_displayFlags & kDoubleClickEnabled) != 0; }
    void set_doubleClickEnabled(bool enabled)
    {
        m_displayFlags = enabled ? m_displayFlags | kDoubleClickEnabled : m_displayFlags & ~kDoubleClickEnabled;
    }
    bool get_needsSoftKeyboard() const { return (m_displayFlags & kNeedsSoftKeyboard) != 0; }
    // A text field keeps it clear.
    void set_needsSoftKeyboard(bool value);
    // The object takes the keyboard focus of its list when it needs the soft keyboard;
    // this platform raises none, so the answer is false.
    bool requestSoftKeyboard();

    // The stored flag; by default a sprite's or clip's buttonMode, true for a button and
    // an editable text field, false for the rest.
    bool get_tabEnabled();
    // A change dispatches "tabEnabledChange" (bubbling); the flag is stored either way.
    void set_tabEnabled(bool enabled);
    // -1 while none is set.
    int32_t get_tabIndex();
    // RangeError ParameterNegative ("tabIndex", the value) below -1; a new value
    // dispatches "tabIndexChange" (bubbling).
    void set_tabIndex(int32_t index);
    // Null while unset, else true or false.
    Atom get_focusRect();
    // Null and undefined unset it, true sets true, any other value false.
    void set_focusRect(Atom value);
    ScriptObject* get_softKeyboardInputAreaOfInterest() const { return m_softKeyboardArea; }
    void set_softKeyboardInputAreaOfInterest(ScriptObject* area);

    // ArgumentError CantInstantiate for an InteractiveObject itself.
    void _constructInteractiveObject();
    // The caption of a context-menu entry by its key, from the runtime's interface
    // texts; the empty text for another key.
    String* _getEditString(String* key);
    // Editing commands go to the native application, which this platform does not have.
    void _doCommand(String*) {}
    // The object owns the context menu being shown: the player names it to the menu's
    // choice, without keeping it alive.
    void _setContextMenuOwner();
    // The text queries of the context menu: no text field holds the focus until text
    // fields take it.
    bool _isRichTextEditor() { return false; }
    String* _getTextLinkAtMouse(ScriptObject*) { return nullptr; }
    bool _textCanCut() { return false; }
    bool _textCanCopy() { return false; }
    bool _textCanPaste() { return false; }
    bool _textCanClear() { return false; }

    // Counted.
    ScriptObject* m_softKeyboardArea = nullptr;
    // The menu of `contextMenu` (a NativeMenu or null); counted.
    ScriptObject* m_contextMenu = nullptr;

private:
    // STAND-IN for the named older-engine properties of the node's timeline object
    // ("useHandCursor", "enabled", "trackAsMenu", "tabEnabled"), which script-3 nodes do
    // not carry yet: a set bit and a value bit per flag.
    uint8_t m_namedFlagsSet = 0;
    uint8_t m_namedFlagsValue = 0;
};

inline ScriptObject* InteractiveObjectClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) InteractiveObject(ivtable, prototype);
}

} // namespace ovrik
