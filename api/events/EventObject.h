// The native half of vello.events.Event and MouseEvent: the fields their small natives
// read and write, and MouseEvent's ActionScript variables, which live after them.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "api/display-compiled/playerglobal_slots.h"

#include <cstdint>

namespace ovrik {

class EventClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;

    playerglobal::slots::Event_class m_slots;
};

class EventObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;
    ~EventObject() override;

    uint32_t get_eventPhase() const { return m_eventPhase; }
    bool get_bubbles() const { return m_bubbles != 0; }
    bool get_cancelable() const { return m_cancelable != 0; }
    // The two targets as object atoms: null when not set.
    Atom get_target() const { return objectAtom(m_target); }
    Atom get_currentTarget() const { return objectAtom(m_currentTarget); }
    void stopPropagation() { m_stopPropagation = 1; }
    void stopImmediatePropagation() { m_stopImmediatePropagation = 1; }
    // Only a cancelable event can be prevented.
    void preventDefault()
    {
        if (m_cancelable)
            m_defaultPrevented = 1;
    }
    bool isDefaultPrevented() const { return m_defaultPrevented != 0; }

    // Counted stores, for the dispatch that sets the targets.
    void setTarget(ScriptObject* target);
    void setCurrentTarget(ScriptObject* target);

    uint32_t m_eventPhase = 0;
    uint8_t m_bubbles = 0;
    uint8_t m_cancelable = 0;
    uint8_t m_stopPropagation = 0;
    uint8_t m_stopImmediatePropagation = 0;
    uint8_t m_defaultPrevented = 0;
    ScriptObject* m_target = nullptr;
    ScriptObject* m_currentTarget = nullptr;

private:
    static Atom objectAtom(ScriptObject* object) { return object ? object->atom() : nullObjectAtom; }
};

class MouseEventClass : public EventClass {
public:
    using EventClass::EventClass;

    playerglobal::slots::MouseEvent_class m_slots;
};

class MouseEventObject : public EventObject {
public:
    using EventObject::EventObject;

    double get_localX() const { return m_localX; }
    void set_localX(double value) { m_localX = value; }
    double get_localY() const { return m_localY; }
    void set_localY(double value) { m_localY = value; }

    double m_localX = 0;
    double m_localY = 0;
    playerglobal::slots::MouseEvent_instance m_slots;
};

} // namespace ovrik
