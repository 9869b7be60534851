// The native half of vello.display.InteractiveObject: the input bits of the display
// object's flag word (mouseEnabled, doubleClickEnabled, needsSoftKeyboard), the keyboard
// navigation state (tabEnabled, tabIndex and focusRect, the last two in the node's
// attribute record), the soft-keyboard request, the editing texts and queries of the
// text context menu, and the shared setter of the named interactive flags of buttons,
// clips and sprites.
#pragma once

#include "api/display/DisplayObject.h"

#include <cstdint>
#include <string>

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
    // The object takes the keyboard focus of its list when it needs the soft keyboard,
    // then asks the view to raise the keyboard unless the view's client has none or
    // shows it already (false then); whether it was raised.
    bool requestSoftKeyboard();

    // The stored flag; by default a sprite's or clip's buttonMode, true for a button and
    // an editable text field, false for the rest.
    bool get_tabEnabled();
    // The value while no sprite rule applies: the stored flag, else true for a button and
    // false for the rest; a text field has its own.
    virtual bool defaultTabEnabled();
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
    // The object's accessibility implementation, kept for scripts only.
    ScriptObject* get_accessibilityImplementation() const { return m_accessibilityImplementation; }
    void set_accessibilityImplementation(ScriptObject* value);

    // ArgumentError CantInstantiate for an InteractiveObject itself.
    void _constructInteractiveObject();
    // The caption of a context-menu entry by its key, from the runtime's interface
    // texts; the empty text for another key.
    String* _getEditString(String* key);
    // Editing commands go to the native application, which this platform does not have.
    // An edit command by its interned name ("cut", "copy", "paste", "clear",
    // "selectAll"), to the native application; any other text does nothing.
    void _doCommand(String* name);
    // The object owns the context menu being shown: the player names it to the menu's
    // choice, without keeping it alive.
    void _setContextMenuOwner();
    // The text queries of the context menu. Whether the object's own node is a text
    // field with selectable text; the others ask the text field holding the focus of the
    // object's display list (false or null without one): its link under the event's
    // stage point, and what its selection allows. Nothing is ever pasted: this platform's
    // clipboard offers no text.
    bool _isRichTextEditor();
    String* _getTextLinkAtMouse(ScriptObject* event);
    bool _textCanCut();
    bool _textCanCopy();
    bool _textCanPaste() { return false; }
    bool _textCanClear();

    // ---- The input method's composition, which the platform's text input drives. The
    // object edits no text itself: each operation asks the view's input-method client,
    // any script object with the public members "updateComposition", "confirmComposition",
    // "getTextBounds", "selectRange", "getTextInRange" and the getters
    // "compositionStartIndex", "compositionEndIndex", "verticalTextLayout",
    // "selectionAnchorIndex", "selectionActiveIndex". A missing member answers as a
    // missing answer; whatever the client throws stays inside the operation.

    // The "textInput" event (bubbling, cancelable) with the text; whether a listener
    // prevented it. False, dispatching nothing, when called again from such a listener.
    virtual bool imeInsertText(const std::u16string& text);
    // The composition to the client (asked for first when there is none; without one the
    // soft-keyboard flag is cleared), with the view's clauses as CompositionAttributeRange
    // values (null for none); the view's composition-update flag is up meanwhile.
    virtual void imeUpdateComposition(const std::u16string& text, int32_t start, int32_t end);
    // The text to the client's confirmComposition, then "textInput"; the client is
    // dropped either way.
    virtual void imeConfirmComposition(const std::u16string& text, bool preserveSelection);
    // The client's Rectangle for the range, in whole pixels, into `out`; false (leaving
    // `out`) for any other answer.
    virtual bool imeGetTextBounds(int32_t start, int32_t end, render::SRECT* out);
    // The client's composition indices; true for a range that starts at 0 or later and is
    // not empty. A throwing getter gives -1 and -1.
    virtual bool imeGetCompositionRange(int32_t* start, int32_t* end);
    virtual bool imeIsVerticalLayout();
    // The client's selection, ordered (-1, -1 when there is none); `hasClient` whether a
    // client answered the request. True when the selection starts at 0 or later.
    virtual bool imeGetSelection(int32_t* start, int32_t* end, bool* hasClient);
    virtual void imeSelectRange(int32_t anchor, int32_t active);
    // The client's text of the range into `out`; an empty or missing answer drops the
    // client and answers false.
    virtual bool imeGetTextInRange(int32_t start, int32_t end, std::u16string* out);
    // Whether anything on the object's event path listens for "imeStartComposition";
    // nothing is dispatched.
    bool imeRequestClient();

    // Counted.
    ScriptObject* m_softKeyboardArea = nullptr;
    // Counted.
    ScriptObject* m_accessibilityImplementation = nullptr;
    // The menu of `contextMenu` (a NativeMenu or null); counted.
    ScriptObject* m_contextMenu = nullptr;
    // The items of the last legacy text menu built for the object (NativeMenuItems);
    // counted.
    ScriptObject* m_cutItem = nullptr;
    ScriptObject* m_copyItem = nullptr;
    ScriptObject* m_deleteItem = nullptr;
    ScriptObject* m_pasteItem = nullptr;
    ScriptObject* m_selectAllItem = nullptr;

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
