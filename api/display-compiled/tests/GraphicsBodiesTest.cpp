// The compiled drawing interface over a script-made Shape's Graphics, read back from the
// command list of its node: the shape shorthands, the data objects' entry points with the
// first matching row winning, drawGraphicsData's walk; and the data classes themselves
// (defaults, constructor and setter checks in their order, GraphicsPath's recording) with
// the drawing enumerations and interfaces.
#include "testsupport/DrawingApiTest.h"

#include "vm/builtins/VectorClass.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class GraphicsBodiesTest : public DrawingApiTest {
protected:
    // `new C(args)` as the movie's code; the error number it raised, if any, in `error`.
    ScriptObject* make(uint32_t cid, std::vector<Atom> args = {}, int32_t* error = nullptr)
    {
        ClassClosure* cls = toplevel->getPlayerClass(cid);
        args.insert(args.begin(), cls->atom());
        Atom made = undefinedAtom;
        ExceptionRecord* thrown = asMovie([&] { made = cls->construct(int32_t(args.size() - 1), args.data()); });
        last = thrown;
        if (error)
            *error = errorIdOf(thrown);
        else
            EXPECT_EQ(thrown, nullptr) << "new of class " << cid;
        return isObject(made) ? atomPtr<ScriptObject>(made) : nullptr;
    }
    int32_t refusal(uint32_t cid, std::vector<Atom> args)
    {
        int32_t error = 0;
        make(cid, std::move(args), &error);
        return error;
    }
    // Method `id` on `receiver` as the movie's code: its error number, 0 for none.
    int32_t call(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        last = asMovie([&] { callMethod(id, receiver, std::move(args)); });
        return errorIdOf(last);
    }
    std::string lastMessage()
    {
        if (!last || !isObject(last->atom()))
            return "";
        return text(toplevel->getPublicProperty(last->atom(), str("message")));
    }
    Atom get(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return value;
    }
    int32_t set(ScriptObject* object, const char* name, Atom value)
    {
        last = asMovie([&] { toplevel->setPublicProperty(object, str(name), value); });
        return errorIdOf(last);
    }
    std::string text(Atom value)
    {
        if (isNullOrUndefined(value))
            return "(null)";
        Utf8StringHolder held(core.atomToString(value));
        return held.c_str();
    }
    // A vector's or an array's elements as text.
    std::string elements(Atom value)
    {
        if (!isObject(value))
            return "(null)";
        const double length = AvmCore::toNumber(get(atomPtr<ScriptObject>(value), "length"));
        std::string out;
        for (uint32_t i = 0; i < uint32_t(length); ++i)
            out += (i ? "," : "") + text(atomPtr<ScriptObject>(value)->getUintProperty(i));
        return out;
    }
    Atom s(const char* value) { return stringAtom(str(value)); }
    Atom n(double value) { return core.doubleToAtom(value); }
    // A Vector.<IGraphicsData> of the items (null atoms for nulls).
    Atom dataVector(std::initializer_list<Atom> items)
    {
        ObjectVectorObject* made =
            VectorClass::of(toplevel)->newVector(toplevel->getPlayerClass(pg::cid::IGraphicsData), 0);
        uint32_t i = 0;
        for (Atom item : items)
            made->setUintProperty(i++, item);
        return made->atom();
    }
    Atom solidFill(uint32_t color, double alpha)
    {
        return make(pg::cid::GraphicsSolidFill, {n(color), n(alpha)})->atom();
    }
    Atom gradientFill(const char* spread = "pad")
    {
        return make(pg::cid::GraphicsGradientFill,
                    {s("linear"), array({0xFF0000, 0xFF})->atom(), nullObjectAtom, nullObjectAtom, nullObjectAtom, s(spread)})
            ->atom();
    }
    Atom stroke(Atom fill)
    {
        return make(pg::cid::GraphicsStroke,
                    {n(2), falseAtom, s("normal"), s("none"), s("round"), n(3), fill})
            ->atom();
    }
    // What method `id` records on a fresh Graphics; its error number in `error`, if asked.
    Lines recordedBy(uint32_t method, std::vector<Atom> args, int32_t* error = nullptr)
    {
        graphics = newGraphics();
        const int32_t raised = call(method, graphics, std::move(args));
        if (error)
            *error = raised;
        else
            EXPECT_EQ(raised, 0) << lastMessage();
        return commands();
    }
    Lines recordedByNative(const std::function<void(GraphicsObject*)>& body)
    {
        graphics = newGraphics();
        EXPECT_EQ(asMovie([&] { body(graphics); }), nullptr);
        return commands();
    }

    ExceptionRecord* last = nullptr;
    Gelmo::GCRoot m_bodiesRoot{gc(), this, sizeof(*this)};
};

