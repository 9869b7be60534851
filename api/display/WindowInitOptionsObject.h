// The native half of vello.display.NativeWindowInitOptions: its accessors read and write
// the object's own option record, the kind and the frame through their texts (any other
// text, null included, raises ArgumentError InvalidParameter and keeps the field), the
// Booleans as they are, and the owner window.
#pragma once

#include "player/core/Counted.h"
#include "player/host/WindowInitOptions.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

namespace ovrik {

class String;
class WindowObject;

class WindowInitOptionsClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class WindowInitOptionsObject : public ScriptObject {
public:
    WindowInitOptionsObject(VTable* vtable, ScriptObject* delegate);
    ~WindowInitOptionsObject() override;

    vello::WindowInitOptions* options() const { return m_options.get(); }

    String* get_type();
    void set_type(String* value);
    String* get_systemChrome();
    void set_systemChrome(String* value);
    bool get_transparent() const { return m_options->transparent; }
    void set_transparent(bool value) { m_options->transparent = value; }
    bool get_minimizable() const { return m_options->minimizable; }
    void set_minimizable(bool value) { m_options->minimizable = value; }
    bool get_maximizable() const { return m_options->maximizable; }
    void set_maximizable(bool value) { m_options->maximizable = value; }
    bool get_resizable() const { return m_options->resizable; }
    void set_resizable(bool value) { m_options->resizable = value; }
    ScriptObject* get_owner() const { return m_owner; }
    void set_owner(WindowObject* owner);

private:
    vello::CountedPtr<vello::WindowInitOptions> m_options;
    // Counted.
    ScriptObject* m_owner = nullptr;
};

inline ScriptObject* WindowInitOptionsClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) WindowInitOptionsObject(ivtable, prototype);
}

} // namespace ovrik
