// The native half of vello.display.NativeWindow. The one window of this platform is the
// shell's, made at start-up over the main display list (with the native-window work);
// a window a script makes stays unbound: its `_init` returns at once and its compiled
// members answer fixed values.
#pragma once

#include "api/events/EventDispatcherObject.h"

namespace ovrik {

class WindowInitOptionsObject;

class WindowClass : public EventDispatcherClass {
public:
    using EventDispatcherClass::EventDispatcherClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class WindowObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    ~WindowObject() override;

    // The constructor's native part: a window made by script binds nothing.
    void _init(WindowInitOptionsObject* options, bool fromScript);
    // Unbound: no platform window, so always closed.
    bool isClosed() const { return true; }
    // The window's stage (counted), which the stage's native-window link sets.
    ScriptObject* getStage() const { return m_stage; }
    void setStage(ScriptObject* stage);

private:
    ScriptObject* m_stage = nullptr;
};

inline ScriptObject* WindowClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) WindowObject(ivtable, prototype);
}

} // namespace ovrik
