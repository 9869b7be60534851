// The geometry values as scripts and natives meet them: the members of Rectangle, Point,
// Matrix, ColorTransform and Vector3D over the native objects' fields, Orientation3D's
// names, the whole-pixel conversion
// natives use, and the object makers of the player's toplevel.
#include "api/display/tests/GeometryValues.h"

#include "api/display/GeometryObject.h"
#include "render/software/Geometry.h"

#include "vm/core/String.h"

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class GeometryTest : public GeometryValuesTest {
protected:
    RectangleObject* rect(double x, double y, double width, double height)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Rectangle), "nnnn", x, y,
                                                       width, height);
                  }),
                  nullptr);
        return dynamic_cast<RectangleObject*>(made);
    }
    PointObject* point(double x, double y)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->createPoint(x, y); }), nullptr);
        return dynamic_cast<PointObject*>(made);
    }
    std::string text(Atom value)
    {
        if (!isObject(value))
            return coretest::text(core.atomToString(value));
        return text(atomPtr<ScriptObject>(value));
    }
    std::string text(ScriptObject* object)
    {
        return coretest::text(core.atomToString(invoke(object, "toString", "")));
    }
    // A Point result as its two fields (Point's own toString comes with its other members).
    std::string pointText(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        auto* p = isObject(value) ? dynamic_cast<PointObject*>(atomPtr<ScriptObject>(value)) : nullptr;
        if (!p)
            return "no point";
        return coretest::text(core.doubleToString(p->m_slots.x)) + ", " + coretest::text(core.doubleToString(p->m_slots.y));
    }
    ScriptObject* pointClass() { return toplevel->getPlayerClass(pg::cid::Point); }
    Vector3DObject* vector3D(double x, double y, double z, double w = 0)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Vector3D), "nnnn", x, y, z, w);
                  }),
                  nullptr);
        return dynamic_cast<Vector3DObject*>(made);
    }
    // All four fields, w included, which toString leaves out.
    std::string fourText(Atom value)
    {
        auto* v = isObject(value) ? dynamic_cast<Vector3DObject*>(atomPtr<ScriptObject>(value)) : nullptr;
        if (!v)
            return "no vector";
        std::string out;
        for (double field : {v->m_slots.x, v->m_slots.y, v->m_slots.z, v->m_slots.w})
            out += (out.empty() ? "" : ", ") + coretest::text(core.doubleToString(field));
        return out;
    }
    std::string fourText(ScriptObject* object) { return fourText(object->atom()); }
    ScriptObject* vector3DClass() { return toplevel->getPlayerClass(pg::cid::Vector3D); }
};

// A member applied in a table: what it printed or returned, and the error it raised.
struct Applied {
    const char* what;
    std::function<std::string()> apply;
    const char* expected;
    int32_t error = 0;
};

