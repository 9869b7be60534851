// Matrix3D and Utils3D as scripts call them: raw data in single precision with its
// invertibility rule while bound, the products, translations, scales and rotations with
// their errors, decomposition and recomposition in the three orientation styles, inversion,
// interpolation and pointing, the batch transforms and projections, and the class that
// makes no instances.
#include "api/display/tests/GeometryValues.h"

#include "api/display/GeometryObject.h"
#include "api/display/Matrix3DObject.h"
#include "player/display/SObject.h"

#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Raw = std::array<float, 16>;

class Matrix3DTest : public GeometryValuesTest {
protected:
    DoubleVectorObject* numbers(const std::vector<double>& values)
    {
        DoubleVectorObject* v = DoubleVectorClass::of(toplevel)->newVector(uint32_t(values.size()));
        std::copy(values.begin(), values.end(), v->data());
        return v;
    }
    std::vector<double> valuesOf(Atom vector)
    {
        auto* v = isObject(vector) ? dynamic_cast<DoubleVectorObject*>(atomPtr<ScriptObject>(vector)) : nullptr;
        return v ? std::vector<double>(v->data(), v->data() + v->length()) : std::vector<double>{};
    }
    Matrix3DObject* matrix3D(const std::vector<double>& values = {})
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Matrix3D), "o",
                                                       values.empty() ? nullptr : numbers(values));
                  }),
                  nullptr);
        return dynamic_cast<Matrix3DObject*>(made);
    }
    Vector3DObject* vector3D(double x, double y, double z, double w = 0)
    {
        Vector3DObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = createVector3D(toplevel, x, y, z, w); }), nullptr);
        return made;
    }
    static Raw raw(const Matrix3DObject* m)
    {
        Raw out;
        std::copy(m->matrix().m, m->matrix().m + 16, out.begin());
        return out;
    }
    static std::vector<double> fields(Atom vector)
    {
        auto* v = isObject(vector) ? dynamic_cast<Vector3DObject*>(atomPtr<ScriptObject>(vector)) : nullptr;
        if (!v)
            return {};
        return {v->m_slots.x, v->m_slots.y, v->m_slots.z, v->m_slots.w};
    }
    // The three vectors decompose answered.
    std::vector<std::vector<double>> decomposed(Matrix3DObject* m, const char* style)
    {
        const Atom result = invoke(m, "decompose", "s", style);
        auto* list = isObject(result) ? dynamic_cast<ObjectVectorObject*>(atomPtr<ScriptObject>(result)) : nullptr;
        std::vector<std::vector<double>> out;
        for (uint32_t i = 0; list && i < list->length(); ++i)
            out.push_back(fields(list->data()[i]));
        return out;
    }
    ObjectVectorObject* components(const std::vector<Vector3DObject*>& parts)
    {
        ObjectVectorObject* list =
            VectorClass::of(toplevel)->newVector(toplevel->getPlayerClass(pg::cid::Vector3D), uint32_t(parts.size()));
        for (uint32_t i = 0; i < parts.size(); ++i)
            list->setUintProperty(i, parts[i] ? parts[i]->atom() : nullObjectAtom);
        return list;
    }
    ScriptObject* matrixClass() { return toplevel->getPlayerClass(pg::cid::Matrix3D); }
    ScriptObject* utilsClass() { return toplevel->getPlayerClass(pg::cid::Utils3D); }
};

void expectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance,
                const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

TEST_F(Matrix3DTest, RawDataLoadsSixteenValuesInSinglePrecision)
{
    for (size_t count : {15u, 17u}) {
        std::vector<double> values(count, 7.0);
        EXPECT_EQ(raw(matrix3D(values)), raw(matrix3D())) << count << " values give the identity";
    }
    std::vector<double> values(16);
    for (size_t i = 0; i < 16; ++i)
        values[i] = 0.1 * double(i + 1);
    Matrix3DObject* m = matrix3D(values);
    const std::vector<double> back = valuesOf(read(m, "rawData"));
    ASSERT_EQ(back.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(back[i], double(float(values[i]))) << "element " << i << " in storage order, rounded to float";

    Matrix3DObject* copy = dynamic_cast<Matrix3DObject*>(atomPtr<ScriptObject>(invoke(m, "clone", "")));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, m);
    EXPECT_EQ(raw(copy), raw(m));

    // Another count changes nothing; null neither.
    assign(m, "rawData", numbers({1, 2, 3})->atom());
    assign(m, "rawData", nullObjectAtom);
    EXPECT_EQ(valuesOf(read(m, "rawData")), back);
}

