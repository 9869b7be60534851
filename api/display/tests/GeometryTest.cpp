// The geometry values as scripts and natives meet them: Rectangle's members over the
// native object's fields, the whole-pixel conversion natives use, and the object makers
// of the player's toplevel.
#include "testsupport/PlayerApiTest.h"

#include "api/display/GeometryObject.h"
#include "render/software/Geometry.h"

#include "vm/core/String.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class GeometryTest : public PlayerApiTest {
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
    // `object.method(args)` in the movie's name; `thrown` gets the error number (0 for none).
    Atom invoke(ScriptObject* object, const char* method, const char* signature, auto... values)
    {
        Atom result = undefinedAtom;
        lastError = errorIdOf(asMovie(
            [&] { result = toplevel->callPublicMethod(object->atom(), str(method), signature, values...); }));
        return result;
    }
    void assign(ScriptObject* object, const char* name, Atom value)
    {
        EXPECT_EQ(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }), nullptr) << name;
    }
    std::string get(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return coretest::text(core.atomToString(value));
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
    int32_t lastError = 0;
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
