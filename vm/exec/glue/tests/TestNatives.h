// The native classes of the test block gluetest: each native records the arguments it
// was called with, so that tests can see what the generated thunks pass.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/glue/tests/gluetest_slots.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ovrik::test {

// The last call a test native received: its name and its arguments, as text.
struct NativeCall {
    std::string name;
    std::vector<std::string> args;
};
extern NativeCall lastNativeCall;
// The class objects whose hand-written class initialiser ran, in order.
extern std::vector<ScriptObject*> classInitialisersRun;
// The objects EventDispatcher's hand-written constructor ran on, in order.
extern std::vector<ScriptObject*> dispatcherConstructions;

void record(const char* name, std::vector<std::string> args);
std::string describeString(String* s);
std::string describeAtom(Atom a);
std::string describeDouble(double d);
std::string describeRest(const Atom* rest, std::uint32_t count);

class EventDispatcherClass : public ClassClosure {
public:
    explicit EventDispatcherClass(VTable* cvtable)
        : ClassClosure(cvtable)
    {
    }
};

class EventDispatcherObject : public ScriptObject {
public:
    EventDispatcherObject(VTable* ivtable, ScriptObject* delegate)
        : ScriptObject(ivtable, delegate)
    {
    }

    // Virtual: subclasses replace them, and a call through the thunk reaches theirs.
    virtual void addEventListener(String* type, ScriptObject* listener, bool useCapture, std::int32_t priority,
                                  bool useWeakReference);
    virtual void removeEventListener(String* type, ScriptObject* listener, bool useCapture);
    bool dispatchEvent(Atom event);
    bool hasEventListener(String* type);
    bool willTrigger(String* type);
};

class GraphicsClass : public ClassClosure {
public:
    explicit GraphicsClass(VTable* cvtable)
        : ClassClosure(cvtable)
    {
    }

    ScriptObject* make(const Atom* rest, std::uint32_t restCount);
    std::uint32_t count(std::int32_t first, const Atom* rest, std::uint32_t restCount);

    // A native field before the slots, so that their offset is not the class object's size.
    std::uint32_t m_generation = 7;
    gluetest::slots::Graphics_class m_slots;
};

class GraphicsObject : public ScriptObject {
public:
    GraphicsObject(VTable* ivtable, ScriptObject* delegate)
        : ScriptObject(ivtable, delegate)
    {
    }

    void lineStyle(double thickness, std::uint32_t color, double alpha, bool pixelHinting, String* scaleMode,
                   String* caps, String* joints, double miterLimit);
    std::uint32_t threshold(std::uint32_t color, std::uint32_t mask, bool copySource);
    Atom describe(Atom pattern, Atom depth, Atom persist, Atom missing, Atom nothing);
    double get_thickness();
    void set_thickness(double value);
    void clearAll();

    double m_thickness = 0;
    gluetest::slots::Graphics_instance m_slots;
};

class SpriteObject : public EventDispatcherObject {
public:
    SpriteObject(VTable* ivtable, ScriptObject* delegate)
        : EventDispatcherObject(ivtable, delegate)
    {
    }

    void startDrag(bool lockCenter, Atom bounds);
    GraphicsObject* get_graphics();
    void addEventListener(String* type, ScriptObject* listener, bool useCapture, std::int32_t priority,
                          bool useWeakReference) override;

    GraphicsObject* m_graphics = nullptr;
};

} // namespace ovrik::test
