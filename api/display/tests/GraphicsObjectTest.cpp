// The drawing natives of a script-made Shape's Graphics, read back from the command list
// of the Shape's node (and painted, for the colour of a fill): each native's coercions,
// checks and exact appends, the matrix forms of the fills, the refused calls that leave
// no drawing data, copying and clearing, and the construction only the player may make.
#include "testsupport/DrawingApiTest.h"
#include "testsupport/DrawingStage.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/display/DisplayList.h"
#include "player/display/GraphicsData.h"
#include "player/display/SObject.h"

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

class GraphicsObjectTest : public DrawingApiTest {
protected:
    // Float matrices are the player's from SWF 8 on.
    GraphicsObjectTest() { player.version().setRootSwfVersion(10); }

    // Runs `body` on a fresh Graphics as the movie's code: its error number (0 for none).
    int32_t run(const std::function<void(GraphicsObject*)>& body)
    {
        graphics = newGraphics();
        return errorIdOf(asMovie([&] { body(graphics); }));
    }
    // The text of the message of what `body` raises on a fresh Graphics.
    std::string messageOf(const std::function<void(GraphicsObject*)>& body)
    {
        graphics = newGraphics();
        ExceptionRecord* thrown = asMovie([&] { body(graphics); });
        if (!thrown || !isObject(thrown->atom()))
            return "";
        const Atom message = toplevel->getPublicProperty(thrown->atom(), core.internConstantString("message"));
        return isString(message) ? coretest::text(atomPtr<String>(message)) : "";
    }
    ArrayObject* sequence(uint32_t count, double step)
    {
        ArrayObject* made = array({});
        for (uint32_t i = 0; i < count; ++i)
            made->setUintProperty(i, core.doubleToAtom(i * step));
        return made;
    }
    MatrixObject* matrix(double a, double b, double c, double d, double tx, double ty)
    {
        return dynamic_cast<MatrixObject*>(
            toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Matrix), "nnnnnn", a, b, c, d, tx, ty));
    }
};

TEST_F(GraphicsObjectTest, LineStyleRoundsItsWidthAndBuildsItsFlagsWithoutRefusingAnyMode)
{
    struct Case {
        const char* what;
        double thickness;
        uint32_t color;
        double alpha;
        bool pixelHinting;
        const char* scaleMode;
        const char* caps;
        const char* joints;
        double miterLimit;
        const char* recorded;
    };
    const Case cases[] = {
        {"no thickness: no line", kNaN, 0, 1, false, "normal", nullptr, nullptr, 3,
         "style w0 a25500 c000000 f0 m0 none"},
        {"no thickness keeps its colour", kNaN, 0xFF0000, 1, false, nullptr, nullptr, nullptr, 3,
         "style w0 a25500 cff0000 f0 m0 none"},
        {"0.5 rounds to 0, ties to even", 0.5, 0, 1, false, nullptr, nullptr, nullptr, 3,
         "style w0 a25500 c000000 f0 m0"},
        {"2.5 rounds to 2 pixels", 2.5, 0, 1, false, nullptr, nullptr, nullptr, 3, "style w40 a25500 c000000 f0 m0"},
        {"300 clamps to 255 pixels", 300, 0, 1, false, nullptr, nullptr, nullptr, 3,
         "style w5100 a25500 c000000 f0 m0"},
        {"a negative width is none", -4, 0, 1, false, nullptr, nullptr, nullptr, 3, "style w0 a25500 c000000 f0 m0"},
        {"an infinite width clamps", kInfinity, 0, 1, false, nullptr, nullptr, nullptr, 3,
         "style w5100 a25500 c000000 f0 m0"},
        {"miter 4 passes 1,024", 1, 0, 1, false, nullptr, nullptr, "miter", 4, "style w20 a25500 c000000 f20 m1024"},
        {"a miter limit of NaN clamps to 1", 1, 0, 1, false, nullptr, nullptr, "miter", kNaN,
         "style w20 a25500 c000000 f20 m256"},
        {"bevel: no miter factor", 1, 0, 1, false, nullptr, nullptr, "bevel", 9, "style w20 a25500 c000000 f10 m0"},
        {"hinting, horizontal, square", 1, 0, 1, true, "horizontal", "square", nullptr, 3,
         "style w20 a25500 c000000 f285 m0"},
        {"vertical, no caps", 1, 0, 1, false, "vertical", "none", nullptr, 3, "style w20 a25500 c000000 f142 m0"},
        {"no scaling", 1, 0, 1, false, "none", nullptr, nullptr, 3, "style w20 a25500 c000000 f6 m0"},
        {"unknown modes act as the defaults", 1, 0, 1, false, "NONE", "Square", "MITER", 4,
         "style w20 a25500 c000000 f0 m0"},
        {"alpha NaN is 0", 1, 0x10203, kNaN, false, nullptr, nullptr, nullptr, 3, "style w20 a0 c010203 f0 m0"},
        {"alpha 0.5", 1, 0, 0.5, false, nullptr, nullptr, nullptr, 3, "style w20 a12750 c000000 f0 m0"},
    };
    const auto text = [&](const char* value) { return value ? str(value) : nullptr; };
    for (const Case& c : cases) {
        EXPECT_EQ(run([&](GraphicsObject* g) {
                      g->lineStyle(c.thickness, c.color, c.alpha, c.pixelHinting, text(c.scaleMode), text(c.caps),
                                   text(c.joints), c.miterLimit);
                  }),
                  0)
            << c.what;
        EXPECT_EQ(commands(), Lines{c.recorded}) << c.what;
    }
}

