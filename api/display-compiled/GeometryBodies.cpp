// The compiled members of the geometry values, Point, Rectangle, Matrix, ColorTransform and
// Vector3D whole, and the constructors of Transform, Matrix3D (with its clone), Utils3D
// and PerspectiveProjection. Every body works on the native objects' fields in
// place (api/display/GeometryObject.h); a geometry argument is one of those objects or
// null, and a null one that is read raises TypeError 1009 before anything changes. All
// arithmetic is IEEE double arithmetic, NaN included, in the order the bodies write it:
// it decides the last bits of the results.
#include "api/display-compiled/playerglobal_compiled.h"

#include "api/display/DisplayObject.h"
#include "api/display/GeometryObject.h"
#include "api/display/Matrix3DObject.h"
#include "api/display/PerspectiveProjectionObject.h"
#include "api/display/TransformObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace ovrik::playerglobal::compiled {

using glue::constructSuper;

namespace {

using RectFields = slots::Rectangle_instance;
using PointFields = slots::Point_instance;
using MatrixFields = slots::Matrix_instance;
using ColorFields = slots::ColorTransform_instance;
using VectorFields = slots::Vector3D_instance;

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

MatrixFields& matrixOf(MethodEnv* env, ScriptObject* object)
{
    aotCheckReceiver(env, object);
    return static_cast<MatrixObject*>(object)->m_slots;
}

ColorFields& colorOf(MethodEnv* env, ScriptObject* object)
{
    aotCheckReceiver(env, object);
    return static_cast<ColorTransformObject*>(object)->m_slots;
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

VectorFields& vectorOf(MethodEnv* env, ScriptObject* object)
{
    aotCheckReceiver(env, object);
    return static_cast<Vector3DObject*>(object)->m_slots;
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

ScriptObject* newMatrix(MethodEnv* env, double a, double b, double c, double d, double tx, double ty)
{
    PlayerToplevel* toplevel = toplevelOf(env);
    return toplevel->constructObject(toplevel->getPlayerClass(cid::Matrix), "nnnnnn", a, b, c, d, tx, ty);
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

// A label and the Number printed after it.
struct TextPart {
    const char* label;
    double value;
};

// The labels and values one after the other, each Number in the machine's own form
// (integral values without a fraction, NaN as "NaN"), then ")".
String* partsText(MethodEnv* env, std::initializer_list<TextPart> parts)
{
    AvmCore* core = env->core();
    String* text = core->newStringLatin1("");
    for (const TextPart& part : parts) {
        text = core->concatStrings(text, core->newStringLatin1(part.label));
        text = core->concatStrings(text, core->doubleToString(part.value));
    }
    return core->concatStrings(text, core->newStringLatin1(")"));
}

} // namespace

// --- Point ---

Atom Point_iinit(ScriptObject* self, double x, double y, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    PointFields& p = pointOf(env, self);
    p.x = x;
    p.y = y;
    return undefinedAtom;
}


double Point_get_length(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const PointFields& p = pointOf(env, self);
    return std::sqrt(p.x * p.x + p.y * p.y);
}

ScriptObject* Point_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const PointFields& p = pointOf(env, self);
    return newPoint(env, p.x, p.y);
}

Atom Point_offset(ScriptObject* self, double dx, double dy, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    PointFields& p = pointOf(env, self);
    p.x = p.x + dx;
    p.y = p.y + dy;
    return undefinedAtom;
}

bool Point_equals(ScriptObject* self, ScriptObject* toCompare, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const PointFields& p = pointOf(env, self);
    const PointFields& v = pointOf(env, toCompare);
    return v.x == p.x && v.y == p.y;
}

ScriptObject* Point_subtract(ScriptObject* self, ScriptObject* v, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const PointFields& p = pointOf(env, self);
    const PointFields& o = pointOf(env, v);
    return newPoint(env, p.x - o.x, p.y - o.y);
}

ScriptObject* Point_add(ScriptObject* self, ScriptObject* v, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const PointFields& p = pointOf(env, self);
    const PointFields& o = pointOf(env, v);
    return newPoint(env, p.x + o.x, p.y + o.y);
}

// The length is read through the property, so a subclass's own length is used; a length
// that is not above 0 (NaN included) leaves the point as it is.
Atom Point_normalize(ScriptObject* self, double thickness, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const double length = numberProperty(env, self, "length");
    if (length > 0) {
        PointFields& p = pointOf(env, self);
        const double factor = thickness / length;
        p.x = p.x * factor;
        p.y = p.y * factor;
    }
    return undefinedAtom;
}

String* Point_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const PointFields& p = pointOf(env, self);
    return partsText(env, {{"(x=", p.x}, {", y=", p.y}});
}

// f = 1 gives the first point, f = 0 the second; outside [0, 1] it extrapolates.
ScriptObject* Point_static_interpolate(ScriptObject* self, ScriptObject* pt1, ScriptObject* pt2, double f,
                                       MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const PointFields& p1 = pointOf(env, pt1);
    const PointFields& p2 = pointOf(env, pt2);
    return newPoint(env, p2.x + (p1.x - p2.x) * f, p2.y + (p1.y - p2.y) * f);
}

// Point's own subtract, then the result's length through the property.
double Point_static_distance(ScriptObject* self, ScriptObject* pt1, ScriptObject* pt2, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* difference = Point_subtract(pt1, pt2, env);
    return numberProperty(env, difference, "length");
}

ScriptObject* Point_static_polar(ScriptObject* self, double len, double angle, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return newPoint(env, len * std::cos(angle), len * std::sin(angle));
}

// --- Matrix ---
// Within the class, each method that uses another one runs Matrix's own (a subclass's
// override is not used).

Atom Matrix_iinit(ScriptObject* self, double a, double b, double c, double d, double tx, double ty, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    MatrixFields& m = matrixOf(env, self);
    m.a = a;
    m.b = b;
    m.c = c;
    m.d = d;
    m.tx = tx;
    m.ty = ty;
    return undefinedAtom;
}

ScriptObject* Matrix_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const MatrixFields& m = matrixOf(env, self);
    return newMatrix(env, m.a, m.b, m.c, m.d, m.tx, m.ty);
}

