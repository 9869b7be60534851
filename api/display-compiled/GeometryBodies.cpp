// The compiled members of the geometry values: Rectangle whole, and the constructors of
// Point and Matrix. Every body works on the native objects' fields in place
// (api/display/GeometryObject.h); a Point or Rectangle argument is one of those objects
// or null, and a null one that is read raises TypeError 1009 before anything changes.
// All arithmetic is IEEE double arithmetic, NaN included.
#include "api/display-compiled/playerglobal_compiled.h"

#include "api/display/GeometryObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cmath>

namespace ovrik::playerglobal::compiled {

using glue::constructSuper;

namespace {

using RectFields = slots::Rectangle_instance;
using PointFields = slots::Point_instance;

RectFields& rectOf(MethodEnv* env, ScriptObject* object)
{
    aotCheckReceiver(env, object);
    return static_cast<RectangleObject*>(object)->m_slots;
}

PointFields& pointOf(MethodEnv* env, ScriptObject* object)
{
    aotCheckReceiver(env, object);
    return static_cast<PointObject*>(object)->m_slots;
}

// Math.max and Math.min of two Numbers: a NaN argument gives NaN, max prefers +0 to -0
// and min prefers -0.
double maxOf(double x, double y)
{
    if (std::isnan(x) || std::isnan(y))
        return std::nan("");
    if (x == y)
        return std::signbit(x) ? y : x;
    return x > y ? x : y;
}

double minOf(double x, double y)
{
    if (std::isnan(x) || std::isnan(y))
        return std::nan("");
    if (x == y)
        return std::signbit(x) ? x : y;
    return x < y ? x : y;
}

PlayerToplevel* toplevelOf(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

ScriptObject* newPoint(MethodEnv* env, double x, double y)
{
    PlayerToplevel* toplevel = toplevelOf(env);
    return toplevel->constructObject(toplevel->getPlayerClass(cid::Point), "nn", x, y);
}

RectangleObject* newRectangle(MethodEnv* env, double x, double y, double width, double height)
{
    PlayerToplevel* toplevel = toplevelOf(env);
    return static_cast<RectangleObject*>(
        toplevel->constructObject(toplevel->getPlayerClass(cid::Rectangle), "nnnn", x, y, width, height));
}

// The rule of isEmpty on the fields themselves (never an override).
bool emptyFields(const RectFields& r)
{
    return r.width <= 0 || r.height <= 0;
}

void setEmptyFields(RectFields& r)
{
    r.x = r.y = r.width = r.height = 0;
}

// `object.name` as a Number, read through the property so that an override runs.
double numberProperty(MethodEnv* env, ScriptObject* object, const char* name)
{
    PlayerToplevel* toplevel = toplevelOf(env);
    return AvmCore::toNumber(toplevel->getPublicProperty(object->atom(), env->core()->internConstantString(name)));
}

} // namespace

// --- Point and Matrix constructors ---

Atom Point_iinit(ScriptObject* self, double x, double y, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    PointFields& p = pointOf(env, self);
    p.x = x;
    p.y = y;
    return undefinedAtom;
}

Atom Matrix_iinit(ScriptObject* self, double a, double b, double c, double d, double tx, double ty, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    slots::Matrix_instance& m = static_cast<MatrixObject*>(self)->m_slots;
    m.a = a;
    m.b = b;
    m.c = c;
    m.d = d;
    m.tx = tx;
    m.ty = ty;
    return undefinedAtom;
}

// --- Rectangle ---

Atom Rectangle_iinit(ScriptObject* self, double x, double y, double width, double height, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    RectFields& r = rectOf(env, self);
    r.x = x;
    r.y = y;
    r.width = width;
    r.height = height;
    return undefinedAtom;
}

// Each edge setter keeps the opposite edge where it stands.

double Rectangle_get_left(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return rectOf(env, self).x;
}

Atom Rectangle_set_left(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    RectFields& r = rectOf(env, self);
    r.width = r.width + (r.x - value);
    r.x = value;
    return undefinedAtom;
}

double Rectangle_get_right(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const RectFields& r = rectOf(env, self);
    return r.x + r.width;
}

Atom Rectangle_set_right(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    RectFields& r = rectOf(env, self);
    r.width = value - r.x;
    return undefinedAtom;
}

double Rectangle_get_top(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return rectOf(env, self).y;
}

Atom Rectangle_set_top(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    RectFields& r = rectOf(env, self);
    r.height = r.height + (r.y - value);
    r.y = value;
    return undefinedAtom;
}

double Rectangle_get_bottom(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const RectFields& r = rectOf(env, self);
    return r.y + r.height;
}

Atom Rectangle_set_bottom(ScriptObject* self, double value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    RectFields& r = rectOf(env, self);
    r.height = value - r.y;
    return undefinedAtom;
}

ScriptObject* Rectangle_get_topLeft(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const RectFields& r = rectOf(env, self);
    return newPoint(env, r.x, r.y);
}

Atom Rectangle_set_topLeft(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    RectFields& r = rectOf(env, self);
    const PointFields& p = pointOf(env, value);
    r.width = r.width + (r.x - p.x);
    r.height = r.height + (r.y - p.y);
    r.x = p.x;
    r.y = p.y;
    return undefinedAtom;
}

ScriptObject* Rectangle_get_bottomRight(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const double right = numberProperty(env, self, "right");
    const double bottom = numberProperty(env, self, "bottom");
    return newPoint(env, right, bottom);
}

Atom Rectangle_set_bottomRight(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    RectFields& r = rectOf(env, self);
    const PointFields& p = pointOf(env, value);
    r.width = p.x - r.x;
    r.height = p.y - r.y;
    return undefinedAtom;
}

ScriptObject* Rectangle_get_size(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const RectFields& r = rectOf(env, self);
    return newPoint(env, r.width, r.height);
}

Atom Rectangle_set_size(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    RectFields& r = rectOf(env, self);
    const PointFields& p = pointOf(env, value);
    r.width = p.x;
    r.height = p.y;
    return undefinedAtom;
}

ScriptObject* Rectangle_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const RectFields& r = rectOf(env, self);
    return newRectangle(env, r.x, r.y, r.width, r.height);
}

bool Rectangle_isEmpty(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return emptyFields(rectOf(env, self));
}

Atom Rectangle_setEmpty(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    setEmptyFields(rectOf(env, self));
    return undefinedAtom;
}

namespace {

void inflateBy(RectFields& r, double dx, double dy)
{
    r.x = r.x - dx;
    r.width = r.width + (dx + dx);
    r.y = r.y - dy;
    r.height = r.height + (dy + dy);
}

} // namespace

Atom Rectangle_inflate(ScriptObject* self, double dx, double dy, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    inflateBy(rectOf(env, self), dx, dy);
    return undefinedAtom;
}

Atom Rectangle_inflatePoint(ScriptObject* self, ScriptObject* point, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    RectFields& r = rectOf(env, self);
    const PointFields& p = pointOf(env, point);
    inflateBy(r, p.x, p.y);
    return undefinedAtom;
}

Atom Rectangle_offset(ScriptObject* self, double dx, double dy, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    RectFields& r = rectOf(env, self);
    r.x = r.x + dx;
    r.y = r.y + dy;
    return undefinedAtom;
}

Atom Rectangle_offsetPoint(ScriptObject* self, ScriptObject* point, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    RectFields& r = rectOf(env, self);
    const PointFields& p = pointOf(env, point);
    r.x = r.x + p.x;
    r.y = r.y + p.y;
    return undefinedAtom;
}

// The left and top edges are inside, the right and bottom ones outside; any NaN gives
// false.
bool Rectangle_contains(ScriptObject* self, double x, double y, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const RectFields& r = rectOf(env, self);
    return r.x <= x && r.x + r.width > x && r.y <= y && r.y + r.height > y;
}

bool Rectangle_containsPoint(ScriptObject* self, ScriptObject* point, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const RectFields& r = rectOf(env, self);
    const PointFields& p = pointOf(env, point);
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

bool Rectangle_containsRect(ScriptObject* self, ScriptObject* rect, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const RectFields& r = rectOf(env, self);
    const RectFields& o = rectOf(env, rect);
    const double right = r.x + r.width;
    const double bottom = r.y + r.height;
    const double otherRight = o.x + o.width;
    const double otherBottom = o.y + o.height;
    return o.x >= r.x && o.x < right && o.y >= r.y && o.y < bottom && otherRight > r.x && otherRight <= right &&
           otherBottom > r.y && otherBottom <= bottom;
}

// An empty receiver answers without looking at the argument, so a null one is accepted
// there; otherwise the argument is read.
ScriptObject* Rectangle_intersection(ScriptObject* self, ScriptObject* toIntersect, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const RectFields& r = rectOf(env, self);
    RectangleObject* result = newRectangle(env, 0, 0, 0, 0);
    RectFields& out = result->m_slots;
    if (emptyFields(r))
        return result;
    const RectFields& o = rectOf(env, toIntersect);
    if (emptyFields(o))
        return result;
    out.x = maxOf(r.x, o.x);
    out.y = maxOf(r.y, o.y);
    out.width = minOf(r.x + r.width, o.x + o.width) - out.x;
    out.height = minOf(r.y + r.height, o.y + o.height) - out.y;
    if (out.width <= 0 || out.height <= 0)
        setEmptyFields(out);
    return result;
}

// A NaN overlap is not <= 0, so it intersects.
bool Rectangle_intersects(ScriptObject* self, ScriptObject* toIntersect, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const RectFields& r = rectOf(env, self);
    if (emptyFields(r))
        return false;
    const RectFields& o = rectOf(env, toIntersect);
    if (emptyFields(o))
        return false;
    const double x0 = maxOf(r.x, o.x);
    const double y0 = maxOf(r.y, o.y);
    const double w = minOf(r.x + r.width, o.x + o.width) - x0;
    const double h = minOf(r.y + r.height, o.y + o.height) - y0;
    if (w <= 0)
        return false;
    return !(h <= 0);
}

// The argument is read first: a null one raises whatever the receiver holds. An empty
// side gives a plain Rectangle copy of the other.
ScriptObject* Rectangle_union(ScriptObject* self, ScriptObject* toUnion, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const RectFields& o = rectOf(env, toUnion);
    const RectFields& r = rectOf(env, self);
    if (emptyFields(r))
        return newRectangle(env, o.x, o.y, o.width, o.height);
    if (emptyFields(o))
        return newRectangle(env, r.x, r.y, r.width, r.height);
    RectangleObject* result = newRectangle(env, 0, 0, 0, 0);
    RectFields& out = result->m_slots;
    out.x = minOf(r.x, o.x);
    out.y = minOf(r.y, o.y);
    out.width = maxOf(r.x + r.width, o.x + o.width) - out.x;
    out.height = maxOf(r.y + r.height, o.y + o.height) - out.y;
    return result;
}

bool Rectangle_equals(ScriptObject* self, ScriptObject* toCompare, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const RectFields& r = rectOf(env, self);
    const RectFields& o = rectOf(env, toCompare);
    return r.x == o.x && r.y == o.y && r.width == o.width && r.height == o.height;
}

String* Rectangle_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const RectFields& r = rectOf(env, self);
    AvmCore* core = env->core();
    const struct {
        const char* label;
        double value;
    } parts[] = {{"(x=", r.x}, {", y=", r.y}, {", w=", r.width}, {", h=", r.height}};
    String* text = core->newStringLatin1("");
    for (const auto& part : parts) {
        text = core->concatStrings(text, core->newStringLatin1(part.label));
        text = core->concatStrings(text, core->doubleToString(part.value));
    }
    return core->concatStrings(text, core->newStringLatin1(")"));
}

} // namespace ovrik::playerglobal::compiled