TEST_F(GeometryTest, RectangleMembersFollowTheirEdgeRules)
{
    struct Case {
        const char* what;
        double x, y, width, height;
        // Applies the member; answers what it printed or returned.
        std::function<std::string(RectangleObject*)> apply;
        const char* expected;
    };
    const Case cases[] = {
        {"new Rectangle() prints", 0, 0, 0, 0, [&](RectangleObject* r) { return text(r); }, "(x=0, y=0, w=0, h=0)"},
        {"new Rectangle() is empty", 0, 0, 0, 0, [&](RectangleObject* r) { return text(invoke(r, "isEmpty", "")); },
         "true"},
        {"left = 2", 0, 0, 10, 10, [&](RectangleObject* r) { assign(r, "left", makeIntAtom(2)); return text(r); },
         "(x=2, y=0, w=8, h=10)"},
        {"right = 4", 3, 0, 10, 10, [&](RectangleObject* r) { assign(r, "right", makeIntAtom(4)); return text(r); },
         "(x=3, y=0, w=1, h=10)"},
        {"top = 3", 0, 0, 10, 10, [&](RectangleObject* r) { assign(r, "top", makeIntAtom(3)); return text(r); },
         "(x=0, y=3, w=10, h=7)"},
        {"bottom = 4", 0, 1, 10, 10, [&](RectangleObject* r) { assign(r, "bottom", makeIntAtom(4)); return text(r); },
         "(x=0, y=1, w=10, h=3)"},
        {"right and bottom", 1, 2, 3, 4, [&](RectangleObject* r) { return get(r, "right") + " " + get(r, "bottom"); },
         "4 6"},
        {"topLeft = (2, 3)", 0, 0, 10, 10,
         [&](RectangleObject* r) { assign(r, "topLeft", point(2, 3)->atom()); return text(r); },
         "(x=2, y=3, w=8, h=7)"},
        {"bottomRight = (4, 5)", 1, 1, 10, 10,
         [&](RectangleObject* r) { assign(r, "bottomRight", point(4, 5)->atom()); return text(r); },
         "(x=1, y=1, w=3, h=4)"},
        {"size", 1, 2, 3, 4, [&](RectangleObject* r) { return pointText(r, "size"); }, "3, 4"},
        {"topLeft", 1, 2, 3, 4, [&](RectangleObject* r) { return pointText(r, "topLeft"); }, "1, 2"},
        {"bottomRight", 1, 2, 3, 4, [&](RectangleObject* r) { return pointText(r, "bottomRight"); }, "4, 6"},
        {"contains(10, 5)", 0, 0, 10, 10, [&](RectangleObject* r) { return text(invoke(r, "contains", "nn", 10.0, 5.0)); },
         "false"},
        {"contains(0, 0)", 0, 0, 10, 10, [&](RectangleObject* r) { return text(invoke(r, "contains", "nn", 0.0, 0.0)); },
         "true"},
        {"containsPoint((9.5, 9.5))", 0, 0, 10, 10,
         [&](RectangleObject* r) { return text(invoke(r, "containsPoint", "o", point(9.5, 9.5))); }, "true"},
        {"containsRect of (0, 0, 0, 0)", 0, 0, 10, 10,
         [&](RectangleObject* r) { return text(invoke(r, "containsRect", "o", rect(0, 0, 0, 0))); }, "false"},
        {"containsRect of itself", 0, 0, 10, 10,
         [&](RectangleObject* r) { return text(invoke(r, "containsRect", "o", r)); }, "true"},
        {"intersection overlapping", 0, 0, 10, 10,
         [&](RectangleObject* r) { return text(invoke(r, "intersection", "o", rect(5, 5, 10, 10))); },
         "(x=5, y=5, w=5, h=5)"},
        {"intersection touching", 0, 0, 10, 10,
         [&](RectangleObject* r) { return text(invoke(r, "intersection", "o", rect(10, 0, 5, 5))); },
         "(x=0, y=0, w=0, h=0)"},
        {"empty intersection with null", 0, 0, 0, 0,
         [&](RectangleObject* r) { return text(invoke(r, "intersection", "o", nullptr)); }, "(x=0, y=0, w=0, h=0)"},
        {"empty intersects null", 0, 0, 0, 0,
         [&](RectangleObject* r) { return text(invoke(r, "intersects", "o", nullptr)); }, "false"},
        {"union of (0, 0, 1, 1) and (5, 5, 1, 1)", 0, 0, 1, 1,
         [&](RectangleObject* r) { return text(invoke(r, "union", "o", rect(5, 5, 1, 1))); }, "(x=0, y=0, w=6, h=6)"},
        {"empty union", 0, 0, 0, 0,
         [&](RectangleObject* r) { return text(invoke(r, "union", "o", rect(1, 2, 3, 4))); }, "(x=1, y=2, w=3, h=4)"},
        {"NaN width is not empty", 0, 0, kNaN, 10, [&](RectangleObject* r) { return text(invoke(r, "isEmpty", "")); },
         "false"},
        {"NaN width intersects", 0, 0, kNaN, 10,
         [&](RectangleObject* r) { return text(invoke(r, "intersects", "o", rect(0, 0, 5, 5))); }, "true"},
        {"inflate(1, 2)", 0, 0, 10, 10,
         [&](RectangleObject* r) { invoke(r, "inflate", "nn", 1.0, 2.0); return text(r); },
         "(x=-1, y=-2, w=12, h=14)"},
        {"inflatePoint((1, 2))", 0, 0, 10, 10,
         [&](RectangleObject* r) { invoke(r, "inflatePoint", "o", point(1, 2)); return text(r); },
         "(x=-1, y=-2, w=12, h=14)"},
        {"offset(1, 2)", 0, 0, 10, 10, [&](RectangleObject* r) { invoke(r, "offset", "nn", 1.0, 2.0); return text(r); },
         "(x=1, y=2, w=10, h=10)"},
        {"offsetPoint((1, 2))", 0, 0, 10, 10,
         [&](RectangleObject* r) { invoke(r, "offsetPoint", "o", point(1, 2)); return text(r); },
         "(x=1, y=2, w=10, h=10)"},
        {"setEmpty", 1, 2, 3, 4, [&](RectangleObject* r) { invoke(r, "setEmpty", ""); return text(r); },
         "(x=0, y=0, w=0, h=0)"},
        {"equals NaN", 0, 0, kNaN, 1,
         [&](RectangleObject* r) { return text(invoke(r, "equals", "o", rect(0, 0, kNaN, 1))); }, "false"},
        {"equals -0", 0, 0, 1, 1, [&](RectangleObject* r) { return text(invoke(r, "equals", "o", rect(-0.0, 0, 1, 1))); },
         "true"},
        {"clone", 1.5, 2, 3, 4, [&](RectangleObject* r) { return text(invoke(r, "clone", "")); },
         "(x=1.5, y=2, w=3, h=4)"},
    };
    for (const Case& c : cases) {
        RectangleObject* r = rect(c.x, c.y, c.width, c.height);
        ASSERT_NE(r, nullptr) << c.what;
        lastError = 0;
        EXPECT_EQ(c.apply(r), c.expected) << c.what;
        EXPECT_EQ(lastError, 0) << c.what;
    }
}