// The receiver followed by `m`. While both are free of rotation and skew (b and c 0, -0
// included; a NaN counts as not 0) only the diagonal products apply and b and c stay +0;
// the full product adds +0 to b and c, which turns a -0 sum into +0.
Atom Matrix_concat(ScriptObject* self, ScriptObject* m, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    MatrixFields& r = matrixOf(env, self);
    const MatrixFields& o = matrixOf(env, m);
    double a1 = r.a * o.a;
    double d1 = r.d * o.d;
    double tx1 = r.tx * o.a + o.tx;
    double ty1 = r.ty * o.d + o.ty;
    double b1 = 0;
    double c1 = 0;
    if (r.b != 0 || r.c != 0 || o.b != 0 || o.c != 0) {
        a1 = r.a * o.a + r.b * o.c;
        b1 = 0 + (r.a * o.b + r.b * o.d);
        c1 = 0 + (r.c * o.a + r.d * o.c);
        d1 = r.d * o.d + r.c * o.b;
        tx1 = (r.tx * o.a + o.tx) + r.ty * o.c;
        ty1 = (r.ty * o.d + o.ty) + r.tx * o.b;
    }
    r.a = a1;
    r.b = b1;
    r.c = c1;
    r.d = d1;
    r.tx = tx1;
    r.ty = ty1;
    return undefinedAtom;
}

// Without rotation or skew the diagonal is inverted as it stands: a zero coefficient
// becomes an infinity. Otherwise a zero determinant resets the matrix to the identity,
// translation included.
Atom Matrix_invert(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    MatrixFields& m = matrixOf(env, self);
    if (m.b == 0 && m.c == 0) {
        m.a = 1 / m.a;
        m.d = 1 / m.d;
        m.b = 0;
        m.c = 0;
        m.tx = -(m.a * m.tx);
        m.ty = -(m.d * m.ty);
        return undefinedAtom;
    }
    const double determinant = m.a * m.d - m.b * m.c;
    if (determinant == 0)
        return Matrix_identity(self, env);
    const double n = 1 / determinant;
    const double a = m.a;
    m.a = m.d * n;
    m.b = -(m.b * n);
    m.c = -(m.c * n);
    m.d = a * n;
    // The old translation carried through the new coefficients, as deltaTransformPoint
    // carries a point.
    const double x = m.a * m.tx + m.c * m.ty;
    const double y = m.b * m.tx + m.d * m.ty;
    m.tx = -x;
    m.ty = -y;
    return undefinedAtom;
}

Atom Matrix_identity(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    MatrixFields& m = matrixOf(env, self);
    m.a = 1;
    m.b = 0;
    m.c = 0;
    m.d = 1;
    m.tx = 0;
    m.ty = 0;
    return undefinedAtom;
}

