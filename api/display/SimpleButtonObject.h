// The native half of vello.display.SimpleButton: the four state objects (the three shown
// states through the button's own setters, which record their calls until the button
// states land; the hit-test state by a counted store), the button update, and the flag
// setters. Setting useHandCursor first clears the player's hand-cursor cache, so the view
// asks the pointer's object again.
#pragma once

#include "api/display/InteractiveObject.h"

namespace ovrik {

class SimpleButtonClass : public DisplayObjectClassBase {
public:
    using DisplayObjectClassBase::DisplayObjectClassBase;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class SimpleButtonObject : public InteractiveObject {
public:
    using InteractiveObject::InteractiveObject;
    ~SimpleButtonObject() override;

    // The button's own state setters and its update.
    void setUpState(DisplayObject* state);
    void setOverState(DisplayObject* state);
    void setDownState(DisplayObject* state);
    void updateButton();

    DisplayObject* get_upState() const { return m_upState; }
    void set_upState(DisplayObject* value) { setUpState(value); }
    DisplayObject* get_overState() const { return m_overState; }
    void set_overState(DisplayObject* value) { setOverState(value); }
    DisplayObject* get_downState() const { return m_downState; }
    void set_downState(DisplayObject* value) { setDownState(value); }
    DisplayObject* get_hitTestState() const { return m_hitTestState; }
    void set_hitTestState(DisplayObject* value);
    void _updateButton() { updateButton(); }
    void set_enabled(bool value) { setFlagProperty(kEnabled, value); }
    void set_trackAsMenu(bool value) { setFlagProperty(kTrackAsMenu, value); }
    void set_useHandCursor(bool value);

    DisplayObject* m_upState = nullptr;
    DisplayObject* m_overState = nullptr;
    DisplayObject* m_downState = nullptr;
    DisplayObject* m_hitTestState = nullptr;

private:
    // The stand-in of the state setters: record the call, then a counted store.
    void storeState(const char* name, DisplayObject** field, DisplayObject* state);
};

inline ScriptObject* SimpleButtonClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SimpleButtonObject(ivtable, prototype);
}

} // namespace ovrik