TEST_F(GeometryTest, PointMembersKeepTheirArithmetic)
{
    auto p = [&](double x, double y) { return point(x, y); };
    const Applied cases[] = {
        {"new Point() prints", [&] { return text(p(0, 0)); }, "(x=0, y=0)"},
        {"length", [&] { return get(p(3, 4), "length"); }, "5"},
        {"clone", [&] { return text(invoke(p(1.5, -2), "clone", "")); }, "(x=1.5, y=-2)"},
        {"offset", [&] { PointObject* q = p(1, 2); invoke(q, "offset", "nn", 3.0, -4.0); return text(q); },
         "(x=4, y=-2)"},
        {"add", [&] { return text(invoke(p(1, 2), "add", "o", p(3, 4))); }, "(x=4, y=6)"},
        {"subtract", [&] { return text(invoke(p(1, 2), "subtract", "o", p(3, 5))); }, "(x=-2, y=-3)"},
        {"normalize(5) of (3, 4)", [&] { PointObject* q = p(3, 4); invoke(q, "normalize", "n", 5.0); return text(q); },
         "(x=3, y=4)"},
        {"normalize(1) of (0, 0)", [&] { PointObject* q = p(0, 0); invoke(q, "normalize", "n", 1.0); return text(q); },
         "(x=0, y=0)"},
        {"normalize(1) of a NaN point",
         [&] { PointObject* q = p(kNaN, 1); invoke(q, "normalize", "n", 1.0); return text(q); }, "(x=NaN, y=1)"},
        // One factor, -1/5, for both: 3 times it is the double just below -0.6.
        {"normalize(-1) of (3, 4)",
         [&] { PointObject* q = p(3, 4); invoke(q, "normalize", "n", -1.0); return text(q); },
         "(x=-0.6000000000000001, y=-0.8)"},
        {"equals with NaN", [&] { return text(invoke(p(kNaN, 0), "equals", "o", p(kNaN, 0))); }, "false"},
        {"equals -0", [&] { return text(invoke(p(0, 0), "equals", "o", p(-0.0, 0))); }, "true"},
        {"interpolate halfway",
         [&] { return text(invoke(pointClass(), "interpolate", "oon", p(0, 0), p(10, 20), 0.5)); },
         "(x=5, y=10)"},
        {"interpolate beyond", [&] { return text(invoke(pointClass(), "interpolate", "oon", p(0, 0), p(10, 0), 2.0)); },
         "(x=-10, y=0)"},
        {"distance", [&] { return text(invoke(pointClass(), "distance", "oo", p(0, 0), p(3, 4))); }, "5"},
        {"polar(1, 0)", [&] { return text(invoke(pointClass(), "polar", "nn", 1.0, 0.0)); }, "(x=1, y=0)"},
        {"polar(2, pi)", [&] { return text(invoke(pointClass(), "polar", "nn", 2.0, std::numbers::pi)); },
         "(x=-2, y=2.4492935982947064e-16)"},
        {"equals null", [&] { invoke(p(0, 0), "equals", "o", nullptr); return std::string(); }, "", 1009},
        {"add null", [&] { invoke(p(0, 0), "add", "o", nullptr); return std::string(); }, "", 1009},
        {"subtract null", [&] { invoke(p(0, 0), "subtract", "o", nullptr); return std::string(); }, "", 1009},
        {"interpolate with null",
         [&] { invoke(pointClass(), "interpolate", "oon", p(0, 0), nullptr, 0.5); return std::string(); }, "", 1009},
        {"distance from null",
         [&] { invoke(pointClass(), "distance", "oo", nullptr, p(0, 0)); return std::string(); }, "", 1009},
    };
    for (const Applied& c : cases) {
        lastError = 0;
        EXPECT_EQ(c.apply(), c.expected) << c.what;
        EXPECT_EQ(lastError, c.error) << c.what;
    }
}