TEST_F(GraphicsObjectTest, FillsAndPointsRecordTheirConvertedValues)
{
    struct Case {
        const char* what;
        std::function<void(GraphicsObject*)> call;
        Lines recorded;
    };
    const Case cases[] = {
        {"all ones is white", [](GraphicsObject* g) { g->beginFill(0xFFFFFFFF, 1); }, {"fill ffffff a25500"}},
        {"alpha NaN is 0", [](GraphicsObject* g) { g->beginFill(0x123456, kNaN); }, {"fill 123456 a0"}},
        {"alpha clamps to 100 percent", [](GraphicsObject* g) { g->beginFill(0xFF00FF00, 7); }, {"fill 00ff00 a25500"}},
        {"an x that is no number is 0", [](GraphicsObject* g) { g->moveTo(kNaN, 5); }, {"move 0 100"}},
        {"ties round to even", [](GraphicsObject* g) { g->lineTo(0.125, 0.375); }, {"line 2 8"}},
        {"infinities saturate", [](GraphicsObject* g) { g->moveTo(kInfinity, -kInfinity); },
         {"move 2147483647 -2147483648"}},
        {"a curve in argument order", [](GraphicsObject* g) { g->curveTo(1, 2, kNaN, 4); }, {"curve 20 40 0 80"}},
        {"end fill", [](GraphicsObject* g) { g->endFill(); }, {"end"}},
        {"shader fills do nothing",
         [](GraphicsObject* g) {
             g->lineTo(0, 0);
             g->beginShaderFill(nullptr, nullptr);
             g->lineShaderStyle(nullptr, nullptr);
         },
         {"line 0 0"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.call), 0) << c.what;
        EXPECT_EQ(commands(), c.recorded) << c.what;
    }
    EXPECT_EQ(run([](GraphicsObject* g) { g->beginShaderFill(nullptr, nullptr); }), 0);
    EXPECT_FALSE(hasData()) << "a shader fill makes no drawing data";
}

TEST_F(GraphicsObjectTest, AFillPaintsItsColourWhateverItsTopByteHolds)
{
    const struct {
        const char* what;
        uint32_t color;
        uint32_t painted;
    } cases[] = {
        {"all ones is white", 0xFFFFFFFF, 0xFFFFFFFF},
        {"white", 0x00FFFFFF, 0xFFFFFFFF},
        {"a top byte over red", 0x80FF0000, 0xFFFF0000},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run([&](GraphicsObject* g) {
                      g->beginFill(c.color, 1);
                      g->drawRect(2, 2, 12, 12);
                      g->endFill();
                  }),
                  0)
            << c.what;
        // The node's list replayed and painted on a stage of its own.
        vello::test::DrawingStage stage(16, 16, 4);
        stage.node()->setGraphicsData(vello::GraphicsData::copy(*nodeOf(graphics)->graphics(), stage.node()));
        stage.paint(stage.toGrid(1));
        EXPECT_EQ(stage.pixel(8, 8), c.painted) << c.what;
        EXPECT_EQ(stage.pixel(0, 0), 0u) << c.what << ": outside the rectangle";
    }
}