// The translation is set, not carried through the rotation and scale.
Atom Matrix_createBox(ScriptObject* self, double scaleX, double scaleY, double rotation, double tx, double ty,
                      MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    Matrix_identity(self, env);
    Matrix_rotate(self, rotation, env);
    Matrix_scale(self, scaleX, scaleY, env);
    MatrixFields& m = matrixOf(env, self);
    m.tx = tx;
    m.ty = ty;
    return undefinedAtom;
}

// A gradient is drawn over a square of 1638.4 pixels (32768 twips) centred on the origin.
Atom Matrix_createGradientBox(ScriptObject* self, double width, double height, double rotation, double tx,
                              double ty, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constexpr double kGradientSquare = 1638.4;
    return Matrix_createBox(self, width / kGradientSquare, height / kGradientSquare, rotation, tx + width / 2,
                            ty + height / 2, env);
}

Atom Matrix_rotate(ScriptObject* self, double angle, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const double s = std::sin(angle);
    const double k = std::cos(angle);
    return Matrix_concat(self, newMatrix(env, k, s, -s, k, 0, 0), env);
}

Atom Matrix_translate(ScriptObject* self, double dx, double dy, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    MatrixFields& m = matrixOf(env, self);
    m.tx = m.tx + dx;
    m.ty = m.ty + dy;
    return undefinedAtom;
}

Atom Matrix_scale(ScriptObject* self, double sx, double sy, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return Matrix_concat(self, newMatrix(env, sx, 0, 0, sy, 0, 0), env);
}

ScriptObject* Matrix_deltaTransformPoint(ScriptObject* self, ScriptObject* point, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const MatrixFields& m = matrixOf(env, self);
    const PointFields& p = pointOf(env, point);
    return newPoint(env, m.a * p.x + m.c * p.y, m.b * p.x + m.d * p.y);
}

ScriptObject* Matrix_transformPoint(ScriptObject* self, ScriptObject* point, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const MatrixFields& m = matrixOf(env, self);
    const PointFields& p = pointOf(env, point);
    return newPoint(env, (m.a * p.x + m.c * p.y) + m.tx, (m.b * p.x + m.d * p.y) + m.ty);
}

String* Matrix_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const MatrixFields& m = matrixOf(env, self);
    return partsText(env,
                     {{"(a=", m.a}, {", b=", m.b}, {", c=", m.c}, {", d=", m.d}, {", tx=", m.tx}, {", ty=", m.ty}});
}

// --- ColorTransform ---

Atom ColorTransform_iinit(ScriptObject* self, double redMultiplier, double greenMultiplier, double blueMultiplier,
                          double alphaMultiplier, double redOffset, double greenOffset, double blueOffset,
                          double alphaOffset, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    ColorFields& c = colorOf(env, self);
    c.redMultiplier = redMultiplier;
    c.greenMultiplier = greenMultiplier;
    c.blueMultiplier = blueMultiplier;
    c.alphaMultiplier = alphaMultiplier;
    c.redOffset = redOffset;
    c.greenOffset = greenOffset;
    c.blueOffset = blueOffset;
    c.alphaOffset = alphaOffset;
    return undefinedAtom;
}

// The three colour offsets as integers (ToInt32), unmasked: an offset outside 0-255
// spills into its neighbours' bits.
std::uint32_t ColorTransform_get_color(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const ColorFields& c = colorOf(env, self);
    const auto channel = [](double offset) { return std::uint32_t(AvmCore::doubleToInt32(offset)); };
    return (channel(c.redOffset) << 16) | (channel(c.greenOffset) << 8) | channel(c.blueOffset);
}

// The colour replaces the colour channels; alpha is left as it is.
Atom ColorTransform_set_color(ScriptObject* self, std::uint32_t newColor, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ColorFields& c = colorOf(env, self);
    c.redMultiplier = 0;
    c.greenMultiplier = 0;
    c.blueMultiplier = 0;
    c.redOffset = (newColor >> 16) & 0xFF;
    c.greenOffset = (newColor >> 8) & 0xFF;
    c.blueOffset = newColor & 0xFF;
    return undefinedAtom;
}