TEST_F(GeometryTest, Vector3DMembersKeepTheirArithmetic)
{
    auto v = [&](double x, double y, double z, double w = 0) { return vector3D(x, y, z, w); };
    auto axis = [&](const char* name) { return atomPtr<ScriptObject>(read(vector3DClass(), name)); };
    auto changed = [&](Vector3DObject* target, const char* method, const char* signature, auto... values) {
        invoke(target, method, signature, values...);
        return fourText(target);
    };
    const Applied cases[] = {
        {"toString leaves w out", [&] { return text(v(1, 2, 3, 4)); }, "Vector3D(1, 2, 3)"},
        {"new Vector3D()", [&] { return fourText(v(0, 0, 0)); }, "0, 0, 0, 0"},
        {"the axes", [&] { return fourText(axis("X_AXIS")) + " / " + fourText(axis("Z_AXIS")); },
         "1, 0, 0, 0 / 0, 0, 1, 0"},
        {"clone", [&] { return fourText(invoke(v(1, 2, 3, 4), "clone", "")); }, "1, 2, 3, 4"},
        {"length", [&] { return get(v(2, 3, 6, 100), "length"); }, "7"},
        {"lengthSquared", [&] { return get(v(2, 3, 6, 100), "lengthSquared"); }, "49"},
        {"dotProduct ignores w", [&] { return text(invoke(v(1, 2, 3, 9), "dotProduct", "o", v(4, 5, 6, 9))); },
         "32"},
        {"crossProduct of the x and y axes",
         [&] { return fourText(invoke(axis("X_AXIS"), "crossProduct", "o", axis("Y_AXIS"))); }, "0, 0, 1, 1"},
        // The reciprocal 1/5 times 3 is the double just above 0.6.
        {"normalize of (3, 4, 0, 7) answers 5", [&] { return text(invoke(v(3, 4, 0, 7), "normalize", "")); }, "5"},
        {"normalize of (3, 4, 0, 7)", [&] { return changed(v(3, 4, 0, 7), "normalize", ""); },
         "0.6000000000000001, 0.8, 0, 7"},
        {"normalize of zero", [&] { return changed(v(0, 0, 0), "normalize", ""); }, "0, 0, 0, 0"},
        {"scaleBy", [&] { return changed(v(1, 2, 3, 4), "scaleBy", "n", 2.0); }, "2, 4, 6, 4"},
        {"incrementBy", [&] { return changed(v(1, 2, 3, 4), "incrementBy", "o", v(1, 1, 1, 1)); }, "2, 3, 4, 4"},
        {"decrementBy", [&] { return changed(v(1, 2, 3, 4), "decrementBy", "o", v(1, 1, 1, 1)); }, "0, 1, 2, 4"},
        {"negate", [&] { return changed(v(1, -2, 3, 4), "negate", ""); }, "-1, 2, -3, 4"},
        {"add: w 0", [&] { return fourText(invoke(v(1, 2, 3, 4), "add", "o", v(1, 1, 1, 1))); }, "2, 3, 4, 0"},
        {"subtract: w 0", [&] { return fourText(invoke(v(1, 2, 3, 4), "subtract", "o", v(1, 1, 1, 1))); },
         "0, 1, 2, 0"},
        {"project", [&] { return changed(v(2, 4, 6, 2), "project", ""); }, "1, 2, 3, 2"},
        {"equals without w", [&] { return text(invoke(v(1, 2, 3, 4), "equals", "o", v(1, 2, 3, 5))); }, "true"},
        {"equals with w", [&] { return text(invoke(v(1, 2, 3, 4), "equals", "ob", v(1, 2, 3, 5), 1)); }, "false"},
        {"nearEquals without w",
         [&] { return text(invoke(v(1, 2, 3, 4), "nearEquals", "on", v(1.05, 2, 3, 9), 0.1)); }, "true"},
        {"nearEquals with w",
         [&] { return text(invoke(v(1, 2, 3, 4), "nearEquals", "onb", v(1.05, 2, 3, 9), 0.1, 1)); }, "false"},
        {"nearEquals leaves both",
         [&] {
             Vector3DObject* a = v(1, 2, 3, 4);
             Vector3DObject* b = v(1.05, 2, 3, 9);
             invoke(a, "nearEquals", "onb", b, 0.1, 1);
             return fourText(a) + " / " + fourText(b);
         },
         "1, 2, 3, 4 / 1.05, 2, 3, 9"},
        {"nearEquals at the tolerance", [&] { return text(invoke(v(1, 0, 0), "nearEquals", "on", v(1.5, 0, 0), 0.5)); },
         "false"},
        {"angleBetween the x and y axes",
         [&] { return text(invoke(vector3DClass(), "angleBetween", "oo", axis("X_AXIS"), axis("Y_AXIS"))); },
         "1.5707963267948966"},
        {"angleBetween zero and x",
         [&] { return text(invoke(vector3DClass(), "angleBetween", "oo", v(0, 0, 0), axis("X_AXIS"))); }, "NaN"},
        {"distance", [&] { return text(invoke(vector3DClass(), "distance", "oo", v(1, 2, 3), v(3, 5, 9))); }, "7"},
        {"dotProduct null", [&] { invoke(v(0, 0, 0), "dotProduct", "o", nullptr); return std::string(); }, "", 1009},
        {"angleBetween null",
         [&] { invoke(vector3DClass(), "angleBetween", "oo", axis("X_AXIS"), nullptr); return std::string(); }, "",
         1009},
        {"Orientation3D.QUATERNION",
         [&] { return get(toplevel->getPlayerClass(pg::cid::Orientation3D), "QUATERNION"); }, "quaternion"},
    };
    for (const Applied& c : cases) {
        lastError = 0;
        EXPECT_EQ(c.apply(), c.expected) << c.what;
        EXPECT_EQ(lastError, c.error) << c.what;
    }
}

