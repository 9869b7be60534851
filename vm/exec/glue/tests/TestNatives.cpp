#include "vm/exec/glue/tests/TestNatives.h"

#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/glue/tests/gluetest_module.h"

#include <cmath>
#include <cstdio>

namespace ovrik::test {

NativeCall lastNativeCall;
std::vector<ScriptObject*> classInitialisersRun;
std::vector<ScriptObject*> dispatcherConstructions;

void record(const char* name, std::vector<std::string> args)
{
    lastNativeCall = {name, std::move(args)};
}

std::string describeString(String* s)
{
    if (!s)
        return "null";
    const Utf8StringHolder holder(s);
    return "\"" + std::string(holder.c_str(), size_t(holder.length())) + "\"";
}

std::string describeAtom(Atom a)
{
    if (a == undefinedAtom)
        return "undefined";
    if (isNull(a))
        return "null";
    if (a == trueAtom || a == falseAtom)
        return a == trueAtom ? "true" : "false";
    if (isInteger(a))
        return "int " + std::to_string(atomGetInt(a));
    if (isString(a))
        return "string " + describeString(atomPtr<String>(a));
    return "atom";
}

std::string describeDouble(double d)
{
    if (std::isnan(d))
        return "NaN";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", d);
    return text;
}

std::string describeRest(const Atom* rest, std::uint32_t count)
{
    std::string text = rest ? "rest" : "no rest";
    for (std::uint32_t i = 0; i < count; ++i)
        text += " " + describeAtom(rest[i]);
    return text + " (" + std::to_string(count) + ")";
}

void EventDispatcherObject::addEventListener(String* type, ScriptObject*, bool useCapture, std::int32_t priority,
                                             bool useWeakReference)
{
    record("EventDispatcher.addEventListener",
           {describeString(type), useCapture ? "true" : "false", std::to_string(priority),
            useWeakReference ? "true" : "false"});
}

void EventDispatcherObject::removeEventListener(String* type, ScriptObject*, bool useCapture)
{
    record("EventDispatcher.removeEventListener", {describeString(type), useCapture ? "true" : "false"});
}

bool EventDispatcherObject::dispatchEvent(Atom event)
{
    record("dispatchEvent", {describeAtom(event)});
    return true;
}

bool EventDispatcherObject::hasEventListener(String* type)
{
    record("hasEventListener", {describeString(type)});
    return false;
}

bool EventDispatcherObject::willTrigger(String* type)
{
    record("willTrigger", {describeString(type)});
    return false;
}

ScriptObject* GraphicsClass::make(const Atom* rest, std::uint32_t restCount)
{
    record("Graphics$.make", {describeRest(rest, restCount)});
    return nullptr;
}

std::uint32_t GraphicsClass::count(std::int32_t first, const Atom* rest, std::uint32_t restCount)
{
    record("Graphics$.count", {std::to_string(first), describeRest(rest, restCount)});
    return restCount + 1;
}

void GraphicsObject::lineStyle(double thickness, std::uint32_t color, double alpha, bool pixelHinting,
                               String* scaleMode, String* caps, String* joints, double miterLimit)
{
    record("lineStyle", {describeDouble(thickness), std::to_string(color), describeDouble(alpha),
                         pixelHinting ? "true" : "false", describeString(scaleMode), describeString(caps),
                         describeString(joints), describeDouble(miterLimit)});
}

std::uint32_t GraphicsObject::threshold(std::uint32_t color, std::uint32_t mask, bool copySource)
{
    record("threshold", {std::to_string(color), std::to_string(mask), copySource ? "true" : "false"});
    return color & mask;
}

Atom GraphicsObject::describe(Atom pattern, Atom depth, Atom persist, Atom missing, Atom nothing)
{
    record("describe", {describeAtom(pattern), describeAtom(depth), describeAtom(persist), describeAtom(missing),
                        describeAtom(nothing)});
    return makeIntAtom(5);
}

double GraphicsObject::get_thickness()
{
    record("get thickness", {});
    return m_thickness;
}

void GraphicsObject::set_thickness(double value)
{
    record("set thickness", {describeDouble(value)});
    m_thickness = value;
}

void GraphicsObject::clearAll()
{
    record("clearAll", {});
}

void SpriteObject::startDrag(bool lockCenter, Atom bounds)
{
    record("startDrag", {lockCenter ? "true" : "false", describeAtom(bounds)});
}

GraphicsObject* SpriteObject::get_graphics()
{
    record("get graphics", {});
    return m_graphics;
}

void SpriteObject::addEventListener(String* type, ScriptObject*, bool, std::int32_t, bool)
{
    record("Sprite.addEventListener", {describeString(type)});
}

} // namespace ovrik::test

namespace ovrik::gluetest::natives {

void trace(ScriptObject*, const Atom* rest, std::uint32_t restCount)
{
    test::record("trace", {test::describeRest(rest, restCount)});
}

bool isNaN(ScriptObject*, double n)
{
    test::record("isNaN", {test::describeDouble(n)});
    return std::isnan(n);
}

} // namespace ovrik::gluetest::natives
