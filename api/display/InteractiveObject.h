// The native half of vello.display.InteractiveObject: the bits of the display object's
// flag word the small natives read (mouseEnabled, mouseChildren, doubleClickEnabled,
// needsSoftKeyboard) and the
// shared flag setter of buttons and clips, which records its calls until the interactive
// flags of the display list land.
#pragma once

#include "api/display/DisplayObject.h"

#include <cstdint>

namespace ovrik {

class InteractiveObjectClass : public DisplayObjectClassBase {
public:
    using DisplayObjectClassBase::DisplayObjectClassBase;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class InteractiveObject : public DisplayObject {
public:

    // The codes of the shared flag setter.
    enum ButtonFlag : int32_t { kUseHandCursor = 0, kEnabled = 1, kTrackAsMenu = 2 };

    using DisplayObject::DisplayObject;

    void setButtonFlag(int32_t code, bool value);

    bool get_mouseEnabled() const { return (m_displayFlags & kMouseEnabled) != 0; }
    bool get_doubleClickEnabled() const { return (m_displayFlags & kDoubleClickEnabled) != 0; }
    void set_doubleClickEnabled(bool enabled)
    {
        m_displayFlags = enabled ? m_displayFlags | kDoubleClickEnabled : m_displayFlags & ~kDoubleClickEnabled;
    }
    bool get_needsSoftKeyboard() const { return (m_displayFlags & kNeedsSoftKeyboard) != 0; }
};

inline ScriptObject* InteractiveObjectClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) InteractiveObject(ivtable, prototype);
}

} // namespace ovrik