TEST_F(GraphicsObjectTest, RectanglesDrawTheirOutlinesAndRefuseSizesThatAreNoNumber)
{
    EXPECT_EQ(run([](GraphicsObject* g) { g->drawRect(1, 2, 3, 4); }), 0);
    EXPECT_EQ(commands(), (Lines{"move 20 40", "line 80 40", "line 80 120", "line 20 120", "line 20 40"}));
    EXPECT_EQ(run([](GraphicsObject* g) { g->drawRect(kNaN, 0, -5, -5); }), 0);
    EXPECT_EQ(commands(), (Lines{"move 0 0", "line -100 0", "line -100 -100", "line 0 -100", "line 0 0"}))
        << "negative sizes are drawn as they are";

    EXPECT_EQ(run([](GraphicsObject* g) { g->drawRoundRect(0, 0, 100, 50, 0, 30); }), 0);
    EXPECT_EQ(commands(), (Lines{"move 2000 1000", "line 0 1000", "line 0 0", "line 2000 0", "line 2000 1000"}))
        << "a zero ellipse size draws the rectangle from its bottom right corner";

    const struct {
        const char* what;
        std::function<void(GraphicsObject*)> call;
        std::function<void(GraphicsObject*)> same;
    } equal[] = {
        {"the ellipse height is the width when it is no number",
         [](GraphicsObject* g) { g->drawRoundRect(0, 0, 100, 50, 20, kNaN); },
         [](GraphicsObject* g) { g->drawRoundRect(0, 0, 100, 50, 20, 20); }},
        {"the ellipse clamps to the rectangle", [](GraphicsObject* g) { g->drawRoundRect(0, 0, 10, 10, 40, 40); },
         [](GraphicsObject* g) { g->drawRoundRect(0, 0, 10, 10, 10, 10); }},
    };
    for (const auto& c : equal) {
        EXPECT_EQ(run(c.same), 0) << c.what;
        const Lines expected = commands();
        EXPECT_EQ(expected.size(), 13u) << c.what;
        EXPECT_EQ(run(c.call), 0) << c.what;
        EXPECT_EQ(commands(), expected) << c.what;
    }

    EXPECT_EQ(run([](GraphicsObject* g) { g->drawRoundRectComplex(0, 0, 10, 10, 8, 8, 8, 8); }), 0);
    EXPECT_EQ(commands(), (Lines{"move 200 100", "curve 200 141 171 171", "curve 141 200 100 200",
                                 "curve 59 200 29 171", "curve 0 141 0 100", "curve 0 59 29 29", "curve 59 0 100 0",
                                 "curve 141 0 171 29", "curve 200 59 200 100"}))
        << "radii that do not fit are halved, and sides of no length get no line";
    EXPECT_EQ(run([](GraphicsObject* g) { g->drawRoundRectComplex(1, 1, 2, 3, 0, 0, 0, 0); }), 0);
    EXPECT_EQ(commands(), (Lines{"move 60 80", "line 20 80", "line 20 20", "line 60 20", "line 60 80"}));

    const struct {
        const char* what;
        std::function<void(GraphicsObject*)> call;
    } refused[] = {
        {"drawRect width", [](GraphicsObject* g) { g->drawRect(0, 0, kNaN, 1); }},
        {"drawRect height", [](GraphicsObject* g) { g->drawRect(0, 0, 1, kNaN); }},
        {"drawRoundRect ellipse width", [](GraphicsObject* g) { g->drawRoundRect(0, 0, 1, 1, kNaN, 1); }},
        {"drawRoundRect height", [](GraphicsObject* g) { g->drawRoundRect(0, 0, 1, kNaN, 1, 1); }},
        {"drawRoundRectComplex radius", [](GraphicsObject* g) { g->drawRoundRectComplex(0, 0, 1, 1, 0, 0, 0, kNaN); }},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(run(c.call), 2004) << c.what;
        EXPECT_FALSE(hasData()) << c.what << ": a refused call makes no drawing data";
    }
}