TEST_F(GeometryTest, MatrixMembersKeepTheirOrderOfOperations)
{
    auto m = [&](double a, double b, double c, double d, double tx, double ty) { return matrix(a, b, c, d, tx, ty); };
    auto applied = [&](MatrixObject* target, const char* method, const char* signature, auto... values) {
        invoke(target, method, signature, values...);
        return text(target);
    };
    const char* identity = "(a=1, b=0, c=0, d=1, tx=0, ty=0)";
    const Applied cases[] = {
        {"new Matrix() prints", [&] { return text(m(1, 0, 0, 1, 0, 0)); }, identity},
        {"clone", [&] { return text(invoke(m(1, 2, 3, 4, 5, 6), "clone", "")); }, "(a=1, b=2, c=3, d=4, tx=5, ty=6)"},
        {"invert of a diagonal", [&] { return applied(m(2, 0, 0, 4, 10, 20), "invert", ""); },
         "(a=0.5, b=0, c=0, d=0.25, tx=-5, ty=-5)"},
        {"invert of a singular matrix", [&] { return applied(m(1, 2, 2, 4, 5, 6), "invert", ""); }, identity},
        {"invert of a zero diagonal", [&] { return applied(m(0, 0, 0, 1, 3, 0), "invert", ""); },
         "(a=Infinity, b=0, c=0, d=1, tx=-Infinity, ty=0)"},
        {"invert with a NaN", [&] { return applied(m(1, kNaN, 0, 1, 0, 0), "invert", ""); },
         "(a=NaN, b=NaN, c=NaN, d=NaN, tx=NaN, ty=NaN)"},
        {"invert of a rotation", [&] { return applied(m(0, 1, -1, 0, 3, 4), "invert", ""); },
         "(a=0, b=-1, c=1, d=0, tx=-4, ty=3)"},
        {"rotate(0)", [&] { return applied(m(2, 0, 0, 3, 4, 5), "rotate", "n", 0.0); },
         "(a=2, b=0, c=0, d=3, tx=4, ty=5)"},
        {"rotate a quarter", [&] { return applied(m(1, 0, 0, 1, 0, 0), "rotate", "n", std::numbers::pi / 2); },
         "(a=6.123233995736766e-17, b=1, c=-1, d=6.123233995736766e-17, tx=0, ty=0)"},
        {"concat of diagonals", [&] { return applied(m(2, 0, 0, 3, 1, 1), "concat", "o", m(4, 0, 0, 5, 2, 2)); },
         "(a=8, b=0, c=0, d=15, tx=6, ty=7)"},
        {"concat with a NaN in b", [&] { return applied(m(1, kNaN, 0, 1, 0, 0), "concat", "o", m(1, 0, 0, 1, 0, 0)); },
         "(a=NaN, b=NaN, c=0, d=1, tx=0, ty=0)"},
        {"concat with itself", [&] { MatrixObject* t = m(1, 2, 3, 4, 5, 6); return applied(t, "concat", "o", t); },
         "(a=7, b=10, c=15, d=22, tx=28, ty=40)"},
        {"createGradientBox(1638.4, 1638.4)",
         [&] { return applied(m(5, 5, 5, 5, 5, 5), "createGradientBox", "nnnnn", 1638.4, 1638.4, 0.0, 0.0, 0.0); },
         "(a=1, b=0, c=0, d=1, tx=819.2, ty=819.2)"},
        {"createBox(2, 3, 0, 5, 6)",
         [&] { return applied(m(9, 9, 9, 9, 9, 9), "createBox", "nnnnn", 2.0, 3.0, 0.0, 5.0, 6.0); },
         "(a=2, b=0, c=0, d=3, tx=5, ty=6)"},
        {"translate", [&] { return applied(m(2, 0, 0, 2, 1, 1), "translate", "nn", 3.0, -1.0); },
         "(a=2, b=0, c=0, d=2, tx=4, ty=0)"},
        {"scale", [&] { return applied(m(1, 0, 0, 1, 1, 2), "scale", "nn", 3.0, 4.0); },
         "(a=3, b=0, c=0, d=4, tx=3, ty=8)"},
        {"identity", [&] { return applied(m(1, 2, 3, 4, 5, 6), "identity", ""); }, identity},
        {"transformPoint", [&] { return text(invoke(m(2, 0, 1, 3, 10, 20), "transformPoint", "o", point(1, 2))); },
         "(x=14, y=26)"},
        {"deltaTransformPoint",
         [&] { return text(invoke(m(2, 0, 1, 3, 10, 20), "deltaTransformPoint", "o", point(1, 2))); }, "(x=4, y=6)"},
        {"transformPoint of null",
         [&] { invoke(m(1, 0, 0, 1, 0, 0), "transformPoint", "o", nullptr); return std::string(); }, "", 1009},
        {"deltaTransformPoint of null",
         [&] { invoke(m(1, 0, 0, 1, 0, 0), "deltaTransformPoint", "o", nullptr); return std::string(); }, "", 1009},
        {"concat of null", [&] { invoke(m(1, 0, 0, 1, 0, 0), "concat", "o", nullptr); return std::string(); }, "",
         1009},
    };
    for (const Applied& c : cases) {
        lastError = 0;
        const std::string result = c.apply();
        const int32_t error = lastError;
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }

    // The diagonal path leaves b and c at +0, whatever sign the products had.
    MatrixObject* diagonal = m(-1, 0, -0.0, 1, 0, 0);
    invoke(diagonal, "concat", "o", m(1, 0, 0, -1, 0, 0));
    EXPECT_FALSE(std::signbit(diagonal->m_slots.b));
    EXPECT_FALSE(std::signbit(diagonal->m_slots.c));
}