// `second` applied after the receiver. Each channel reads both of `second`'s fields of
// that channel before writing its own, so concatenating a transform with itself gives
// what concatenating a copy would.
Atom ColorTransform_concat(ScriptObject* self, ScriptObject* second, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ColorFields& c = colorOf(env, self);
    const ColorFields& s = colorOf(env, second);
    const auto apply = [](double& multiplier, double& offset, double nextMultiplier, double nextOffset) {
        offset = offset + multiplier * nextOffset;
        multiplier = multiplier * nextMultiplier;
    };
    apply(c.alphaMultiplier, c.alphaOffset, s.alphaMultiplier, s.alphaOffset);
    apply(c.redMultiplier, c.redOffset, s.redMultiplier, s.redOffset);
    apply(c.greenMultiplier, c.greenOffset, s.greenMultiplier, s.greenOffset);
    apply(c.blueMultiplier, c.blueOffset, s.blueMultiplier, s.blueOffset);
    return undefinedAtom;
}

String* ColorTransform_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const ColorFields& c = colorOf(env, self);
    return partsText(env, {{"(redMultiplier=", c.redMultiplier},
                           {", greenMultiplier=", c.greenMultiplier},
                           {", blueMultiplier=", c.blueMultiplier},
                           {", alphaMultiplier=", c.alphaMultiplier},
                           {", redOffset=", c.redOffset},
                           {", greenOffset=", c.greenOffset},
                           {", blueOffset=", c.blueOffset},
                           {", alphaOffset=", c.alphaOffset}});
}

// --- Transform ---

Atom Transform_iinit(ScriptObject* self, ScriptObject* displayObject, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    static_cast<TransformObject*>(self)->ctor(static_cast<DisplayObject*>(displayObject));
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
    return partsText(env, {{"(x=", r.x}, {", y=", r.y}, {", w=", r.width}, {", h=", r.height}});
}

// --- Vector3D ---

namespace {

ScriptObject* newVector3D(MethodEnv* env, double x, double y, double z, double w)
{
    return createVector3D(toplevelOf(env), x, y, z, w);
}

} // namespace

// The three axes, ordinary objects that a script may change for everyone. The class is
// not bound to its name yet: the axes are made by the class object being initialised.
Atom Vector3D_cinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::initSlots(env, self);
    auto* vector3D = static_cast<ClassClosure*>(self);
    const auto axis = [&](double x, double y, double z) {
        return toplevelOf(env)->constructObject(vector3D, "nnnn", x, y, z, 0.0)->atom();
    };
    storeSlotAtom(self, slot::Vector3D_static_X_AXIS - 1, axis(1, 0, 0));
    storeSlotAtom(self, slot::Vector3D_static_Y_AXIS - 1, axis(0, 1, 0));
    storeSlotAtom(self, slot::Vector3D_static_Z_AXIS - 1, axis(0, 0, 1));
    return undefinedAtom;
}

Atom Vector3D_iinit(ScriptObject* self, double x, double y, double z, double w, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    VectorFields& v = vectorOf(env, self);
    v.x = x;
    v.y = y;
    v.z = z;
    v.w = w;
    return undefinedAtom;
}

ScriptObject* Vector3D_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const VectorFields& v = vectorOf(env, self);
    return newVector3D(env, v.x, v.y, v.z, v.w);
}

double Vector3D_dotProduct(ScriptObject* self, ScriptObject* a, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const VectorFields& v = vectorOf(env, self);
    const VectorFields& o = vectorOf(env, a);
    return (v.x * o.x + v.y * o.y) + v.z * o.z;
}

ScriptObject* Vector3D_crossProduct(ScriptObject* self, ScriptObject* a, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const VectorFields& v = vectorOf(env, self);
    const VectorFields& o = vectorOf(env, a);
    return newVector3D(env, v.y * o.z - v.z * o.y, v.z * o.x - v.x * o.z, v.x * o.y - v.y * o.x, 1);
}

double Vector3D_get_lengthSquared(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const VectorFields& v = vectorOf(env, self);
    return (v.x * v.x + v.y * v.y) + v.z * v.z;
}

// The sum of squares is never negative: 0 gives 0 and NaN gives NaN.
double Vector3D_get_length(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const VectorFields& v = vectorOf(env, self);
    return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
}

// The coordinates are multiplied by the reciprocal of the length (read through the
// property), not divided by it; a zero length multiplies them by 0.
double Vector3D_normalize(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const double n = numberProperty(env, self, "length");
    const double f = n != 0 ? 1 / n : 0;
    VectorFields& v = vectorOf(env, self);
    v.x = v.x * f;
    v.y = v.y * f;
    v.z = v.z * f;
    return n;
}

Atom Vector3D_scaleBy(ScriptObject* self, double s, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    VectorFields& v = vectorOf(env, self);
    v.x = v.x * s;
    v.y = v.y * s;
    v.z = v.z * s;
    return undefinedAtom;
}

