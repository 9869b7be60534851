// The native half of vello.ui.Mouse and vello.ui.MouseCursorData. The device has no
// pointer to show: the player still keeps whether the mouse is hidden and which cursor a
// script chose, so that what a movie sets it reads back, while the host shows nothing.
// Custom cursors are accepted and ignored; a MouseCursorData is a plain value.
#pragma once

#include "api/events/StaticOnlyClass.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

namespace ovrik {

class MouseCursorDataObject;
class String;

class MouseClass : public StaticOnlyClass {
public:
    using StaticOnlyClass::StaticOnlyClass;

    void hide();
    void show();
    bool get_supportsCursor();
    bool get_supportsNativeCursor() { return false; }
    // "auto", "arrow", "button", "hand" or "ibeam".
    String* get_cursor();
    // One of the five names, exactly: TypeError NullArgument for null, ArgumentError
    // InvalidEnumValue for another text (the choice stays), both naming "cursor".
    void set_cursor(String* name);
    void registerCursor(String*, MouseCursorDataObject*) {}
    void unregisterCursor(String*) {}
};

class MouseCursorDataClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class MouseCursorDataObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;
    ~MouseCursorDataObject() override;

    // A new Point of the hot spot each time.
    ScriptObject* get_hotSpot();
    // Copies the Point's coordinates; TypeError NullArgument naming "hotSpot" for null.
    void set_hotSpot(ScriptObject* point);
    double get_frameRate() const { return m_frameRate; }
    void set_frameRate(double value) { m_frameRate = value; }
    // The Vector.<BitmapData>, or null.
    ScriptObject* get_data() const { return m_data; }
    void set_data(ScriptObject* data);

    double m_hotSpotX = 0;
    double m_hotSpotY = 0;
    double m_frameRate = 0;
    ScriptObject* m_data = nullptr;
};

inline ScriptObject* MouseCursorDataClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) MouseCursorDataObject(ivtable, prototype);
}

} // namespace ovrik
