// The native half of vello.display.NativeWindow. This platform has one real window: the
// platform window the shell made over the main display list. The first `NativeWindow`
// constructed binds to it (the main display list's stage, the platform window with this
// object as its script peer) and the core keeps it as its main window; every later one
// stays unbound, closed, and its compiled members answer fixed values. In a player without
// the shell there is no platform window to bind, so nothing binds.
#pragma once

#include "api/events/EventDispatcherObject.h"
#include "player/core/Counted.h"
#include "player/host/PlayerWindow.h"

namespace ovrik {

class String;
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

    // The constructor's native part. The first window binds (the binding stays when the
    // options are null, which then raises TypeError NullArgument "initOptions"); with a
    // main window already there a script's window returns at once.
    void _init(WindowInitOptionsObject* options, bool fromScript);
    // True while unbound, else the platform window's own closed flag.
    bool isClosed() const { return !m_platformWindow || m_platformWindow->isClosed(); }
    // The window's stage (counted), which the stage's native-window link sets.
    ScriptObject* getStage() const { return m_stage; }
    void setStage(ScriptObject* stage);
    vello::coreplayer::Window* platformWindow() const { return m_platformWindow.get(); }
    // An empty Vector.<NativeWindow> once bound; nothing fills it on this platform.
    ScriptObject* ownedWindows() const { return m_ownedWindows; }
    // Shows the bound platform window; an unbound window has nothing to show.
    void show();
    // Hands the title to the bound platform window (a null title as the empty text).
    void setTitle(String* title);

private:
    vello::CountedPtr<vello::coreplayer::Window> m_platformWindow;
    ScriptObject* m_stage = nullptr;
    // Counted.
    ScriptObject* m_ownedWindows = nullptr;
};

inline ScriptObject* WindowClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) WindowObject(ivtable, prototype);
}

} // namespace ovrik