Atom Vector3D_incrementBy(ScriptObject* self, ScriptObject* a, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    VectorFields& v = vectorOf(env, self);
    const VectorFields& o = vectorOf(env, a);
    v.x = v.x + o.x;
    v.y = v.y + o.y;
    v.z = v.z + o.z;
    return undefinedAtom;
}

Atom Vector3D_decrementBy(ScriptObject* self, ScriptObject* a, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    VectorFields& v = vectorOf(env, self);
    const VectorFields& o = vectorOf(env, a);
    v.x = v.x - o.x;
    v.y = v.y - o.y;
    v.z = v.z - o.z;
    return undefinedAtom;
}

ScriptObject* Vector3D_add(ScriptObject* self, ScriptObject* a, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const VectorFields& v = vectorOf(env, self);
    const VectorFields& o = vectorOf(env, a);
    return newVector3D(env, v.x + o.x, v.y + o.y, v.z + o.z, 0);
}

ScriptObject* Vector3D_subtract(ScriptObject* self, ScriptObject* a, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const VectorFields& v = vectorOf(env, self);
    const VectorFields& o = vectorOf(env, a);
    return newVector3D(env, v.x - o.x, v.y - o.y, v.z - o.z, 0);
}

Atom Vector3D_negate(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    VectorFields& v = vectorOf(env, self);
    v.x = -v.x;
    v.y = -v.y;
    v.z = -v.z;
    return undefinedAtom;
}

bool Vector3D_equals(ScriptObject* self, ScriptObject* toCompare, bool allFour, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const VectorFields& v = vectorOf(env, self);
    const VectorFields& o = vectorOf(env, toCompare);
    return v.x == o.x && v.y == o.y && v.z == o.z && (!allFour || v.w == o.w);
}

// Each difference, made positive by 0 - d, must stay strictly below the tolerance: a NaN
// difference fails, and so does everything for a tolerance of 0 or less.
bool Vector3D_nearEquals(ScriptObject* self, ScriptObject* toCompare, double tolerance, bool allFour, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const VectorFields& v = vectorOf(env, self);
    const VectorFields& o = vectorOf(env, toCompare);
    const auto near = [tolerance](double own, double other) {
        double d = own - other;
        if (d < 0)
            d = 0 - d;
        return d < tolerance;
    };
    if (!near(v.x, o.x) || !near(v.y, o.y) || !near(v.z, o.z))
        return false;
    return !allFour || near(v.w, o.w);
}

Atom Vector3D_project(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    VectorFields& v = vectorOf(env, self);
    const double f = 1 / v.w;
    v.x = v.x * f;
    v.y = v.y * f;
    v.z = v.z * f;
    return undefinedAtom;
}

String* Vector3D_toString(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const VectorFields& v = vectorOf(env, self);
    return partsText(env, {{"Vector3D(", v.x}, {", ", v.y}, {", ", v.z}});
}

// Both arguments are checked before anything is read; the cosine is not clamped.
double Vector3D_static_angleBetween(ScriptObject* self, ScriptObject* a, ScriptObject* b, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const VectorFields& p = vectorOf(env, a);
    const VectorFields& q = vectorOf(env, b);
    const double dot = (p.x * q.x + p.y * q.y) + p.z * q.z;
    return std::acos(dot / (numberProperty(env, a, "length") * numberProperty(env, b, "length")));
}

// Vector3D's own subtract, then the result's length through the property.
double Vector3D_static_distance(ScriptObject* self, ScriptObject* pt1, ScriptObject* pt2, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    ScriptObject* difference = Vector3D_subtract(pt1, pt2, env);
    return numberProperty(env, difference, "length");
}

// --- Matrix3D, Utils3D, PerspectiveProjection ---

Atom Matrix3D_iinit(ScriptObject* self, ScriptObject* v, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    static_cast<Matrix3DObject*>(self)->ctor(v);
    return undefinedAtom;
}

// A new Matrix3D of the receiver's rawData, read through the property.
ScriptObject* Matrix3D_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    PlayerToplevel* toplevel = toplevelOf(env);
    const Atom raw = toplevel->getPublicProperty(self->atom(), env->core()->internConstantString("rawData"));
    return toplevel->constructObject(toplevel->getPlayerClass(cid::Matrix3D), "a", raw);
}

Atom Utils3D_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    return undefinedAtom;
}

Atom PerspectiveProjection_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    static_cast<PerspectiveProjectionObject*>(self)->ctor();
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
