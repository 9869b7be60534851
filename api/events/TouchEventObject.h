// The native halves of the touch and gesture events: TouchEvent and GestureEvent keep
// their local point as native doubles, as MouseEvent does (LocalPointEventObject, with
// the stage positions through the target's node and the redraw request);
// PressAndTapGestureEvent adds its tap point, TransformGestureEvent only its class's
// variables.
#pragma once

#include "api/events/EventObject.h"

#include "api/display-compiled/playerglobal_slots.h"

namespace ovrik {

class TouchEventClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::TouchEvent_class m_slots;
};

class TouchEventObject : public LocalPointEventObject {
public:
    using LocalPointEventObject::LocalPointEventObject;

    playerglobal::slots::TouchEvent_instance m_slots;
};

class GestureEventClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::GestureEvent_class m_slots;
};

class GestureEventObject : public LocalPointEventObject {
public:
    using LocalPointEventObject::LocalPointEventObject;

    playerglobal::slots::GestureEvent_instance m_slots;
};

class PressAndTapGestureEventClass : public GestureEventClass {
public:
    using GestureEventClass::GestureEventClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::PressAndTapGestureEvent_class m_slots;
};

class PressAndTapGestureEventObject : public GestureEventObject {
public:
    using GestureEventObject::GestureEventObject;

    double get_tapLocalX() const { return m_tapLocalX; }
    void set_tapLocalX(double value) { m_tapLocalX = value; }
    double get_tapLocalY() const { return m_tapLocalY; }
    void set_tapLocalY(double value) { m_tapLocalY = value; }
    double getTapStageX() { return stagePointOf(m_tapLocalX, m_tapLocalY).first; }
    double getTapStageY() { return stagePointOf(m_tapLocalX, m_tapLocalY).second; }

    double m_tapLocalX = 0;
    double m_tapLocalY = 0;
};

class TransformGestureEventClass : public GestureEventClass {
public:
    using GestureEventClass::GestureEventClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::TransformGestureEvent_class m_slots;
};

class TransformGestureEventObject : public GestureEventObject {
public:
    using GestureEventObject::GestureEventObject;

    playerglobal::slots::TransformGestureEvent_instance m_slots;
};

inline ScriptObject* TouchEventClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) TouchEventObject(ivtable, prototype);
}

inline ScriptObject* GestureEventClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) GestureEventObject(ivtable, prototype);
}

inline ScriptObject* PressAndTapGestureEventClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) PressAndTapGestureEventObject(ivtable, prototype);
}

inline ScriptObject* TransformGestureEventClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) TransformGestureEventObject(ivtable, prototype);
}

} // namespace ovrik
