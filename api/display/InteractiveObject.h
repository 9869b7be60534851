// The native half of vello.display.InteractiveObject: the flag word the small natives
// read (mouseEnabled, mouseChildren, doubleClickEnabled, needsSoftKeyboard) and the
// shared flag setter of buttons and clips, which records its calls until the interactive
// flags of the display list land.
#pragma once

#include "api/display/DisplayObject.h"

#include <cstdint>

namespace ovrik {

class InteractiveObjectClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class InteractiveObject : public DisplayObject {
public:
    static constexpr uint32_t kMouseEnabled = 0x1;
    static constexpr uint32_t kMouseChildren = 0x2;
    static constexpr uint32_t kDoubleClickEnabled = 0x40;
    static constexpr uint32_t kNeedsSoftKeyboard = 0x80;

    // The codes of the shared flag setter.
    enum ButtonFlag : int32_t { kUseHandCursor = 0, kEnabled = 1, kTrackAsMenu = 2 };

    using DisplayObject::DisplayObject;

    void setButtonFlag(int32_t code, bool value);

    bool get_mouseEnabled() const { return (m_flags & kMouseEnabled) != 0; }
    bool get_doubleClickEnabled() const { return (m_flags & kDoubleClickEnabled) != 0; }
    void set_doubleClickEnabled(bool enabled)
    {
        m_flags = enabled ? m_flags | kDoubleClickEnabled : m_flags & ~kDoubleClickEnabled;
    }
    bool get_needsSoftKeyboard() const { return (m_flags & kNeedsSoftKeyboard) != 0; }

    uint32_t m_flags = kMouseEnabled | kMouseChildren;
};

inline ScriptObject* InteractiveObjectClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) InteractiveObject(ivtable, prototype);
}

} // namespace ovrik