TEST_F(GraphicsObjectTest, GradientsRecordTheirStopsOptionsAndBox)
{
    String* const none = nullptr;
    struct Case {
        const char* what;
        std::function<void(GraphicsObject*)> call;
        Lines recorded;
    };
    const Case cases[] = {
        {"two stops, the default box in 16.16 off a display list",
         [&](GraphicsObject* g) {
             g->beginGradientFill(str("linear"), array({0xFF0000, 0x0000FF}), array({1, 0.5}), array({0, 255}),
                                  nullptr, str("pad"), str("rgb"), 0);
         },
         {"gradient linear o0 fixed(8000,0,0,8000,0,0) 0:ffff0000 255:7f0000ff"}},
        {"no alphas and ratios: opaque, spread evenly",
         [&](GraphicsObject* g) {
             g->beginGradientFill(str("linear"), array({1, 2, 3}), nullptr, nullptr, nullptr, none, none, 0);
         },
         {"gradient linear o0 fixed(8000,0,0,8000,0,0) 0:ff000001 127:ff000002 255:ff000003"}},
        {"radial: focal 0.5, unknown spread and interpolation",
         [&](GraphicsObject* g) {
             g->beginGradientFill(str("radial"), array({0}), nullptr, nullptr, nullptr, str("bogus"), str("bogus"),
                                  0.5);
         },
         {"gradient radial o80 fixed(8000,0,0,8000,0,0) 0:ff000000"}},
        {"focal -2 clamps to -255, reflect, linear RGB, a line",
         [&](GraphicsObject* g) {
             g->lineGradientStyle(str("radial"), array({0}), nullptr, nullptr, nullptr, str("reflect"),
                                  str("linearRGB"), -2);
         },
         {"gradient radial line ob01 fixed(8000,0,0,8000,0,0) 0:ff000000"}},
        {"repeat; a linear gradient keeps no focal point",
         [&](GraphicsObject* g) {
             g->beginGradientFill(str("linear"), array({0}), nullptr, nullptr, nullptr, str("repeat"), none, 1);
         },
         {"gradient linear o1000 fixed(8000,0,0,8000,0,0) 0:ff000000"}},
        {"a matrix is the player's form, its translation truncated",
         [&](GraphicsObject* g) {
             g->beginGradientFill(str("linear"), array({0}), nullptr, nullptr, matrix(2, 0, 0.5, 3, 1.58, -1.58), none,
                                  none, 0);
         },
         {"gradient linear o0 float(2,0,0.5,3,31,-31) 0:ff000000"}},
        {"alpha NaN counts as 0, and a missing element reads as undefined",
         [&](GraphicsObject* g) {
             ArrayObject* alphas = array({kNaN, 0});
             alphas->setUintProperty(1, undefinedAtom);
             g->beginGradientFill(str("linear"), array({0xFF, 0xFF}), alphas, array({0, 255}), nullptr, none, none, 0);
         },
         {"gradient linear o0 fixed(8000,0,0,8000,0,0) 0:000000ff 255:000000ff"}},
        {"short alphas: nothing", [&](GraphicsObject* g) {
             g->beginGradientFill(str("linear"), array({0, 1}), array({1}), nullptr, nullptr, none, none, 0);
         }, {}},
        {"ratio 256: nothing", [&](GraphicsObject* g) {
             g->beginGradientFill(str("linear"), array({0, 1}), nullptr, array({0, 256}), nullptr, none, none, 0);
         }, {}},
        {"ratio -1: nothing", [&](GraphicsObject* g) {
             g->beginGradientFill(str("linear"), array({0, 1}), nullptr, array({-1, 255}), nullptr, none, none, 0);
         }, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.call), 0) << c.what;
        EXPECT_EQ(commands(), c.recorded) << c.what;
    }

    EXPECT_EQ(run([&](GraphicsObject* g) {
                  g->beginGradientFill(str("linear"), sequence(20, 1), sequence(20, 0), sequence(20, 10), nullptr,
                                       none, none, 0);
              }),
              0);
    const Lines sixteen = commands();
    ASSERT_EQ(sixteen.size(), 1u);
    EXPECT_NE(sixteen[0].find(" 150:0000000f"), std::string::npos) << sixteen[0];
    EXPECT_EQ(sixteen[0].find(" 160:"), std::string::npos) << "only the first 16 stops: " << sixteen[0];

    // On a display list the box takes the player's float form too.
    graphics = newGraphics();
    vello::DisplayList* list = vello::DisplayList::create(nullptr, gc());
    list->player = &player;
    list->addChild(nodeOf(graphics), list->root.value(), 0, false);
    ASSERT_NE(nodeOf(graphics)->getDisplayList(), nullptr);
    EXPECT_EQ(asMovie([&] {
                  graphics->beginGradientFill(str("linear"), array({0}), nullptr, nullptr, nullptr, none, none, 0);
              }),
              nullptr);
    EXPECT_EQ(commands(), (Lines{"gradient linear o0 float(0.12207,0,0,0.12207,0,0) 0:ff000000"}));
    vello::DisplayList::removeChild(&player, nodeOf(graphics), false);
    delete list;

    EXPECT_EQ(run([&](GraphicsObject* g) {
                  g->beginGradientFill(str("linear"), array({0, 1}), array({1}), nullptr, nullptr, none, none, 0);
              }),
              0);
    EXPECT_FALSE(hasData()) << "mismatched arrays return before the drawing data is made";
}

