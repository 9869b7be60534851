// The display movie's bodies: the document's constructor works on its timeline's
// children and the placed button through their public properties and methods, as
// compiled script does, and traces what it reads back and the errors it meets.
#include "api/display/tests/displaymovie_compiled.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdarg>
#include <string>

namespace ovrik::displaymovie::compiled {

namespace {

// The document's view of script: properties, calls and traces by name.
class Script {
public:
    explicit Script(MethodEnv* env)
        : m_toplevel(static_cast<PlayerToplevel*>(env->toplevel()))
        , m_core(static_cast<PlayerAvmCore*>(env->core()))
    {
    }

    String* name(const char* text) { return m_core->internConstantString(text); }
    Atom get(Atom object, const char* property) { return m_toplevel->getPublicProperty(object, name(property)); }
    void set(Atom object, const char* property, Atom value)
    {
        m_toplevel->setPublicProperty(atomPtr<ScriptObject>(object), name(property), value);
    }
    void setNumber(Atom object, const char* property, double value) { set(object, property, m_core->doubleToAtom(value)); }
    Atom call(Atom object, const char* method, const char* signature, ...)
    {
        va_list values;
        va_start(values, signature);
        // Up to three values of the letters 'o', 'n', 'i' and 'S'.
        Atom args[3] = {undefinedAtom, undefinedAtom, undefinedAtom};
        const size_t count = std::char_traits<char>::length(signature);
        for (size_t i = 0; i < count && i < 3; ++i) {
            switch (signature[i]) {
            case 'o': {
                ScriptObject* value = va_arg(values, ScriptObject*);
                args[i] = value ? value->atom() : nullObjectAtom;
                break;
            }
            case 'n':
                args[i] = m_core->doubleToAtom(va_arg(values, double));
                break;
            case 'i':
                args[i] = m_core->doubleToAtom(double(va_arg(values, int32_t)));
                break;
            default:
                args[i] = stringAtom(m_core->newStringLatin1(va_arg(values, const char*)));
                break;
            }
        }
        va_end(values);
        const char letters[] = {'a', 'a', 'a', 0};
        const char* atoms = letters + (3 - (count < 3 ? count : 3));
        return m_toplevel->callPublicMethod(object, name(method), atoms, args[0], args[1], args[2]);
    }
    // `call`, with an error's number and message as the answer's text.
    template <class Body>
    std::string caught(Body&& body)
    {
        TryFrame attempt(m_core);
        try {
            body();
            attempt.leave();
            return "no error";
        } catch (const ScriptException&) {
            const Atom error = attempt.restoreForCatch()->atom();
            Utf8StringHolder text(m_core->atomToString(get(error, "message")));
            return text.c_str() ? text.c_str() : "";
        }
    }
    std::string text(Atom value)
    {
        Utf8StringHolder holder(m_core->atomToString(value));
        return holder.c_str() ? holder.c_str() : "";
    }
    void trace(const std::string& line) { m_core->traceLine(m_core->newStringLatin1(line.c_str())); }
    void traceValue(const std::string& what, Atom value) { trace(what + " = " + text(value)); }
    ScriptObject* construct(uint32_t cid, const char* signature, ...)
    {
        va_list values;
        va_start(values, signature);
        ScriptObject* made = m_toplevel->constructObjectV(m_toplevel->getPlayerClass(cid), signature, values);
        va_end(values);
        return made;
    }

private:
    PlayerToplevel* m_toplevel;
    PlayerAvmCore* m_core;
};

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    Script s(env);
    const Atom listener = s.get(self->atom(), "onFrame");
    s.call(self->atom(), "addEventListener", "So", "enterFrame", atomPtr<ScriptObject>(listener));
    return undefinedAtom;
}

Atom Document_onFrame(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    Script s(env);
    const Atom doc = self->atom();
    s.call(doc, "removeEventListener", "So", "enterFrame", atomPtr<ScriptObject>(s.get(doc, "onFrame")));
    const Atom a = s.call(doc, "getChildByName", "S", "a");
    const Atom b = s.call(doc, "getChildByName", "S", "b");
    const Atom btn = s.call(doc, "getChildByName", "S", "btn");
    s.traceValue("numChildren", s.get(doc, "numChildren"));
    s.traceValue("a.name", s.get(a, "name"));

    // Position, scale, rotation, alpha and visibility, read back.
    s.setNumber(a, "x", 5.07);
    s.traceValue("a.x after 5.07", s.get(a, "x"));
    s.setNumber(a, "scaleX", 2);
    s.traceValue("a.width at scaleX 2", s.get(a, "width"));
    s.setNumber(a, "width", 10);
    s.traceValue("a.scaleX at width 10", s.get(a, "scaleX"));
    s.setNumber(a, "scaleX", 1);
    s.setNumber(a, "rotation", 90);
    s.traceValue("a.rotation", s.get(a, "rotation"));
    s.setNumber(a, "rotation", 0);
    s.setNumber(b, "alpha", 0.5);
    s.traceValue("b.alpha", s.get(b, "alpha"));
    s.set(b, "visible", falseAtom);
    s.traceValue("b.visible", s.get(b, "visible"));
    s.set(b, "visible", trueAtom);

    // Overlaps: apart, touching at an edge, and points.
    s.traceValue("a.hitTestObject(b) apart", s.call(a, "hitTestObject", "o", atomPtr<ScriptObject>(b)));
    s.setNumber(b, "x", 25.05);
    s.traceValue("a.hitTestObject(b) touching", s.call(a, "hitTestObject", "o", atomPtr<ScriptObject>(b)));
    s.traceValue("a.hitTestPoint(15, 15)", s.call(a, "hitTestPoint", "nn", 15.0, 15.0));
    s.traceValue("a.hitTestPoint(150, 150)", s.call(a, "hitTestPoint", "nn", 150.0, 150.0));
    const Atom bounds = s.call(a, "getBounds", "o", self);
    s.traceValue("a.getBounds(doc)", bounds);
    ScriptObject* origin = s.construct(playerglobal::cid::Point, "nn", 0.0, 0.0);
    const Atom global = s.call(a, "localToGlobal", "o", origin);
    s.trace("a.localToGlobal(0, 0) = " + s.text(s.get(global, "x")) + ", " + s.text(s.get(global, "y")));

    // Reordering and removal.
    s.call(doc, "setChildIndex", "oi", atomPtr<ScriptObject>(a), 2);
    s.traceValue("a's index after setChildIndex(a, 2)", s.call(doc, "getChildIndex", "o", atomPtr<ScriptObject>(a)));
    s.call(doc, "swapChildren", "oo", atomPtr<ScriptObject>(a), atomPtr<ScriptObject>(b));
    s.traceValue("child 2 after the swap", s.get(s.call(doc, "getChildAt", "i", 2), "name"));
    s.call(doc, "removeChild", "o", atomPtr<ScriptObject>(b));
    s.traceValue("numChildren without b", s.get(doc, "numChildren"));
    s.call(doc, "addChildAt", "oi", atomPtr<ScriptObject>(b), 0);
    s.traceValue("b's index back at 0", s.call(doc, "getChildIndex", "o", atomPtr<ScriptObject>(b)));
    ScriptObject* point = s.construct(playerglobal::cid::Point, "nn", 15.0, 15.0);
    s.traceValue("objects under (15, 15)", s.get(s.call(doc, "getObjectsUnderPoint", "o", point), "length"));
    // a ends at 25.05: the point is taken at whole pixels, (25, 15).
    ScriptObject* edge = s.construct(playerglobal::cid::Point, "nn", 25.9, 15.0);
    s.traceValue("objects under (25.9, 15)", s.get(s.call(doc, "getObjectsUnderPoint", "o", edge), "length"));

    // The placed button's states.
    s.traceValue("btn.upState.numChildren", s.get(s.get(btn, "upState"), "numChildren"));
    s.traceValue("btn.downState", s.get(btn, "downState"));
    s.traceValue("btn.hitTestState.numChildren", s.get(s.get(btn, "hitTestState"), "numChildren"));
    // The record of both the up and the over state was placed once for each.
    s.traceValue("btn.overState", s.get(btn, "overState"));
    s.traceValue("btn.overState is up's first child",
                 booleanAtom(s.get(btn, "overState") == s.call(s.get(btn, "upState"), "getChildAt", "i", 0)));
    // Inside the up state's bounds, beside both of its shapes.
    s.traceValue("btn.hitTestPoint(45, 110)", s.call(btn, "hitTestPoint", "nn", 45.0, 110.0));
    s.traceValue("btn.hitTestPoint(45, 110, true)", s.call(btn, "hitTestPoint", "nni", 45.0, 110.0, 1));
    s.traceValue("btn.hitTestPoint(15, 105, true)", s.call(btn, "hitTestPoint", "nni", 15.0, 105.0, 1));
    s.traceValue("btn.enabled", s.get(btn, "enabled"));
    s.traceValue("btn.trackAsMenu", s.get(btn, "trackAsMenu"));

    // Records at one depth keep their order; a menu button tracks as one.
    const Atom pair = s.call(doc, "getChildByName", "S", "pair");
    const Atom pairUp = s.get(pair, "upState");
    s.traceValue("pair.upState child 0 width", s.get(s.call(pairUp, "getChildAt", "i", 0), "width"));
    s.traceValue("pair.upState child 1 width", s.get(s.call(pairUp, "getChildAt", "i", 1), "width"));
    s.traceValue("pair.trackAsMenu", s.get(pair, "trackAsMenu"));
    s.set(pair, "trackAsMenu", falseAtom);
    s.traceValue("pair.trackAsMenu once set false", s.get(pair, "trackAsMenu"));

    // Three errors.
    s.trace("addChild(doc): " + s.caught([&] { s.call(doc, "addChild", "o", self); }));
    s.trace("getChildAt(99): " + s.caught([&] { s.call(doc, "getChildAt", "i", 99); }));
    s.trace("a.hitTestObject(null): " + s.caught([&] { s.call(a, "hitTestObject", "o", nullptr); }));
    return undefinedAtom;
}

} // namespace ovrik::displaymovie::compiled