constexpr const char* kNoLine = "style w0 a25500 c000000 f0 m0 none";
constexpr const char* kTwoPixelLine = "style w40 a25500 c000000 f140 m0";
constexpr const char* kGradientLine =
    "gradient linear line o0 fixed(8000,0,0,8000,0,0) 0:ffff0000 255:ff0000ff";

TEST_F(GraphicsBodiesTest, CirclesAndEllipsesAreOneRoundedRectangle)
{
    EXPECT_EQ(recordedBy(pg::mid::Graphics_drawCircle, {n(10), n(20), n(5)}),
              recordedByNative([](GraphicsObject* g) { g->drawRoundRect(5, 15, 10, 10, 10, 10); }));
    EXPECT_EQ(commands().size(), 13u);
    EXPECT_EQ(recordedBy(pg::mid::Graphics_drawEllipse, {n(0), n(0), n(100), n(50)}),
              recordedByNative([](GraphicsObject* g) { g->drawRoundRect(0, 0, 100, 50, 100, 50); }));
    EXPECT_EQ(recordedBy(pg::mid::Graphics_drawCircle, {n(kNaN), n(20), n(5)}),
              recordedByNative([](GraphicsObject* g) { g->drawRoundRect(0, 15, 10, 10, 10, 10); }))
        << "a corner that is no number is 0";
    int32_t error = 0;
    EXPECT_EQ(recordedBy(pg::mid::Graphics_drawCircle, {n(0), n(0), n(kNaN)}, &error), Lines{});
    EXPECT_EQ(error, 2004);
}