TEST_F(GraphicsObjectTest, GradientsRefuseAMissingTypeOrColoursAndAnUnknownType)
{
    String* const none = nullptr;
    const struct {
        const char* what;
        std::function<void(GraphicsObject*)> call;
        int32_t error;
        const char* message;
    } cases[] = {
        {"no type",
         [&](GraphicsObject* g) { g->beginGradientFill(none, nullptr, nullptr, nullptr, nullptr, none, none, 0); },
         2007, "Error #2007: Parameter type must be non-null."},
        {"no colours",
         [&](GraphicsObject* g) {
             g->lineGradientStyle(str("linear"), nullptr, nullptr, nullptr, nullptr, none, none, 0);
         },
         2007, "Error #2007: Parameter colors must be non-null."},
        {"types match case",
         [&](GraphicsObject* g) {
             g->beginGradientFill(str("Linear"), array({0}), nullptr, nullptr, nullptr, none, none, 0);
         },
         2008, "Error #2008: Parameter type must be one of the accepted values."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.call), c.error) << c.what;
        EXPECT_FALSE(hasData()) << c.what;
        EXPECT_EQ(messageOf(c.call), c.message) << c.what;
    }
}

TEST_F(GraphicsObjectTest, DrawPathAndDrawTrianglesMakeTheDrawingDataBeforeTheirChecks)
{
    struct Case {
        const char* what;
        std::function<void(GraphicsObject*)> call;
        int32_t error;
        Lines recorded;
    };
    const Case cases[] = {
        {"a path", [&](GraphicsObject* g) { g->drawPath(ints({1, 2}), numbers({1, 2, 3, 4}), str("evenOdd")); }, 0,
         {"move 0 0", "path w1 commands 1,2,1 coords 20,40,60,80,0,0"}},
        {"a null winding is even-odd; a second path continues the first",
         [&](GraphicsObject* g) {
             g->drawPath(ints({1}), numbers({1, 2}), nullptr);
             g->drawPath(ints({2}), numbers({3, 4}), str("evenOdd"));
             g->drawPath(ints({2}), numbers({5, 6}), str("nonZero"));
         },
         0,
         {"move 0 0", "path w1 commands 1,1 coords 20,40,0,0", "path w1 cont commands 2,1 coords 60,80,0,0",
          "move 0 0", "path w2 commands 2,1 coords 100,120,0,0"}},
        {"odd data", [&](GraphicsObject* g) { g->drawPath(ints({1}), numbers({1, 2, 3}), nullptr); }, 2004, {}},
        {"an unknown winding",
         [&](GraphicsObject* g) { g->drawPath(ints({1}), numbers({1, 2}), str("nonzero")); }, 2008, {}},
        {"empty commands", [&](GraphicsObject* g) { g->drawPath(ints({}), numbers({1, 2}), str("bogus")); }, 0, {}},
        {"no data", [&](GraphicsObject* g) { g->drawPath(ints({1}), nullptr, nullptr); }, 0, {}},
        {"triangles with uvt values of 3n",
         [&](GraphicsObject* g) {
             g->drawTriangles(numbers({0, 0, 1, 0, 0, 1, 1, 1}), ints({0, 1, 2, 1, 2, 3}),
                              numbers({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}), str("negative"));
         },
         0,
         {"move 0 0", "triangles c-1 vertices 0,0,20,0,0,20,20,20 indices 0,1,2,1,2,3 uvt 0,0,0,1,0,0,0,1,0,1,1,0"}},
        {"triangles with uvt values of 2n, positive",
         [&](GraphicsObject* g) {
             g->drawTriangles(numbers({0, 0, 1, 0, 0, 1, 1, 1}), ints({0, 1, 2}), numbers({0, 0, 1, 0, 0, 1, 1, 1}),
                              str("positive"));
         },
         0, {"move 0 0", "triangles c1 vertices 0,0,20,0,0,20,20,20 indices 0,1,2 uvt 0,0,1,0,0,1,1,1"}},
        {"six coordinates without indices, null culling",
         [&](GraphicsObject* g) { g->drawTriangles(numbers({0, 0, 1, 0, 0, 1}), nullptr, nullptr, nullptr); }, 0,
         {"move 0 0", "triangles c0 vertices 0,0,20,0,0,20 indices  uvt "}},
        {"eight coordinates without indices",
         [&](GraphicsObject* g) { g->drawTriangles(numbers({0, 0, 1, 0, 0, 1, 1, 1}), nullptr, nullptr, nullptr); },
         2004, {}},
        {"four indices",
         [&](GraphicsObject* g) {
             g->drawTriangles(numbers({0, 0, 1, 0, 0, 1}), ints({0, 1, 2, 0}), nullptr, nullptr);
         },
         2004, {}},
        {"uvt values neither 2n nor 3n",
         [&](GraphicsObject* g) {
             g->drawTriangles(numbers({0, 0, 1, 0, 0, 1}), nullptr, numbers({0, 0, 0, 0, 0, 0, 0}), nullptr);
         },
         2004, {}},
        {"cullings match case",
         [&](GraphicsObject* g) { g->drawTriangles(numbers({0, 0, 1, 0, 0, 1}), nullptr, nullptr, str("NONE")); },
         2008, {}},
        {"no vertices", [&](GraphicsObject* g) { g->drawTriangles(numbers({}), ints({0}), nullptr, str("bogus")); }, 0,
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.call), c.error) << c.what;
        EXPECT_TRUE(hasData()) << c.what << ": the drawing data is made first";
        EXPECT_EQ(commands(), c.recorded) << c.what;
    }
    EXPECT_EQ(messageOf([&](GraphicsObject* g) { g->drawPath(ints({1}), numbers({1, 2}), str("x")); }),
              "Error #2008: Parameter winding must be one of the accepted values.");
    EXPECT_EQ(messageOf([&](GraphicsObject* g) {
                  g->drawTriangles(numbers({0, 0, 1, 0, 0, 1}), nullptr, nullptr, str("x"));
              }),
              "Error #2008: Parameter culling must be one of the accepted values.");
}

