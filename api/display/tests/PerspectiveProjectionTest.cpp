// PerspectiveProjection as scripts use it: the defaults of a free projection, the field of
// view and the focal length as two views of one angle with their range errors, the
// projection centre, and the projection as a Matrix3D.
#include "api/display/tests/GeometryValues.h"

#include "api/display/GeometryObject.h"
#include "api/display/Matrix3DObject.h"
#include "api/display/PerspectiveProjectionObject.h"

#include <cmath>
#include <limits>
#include <string>

namespace ovrik::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

class PerspectiveProjectionTest : public GeometryValuesTest {
protected:
    PerspectiveProjectionObject* projection()
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::PerspectiveProjection), "");
                  }),
                  nullptr);
        return dynamic_cast<PerspectiveProjectionObject*>(made);
    }
    ScriptObject* point(double x, double y)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->createPoint(x, y); }), nullptr);
        return made;
    }
    double number(ScriptObject* object, const char* name) { return AvmCore::toNumber(read(object, name)); }
    void setNumber(ScriptObject* object, const char* name, double value)
    {
        tryAssign(object, name, core.doubleToAtom(value));
    }
};

TEST_F(PerspectiveProjectionTest, AFreeProjectionStartsAtFiftyFiveDegreesOverFiveHundredPixels)
{
    PerspectiveProjectionObject* p = projection();
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(number(p, "fieldOfView"), 55, 1e-12);
    EXPECT_NEAR(number(p, "focalLength"), 250 / std::tan(27.5 * std::acos(-1.0) / 180), 1e-3) << "about 480.25";
    auto* centre = dynamic_cast<PointObject*>(atomPtr<ScriptObject>(read(p, "projectionCenter")));
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->m_slots.x, 250);
    EXPECT_EQ(centre->m_slots.y, 250);

    assign(p, "projectionCenter", point(10.5, -20)->atom());
    centre = dynamic_cast<PointObject*>(atomPtr<ScriptObject>(read(p, "projectionCenter")));
    EXPECT_EQ(centre->m_slots.x, 10.5);
    EXPECT_EQ(centre->m_slots.y, -20);
    tryAssign(p, "projectionCenter", nullObjectAtom);
    EXPECT_EQ(lastError, 2007) << "a null centre";
}

TEST_F(PerspectiveProjectionTest, FieldOfViewAndFocalLengthAreOneAngle)
{
    PerspectiveProjectionObject* p = projection();
    setNumber(p, "fieldOfView", 90);
    EXPECT_EQ(lastError, 0);
    EXPECT_NEAR(number(p, "focalLength"), 250, 1e-4) << "250 x cot 45 degrees";
    setNumber(p, "focalLength", 480.25);
    setNumber(p, "focalLength", 250);
    EXPECT_EQ(lastError, 0);
    EXPECT_NEAR(number(p, "fieldOfView"), 90, 1e-4);

    struct Case {
        const char* property;
        double value;
        int32_t error;
    };
    const Case refused[] = {
        {"fieldOfView", 0, 2182},      {"fieldOfView", 180, 2182},   {"fieldOfView", -5, 2182},
        {"fieldOfView", kNaN, 2182},   {"focalLength", 0, 2186},     {"focalLength", -1, 2186},
        {"focalLength", kNaN, 2186},   {"focalLength", kInfinity, 2186},
    };
    for (const Case& c : refused) {
        setNumber(p, c.property, c.value);
        EXPECT_EQ(lastError, c.error) << c.property << " " << c.value;
        EXPECT_NEAR(number(p, "fieldOfView"), 90, 1e-4) << c.property << " " << c.value << " changes nothing";
    }
    setNumber(p, "fieldOfView", 179.5);
    EXPECT_EQ(lastError, 0) << "just inside the range";
}

TEST_F(PerspectiveProjectionTest, TheMatrixIsThePerspectiveAloneInPixels)
{
    PerspectiveProjectionObject* p = projection();
    setNumber(p, "fieldOfView", 90);
    assign(p, "projectionCenter", point(40, 60)->atom());
    auto* m = dynamic_cast<Matrix3DObject*>(atomPtr<ScriptObject>(invoke(p, "toMatrix3D", "")));
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 16; ++i) {
        const double expected = i == 0 || i == 5 ? 250 : i == 10 || i == 11 ? 1 : 0;
        EXPECT_NEAR(m->matrix().m[i], expected, 1e-4) << "element " << i << ": the centre does not enter";
    }
}

} // namespace
} // namespace ovrik::test