TEST_F(GeometryTest, ColorTransformMembersWorkChannelByChannel)
{
    auto ct = [&](const std::vector<double>& fields) { return colorTransform(fields); };
    auto colour = [&](ColorTransformObject* t) { return get(t, "color"); };
    auto withColour = [&](ColorTransformObject* t, uint32_t value) {
        assign(t, "color", core.doubleToAtom(double(value)));
        return text(t);
    };
    auto concat = [&](ColorTransformObject* t, ColorTransformObject* second) {
        invoke(t, "concat", "o", second);
        return text(t);
    };
    const Applied cases[] = {
        {"new ColorTransform() prints", [&] { return text(ct({1, 1, 1, 1, 0, 0, 0, 0})); },
         "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, greenOffset=0, "
         "blueOffset=0, alphaOffset=0)"},
        {"color = 0xFF8000", [&] { return withColour(ct({1, 1, 1, 0.5, 0, 0, 0, 3}), 0xFF8000); },
         "(redMultiplier=0, greenMultiplier=0, blueMultiplier=0, alphaMultiplier=0.5, redOffset=255, "
         "greenOffset=128, blueOffset=0, alphaOffset=3)"},
        {"color reads 0xFF8000 back",
         [&] { ColorTransformObject* t = ct({1, 1, 1, 1, 0, 0, 0, 0}); withColour(t, 0xFF8000); return colour(t); },
         "16744448"},
        {"bits above 23 are lost",
         [&] { ColorTransformObject* t = ct({1, 1, 1, 1, 0, 0, 0, 0}); withColour(t, 0x12345678); return colour(t); },
         "3430008"},
        {"a red offset of 255.9", [&] { return colour(ct({1, 1, 1, 1, 255.9, 0, 0, 0})); }, "16711680"},
        {"a red offset of -1", [&] { return colour(ct({1, 1, 1, 1, -1, 0, 0, 0})); }, "4294901760"},
        {"a blue offset of -1", [&] { return colour(ct({1, 1, 1, 1, 0, 0, -1, 0})); }, "4294967295"},
        {"a red offset of 256", [&] { return colour(ct({1, 1, 1, 1, 256, 0, 0, 0})); }, "16777216"},
        {"concat", [&] { return concat(ct({2, 1, 1, 1, 10, 0, 0, 0}), ct({3, 1, 1, 1, 5, 0, 0, 0})); },
         "(redMultiplier=6, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=20, greenOffset=0, "
         "blueOffset=0, alphaOffset=0)"},
        {"concat with itself", [&] { ColorTransformObject* t = ct({2, 1, 1, 0.5, 10, 0, 0, 4}); return concat(t, t); },
         "(redMultiplier=4, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=0.25, redOffset=30, "
         "greenOffset=0, blueOffset=0, alphaOffset=6)"},
        {"concat of null", [&] { invoke(ct({1, 1, 1, 1, 0, 0, 0, 0}), "concat", "o", nullptr); return std::string(); },
         "", 1009},
    };
    for (const Applied& c : cases) {
        lastError = 0;
        const std::string result = c.apply();
        const int32_t error = lastError;
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST_F(GeometryTest, ANullArgumentThatIsReadRaisesTheNullObjectError)
{
    struct Case {
        const char* method;
        double width;
    };
    // A non-empty receiver reads its argument; union reads it whatever the receiver holds.
    const Case cases[] = {{"intersection", 10}, {"intersects", 10}, {"union", 10}, {"union", 0},
                          {"containsRect", 10}, {"containsPoint", 10}, {"equals", 10}, {"offsetPoint", 10}};
    for (const Case& c : cases) {
        RectangleObject* r = rect(0, 0, c.width, 10);
        invoke(r, c.method, "o", nullptr);
        EXPECT_EQ(lastError, 1009) << c.method << " on width " << c.width;
        EXPECT_EQ(text(r), c.width == 10 ? "(x=0, y=0, w=10, h=10)" : "(x=0, y=0, w=0, h=10)") << c.method;
    }
}

TEST_F(GeometryTest, PixelRectanglesRoundAfterTheSumsAndKeepTheirCornersUnordered)
{
    struct Case {
        double x, y, width, height;
        int32_t xmin, ymin, xmax, ymax;
    };
    const Case cases[] = {
        {0.5, 1.5, 1, 1, 0, 2, 2, 2},
        {10, 20, -5, 3, 10, 20, 5, 23},
        {0.25, 0.25, 0.5, 2.5, 0, 0, 1, 3},
    };
    for (const Case& c : cases) {
        render::SRECT out;
        rectFromRectangleObject(out, rect(c.x, c.y, c.width, c.height));
        EXPECT_EQ(out.xmin, c.xmin) << c.x;
        EXPECT_EQ(out.ymin, c.ymin) << c.y;
        EXPECT_EQ(out.xmax, c.xmax) << c.x << " + " << c.width;
        EXPECT_EQ(out.ymax, c.ymax) << c.y << " + " << c.height;
    }
}

TEST_F(GeometryTest, NativesAndCompiledMethodsShareTheFields)
{
    RectangleObject* r = rect(0, 0, 10, 10);
    invoke(r, "offset", "nn", 3.0, 4.0);
    render::SRECT out;
    rectFromRectangleObject(out, r);
    EXPECT_EQ(out.xmin, 3);
    EXPECT_EQ(out.ymax, 14);
    r->m_slots.width = 2.5;
    EXPECT_EQ(get(r, "width"), "2.5") << "a field a native wrote is the script's variable";
    EXPECT_EQ(get(r, "right"), "5.5");
}

TEST_F(GeometryTest, TheObjectMakersBuildThroughTheConstructors)
{
    PointObject* p = point(0.5, -2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_slots.x, 0.5) << "a Point keeps fractions";
    EXPECT_EQ(get(p, "y"), "-2");

    ScriptObject* made = nullptr;
    ASSERT_EQ(asMovie([&] { made = toplevel->createRectangle(1, 2, 3, 4); }), nullptr);
    EXPECT_EQ(text(made), "(x=1, y=2, w=3, h=4)");

    render::MATRIX fixed;
    fixed._fixed = {0x20000, 0, 0, 0x8000};
    fixed.tx = 30;
    fixed.ty = -40;
    ASSERT_EQ(asMovie([&] { made = toplevel->createMatrix(fixed); }), nullptr);
    auto* m = dynamic_cast<MatrixObject*>(made);
    ASSERT_NE(m, nullptr);
    const double expected[] = {2, 0, 0, 0.5, 1.5, -2};
    const double actual[] = {m->m_slots.a, m->m_slots.b, m->m_slots.c, m->m_slots.d, m->m_slots.tx, m->m_slots.ty};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(actual[i], expected[i]) << "coefficient " << i << " (translation in pixels)";

    ASSERT_EQ(asMovie([&] { made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Matrix), ""); }),
              nullptr);
    m = dynamic_cast<MatrixObject*>(made);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_slots.a, 1) << "the constructor's defaults are the identity";
    EXPECT_EQ(m->m_slots.d, 1);
    EXPECT_EQ(m->m_slots.tx, 0);
}

} // namespace
} // namespace ovrik::test