TEST_F(GraphicsObjectTest, CopyFromReplacesTheDrawingAndClearLeavesItEmpty)
{
    GraphicsObject* source = newGraphics();
    GraphicsObject* never = newGraphics();
    ASSERT_EQ(asMovie([&] {
                  source->beginFill(0xFF, 1);
                  source->drawRect(0, 0, 1, 1);
                  graphics->lineTo(3, 3);
              }),
              nullptr);
    const Lines drawn = commandsOf(source);
    ASSERT_EQ(drawn.size(), 6u);

    ASSERT_EQ(asMovie([&] { graphics->copyFrom(source); }), nullptr);
    EXPECT_EQ(commands(), drawn) << "the target's own drawing is gone";
    EXPECT_NE(nodeOf(graphics)->graphics(), nodeOf(source)->graphics()) << "a copy of its own";
    EXPECT_EQ(nodeOf(graphics)->graphics()->owner(), nodeOf(graphics));
    ASSERT_EQ(asMovie([&] { graphics->copyFrom(graphics); }), nullptr);
    EXPECT_EQ(commands(), drawn) << "copying a drawing onto itself keeps it";

    ASSERT_EQ(asMovie([&] { graphics->copyFrom(never); }), nullptr);
    EXPECT_FALSE(hasData()) << "a source that never drew leaves no drawing data";
    ASSERT_EQ(asMovie([&] { graphics->lineTo(1, 1); graphics->copyFrom(nullptr); }), nullptr);
    EXPECT_FALSE(hasData()) << "null empties the drawing";

    EXPECT_EQ(run([](GraphicsObject* g) { g->clear(); }), 0);
    EXPECT_TRUE(hasData()) << "clear makes empty drawing data";
    EXPECT_EQ(commands(), Lines{});
    EXPECT_EQ(asMovie([&] { source->clear(); }), nullptr);
    EXPECT_EQ(commandsOf(source), Lines{});
}

