// The native halves of vello.automation. Nothing here drives input or captures the stage:
// the generator takes its actions and does nothing, the capture object keeps none of its
// settings and never captures (no "capture" event follows), and the configuration class,
// which makes no instances, reads the test-automation text of the player's globals.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/events/EventDispatcherObject.h"
#include "api/events/EventObject.h"

#include "vm/core/ClassClosure.h"

namespace ovrik {

class ArrayObject;
class RectangleObject;
class String;

class ActionGeneratorClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ActionGeneratorObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;
    void generateActions(ArrayObject*) {}
};

class ConfigurationClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // ArgumentError CantInstantiate with the class's qualified name, always.
    Atom construct(int32_t argc, Atom* argv) override;

    // The globals' configuration text, interned; "" while they hold none (or there are
    // no globals).
    String* get_testAutomationConfiguration();
};

class StageCaptureClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::StageCapture_class m_slots;
};

class StageCaptureObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    void capture(String*) {}
    void cancel() {}
    void set_fileNameBase(String*) {}
    String* get_fileNameBase() const { return nullptr; }
    void set_clipRect(RectangleObject*) {}
    RectangleObject* get_clipRect() const { return nullptr; }
};

class StageCaptureEventClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::StageCaptureEvent_class m_slots;
};

// Its ActionScript fields are `m_checksum` and `m_url`, which its compiled constructor
// fills.
class StageCaptureEventObject : public EventObject {
public:
    using EventObject::EventObject;

    playerglobal::slots::StageCaptureEvent_instance m_slots;
};

} // namespace ovrik