TEST_F(Matrix3DTest, ASingularMatrixIsRefusedOnlyWhileBound)
{
    const std::vector<double> singular(16, 0.0);
    Matrix3DObject* m = matrix3D();
    tryAssign(m, "rawData", numbers(singular)->atom());
    EXPECT_EQ(lastError, 0) << "unbound, any 16 values load";
    EXPECT_EQ(get(m, "determinant"), "0");

    Matrix3DObject* bound = matrix3D({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1});
    const Raw before = raw(bound);
    auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
    bound->setOwner(node);
    tryAssign(bound, "rawData", numbers(singular)->atom());
    EXPECT_EQ(lastError, 2188);
    EXPECT_EQ(raw(bound), before) << "the matrix is restored";
    EXPECT_EQ(bound->owner(), node);

    // An invertible one loads and is written through; a node with no 3-D transform to
    // take it unbinds the matrix.
    tryAssign(bound, "rawData", numbers({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})->atom());
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(raw(bound), raw(matrix3D()));
    EXPECT_EQ(bound->owner(), nullptr);
}

TEST_F(Matrix3DTest, ProductsTranslationsAndScalesKeepTheirOrder)
{
    // A matrix with a perspective row: appendTranslation touches 12..14 alone.
    const std::vector<double> perspective = {1, 0, 0, 0.5, 0, 1, 0, 0.25, 0, 0, 1, 2, 4, 5, 6, 3};
    Matrix3DObject* m = matrix3D(perspective);
    invoke(m, "appendTranslation", "nnn", 1.0, 2.0, 3.0);
    Raw expected;
    for (size_t i = 0; i < 16; ++i)
        expected[i] = float(perspective[i]);
    expected[12] += 1;
    expected[13] += 2;
    expected[14] += 3;
    EXPECT_EQ(raw(m), expected);

    // prependTranslation moves the origin first: (1, 1, 1) then the scale by 2.
    Matrix3DObject* s = matrix3D();
    invoke(s, "appendScale", "nnn", 2.0, 2.0, 2.0);
    invoke(s, "prependTranslation", "nnn", 1.0, 1.0, 1.0);
    EXPECT_EQ(fields(read(s, "position")), (std::vector<double>{2, 2, 2, 0}));
    invoke(s, "appendTranslation", "nnn", 1.0, 0.0, 0.0);
    invoke(s, "prependScale", "nnn", 3.0, 1.0, 1.0);
    expectNear(fields(invoke(s, "transformVector", "o", vector3D(1, 0, 0, 9))), {9, 2, 2, 1}, 1e-6,
               "scale 3, move (1, 1, 1), scale 2, move x by 1; w of the input ignored");

    struct ScaleCase {
        const char* method;
        double x;
        int32_t error;
    };
    const ScaleCase scales[] = {{"appendScale", 0, 2183}, {"prependScale", 0, 2183}, {"appendScale", kNaN, 0},
                                {"prependScale", -0.0, 2183}};
    for (const ScaleCase& c : scales) {
        Matrix3DObject* target = matrix3D();
        invoke(target, c.method, "nnn", c.x, 1.0, 1.0);
        EXPECT_EQ(lastError, c.error) << c.method << " " << c.x;
        if (c.error) {
            EXPECT_EQ(raw(target), raw(matrix3D())) << c.method << " leaves the matrix";
        }
    }

    // append: this = lhs x this (this applies first); prepend: this x rhs.
    Matrix3DObject* a = matrix3D();
    invoke(a, "appendTranslation", "nnn", 5.0, 0.0, 0.0);
    Matrix3DObject* b = matrix3D();
    invoke(b, "appendScale", "nnn", 2.0, 2.0, 2.0);
    Matrix3DObject* appended = matrix3D(valuesOf(read(a, "rawData")));
    invoke(appended, "append", "o", b);
    EXPECT_EQ(fields(read(appended, "position")), (std::vector<double>{10, 0, 0, 0}));
    Matrix3DObject* prepended = matrix3D(valuesOf(read(a, "rawData")));
    invoke(prepended, "prepend", "o", b);
    EXPECT_EQ(fields(read(prepended, "position")), (std::vector<double>{5, 0, 0, 0}));
    invoke(prepended, "append", "o", nullptr);
    EXPECT_EQ(lastError, 2007);
    invoke(prepended, "transformVector", "o", nullptr);
    EXPECT_EQ(lastError, 2007);

    expectNear(fields(invoke(a, "deltaTransformVector", "o", vector3D(1, 2, 3))), {1, 2, 3, 0}, 0,
               "without the translation");
}