TEST_F(GraphicsBodiesTest, FillObjectsCallTheNativeOfTheirClass)
{
    const struct {
        const char* what;
        Atom fill;
        Lines recorded;
    } cases[] = {
        {"null ends the fill", nullObjectAtom, {"end"}},
        {"an end fill", make(pg::cid::GraphicsEndFill)->atom(), {"end"}},
        {"a solid fill", solidFill(0xFF, 0.5), {"fill 0000ff a12750"}},
        {"a gradient whose spread is none, passed on", gradientFill("none"),
         {"gradient linear o0 fixed(8000,0,0,8000,0,0) 0:ffff0000 255:ff0000ff"}},
        {"a shader fill records nothing", make(pg::cid::GraphicsShaderFill)->atom(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordedBy(pg::mid::Graphics_beginFillObject, {c.fill}), c.recorded) << c.what;
}

TEST_F(GraphicsBodiesTest, StrokeObjectsSetTheLineOfTheirFill)
{
    const struct {
        const char* what;
        Atom stroke;
        Lines recorded;
    } cases[] = {
        {"null switches the line off", nullObjectAtom, {kNoLine}},
        {"a stroke without a fill too", make(pg::cid::GraphicsStroke, {n(2)})->atom(), {kNoLine}},
        {"a solid fill: one line style of its colour and alpha", stroke(solidFill(255, 0.5)),
         {"style w40 a12750 c0000ff f140 m0"}},
        {"an end fill: no call at all", stroke(make(pg::cid::GraphicsEndFill)->atom()), {}},
        {"a gradient fill: a line style, then the gradient line", stroke(gradientFill()),
         {kTwoPixelLine, kGradientLine}},
        {"a shader fill: the line style alone", stroke(make(pg::cid::GraphicsShaderFill)->atom()), {kTwoPixelLine}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordedBy(pg::mid::Graphics_beginStrokeObject, {c.stroke}), c.recorded) << c.what;

    // The stroke's own modes reach lineStyle, the scale mode before caps and joints.
    ScriptObject* own = make(pg::cid::GraphicsStroke, {n(1.5), trueAtom, s("vertical"), s("square"), s("miter"), n(4),
                                                       solidFill(0x10203, 1)});
    EXPECT_EQ(recordedBy(pg::mid::Graphics_beginStrokeObject, {own->atom()}),
              Lines{"style w40 a25500 c010203 f2a3 m1024"});
}

TEST_F(GraphicsBodiesTest, TheBitmapMembersTakeTheFillsBitmapData)
{
    ScriptObject* bitmapFill = make(pg::cid::GraphicsBitmapFill);
    int32_t error = 0;
    EXPECT_EQ(recordedBy(pg::mid::Graphics_beginFillObject, {bitmapFill->atom()}, &error), Lines{});
    EXPECT_EQ(error, 2007) << "a fill without a BitmapData names the bitmap";
    EXPECT_EQ(recordedBy(pg::mid::Graphics_beginStrokeObject, {stroke(bitmapFill->atom())}, &error),
              Lines{kTwoPixelLine});
    EXPECT_EQ(error, 2007) << "after the line's style";
}

TEST_F(GraphicsBodiesTest, PathObjectsDrawTheirPathOrTriangles)
{
    ScriptObject* path = make(pg::cid::GraphicsPath, {ints({1, 2})->atom(), numbers({1, 2, 3, 4})->atom(), s("nonZero")});
    EXPECT_EQ(recordedBy(pg::mid::Graphics_drawPathObject, {path->atom()}),
              (Lines{"move 0 0", "path w2 commands 1,2,1 coords 20,40,60,80,0,0"}));
    ScriptObject* triangles = make(pg::cid::GraphicsTrianglePath,
                                   {numbers({0, 0, 1, 0, 0, 1})->atom(), ints({0, 1, 2})->atom(), nullObjectAtom, s("positive")});
    EXPECT_EQ(recordedBy(pg::mid::Graphics_drawPathObject, {triangles->atom()}),
              (Lines{"move 0 0", "triangles c1 vertices 0,0,20,0,0,20 indices 0,1,2 uvt "}))
        << "the vertices first, as the native takes them";
    EXPECT_EQ(recordedBy(pg::mid::Graphics_drawPathObject, {make(pg::cid::GraphicsPath)->atom()}), Lines{})
        << "a path without commands draws nothing";
    EXPECT_EQ(recordedBy(pg::mid::Graphics_drawPathObject, {nullObjectAtom}), Lines{});
    EXPECT_FALSE(hasData());
}

TEST_F(GraphicsBodiesTest, DrawGraphicsDataWalksItsItemsInOrderAndStopsAtAnError)
{
    EXPECT_EQ(recordedBy(pg::mid::Graphics_drawGraphicsData, {nullObjectAtom}), Lines{});
    EXPECT_FALSE(hasData()) << "null is not an error";

    ScriptObject* path = make(pg::cid::GraphicsPath);
    ASSERT_EQ(call(pg::mid::GraphicsPath_moveTo, path, {n(1), n(2)}), 0);
    ASSERT_EQ(call(pg::mid::GraphicsPath_lineTo, path, {n(3), n(4)}), 0);
    const Atom items = dataVector({stroke(solidFill(0xFF, 1)), nullObjectAtom, solidFill(0xFF00, 1), path->atom(),
                                   nullObjectAtom, make(pg::cid::GraphicsEndFill)->atom()});
    EXPECT_EQ(recordedBy(pg::mid::Graphics_drawGraphicsData, {items}),
              (Lines{"style w40 a25500 c0000ff f140 m0", "fill 00ff00 a25500", "move 0 0",
                     "path w1 commands 1,2,1 coords 20,40,60,80,0,0", "end"}));

    ScriptObject* odd = make(pg::cid::GraphicsPath, {ints({1})->atom(), numbers({1, 2, 3})->atom()});
    int32_t error = 0;
    EXPECT_EQ(recordedBy(pg::mid::Graphics_drawGraphicsData,
                         {dataVector({solidFill(1, 1), odd->atom(), solidFill(2, 1)})}, &error),
              Lines{"fill 000001 a25500"})
        << "the items after the failing one are not visited";
    EXPECT_EQ(error, 2004);
}

TEST_F(GraphicsBodiesTest, GraphicsPathRecordsItsCommandsAndCoordinates)
{
    ScriptObject* path = make(pg::cid::GraphicsPath);
    EXPECT_EQ(get(path, "commands"), nullObjectAtom);
    EXPECT_EQ(get(path, "data"), nullObjectAtom);
    EXPECT_EQ(text(get(path, "winding")), "evenOdd");
    ASSERT_EQ(call(pg::mid::GraphicsPath_moveTo, path, {n(1), n(2)}), 0);
    ASSERT_EQ(call(pg::mid::GraphicsPath_wideLineTo, path, {n(3), n(4)}), 0);
    EXPECT_EQ(elements(get(path, "commands")), "1,5");
    EXPECT_EQ(elements(get(path, "data")), "1,2,0,0,3,4");
    ASSERT_EQ(call(pg::mid::GraphicsPath_curveTo, path, {n(1), n(2), n(3), n(4)}), 0);
    ASSERT_EQ(call(pg::mid::GraphicsPath_wideMoveTo, path, {n(5), n(6)}), 0);
    ASSERT_EQ(call(pg::mid::GraphicsPath_lineTo, path, {n(7.5), n(8)}), 0);
    EXPECT_EQ(elements(get(path, "commands")), "1,5,3,4,2");
    EXPECT_EQ(elements(get(path, "data")), "1,2,0,0,3,4,1,2,3,4,0,0,5,6,7.5,8");

    // A fixed vector refuses the numbers after the command went in.
    const Atom fixed = numbers({})->atom();
    ASSERT_EQ(set(atomPtr<ScriptObject>(fixed), "fixed", trueAtom), 0);
    ASSERT_EQ(set(path, "data", fixed), 0);
    EXPECT_EQ(call(pg::mid::GraphicsPath_moveTo, path, {n(1), n(1)}), 1126);
    EXPECT_EQ(elements(get(path, "commands")), "1,5,3,4,2,1");
    EXPECT_EQ(elements(get(path, "data")), "");
}

TEST_F(GraphicsBodiesTest, DataClassesStartWithTheirDeclaredDefaults)
{
    const struct {
        uint32_t cid;
        const char* field;
        const char* value;
    } cases[] = {
        {pg::cid::GraphicsStroke, "thickness", "NaN"},      {pg::cid::GraphicsStroke, "pixelHinting", "false"},
        {pg::cid::GraphicsStroke, "scaleMode", "normal"},   {pg::cid::GraphicsStroke, "caps", "none"},
        {pg::cid::GraphicsStroke, "joints", "round"},       {pg::cid::GraphicsStroke, "miterLimit", "3"},
        {pg::cid::GraphicsStroke, "fill", "(null)"},        {pg::cid::GraphicsSolidFill, "color", "0"},
        {pg::cid::GraphicsSolidFill, "alpha", "1"},         {pg::cid::GraphicsBitmapFill, "bitmapData", "(null)"},
        {pg::cid::GraphicsBitmapFill, "matrix", "(null)"},  {pg::cid::GraphicsBitmapFill, "repeat", "true"},
        {pg::cid::GraphicsBitmapFill, "smooth", "false"},   {pg::cid::GraphicsGradientFill, "type", "linear"},
        {pg::cid::GraphicsGradientFill, "colors", "(null)"}, {pg::cid::GraphicsGradientFill, "matrix", "(null)"},
        {pg::cid::GraphicsGradientFill, "spreadMethod", "pad"},
        {pg::cid::GraphicsGradientFill, "interpolationMethod", "rgb"},
        {pg::cid::GraphicsGradientFill, "focalPointRatio", "0"},
        {pg::cid::GraphicsShaderFill, "shader", "(null)"},  {pg::cid::GraphicsShaderFill, "matrix", "(null)"},
        {pg::cid::GraphicsTrianglePath, "vertices", "(null)"},
        {pg::cid::GraphicsTrianglePath, "indices", "(null)"},
        {pg::cid::GraphicsTrianglePath, "uvtData", "(null)"},
        {pg::cid::GraphicsTrianglePath, "culling", "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(get(make(c.cid), c.field)), c.value) << c.field << " of class " << c.cid;

    // The constructor's arguments land in their fields, the triangle path's vertices first.
    const Atom vertices = numbers({1, 2})->atom();
    const Atom indices = ints({0})->atom();
    ScriptObject* triangles = make(pg::cid::GraphicsTrianglePath, {vertices, indices});
    EXPECT_EQ(get(triangles, "vertices"), vertices);
    EXPECT_EQ(get(triangles, "indices"), indices);
    ScriptObject* fill = make(pg::cid::GraphicsSolidFill, {n(-1), n(kNaN)});
    EXPECT_EQ(text(get(fill, "color")), "4294967295");
    EXPECT_EQ(text(get(fill, "alpha")), "NaN");
}

TEST_F(GraphicsBodiesTest, ModeStringsAreCheckedInOrderAndNamed)
{
    const Atom plain = toplevel->objectClass()->createInstance()->atom();
    const struct {
        const char* what;
        uint32_t cid;
        std::vector<Atom> args;
        int32_t error;
        const char* parameter;
    } cases[] = {
        {"a lower-case z", pg::cid::GraphicsPath, {nullObjectAtom, nullObjectAtom, s("nonzero")}, 2008, "winding"},
        {"spread none is accepted", pg::cid::GraphicsGradientFill,
         {s("linear"), nullObjectAtom, nullObjectAtom, nullObjectAtom, nullObjectAtom, s("none")}, 0, nullptr},
        {"a null spread is not", pg::cid::GraphicsGradientFill,
         {s("linear"), nullObjectAtom, nullObjectAtom, nullObjectAtom, nullObjectAtom, nullObjectAtom}, 2008,
         "spreadMethod"},
        {"the type is checked first", pg::cid::GraphicsGradientFill,
         {s("conic"), nullObjectAtom, nullObjectAtom, nullObjectAtom, nullObjectAtom, s("wrap")}, 2008, "type"},
        {"interpolation last", pg::cid::GraphicsGradientFill,
         {s("radial"), nullObjectAtom, nullObjectAtom, nullObjectAtom, nullObjectAtom, s("pad"), s("RGB")}, 2008,
         "interpolationMethod"},
        {"the spread is made a String", pg::cid::GraphicsGradientFill,
         {s("radial"), nullObjectAtom, nullObjectAtom, nullObjectAtom, nullObjectAtom, n(7)}, 2008, "spreadMethod"},
        {"a box that is no Matrix, before any mode", pg::cid::GraphicsGradientFill,
         {s("conic"), nullObjectAtom, nullObjectAtom, nullObjectAtom, plain}, 1034, nullptr},
        {"the scale mode is checked first", pg::cid::GraphicsStroke,
         {n(1), falseAtom, s("x"), s("x"), s("x")}, 2008, "scaleMode"},
        {"then the caps", pg::cid::GraphicsStroke, {n(1), falseAtom, s("normal"), s("butt")}, 2008, "caps"},
        {"then the joints", pg::cid::GraphicsStroke, {n(1), falseAtom, s("normal"), s("round"), s("Round")}, 2008,
         "joints"},
        {"cullings match case", pg::cid::GraphicsTrianglePath,
         {nullObjectAtom, nullObjectAtom, nullObjectAtom, s("NONE")}, 2008, "culling"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(c.cid, c.args), c.error) << c.what;
        if (c.parameter) {
            EXPECT_EQ(lastMessage(), "Error #2008: Parameter " + std::string(c.parameter)
                                         + " must be one of the accepted values.")
                << c.what;
        }
    }

    ScriptObject* triangles = make(pg::cid::GraphicsTrianglePath);
    EXPECT_EQ(set(triangles, "culling", s("negative")), 0);
    EXPECT_EQ(set(triangles, "culling", s("both")), 2008);
    EXPECT_EQ(text(get(triangles, "culling")), "negative") << "a refused value is not stored";
    const struct {
        uint32_t cid;
        const char* field;
        const char* accepted;
    } setters[] = {
        {pg::cid::GraphicsGradientFill, "type", "radial"},
        {pg::cid::GraphicsGradientFill, "spreadMethod", "repeat"},
        {pg::cid::GraphicsGradientFill, "interpolationMethod", "linearRGB"},
        {pg::cid::GraphicsPath, "winding", "nonZero"},
        {pg::cid::GraphicsStroke, "scaleMode", "horizontal"},
        {pg::cid::GraphicsStroke, "caps", "square"},
        {pg::cid::GraphicsStroke, "joints", "bevel"},
    };
    for (const auto& c : setters) {
        ScriptObject* object = make(c.cid);
        EXPECT_EQ(set(object, c.field, s(c.accepted)), 0) << c.field;
        EXPECT_EQ(set(object, c.field, nullStringAtom), 2008) << c.field << ": null is never accepted";
        EXPECT_EQ(lastMessage(),
                  "Error #2008: Parameter " + std::string(c.field) + " must be one of the accepted values.");
        EXPECT_EQ(text(get(object, c.field)), c.accepted) << c.field;
    }
}

TEST_F(GraphicsBodiesTest, EnumerationsHoldTheirConstantsAndInterfacesMarkTheDataClasses)
{
    const struct {
        uint32_t cid;
        const char* name;
        const char* value;
    } constants[] = {
        {pg::cid::GradientType, "LINEAR", "linear"},        {pg::cid::GradientType, "RADIAL", "radial"},
        {pg::cid::SpreadMethod, "PAD", "pad"},              {pg::cid::SpreadMethod, "REFLECT", "reflect"},
        {pg::cid::SpreadMethod, "REPEAT", "repeat"},        {pg::cid::InterpolationMethod, "RGB", "rgb"},
        {pg::cid::InterpolationMethod, "LINEAR_RGB", "linearRGB"},
        {pg::cid::LineScaleMode, "NORMAL", "normal"},       {pg::cid::LineScaleMode, "VERTICAL", "vertical"},
        {pg::cid::LineScaleMode, "HORIZONTAL", "horizontal"}, {pg::cid::LineScaleMode, "NONE", "none"},
        {pg::cid::CapsStyle, "ROUND", "round"},             {pg::cid::CapsStyle, "NONE", "none"},
        {pg::cid::CapsStyle, "SQUARE", "square"},           {pg::cid::JointStyle, "ROUND", "round"},
        {pg::cid::JointStyle, "BEVEL", "bevel"},            {pg::cid::JointStyle, "MITER", "miter"},
        {pg::cid::GraphicsPathCommand, "NO_OP", "0"},       {pg::cid::GraphicsPathCommand, "MOVE_TO", "1"},
        {pg::cid::GraphicsPathCommand, "LINE_TO", "2"},     {pg::cid::GraphicsPathCommand, "CURVE_TO", "3"},
        {pg::cid::GraphicsPathCommand, "WIDE_MOVE_TO", "4"}, {pg::cid::GraphicsPathCommand, "WIDE_LINE_TO", "5"},
        {pg::cid::GraphicsPathWinding, "EVEN_ODD", "evenOdd"},
        {pg::cid::GraphicsPathWinding, "NON_ZERO", "nonZero"},
        {pg::cid::TriangleCulling, "NONE", "none"},         {pg::cid::TriangleCulling, "POSITIVE", "positive"},
        {pg::cid::TriangleCulling, "NEGATIVE", "negative"},
    };
    for (const auto& c : constants) {
        ClassClosure* cls = toplevel->getPlayerClass(c.cid);
        EXPECT_EQ(text(get(cls, c.name)), c.value) << c.name;
    }
    ClassClosure* joints = toplevel->getPlayerClass(pg::cid::JointStyle);
    EXPECT_EQ(set(joints, "ROUND", s("square")), 1074);
    EXPECT_EQ(text(get(joints, "ROUND")), "round");
    ScriptObject* made = make(pg::cid::JointStyle);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(set(made, "extra", n(1)), 1056) << "sealed";

    const struct {
        const char* what;
        Atom object;
        uint32_t type;
        bool is;
    } marks[] = {
        {"a path is data", make(pg::cid::GraphicsPath)->atom(), pg::cid::IGraphicsData, true},
        {"a path is a path", make(pg::cid::GraphicsPath)->atom(), pg::cid::IGraphicsPath, true},
        {"a triangle path is a path", make(pg::cid::GraphicsTrianglePath)->atom(), pg::cid::IGraphicsPath, true},
        {"a stroke is no fill", make(pg::cid::GraphicsStroke)->atom(), pg::cid::IGraphicsFill, false},
        {"a stroke is a stroke", make(pg::cid::GraphicsStroke)->atom(), pg::cid::IGraphicsStroke, true},
        {"an end fill is a fill", make(pg::cid::GraphicsEndFill)->atom(), pg::cid::IGraphicsFill, true},
        {"a bitmap fill is data", make(pg::cid::GraphicsBitmapFill)->atom(), pg::cid::IGraphicsData, true},
        {"nothing is a draw command", make(pg::cid::GraphicsSolidFill)->atom(), pg::cid::IDrawCommand, false},
    };
    for (const auto& c : marks)
        EXPECT_EQ(toplevel->isInstanceOfPlayerClass(c.object, c.type), c.is) << c.what;
}

} // namespace
} // namespace ovrik::test