TEST_F(GraphicsObjectTest, BitmapStylePlacesAPixelAtTwentyTwipsAndTakesOverTheBinding)
{
    vello::SBitmapCore bitmap;
    // The hold of its BitmapData, which outlives the fills.
    bitmap.addUser(nullptr);
    EXPECT_EQ(messageOf([](GraphicsObject* g) { g->bitmapStyle(false, nullptr, nullptr, true, false); }),
              "Error #2007: Parameter bitmap must be non-null.");
    EXPECT_FALSE(hasData());
    EXPECT_EQ(run([&](GraphicsObject* g) {
                  g->bitmapStyle(false, &bitmap, nullptr, true, false);
                  g->bitmapStyle(true, &bitmap, matrix(2, 0, 0, 3, 1.5, -2.58), false, true);
              }),
              0);
    EXPECT_EQ(commands(), (Lines{"bitmap fixed(1310720,0,0,1310720,0,0)",
                                 "bitmap line clip smooth fixed(2621440,0,0,3932160,30,-51)"}));
    const vello::GraphicsRecord first(nodeOf(graphics)->graphics()->begin());
    ASSERT_NE(first.bitmapUse(), nullptr);
    EXPECT_EQ(first.bitmapUse()->m_bitmap, &bitmap);
    EXPECT_EQ(first.bitmapUse()->m_user, nodeOf(graphics));
    // The holder and each fill.
    EXPECT_EQ(bitmap.m_userCount, 3);
    nodeOf(graphics)->setGraphicsData(nullptr);
    EXPECT_EQ(bitmap.m_userCount, 1);
}

TEST_F(GraphicsObjectTest, AGraphicsWithoutItsNodeDrawsNothingAndStillChecks)
{
    GraphicsObject* orphan = newGraphics();
    vello::SObject* node = nodeOf(orphan);
    GraphicsObject::forgetOwnerNode(orphan, node);
    EXPECT_EQ(asMovie([&] {
                  orphan->drawRect(0, 0, 1, 1);
                  orphan->clear();
                  orphan->drawPath(ints({1}), numbers({1, 2}), nullptr);
                  orphan->copyFrom(graphics);
              }),
              nullptr);
    EXPECT_EQ(node->graphics(), nullptr);
    EXPECT_EQ(errorIdOf(asMovie([&] { orphan->drawRect(0, 0, kNaN, 1); })), 2004);
}

TEST_F(GraphicsObjectTest, OnlyThePlayerMakesAGraphics)
{
    ClassClosure* cls = toplevel->getPlayerClass(pg::cid::Graphics);
    Atom argv[1] = {cls->atom()};
    ExceptionRecord* thrown = asMovie([&] { cls->construct(0, argv); });
    EXPECT_EQ(errorIdOf(thrown), 2012);
    const Atom message = toplevel->getPublicProperty(thrown->atom(), core.internConstantString("message"));
    EXPECT_EQ(coretest::text(atomPtr<String>(message)),
              "Error #2012: vello.display::Graphics class cannot be instantiated.");
    EXPECT_TRUE(toplevel->isInstanceOfPlayerClass(graphics->atom(), pg::cid::Graphics)) << "a Shape's is made";
}

} // namespace
} // namespace ovrik::test