TEST_F(Matrix3DTest, RotationsTurnRightHandedAboutTheirPivot)
{
    Matrix3DObject* m = matrix3D();
    invoke(m, "appendRotation", "no", 90.0, vector3D(0, 0, 1));
    const Raw r = raw(m);
    EXPECT_NEAR(r[0], 0, 1e-7) << "cos 90 degrees";
    EXPECT_FLOAT_EQ(r[1], 1);
    EXPECT_FLOAT_EQ(r[4], -1);
    expectNear(fields(invoke(m, "transformVector", "o", vector3D(1, 0, 0))), {0, 1, 0, 1}, 1e-7, "x to y");

    struct PivotCase {
        const char* method;
        double ax, ay, az;
    };
    const PivotCase pivots[] = {{"appendRotation", 0, 0, 1}, {"prependRotation", 1, 0, 0},
                                {"appendRotation", 0.6, 0.8, 0}};
    for (const PivotCase& c : pivots) {
        Matrix3DObject* turned = matrix3D();
        Vector3DObject* pivot = vector3D(3, -4, 5);
        invoke(turned, c.method, "noo", 90.0, vector3D(c.ax, c.ay, c.az), pivot);
        expectNear(fields(invoke(turned, "transformVector", "o", pivot)), {3, -4, 5, 1}, 1e-5,
                   std::string(c.method) + ": the pivot stays");
    }
    invoke(m, "appendRotation", "no", 90.0, nullptr);
    EXPECT_EQ(lastError, 2007) << "a null axis";
}

