// The native half of vello.events.Event and of the event classes with native state of
// their own (MouseEvent, TextEvent, KeyboardEvent, TimerEvent, SoftKeyboardEvent; the
// touch and gesture events are in TouchEventObject.h): the type (an interned String, so
// types compare by identity), the targets, the phase and the flags the dispatch reads
// and writes, then each subclass's native fields, then its ActionScript variables. A new
// event is in the target phase (2) with every flag clear.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "api/display-compiled/playerglobal_slots.h"

#include "memory/WriteBarrier.h"

namespace ovrik {
class String;
}

#include <cstdint>
#include <memory>
#include <utility>

namespace ovrik {

class EventClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::Event_class m_slots;
};

class EventObject : public ScriptObject {
public:
    static constexpr uint32_t kCapturingPhase = 1;
    static constexpr uint32_t kAtTarget = 2;
    static constexpr uint32_t kBubblingPhase = 3;

    using ScriptObject::ScriptObject;
    ~EventObject() override;

    // The constructor's part: TypeError NullArgument for a null type; the type is interned.
    void ctor(String* type, bool bubbles, bool cancelable);
    String* get_type() const { return typeString(); }
    // The type as the dispatch compares it; null before the constructor ran.
    String* typeString() const { return isString(m_type) ? atomPtr<String>(m_type) : nullptr; }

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
    void setTarget(ScriptObject* target) { Gelmo::GC::writeBarrierRCInfer(&m_target, target); }
    void setCurrentTarget(ScriptObject* target) { Gelmo::GC::writeBarrierRCInfer(&m_currentTarget, target); }

    Atom m_type = 0;
    uint32_t m_eventPhase = kAtTarget;
    uint8_t m_bubbles = 0;
    uint8_t m_cancelable = 0;
    uint8_t m_stopPropagation = 0;
    uint8_t m_stopImmediatePropagation = 0;
    uint8_t m_defaultPrevented = 0;
    ScriptObject* m_target = nullptr;
    ScriptObject* m_currentTarget = nullptr;

protected:
    // Asks the player to redraw once the dispatch that delivers this event is done: the
    // updateAfterEvent of the mouse, keyboard, touch, gesture and timer events.
    void requestUpdateAfterEvent();
    // The stage position of a point local to the target, through whole twips (each
    // coordinate times 20, truncated): (0, 0) without an interactive target.
    std::pair<double, double> stagePointOf(double localX, double localY);

private:
    static Atom objectAtom(ScriptObject* object) { return object ? object->atom() : nullObjectAtom; }
};

class MouseEventClass : public EventClass {
public:
    using EventClass::EventClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::MouseEvent_class m_slots;
};

// An event at a point local to its target (the mouse, touch and gesture events): the
// point as two native doubles, its stage position and the redraw request.
class LocalPointEventObject : public EventObject {
public:
    using EventObject::EventObject;

    double get_localX() const { return m_localX; }
    void set_localX(double value) { m_localX = value; }
    double get_localY() const { return m_localY; }
    void set_localY(double value) { m_localY = value; }

    // The stage position of the local point, through whole twips: 0 without an
    // interactive target.
    double getStageX() { return stagePointOf(m_localX, m_localY).first; }
    double getStageY() { return stagePointOf(m_localX, m_localY).second; }
    void updateAfterEvent() { requestUpdateAfterEvent(); }

    double m_localX = 0;
    double m_localY = 0;
};

class MouseEventObject : public LocalPointEventObject {
public:
    using LocalPointEventObject::LocalPointEventObject;

    playerglobal::slots::MouseEvent_instance m_slots;
};

// What the text-input source that made a textInput event knows of it: six words whose
// meaning is the source's. An event owns its record; a copy clears the sixth word.
struct TextEventNativeData {
    static constexpr uint32_t kWordCount = 6;
    uint32_t m_words[kWordCount];
};
struct TextEventNativeDataFree {
    void operator()(TextEventNativeData* data) const;
};
using TextEventNativeDataPtr = std::unique_ptr<TextEventNativeData, TextEventNativeDataFree>;

class TextEventClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::TextEvent_class m_slots;
};

class TextEventObject : public EventObject {
public:
    using EventObject::EventObject;

    const TextEventNativeData* nativeData() const { return m_nativeData.get(); }
    // Replaces the event's record by a copy of `source` whose sixth word is 0.
    void setNativeData(const TextEventNativeData& source);
    // A clone's part: a copy of `source`'s record, when it has one.
    void copyNativeData(TextEventObject* source);

    TextEventNativeDataPtr m_nativeData;
    playerglobal::slots::TextEvent_instance m_slots;
};

class KeyboardEventClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::KeyboardEvent_class m_slots;
};

class KeyboardEventObject : public EventObject {
public:
    using EventObject::EventObject;

    uint32_t get_charCode() const { return m_charCode; }
    void set_charCode(uint32_t value) { m_charCode = value; }
    bool get_ctrlKey() const { return m_ctrlKey != 0; }
    void set_ctrlKey(bool value) { m_ctrlKey = value ? 1 : 0; }
    bool get_altKey() const { return m_altKey != 0; }
    void set_altKey(bool value) { m_altKey = value ? 1 : 0; }
    bool get_shiftKey() const { return m_shiftKey != 0; }
    void set_shiftKey(bool value) { m_shiftKey = value ? 1 : 0; }
    bool get_commandKey() const { return m_commandKey != 0; }
    void set_commandKey(bool value) { m_commandKey = value ? 1 : 0; }
    void updateAfterEvent() { requestUpdateAfterEvent(); }

    uint32_t m_charCode = 0;
    uint8_t m_ctrlKey = 0;
    uint8_t m_altKey = 0;
    uint8_t m_shiftKey = 0;
    uint8_t m_commandKey = 0;
    playerglobal::slots::KeyboardEvent_instance m_slots;
};

class TimerEventClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::TimerEvent_class m_slots;
};

class TimerEventObject : public EventObject {
public:
    using EventObject::EventObject;
    void updateAfterEvent() { requestUpdateAfterEvent(); }
};

class SoftKeyboardEventClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::SoftKeyboardEvent_class m_slots;
};

class SoftKeyboardEventObject : public EventObject {
public:
    using EventObject::EventObject;
    playerglobal::slots::SoftKeyboardEvent_instance m_slots;
};

inline ScriptObject* EventClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) EventObject(ivtable, prototype);
}

inline ScriptObject* MouseEventClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) MouseEventObject(ivtable, prototype);
}

inline ScriptObject* TextEventClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) TextEventObject(ivtable, prototype);
}

inline ScriptObject* KeyboardEventClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) KeyboardEventObject(ivtable, prototype);
}

inline ScriptObject* TimerEventClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) TimerEventObject(ivtable, prototype);
}

inline ScriptObject* SoftKeyboardEventClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SoftKeyboardEventObject(ivtable, prototype);
}

} // namespace ovrik
