// The native half of vello.display.SimpleButton: the four state objects, built from the
// button definition's records or set by script, the state object the button node shows
// as its one child, the named flags enabled, trackAsMenu and useHandCursor, the player's
// button sound transform, and the two child operations of the state swap. Setting
// useHandCursor first clears the player's hand-cursor cache, so the view asks the
// pointer's object again.
#pragma once

#include "api/display/InteractiveObject.h"

#include <cstdint>

namespace vello {
struct ButtonRecordFields;
struct SCharacter;
} // namespace vello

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
    // The character of the buttons script makes, in the dictionary of their movie.
    static constexpr uint16_t kPlaceholderButtonId = 65526;
    // The node's shown states (flag bits 13 to 15).
    enum Shown : int32_t { kNone = 0, kUp = 1, kOver = 2, kDown = 3, kOverWhileOut = 4 };

    using InteractiveObject::InteractiveObject;
    ~SimpleButtonObject() override;

    // The constructor's native part: a button the timeline placed under a name becomes
    // its parent's property of that name; a button made by script gets a node over the
    // placeholder definition; then the states are built from the node's definition.
    void constructButton();
    // The four states from the definition's records: each record is placed once per
    // state it names, in the order up, over, down, hit test; a state of one object is
    // made into its state object (`makeStateObject`) from its objects by depth (equal depths
    // in record order). VerifyError CorruptABC when the records run out before their
    // terminator.
    void buildStates();
    // Calls `visit` with each record of `definition` (DefineButton or DefineButton2),
    // every read bounded by the definition; false when the data ends before the
    // terminator. A definition without records has none to visit.
    template <class Visit>
    static bool forEachStateRecord(const vello::SCharacter* definition, Visit&& visit);
    static bool readStateRecords(const vello::SCharacter* definition,
                                 bool (*visit)(void* context, const vello::ButtonRecordFields& record),
                                 void* context);

    // The one object that shows a state placed as `objects` (in placement order): a single
    // object is itself, any other count a new Sprite holding them, the first at the bottom
    // (an empty Sprite for none). What the Sprite's making or `addChild` raises goes on.
    DisplayObject* makeStateObject(DisplayObject* const* objects, uint32_t count);
    // The tab flag of `tabEnabled`: the older engine's property of the node's clip (true
    // while missing or undefined), or the flag script stored, true until then.
    bool tabEnabled();

    // The state object the node shows for `state` as its only child (up outside 1 to 4);
    // a container restarts its clips.
    void showState(int32_t state);
    // The object of a state: up, over, down or the hit-test one.
    DisplayObject* stateObject(int32_t state) const;

    // The display list's child operations of the swap; what they raise is reported as
    // uncaught and goes no further. removeTopChild counts from the top (0 the top-most).
    void removeTopChild(int32_t index, bool dispatch);
    void insertBottomChild(DisplayObject* child);

    DisplayObject* get_upState() const { return m_upState; }
    void set_upState(DisplayObject* value);
    DisplayObject* get_overState() const { return m_overState; }
    void set_overState(DisplayObject* value);
    DisplayObject* get_downState() const { return m_downState; }
    void set_downState(DisplayObject* value);
    DisplayObject* get_hitTestState() const { return m_hitTestState; }
    void set_hitTestState(DisplayObject* value);
    // The node shows the up state again, unless it does already.
    void _updateButton();
    // True until set; trackAsMenu's default is the definition's own flag.
    bool get_enabled() const { return flagProperty(kEnabled, true); }
    void set_enabled(bool value) { setFlagProperty(kEnabled, value); }
    bool get_trackAsMenu();
    void set_trackAsMenu(bool value) { setFlagProperty(kTrackAsMenu, value); }
    bool get_useHandCursor() const { return flagProperty(kUseHandCursor, true); }
    void set_useHandCursor(bool value);
    // Copies a SoundTransform's levels into the player's one transform of its buttons'
    // sounds, which every button shares; TypeError NullArgument for null.
    void set_soundTransform(ScriptObject* transform);
    // A new SoundTransform of the player's button levels.
    ScriptObject* get_soundTransform();

    DisplayObject* m_upState = nullptr;
    DisplayObject* m_overState = nullptr;
    DisplayObject* m_downState = nullptr;
    DisplayObject* m_hitTestState = nullptr;

private:
    // The parent's public property of the node's timeline name names this button.
    void bindTimelineName();
    // The node's shown state.
    int32_t shownState() const;
    // Asks the display list to show `state`.
    void refresh(int32_t state, bool force);
};

inline ScriptObject* SimpleButtonClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SimpleButtonObject(ivtable, prototype);
}

template <class Visit>
bool SimpleButtonObject::forEachStateRecord(const vello::SCharacter* definition, Visit&& visit)
{
    return readStateRecords(
        definition,
        [](void* context, const vello::ButtonRecordFields& record) { return (*static_cast<Visit*>(context))(record); },
        &visit);
}

} // namespace ovrik