TEST_F(Matrix3DTest, DecompositionReportsTheThreeStyles)
{
    const auto identity = decomposed(matrix3D(), "eulerAngles");
    ASSERT_EQ(identity.size(), 3u);
    EXPECT_EQ(identity[0], (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(identity[1], (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(identity[2], (std::vector<double>{1, 1, 1, 0}));

    Matrix3DObject* near = matrix3D();
    invoke(near, "appendScale", "nnn", 1.0005, 2.0, 1.0);
    EXPECT_EQ(decomposed(near, "eulerAngles")[2], (std::vector<double>{1, 2, 1, 0})) << "1.0005 reports as 1";

    // 180 degrees about y: trace -1, the diagonal branch.
    Matrix3DObject* half = matrix3D();
    invoke(half, "appendRotation", "no", 180.0, vector3D(0, 1, 0));
    invoke(half, "appendTranslation", "nnn", 7.0, 8.0, 9.0);
    const auto q = decomposed(half, "quaternion");
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0], (std::vector<double>{7, 8, 9, 0}));
    expectNear(q[1], {0, 1, 0, 0}, 1e-6, "the quaternion of a half turn about y");
    const auto axisAngle = decomposed(half, "axisAngle");
    expectNear(axisAngle[1], {0, 1, 0, std::numbers::pi}, 1e-6, "axis y, angle pi");

    invoke(half, "decompose", "s", "euler");
    EXPECT_EQ(lastError, 2187);
    invoke(half, "decompose", "S", nullptr);
    EXPECT_EQ(lastError, 2007);
    invoke(half, "recompose", "oS", components({vector3D(0, 0, 0), vector3D(0, 0, 0), vector3D(1, 1, 1)}), nullptr);
    EXPECT_EQ(lastError, 2007);
}

TEST_F(Matrix3DTest, RecompositionBuildsTranslationRotationAndScale)
{
    struct Case {
        const char* what;
        std::vector<Vector3DObject*> parts;
        const char* style;
        bool result;
        int32_t error;
    };
    Matrix3DObject* m = matrix3D();
    const Raw identity = raw(m);
    const Case refused[] = {
        {"two elements", {vector3D(1, 2, 3), vector3D(0, 0, 0)}, "eulerAngles", false, 0},
        {"a null element", {vector3D(1, 2, 3), nullptr, vector3D(1, 1, 1)}, "eulerAngles", false, 0},
        {"a quaternion of squared length 0.25", {vector3D(0, 0, 0), vector3D(0, 0, 0, 0.5), vector3D(1, 1, 1)},
         "quaternion", false, 2004},
        {"another style", {vector3D(0, 0, 0), vector3D(0, 0, 0), vector3D(1, 1, 1)}, "axes", false, 2187},
    };
    for (const Case& c : refused) {
        const Atom result = invoke(m, "recompose", "os", components(c.parts), c.style);
        EXPECT_EQ(lastError, c.error) << c.what;
        if (!c.error) {
            EXPECT_EQ(result, falseAtom) << c.what;
        }
        EXPECT_EQ(raw(m), identity) << c.what << " changes nothing";
    }

    // Axis-angle (0, 0, 2, 1): the axis and the angle divided by the axis's length, so a
    // half radian about z.
    ASSERT_EQ(invoke(m, "recompose", "os",
                     components({vector3D(1, 2, 3), vector3D(0, 0, 2, 1), vector3D(2, 3, 4)}), "axisAngle"),
              trueAtom);
    const Raw r = raw(m);
    EXPECT_NEAR(r[0], 2 * std::cos(0.5), 1e-6) << "x basis scaled by 2";
    EXPECT_NEAR(r[1], 2 * std::sin(0.5), 1e-6);
    EXPECT_NEAR(r[4], -3 * std::sin(0.5), 1e-6) << "y basis scaled by 3";
    EXPECT_FLOAT_EQ(r[10], 4);
    EXPECT_EQ(fields(read(m, "position")), (std::vector<double>{1, 2, 3, 0}));

    // Each style rebuilds what decompose reported.
    Matrix3DObject* source = matrix3D();
    invoke(source, "appendScale", "nnn", 2.0, 0.5, 3.0);
    invoke(source, "appendRotation", "no", 30.0, vector3D(1, 0, 0));
    invoke(source, "appendRotation", "no", -50.0, vector3D(0, 1, 0));
    invoke(source, "appendRotation", "no", 20.0, vector3D(0, 0, 1));
    invoke(source, "appendTranslation", "nnn", 10.0, -20.0, 30.0);
    for (const char* style : {"eulerAngles", "axisAngle", "quaternion"}) {
        const auto parts = decomposed(source, style);
        ASSERT_EQ(parts.size(), 3u) << style;
        std::vector<Vector3DObject*> vectors;
        for (const auto& p : parts)
            vectors.push_back(vector3D(p[0], p[1], p[2], p[3]));
        Matrix3DObject* rebuilt = matrix3D();
        ASSERT_EQ(invoke(rebuilt, "recompose", "os", components(vectors), style), trueAtom) << style;
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(raw(rebuilt)[i], raw(source)[i], 2e-5 * 30) << style << " element " << i;
    }
}

TEST_F(Matrix3DTest, InversionInterpolationAndPointing)
{
    Matrix3DObject* flat = matrix3D({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const Raw kept = raw(flat);
    EXPECT_EQ(invoke(flat, "invert", ""), falseAtom) << "a zero row";
    EXPECT_EQ(raw(flat), kept);
    Matrix3DObject* scaled = matrix3D();
    invoke(scaled, "appendScale", "nnn", 4.0, 2.0, 1.0);
    invoke(scaled, "appendTranslation", "nnn", 8.0, 0.0, 0.0);
    EXPECT_EQ(invoke(scaled, "invert", ""), trueAtom);
    expectNear(fields(invoke(scaled, "transformVector", "o", vector3D(8, 2, 1))), {0, 1, 1, 1}, 1e-6,
               "the inverse undoes move and scale");

    // Percent 2 is percent 1; a scaled matrix gives a pure rotation with the blended
    // translation.
    Matrix3DObject* from = matrix3D();
    invoke(from, "appendScale", "nnn", 3.0, 3.0, 3.0);
    Matrix3DObject* to = matrix3D();
    invoke(to, "appendRotation", "no", 90.0, vector3D(0, 0, 1));
    invoke(to, "appendTranslation", "nnn", 10.0, 20.0, 0.0);
    Matrix3DObject* once = matrix3D(valuesOf(read(from, "rawData")));
    invoke(once, "interpolateTo", "on", to, 2.0);
    Matrix3DObject* whole = matrix3D(valuesOf(read(from, "rawData")));
    invoke(whole, "interpolateTo", "on", to, 1.0);
    EXPECT_EQ(raw(once), raw(whole));
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(raw(whole)[i], raw(to)[i], 1e-6) << "all the way: element " << i;
    const Atom halfway = invoke(matrixClass(), "interpolate", "oon", from, to, 0.5);
    auto* blended = dynamic_cast<Matrix3DObject*>(atomPtr<ScriptObject>(halfway));
    ASSERT_NE(blended, nullptr);
    EXPECT_NEAR(blended->matrix().m[0], std::cos(std::numbers::pi / 4), 1e-6) << "no scale, half the turn";
    EXPECT_EQ(fields(read(blended, "position")), (std::vector<double>{5, 10, 0, 0}));
    EXPECT_EQ(raw(from)[0], 3) << "interpolate leaves its arguments";
    invoke(matrixClass(), "interpolate", "oon", nullptr, to, 0.5);
    EXPECT_EQ(lastError, 2007);

    // Pointing at its own position changes nothing; elsewhere the y axis turns toward the
    // target.
    Matrix3DObject* aimer = matrix3D();
    invoke(aimer, "appendTranslation", "nnn", 1.0, 2.0, 3.0);
    const Raw placed = raw(aimer);
    invoke(aimer, "pointAt", "o", vector3D(1, 2, 3));
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(raw(aimer), placed);
    invoke(aimer, "pointAt", "o", vector3D(1, 2, 13));
    expectNear(fields(invoke(aimer, "deltaTransformVector", "o", vector3D(0, 1, 0))), {0, 0, 1, 0}, 1e-5,
               "y toward a target along +z");
    invoke(aimer, "pointAt", "o", vector3D(11, 2, 3));
    expectNear(fields(invoke(aimer, "deltaTransformVector", "o", vector3D(0, 1, 0))), {1, 0, 0, 0}, 1e-5,
               "y toward a target along +x");
    EXPECT_EQ(fields(read(aimer, "position")), (std::vector<double>{1, 2, 3, 0})) << "about its position";
    invoke(aimer, "pointAt", "o", nullptr);
    EXPECT_EQ(lastError, 2007);
}

TEST_F(Matrix3DTest, BatchTransformsLengthenTheirOutputs)
{
    Matrix3DObject* m = matrix3D();
    invoke(m, "appendScale", "nnn", 2.0, 2.0, 2.0);
    invoke(m, "appendTranslation", "nnn", 1.0, 0.0, 0.0);
    DoubleVectorObject* out = numbers({-1, -1, -1});
    invoke(m, "transformVectors", "oo", numbers({1, 2, 3, 4, 5, 6, 7}), out);
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(valuesOf(out->atom()), (std::vector<double>{3, 4, 6, 9, 10, 12})) << "two points, vout lengthened to 6";
    DoubleVectorObject* longer = numbers({0, 0, 0, 0, 0, 0, 42, 43});
    invoke(m, "transformVectors", "oo", numbers({1, 2, 3, 4, 5, 6, 7}), longer);
    EXPECT_EQ(longer->data()[6], 42) << "vout[6..] untouched";
    EXPECT_EQ(longer->length(), 8u);
    invoke(m, "transformVectors", "oo", nullptr, out);
    EXPECT_EQ(lastError, 2007);

    // Projection: x / w and y / w, 1 / w into every third uvt.
    Matrix3DObject* perspective = matrix3D({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5, 0, 0, 0, 1});
    DoubleVectorObject* projected = numbers({});
    DoubleVectorObject* uvts = numbers({0.25, 0.75, 0, 0.5, 0.5, 0});
    invoke(utilsClass(), "projectVectors", "oooo", perspective, numbers({4, 6, 2, 3, 3, 4}), projected, uvts);
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(valuesOf(projected->atom()), (std::vector<double>{2, 3, 1, 1}));
    EXPECT_EQ(valuesOf(uvts->atom()), (std::vector<double>{0.25, 0.75, 0.5, 0.5, 0.5, 1.0 / 3}));
    // Seven vertices lengthen uvts to 6 only: shorter than the vertices, nothing is done.
    DoubleVectorObject* shortUvts = numbers({9});
    DoubleVectorObject* untouched = numbers({});
    invoke(utilsClass(), "projectVectors", "oooo", perspective, numbers({4, 6, 2, 3, 3, 4, 1}), untouched, shortUvts);
    EXPECT_EQ(valuesOf(untouched->atom()), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(valuesOf(shortUvts->atom()), (std::vector<double>{9, 0, 0, 0, 0, 0}));

    expectNear(fields(invoke(utilsClass(), "projectVector", "oo", perspective, vector3D(4, 6, 2, 7))), {2, 3, 1, 2},
               0, "divided by w, w kept");
    const std::vector<double> byZero =
        fields(invoke(utilsClass(), "projectVector", "oo", matrix3D({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}),
                      vector3D(1, 1, 1)));
    ASSERT_EQ(byZero.size(), 4u);
    EXPECT_TRUE(std::isinf(byZero[0])) << "w of 0: no error, an infinity";
    EXPECT_TRUE(std::isnan(byZero[1])) << "0 times the infinite reciprocal";
    EXPECT_EQ(byZero[3], 0);
    invoke(utilsClass(), "projectVector", "oo", perspective, nullptr);
    EXPECT_EQ(lastError, 2007);
}

TEST_F(Matrix3DTest, Utils3DTurnsACopyAndMakesNoInstances)
{
    EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Utils3D), ""); })),
              2012);

    Matrix3DObject* mat = matrix3D();
    invoke(mat, "appendTranslation", "nnn", 1.0, 2.0, 3.0);
    const Raw before = raw(mat);
    const Atom turned = invoke(utilsClass(), "pointTowards", "noo", 1.0, mat, vector3D(11, 2, 3));
    auto* result = dynamic_cast<Matrix3DObject*>(atomPtr<ScriptObject>(turned));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(raw(mat), before) << "the argument is never changed";
    expectNear(fields(invoke(result, "deltaTransformVector", "o", vector3D(0, 1, 0))), {1, 0, 0, 0}, 1e-5,
               "all the way round: y toward the target");
    const Atom none = invoke(utilsClass(), "pointTowards", "noo", 0.5, mat, vector3D(1, 2, 3));
    EXPECT_EQ(raw(dynamic_cast<Matrix3DObject*>(atomPtr<ScriptObject>(none))), before) << "aimed at itself: a copy";
    invoke(utilsClass(), "pointTowards", "noo", 0.5, mat, nullptr);
    EXPECT_EQ(lastError, 2007);
}

} // namespace
} // namespace ovrik::test
