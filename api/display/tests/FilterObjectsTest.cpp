// The filter classes through the player-global block's members: the property natives'
// conversions and clamps against the filter inside each object, the compiled
// constructors' defaults and order, `clone`, the filter enumerations, a display object's
// filter list through `filters` (also one a PlaceObject3 gave), and BitmapData's
// `applyFilter` and `generateFilterRect` against the filters run directly.
#include "testsupport/PlayerApiTest.h"

#include "api/display/BitmapDataObject.h"
#include "api/display/DisplayObject.h"
#include "api/display/FilterObjects.h"
#include "api/display/GeometryObject.h"
#include "api/display/ShaderDataObject.h"
#include "api/display/ShaderObject.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/host/CorePlayer.h"
#include "render/software/Canvas.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/StringHolders.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class FilterObjectsTest : public PlayerApiTest {
protected:
    // Bitmaps get canvases of their own in memory.
    FilterObjectsTest() { player.heapCanvases = true; }

    ScriptObject* make(uint32_t cid) { return construct(cid); }

    Atom get(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return value;
    }
    double number(ScriptObject* object, const char* name) { return AvmCore::toNumber(get(object, name)); }
    std::string text(ScriptObject* object, const char* name)
    {
        const Atom value = get(object, name);
        if (!isString(value))
            return "?";
        Utf8StringHolder held(atomPtr<String>(value));
        return held.c_str() ? held.c_str() : "(null)";
    }
    // The error number of `object.name = value`, 0 when it took.
    int32_t set(ScriptObject* object, const char* name, Atom value)
    {
        return errorIdOf(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }));
    }
    Atom num(double value) { return core.doubleToAtom(value); }
    Atom textAtom(const char* value) { return stringAtom(str(value)); }
    Atom array(const std::vector<double>& values)
    {
        ArrayObject* made = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
        for (uint32_t i = 0; i < values.size(); ++i)
            made->setUintProperty(i, core.doubleToAtom(values[i]));
        return made->atom();
    }
    std::vector<double> numbers(ScriptObject* object, const char* name)
    {
        std::vector<double> result;
        const Atom value = get(object, name);
        if (!isObject(value))
            return result;
        auto* items = dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(value));
        for (uint32_t i = 0; items && i < items->getLength(); ++i)
            result.push_back(AvmCore::toNumber(items->getUintProperty(i)));
        return result;
    }
    template <class Filter>
    Filter& record(ScriptObject* object)
    {
        return static_cast<Filter&>(*dynamic_cast<BitmapFilterObject*>(object)->surfaceFilter());
    }
};

TEST_F(FilterObjectsTest, ShadowPropertiesConvertAndClamp)
{
    struct Case {
        const char* property;
        Atom value;
        double expected;
    };
    const Case cases[] = {
        {"alpha", num(0.5), 127.0 / 255.0},
        {"alpha", num(2), 1},
        {"alpha", num(-1), 0},
        {"strength", num(300), 255},
        {"strength", num(1.001), 1},
        {"strength", num(-1), 0},
        {"angle", num(405), 45},
        {"angle", num(-30), -30},
        {"blurX", num(300), 255},
        {"blurY", num(-5), 0},
        {"quality", num(20), 15},
        {"quality", num(-3), 0},
        {"quality", num(2.7), 2},
        {"distance", num(-1000), -1000},
        {"color", makeIntAtom(-1), double(0xffffff)},
    };
    for (const Case& c : cases) {
        ScriptObject* filter = make(pg::cid::DropShadowFilter);
        ASSERT_EQ(set(filter, c.property, c.value), 0) << c.property;
        EXPECT_NEAR(number(filter, c.property), c.expected, 1e-9) << c.property << " " << c.expected;
    }
    ScriptObject* filter = make(pg::cid::DropShadowFilter);
    ASSERT_EQ(set(filter, "alpha", num(0.5)), 0);
    ASSERT_EQ(set(filter, "color", num(double(0x12345678))), 0);
    EXPECT_EQ(number(filter, "color"), double(0x345678));
    EXPECT_EQ(record<vello::DropShadowFilter>(filter).m_color, 0x7f345678u);
    EXPECT_EQ(record<vello::DropShadowFilter>(filter).m_strength, 256);
    ASSERT_EQ(set(filter, "strength", num(1.001)), 0);
    EXPECT_EQ(record<vello::DropShadowFilter>(filter).m_strength, 256);

    ASSERT_EQ(set(filter, "hideObject", trueAtom), 0);
    EXPECT_FALSE(record<vello::DropShadowFilter>(filter).m_compositeSource);
    EXPECT_EQ(get(filter, "hideObject"), trueAtom);
}

TEST_F(FilterObjectsTest, BevelTypeAndSecondColour)
{
    ScriptObject* bevel = make(pg::cid::BevelFilter);
    EXPECT_EQ(text(bevel, "type"), "inner");
    const struct {
        const char* value;
        const char* expected;
    } types[] = {{"outer", "outer"}, {"bogus", "full"}, {"inner", "inner"}, {"INNER", "full"}, {"full", "full"}};
    for (const auto& t : types) {
        ASSERT_EQ(set(bevel, "type", textAtom(t.value)), 0) << t.value;
        EXPECT_EQ(text(bevel, "type"), t.expected) << t.value;
    }
    EXPECT_EQ(set(bevel, "type", nullStringAtom), 2007);
    EXPECT_EQ(text(bevel, "type"), "full");

    ASSERT_EQ(set(bevel, "shadowAlpha", num(0.5)), 0);
    ASSERT_EQ(set(bevel, "shadowColor", num(double(0xff102030u))), 0);
    EXPECT_EQ(record<vello::BevelFilter>(bevel).m_shadowColor, 0x7f102030u);
    EXPECT_EQ(number(bevel, "shadowColor"), double(0x102030));
    EXPECT_NEAR(number(bevel, "shadowAlpha"), 127.0 / 255.0, 1e-12);
    // The highlight is the filter's first colour.
    EXPECT_EQ(record<vello::BevelFilter>(bevel).m_color, 0xffffffffu);
}

TEST_F(FilterObjectsTest, GradientArraysFollowTheCountRules)
{
    // Three colours, one alpha, two ratios: two entries, the second alpha filled in.
    ScriptObject* glow = make(pg::cid::GradientGlowFilter);
    ASSERT_EQ(set(glow, "colors", array({0xff0000, 0x00ff00, 0x0000ff})), 0);
    ASSERT_EQ(set(glow, "alphas", array({1})), 0);
    ASSERT_EQ(set(glow, "ratios", array({0, 255})), 0);
    EXPECT_EQ(numbers(glow, "colors"), (std::vector<double>{0xff0000, 0x00ff00}));
    EXPECT_EQ(numbers(glow, "alphas"), (std::vector<double>{1, 1}));
    EXPECT_EQ(numbers(glow, "ratios"), (std::vector<double>{0, 255}));
    const auto& filter = record<vello::GradientGlowAndBevelFilter>(glow);
    EXPECT_EQ(filter.m_colorCount, 2);
    EXPECT_FALSE(filter.m_bevel);
    EXPECT_EQ(filter.m_ramp[255], 0xff00ff00u);

    // Twenty colours keep sixteen; out-of-range ratios clamp; alphas stay 0 until set.
    ScriptObject* bevel = make(pg::cid::GradientBevelFilter);
    ASSERT_EQ(set(bevel, "colors", array(std::vector<double>(20, 0x123456))), 0);
    EXPECT_EQ(numbers(bevel, "colors").size(), 16u);
    EXPECT_EQ(numbers(bevel, "alphas"), std::vector<double>(16, 0));
    ASSERT_EQ(set(bevel, "ratios", array({300, -5})), 0);
    EXPECT_EQ(numbers(bevel, "ratios"), (std::vector<double>{255, 0}));
    EXPECT_TRUE(record<vello::GradientGlowAndBevelFilter>(bevel).m_bevel);

    EXPECT_EQ(set(bevel, "colors", nullObjectAtom), 2007);
    EXPECT_EQ(set(bevel, "alphas", nullObjectAtom), 2007);
    EXPECT_EQ(set(bevel, "ratios", nullObjectAtom), 2007);
    EXPECT_EQ(numbers(bevel, "colors").size(), 2u);
}

TEST_F(FilterObjectsTest, ConstructorDefaultsAndClamps)
{
    ScriptObject* glow = make(pg::cid::GlowFilter);
    EXPECT_EQ(number(glow, "color"), double(0xff0000));
    EXPECT_EQ(number(glow, "alpha"), 1);
    EXPECT_EQ(number(glow, "blurX"), 6);
    EXPECT_EQ(number(glow, "blurY"), 6);
    EXPECT_EQ(number(glow, "strength"), 2);
    EXPECT_EQ(number(glow, "quality"), 1);
    EXPECT_EQ(get(glow, "inner"), falseAtom);
    EXPECT_EQ(get(glow, "knockout"), falseAtom);

    ScriptObject* shadow = make(pg::cid::DropShadowFilter);
    EXPECT_EQ(number(shadow, "distance"), 4);
    EXPECT_NEAR(number(shadow, "angle"), 45, 1e-12);
    EXPECT_EQ(number(shadow, "color"), 0);
    EXPECT_EQ(number(shadow, "alpha"), 1);
    EXPECT_EQ(number(shadow, "blurX"), 4);
    EXPECT_EQ(number(shadow, "strength"), 1);
    EXPECT_EQ(get(shadow, "hideObject"), falseAtom);
    EXPECT_TRUE(record<vello::DropShadowFilter>(shadow).m_compositeSource);

    ScriptObject* bevel = make(pg::cid::BevelFilter);
    EXPECT_EQ(number(bevel, "highlightColor"), double(0xffffff));
    EXPECT_EQ(number(bevel, "highlightAlpha"), 1);
    EXPECT_EQ(number(bevel, "shadowColor"), 0);
    EXPECT_EQ(number(bevel, "shadowAlpha"), 1);
    EXPECT_EQ(number(bevel, "distance"), 4);
    EXPECT_EQ(text(bevel, "type"), "inner");

    ScriptObject* blur = constructWith(pg::cid::BlurFilter, "nni", 500.0, -2.0, 30);
    EXPECT_EQ(number(blur, "blurX"), 255);
    EXPECT_EQ(number(blur, "blurY"), 0);
    EXPECT_EQ(number(blur, "quality"), 15);
    ASSERT_EQ(set(blur, "quality", num(99)), 0);
    EXPECT_EQ(number(blur, "quality"), 15);

    ScriptObject* gradient = make(pg::cid::GradientGlowFilter);
    EXPECT_TRUE(numbers(gradient, "colors").empty());
    EXPECT_EQ(text(gradient, "type"), "inner");
    ScriptObject* two = constructWith(pg::cid::GradientGlowFilter, "nnaaa", 2.0, 90.0, array({0xff, 0xff00}),
                                      array({0.5, 1}), array({16, 240}));
    EXPECT_EQ(numbers(two, "colors"), (std::vector<double>{0xff, 0xff00}));
    EXPECT_EQ(numbers(two, "alphas"), (std::vector<double>{127.0 / 255.0, 1}));
    EXPECT_EQ(numbers(two, "ratios"), (std::vector<double>{16, 240}));
    EXPECT_EQ(number(two, "distance"), 2);

    // A null type reaches the setter.
    EXPECT_EQ(errorIdOf(asMovie([&] {
                  toplevel->constructObject(toplevel->getPlayerClass(pg::cid::BevelFilter), "nnuuuunnniS", 4.0, 45.0,
                                            0u, 0u, 0u, 0u, 4.0, 4.0, 1.0, 1, static_cast<String*>(nullptr));
              })),
              2007);
    EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->constructObject(toplevel->getPlayerClass(pg::cid::BitmapFilter), ""); })),
              2012);
}

TEST_F(FilterObjectsTest, CloneMakesAnEqualFilterOfItsClass)
{
    const uint32_t classes[] = {pg::cid::BlurFilter,          pg::cid::DropShadowFilter,   pg::cid::GlowFilter,
                                pg::cid::BevelFilter,         pg::cid::GradientGlowFilter, pg::cid::GradientBevelFilter,
                                pg::cid::ConvolutionFilter};
    for (uint32_t cid : classes) {
        ScriptObject* filter = make(cid);
        if (cid == pg::cid::ConvolutionFilter) {
            ASSERT_EQ(set(filter, "matrixX", num(2)), 0);
            ASSERT_EQ(set(filter, "matrixY", num(2)), 0);
            ASSERT_EQ(set(filter, "matrix", array({1, 2, 3, 4})), 0);
        } else {
            ASSERT_EQ(set(filter, "blurX", num(9)), 0);
            ASSERT_EQ(set(filter, "quality", num(3)), 0);
        }
        if (cid == pg::cid::GradientGlowFilter || cid == pg::cid::GradientBevelFilter) {
            ASSERT_EQ(set(filter, "colors", array({0xff, 0xff00})), 0);
            ASSERT_EQ(set(filter, "alphas", array({0.5, 1})), 0);
            ASSERT_EQ(set(filter, "ratios", array({0, 200})), 0);
        }
        Atom copy = undefinedAtom;
        ASSERT_EQ(asMovie([&] { copy = toplevel->callPublicMethod(filter->atom(), str("clone"), ""); }), nullptr);
        ASSERT_TRUE(isObject(copy)) << cid;
        ScriptObject* clone = atomPtr<ScriptObject>(copy);
        EXPECT_NE(clone, filter);
        EXPECT_EQ(clone->traits(), filter->traits());
        const vello::SurfaceFilter& original = *dynamic_cast<BitmapFilterObject*>(filter)->surfaceFilter();
        EXPECT_TRUE(dynamic_cast<BitmapFilterObject*>(clone)->surfaceFilter()->isEqual(original)) << cid;
    }
}

TEST_F(FilterObjectsTest, EnumerationsAreAcceptedValues)
{
    auto constant = [&](uint32_t cid, const char* name) {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(toplevel->getPlayerClass(cid)->atom(), str(name)); }),
                  nullptr);
        return value;
    };
    EXPECT_EQ(AvmCore::toNumber(constant(pg::cid::BitmapFilterQuality, "LOW")), 1);
    EXPECT_EQ(AvmCore::toNumber(constant(pg::cid::BitmapFilterQuality, "MEDIUM")), 2);
    ScriptObject* blur = make(pg::cid::BlurFilter);
    ASSERT_EQ(set(blur, "quality", constant(pg::cid::BitmapFilterQuality, "HIGH")), 0);
    EXPECT_EQ(number(blur, "quality"), 3);

    ScriptObject* bevel = make(pg::cid::BevelFilter);
    ASSERT_EQ(set(bevel, "type", constant(pg::cid::BitmapFilterType, "OUTER")), 0);
    EXPECT_EQ(text(bevel, "type"), "outer");
    ASSERT_EQ(set(bevel, "type", constant(pg::cid::BitmapFilterType, "FULL")), 0);
    EXPECT_EQ(text(bevel, "type"), "full");
    ASSERT_EQ(set(bevel, "type", constant(pg::cid::BitmapFilterType, "INNER")), 0);
    EXPECT_EQ(text(bevel, "type"), "inner");
}

TEST_F(FilterObjectsTest, ColourMatrixAndConvolutionValues)
{
    ScriptObject* colours = make(pg::cid::ColorMatrixFilter);
    std::vector<double> identity(20, 0);
    identity[0] = identity[6] = identity[12] = identity[18] = 1;
    EXPECT_EQ(numbers(colours, "matrix"), identity);
    ASSERT_EQ(set(colours, "matrix", array({2, 3, 4})), 0);
    std::vector<double> three(20, 0);
    three[0] = 2, three[1] = 3, three[2] = 4;
    EXPECT_EQ(numbers(colours, "matrix"), three);
    EXPECT_EQ(set(colours, "matrix", nullObjectAtom), 2007);

    ScriptObject* empty = make(pg::cid::ConvolutionFilter);
    EXPECT_TRUE(numbers(empty, "matrix").empty());
    EXPECT_EQ(number(empty, "divisor"), 1);
    EXPECT_EQ(get(empty, "preserveAlpha"), trueAtom);
    EXPECT_EQ(get(empty, "clamp"), trueAtom);

    std::vector<double> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ScriptObject* filter = constructWith(pg::cid::ConvolutionFilter, "nna", 3.0, 3.0, array(nine));
    EXPECT_EQ(numbers(filter, "matrix"), nine);
    ASSERT_EQ(set(filter, "matrixX", num(1)), 0);
    EXPECT_EQ(numbers(filter, "matrix"), nine);
    ASSERT_EQ(set(filter, "matrixX", num(5)), 0);
    std::vector<double> fifteen = nine;
    fifteen.resize(15, 0);
    EXPECT_EQ(numbers(filter, "matrix"), fifteen);
    const struct {
        double value;
        double expected;
    } sizes[] = {{16, 15}, {2.9, 2}, {-1, 0}};
    for (const auto& size : sizes) {
        ASSERT_EQ(set(filter, "matrixX", num(size.value)), 0);
        EXPECT_EQ(number(filter, "matrixX"), size.expected) << size.value;
    }
    ASSERT_EQ(set(filter, "divisor", num(0.1)), 0);
    EXPECT_EQ(number(filter, "divisor"), double(0.1f));
    // matrixX 15 by matrixY 3 grew the store to 45.
    ASSERT_EQ(set(filter, "matrix", array({7})), 0);
    std::vector<double> refilled(45, 0);
    refilled[0] = 7;
    EXPECT_EQ(numbers(filter, "matrix"), refilled);
    EXPECT_EQ(set(filter, "matrix", nullObjectAtom), 2007);
}

TEST_F(FilterObjectsTest, DisplacementMapProperties)
{
    ScriptObject* filter = make(pg::cid::DisplacementMapFilter);
    EXPECT_EQ(get(filter, "mapBitmap"), nullObjectAtom);
    EXPECT_EQ(text(filter, "mode"), "wrap");
    EXPECT_EQ(number(filter, "scaleX"), 0);
    EXPECT_EQ(number(filter, "componentX"), 0);

    const struct {
        double value;
        double expected;
    } scales[] = {{100000, 65535}, {-100000, -65535}, {2.5, 2.5}};
    for (const auto& scale : scales) {
        ASSERT_EQ(set(filter, "scaleX", num(scale.value)), 0);
        EXPECT_EQ(number(filter, "scaleX"), scale.expected) << scale.value;
    }
    EXPECT_EQ(set(filter, "mode", textAtom("WRAP")), 2008);
    ASSERT_EQ(set(filter, "mode", textAtom("clamp")), 0);
    EXPECT_EQ(text(filter, "mode"), "clamp");
    EXPECT_EQ(set(filter, "mode", textAtom("WRAP")), 2008);
    EXPECT_EQ(text(filter, "mode"), "clamp");
    EXPECT_EQ(set(filter, "mode", nullStringAtom), 2007);

    Atom colour = undefinedAtom;
    ASSERT_EQ(asMovie([&] {
                  colour = toplevel->getPublicProperty(toplevel->getPlayerClass(pg::cid::DisplacementMapFilterMode)->atom(),
                                                       str("COLOR"));
              }),
              nullptr);
    ASSERT_EQ(set(filter, "mode", colour), 0);
    EXPECT_EQ(text(filter, "mode"), "color");

    ScriptObject* point = constructWith(pg::cid::Point, "nn", 2.7, -2.7);
    ASSERT_EQ(set(filter, "mapPoint", point->atom()), 0);
    ScriptObject* read = atomPtr<ScriptObject>(get(filter, "mapPoint"));
    EXPECT_NE(read, point);
    EXPECT_EQ(number(read, "x"), 2);
    EXPECT_EQ(number(read, "y"), -2);
    EXPECT_EQ(set(filter, "mapPoint", nullObjectAtom), 2007);

    ScriptObject* map = constructWith(pg::cid::BitmapData, "ii", 4, 3);
    ASSERT_EQ(set(filter, "mapBitmap", map->atom()), 0);
    const Atom first = get(filter, "mapBitmap");
    const Atom second = get(filter, "mapBitmap");
    ASSERT_TRUE(isObject(first));
    EXPECT_NE(first, second);
    EXPECT_NE(first, map->atom());
    EXPECT_EQ(dynamic_cast<BitmapDataObject*>(atomPtr<ScriptObject>(first))->bitmap(),
              dynamic_cast<BitmapDataObject*>(map)->bitmap());
    EXPECT_EQ(record<vello::DisplacementMapFilter>(filter).m_mapBitmap, dynamic_cast<BitmapDataObject*>(map)->bitmap());
    EXPECT_EQ(set(filter, "mapBitmap", nullObjectAtom), 2007);

    // A null mode reaches the setter; the clone shares the map.
    EXPECT_EQ(errorIdOf(asMovie([&] {
                  toplevel->constructObject(toplevel->getPlayerClass(pg::cid::DisplacementMapFilter), "oouunnS", map,
                                            point, 1u, 2u, 0.0, 0.0, static_cast<String*>(nullptr));
              })),
              2007);
    Atom copy = undefinedAtom;
    ASSERT_EQ(asMovie([&] { copy = toplevel->callPublicMethod(filter->atom(), str("clone"), ""); }), nullptr);
    ASSERT_TRUE(isObject(copy));
    EXPECT_TRUE(dynamic_cast<BitmapFilterObject*>(atomPtr<ScriptObject>(copy))
                    ->surfaceFilter()
                    ->isEqual(record<vello::DisplacementMapFilter>(filter)));
}

TEST_F(FilterObjectsTest, ShaderFilterShaderAndExtensions)
{
    ScriptObject* filter = make(pg::cid::ShaderFilter);
    auto* native = dynamic_cast<ShaderFilterObject*>(filter);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(get(filter, "shader"), nullObjectAtom);
    ScriptObject* empty = make(pg::cid::Shader);
    EXPECT_EQ(set(filter, "shader", empty->atom()), 2171);
    EXPECT_EQ(set(filter, "shader", nullObjectAtom), 2007);

    // 1.5 rounds to even, 3.5 too.
    auto extendBy = [&](double x, double y, double width, double height) {
        ScriptObject* rectangle = constructWith(pg::cid::Rectangle, "nnnn", x, y, width, height);
        return errorIdOf(asMovie([&] { native->set__extendBy(static_cast<RectangleObject*>(rectangle)); }));
    };
    ASSERT_EQ(extendBy(1.5, 0, 2, 3), 0);
    RectangleObject* read = nullptr;
    ASSERT_EQ(asMovie([&] { read = native->get__extendBy(); }), nullptr);
    EXPECT_EQ(read->m_slots.x, 2);
    EXPECT_EQ(read->m_slots.y, 0);
    EXPECT_EQ(read->m_slots.width, 2);
    EXPECT_EQ(read->m_slots.height, 3);
    EXPECT_EQ(extendBy(-1, 0, 5, 5), 2006);
    EXPECT_EQ(number(filter, "leftExtension"), 2);
    EXPECT_EQ(number(filter, "rightExtension"), 4);
    EXPECT_EQ(number(filter, "topExtension"), 0);
    EXPECT_EQ(number(filter, "bottomExtension"), 3);

    // Each accessor moves its own side only.
    ASSERT_EQ(set(filter, "leftExtension", makeIntAtom(1)), 0);
    ASSERT_EQ(set(filter, "bottomExtension", makeIntAtom(9)), 0);
    EXPECT_EQ(number(filter, "leftExtension"), 1);
    EXPECT_EQ(number(filter, "rightExtension"), 4);
    EXPECT_EQ(number(filter, "bottomExtension"), 9);
    EXPECT_EQ(set(filter, "topExtension", makeIntAtom(-1)), 2006);
    EXPECT_EQ(number(filter, "topExtension"), 0);

    Atom copy = undefinedAtom;
    ASSERT_EQ(asMovie([&] { copy = toplevel->callPublicMethod(filter->atom(), str("clone"), ""); }), nullptr);
    EXPECT_EQ(copy, nullObjectAtom);
}

// ---- Filter lists of display objects ----

class FilterListTest : public FilterObjectsTest {
protected:
    using Surface = vello::coreplayer::Surface;

    DisplayObject* sprite() { return dynamic_cast<DisplayObject*>(make(pg::cid::Sprite)); }
    Atom filterArray(std::initializer_list<Atom> items)
    {
        ArrayObject* made = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
        uint32_t i = 0;
        for (Atom item : items)
            made->setUintProperty(i++, item);
        return made->atom();
    }
    const Surface* surfaceOf(DisplayObject* object) { return object->node()->attr().cacheSurface.get(); }
    // One read of `filters` (held where the collector looks: on the stack).
    ArrayObject* readFilters(ScriptObject* object)
    {
        const Atom value = get(object, "filters");
        auto* items = isObject(value) ? dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(value)) : nullptr;
        EXPECT_NE(items, nullptr);
        return items;
    }
    static uint32_t lengthOf(ArrayObject* items) { return items ? items->getLength() : 0; }
    static ScriptObject* at(ArrayObject* items, uint32_t i)
    {
        const Atom item = items ? items->getUintProperty(i) : undefinedAtom;
        return isObject(item) ? atomPtr<ScriptObject>(item) : nullptr;
    }
    static const vello::SurfaceFilter* filterOf(ScriptObject* object)
    {
        auto* filter = dynamic_cast<BitmapFilterObject*>(object);
        return filter ? filter->surfaceFilter() : nullptr;
    }
};

TEST_F(FilterListTest, AssignedFiltersAreClonesAndEachReadMakesNewObjects)
{
    DisplayObject* object = sprite();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(lengthOf(readFilters(object)), 0u) << "no surface yet";
    ScriptObject* blur = constructWith(pg::cid::BlurFilter, "nni", 8.0, 8.0, 2);
    ScriptObject* glow = make(pg::cid::GradientGlowFilter);
    ASSERT_EQ(set(glow, "colors", array({0xff, 0xff00})), 0);
    ASSERT_EQ(set(object, "filters", filterArray({blur->atom(), glow->atom()})), 0);
    ASSERT_EQ(set(blur, "blurX", num(20)), 0);

    const Surface* surface = surfaceOf(object);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->filters.count, 2);
    EXPECT_EQ(static_cast<const vello::BlurFilter*>(surface->filters.head)->m_blurX, 8) << "a clone was kept";
    EXPECT_TRUE(surface->settings.flags & Surface::kFiltersPresent);
    EXPECT_TRUE(surface->stateFlags & Surface::kStateFiltersChanged);
    EXPECT_TRUE(player.render().m_hasCachedSurfaces);
    EXPECT_TRUE(object->node()->flags & vello::kNodeChanged);

    ArrayObject* first = readFilters(object);
    ArrayObject* second = readFilters(object);
    ASSERT_EQ(lengthOf(first), 2u);
    ASSERT_EQ(lengthOf(second), 2u);
    EXPECT_NE(first, second);
    const vello::SurfaceFilter* kept = surface->filters.head;
    for (uint32_t i = 0; i < 2; ++i, kept = kept->m_next) {
        EXPECT_NE(at(first, i), at(second, i)) << i;
        ASSERT_NE(filterOf(at(first, i)), nullptr) << i;
        EXPECT_NE(filterOf(at(first, i)), kept) << "the object holds a copy";
        EXPECT_TRUE(filterOf(at(first, i))->isEqual(*kept)) << i;
        EXPECT_TRUE(filterOf(at(second, i))->isEqual(*filterOf(at(first, i)))) << i;
        EXPECT_EQ(filterOf(at(first, i))->m_next, nullptr);
    }
    EXPECT_EQ(at(first, 0)->traits(), blur->traits());
    EXPECT_EQ(number(at(first, 0), "blurX"), 8);
    EXPECT_EQ(number(at(first, 0), "quality"), 2);
    EXPECT_EQ(at(first, 1)->traits(), glow->traits());
    EXPECT_EQ(numbers(at(first, 1), "colors"), (std::vector<double>{0xff, 0xff00}));

    // A refused element leaves the elements before it; null empties the list.
    EXPECT_EQ(set(object, "filters", filterArray({blur->atom(), makeIntAtom(3)})), 2005);
    EXPECT_EQ(surface->filters.count, 1);
    EXPECT_EQ(static_cast<const vello::BlurFilter*>(surface->filters.head)->m_blurX, 20);
    ASSERT_EQ(set(object, "filters", nullObjectAtom), 0);
    EXPECT_TRUE(surface->filters.isEmpty());
    EXPECT_FALSE(surface->settings.flags & Surface::kFiltersPresent);
    EXPECT_EQ(lengthOf(readFilters(object)), 0u);
}

TEST_F(FilterListTest, EveryKindAnswersItsTypeAndComesBackAsItsClassWithItsSettings)
{
    ScriptObject* map = constructWith(pg::cid::BitmapData, "ii", 4, 3);
    // Each filter leaves its defaults somewhere, so that the copy made from the list
    // must carry the settings of its own kind.
    const struct {
        uint32_t cid;
        int32_t type;
        const char* property;
        Atom value;
    } kinds[] = {
        {pg::cid::DropShadowFilter, 0, "distance", num(7)},
        {pg::cid::BlurFilter, 1, "blurY", num(11)},
        {pg::cid::GlowFilter, 2, "inner", trueAtom},
        {pg::cid::BevelFilter, 3, "shadowColor", num(0x123456)},
        {pg::cid::GradientGlowFilter, 4, "colors", array({0xff, 0xff00})},
        {pg::cid::ConvolutionFilter, 5, "matrixX", num(2)},
        {pg::cid::ColorMatrixFilter, 6, "matrix", array({2, 3, 4})},
        {pg::cid::GradientBevelFilter, 7, "ratios", array({0, 255})},
        {pg::cid::DisplacementMapFilter, 8, "mapBitmap", map->atom()},
    };
    // On this frame, where the collector looks for them.
    std::array<ScriptObject*, std::size(kinds)> filters{};
    std::array<Atom, std::size(kinds)> atoms{};
    for (size_t i = 0; i < std::size(kinds); ++i) {
        ScriptObject* filter = make(kinds[i].cid);
        ASSERT_EQ(set(filter, kinds[i].property, kinds[i].value), 0) << kinds[i].property;
        EXPECT_EQ(dynamic_cast<BitmapFilterObject*>(filter)->filterType(), kinds[i].type);
        filters[i] = filter;
        atoms[i] = filter->atom();
    }
    ASSERT_EQ(set(filters[5], "matrixY", num(1)), 0);
    ASSERT_EQ(set(filters[5], "matrix", array({1, 2})), 0);
    ASSERT_EQ(set(filters[7], "colors", array({0xff0000, 0xff})), 0);
    ASSERT_EQ(set(filters[8], "scaleX", num(3)), 0);

    DisplayObject* object = sprite();
    ArrayObject* list = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    for (uint32_t i = 0; i < atoms.size(); ++i)
        list->setUintProperty(i, atoms[i]);
    ASSERT_EQ(set(object, "filters", list->atom()), 0);
    ArrayObject* read = readFilters(object);
    ASSERT_EQ(lengthOf(read), filters.size());
    for (uint32_t i = 0; i < filters.size(); ++i) {
        ScriptObject* made = at(read, i);
        ASSERT_NE(made, nullptr) << i;
        EXPECT_EQ(made->traits(), filters[i]->traits()) << i;
        EXPECT_EQ(dynamic_cast<BitmapFilterObject*>(made)->filterType(), kinds[i].type);
        EXPECT_TRUE(filterOf(made)->isEqual(*filterOf(filters[i]))) << i;
    }
    EXPECT_EQ(number(at(read, 0), "distance"), 7);
    EXPECT_EQ(get(at(read, 2), "inner"), trueAtom);
    EXPECT_EQ(numbers(at(read, 5), "matrix"), (std::vector<double>{1, 2}));
    EXPECT_EQ(numbers(at(read, 6), "matrix").at(2), 4);
    EXPECT_EQ(number(at(read, 8), "scaleX"), 3);
    EXPECT_EQ(dynamic_cast<BitmapDataObject*>(atomPtr<ScriptObject>(get(at(read, 8), "mapBitmap")))->bitmap(),
              dynamic_cast<BitmapDataObject*>(map)->bitmap());
}

TEST_F(FilterListTest, ShaderFiltersNeverReachTheList)
{
    DisplayObject* object = sprite();
    ScriptObject* filter = make(pg::cid::ShaderFilter);
    EXPECT_EQ(set(object, "filters", filterArray({filter->atom()})), 2171) << "no shader";

    // A shader with byte code has no filter program on this platform.
    ScriptObject* code = nullptr;
    ASSERT_EQ(asMovie([&] { code = toplevel->constructObject(toplevel->builtinClass(BuiltinClassId::ByteArray), ""); }),
              nullptr);
    ScriptObject* shader = constructWith(pg::cid::Shader, "o", code);
    ASSERT_NE(dynamic_cast<ShaderObject*>(shader)->get_data(), nullptr);
    ASSERT_EQ(set(filter, "shader", shader->atom()), 0);
    EXPECT_EQ(set(object, "filters", filterArray({filter->atom()})), 2004);
    const Surface* surface = surfaceOf(object);
    EXPECT_TRUE(!surface || surface->filters.isEmpty());
}

TEST_F(FilterListTest, APlacedGradientBevelComesBackAsAGradientBevelFilter)
{
    // The filters are the placement's: the shape may be empty.
    const swfgen::Shape shape;
    swfgen::FilterRecord bevel;
    bevel.id = 7;
    bevel.colors = {{255, 0, 0, 255}, {0, 0, 255, 128}};
    bevel.ratios = {0, 255};
    bevel.blurX = 6;
    bevel.inner = true;
    swfgen::tags::Placement placement;
    placement.depth = 1;
    placement.characterId = 1;
    placement.matrix = swfgen::Matrix{};
    placement.filterList = swfgen::encodeFilterList({bevel});
    swfgen::Movie made;
    made.version = 10;
    made.timeline.add(swfgen::tags::defineShape(1, shape, swfgen::ShapeVersion::Shape3));
    made.timeline.add(swfgen::tags::placeObject3(placement));
    made.timeline.showFrame();
    vello::ScriptPlayer* loaded = loadScript3Movie(made.build());
    auto* root = static_cast<vello::SObject*>(loaded->rootObject);
    vello::SObject* placed = root ? root->firstChild.value() : nullptr;
    ASSERT_NE(placed, nullptr);
    ScriptObject* object = core.createScriptObjectForSObject(placed, false);
    ASSERT_NE(object, nullptr);

    ArrayObject* read = readFilters(object);
    ASSERT_EQ(lengthOf(read), 1u);
    ScriptObject* filter = at(read, 0);
    EXPECT_EQ(filter->traits(), make(pg::cid::GradientBevelFilter)->traits());
    EXPECT_EQ(dynamic_cast<BitmapFilterObject*>(filter)->filterType(), 7);
    EXPECT_EQ(numbers(filter, "colors"), (std::vector<double>{0xff0000, 0x0000ff}));
    EXPECT_EQ(numbers(filter, "ratios"), (std::vector<double>{0, 255}));
    EXPECT_NEAR(numbers(filter, "alphas").at(1), 128.0 / 255.0, 1e-12);
    EXPECT_EQ(number(filter, "blurX"), 6);
    EXPECT_TRUE(filterOf(filter)->isEqual(*placed->attr().cacheSurface->filters.head));
}

// ---- Filters over bitmap data ----

class BitmapFilteringTest : public FilterObjectsTest {
protected:
    BitmapDataObject* bitmapData(int32_t width, int32_t height)
    {
        return dynamic_cast<BitmapDataObject*>(constructWith(pg::cid::BitmapData, "iibu", width, height, 1, 0u));
    }
    // A 20 x 20 source: opaque and translucent blocks and a diagonal.
    BitmapDataObject* patterned()
    {
        BitmapDataObject* data = bitmapData(20, 20);
        EXPECT_EQ(asMovie([&] {
                      for (int32_t y = 0; y < 20; ++y) {
                          for (int32_t x = 0; x < 20; ++x) {
                              uint32_t colour = x == y ? 0xffffffffu : 0;
                              if (x >= 4 && x < 10 && y >= 3 && y < 12)
                                  colour = 0xff3080c0u;
                              if (x >= 12 && y >= 8)
                                  colour = 0x80ff4020u;
                              data->setPixel32(x, y, colour);
                          }
                      }
                  }),
                  nullptr);
        return data;
    }
    // The bytes of every row of the bitmap's canvas.
    static std::vector<uint8_t> bytesOf(BitmapDataObject* data)
    {
        const vello::SBitmapCore* store = data->bitmap();
        std::vector<uint8_t> bytes;
        for (int32_t y = 0; y < store->m_canvas->height(); ++y) {
            const auto* row = reinterpret_cast<const uint8_t*>(store->m_topRow + intptr_t(y) * store->m_rowStride);
            bytes.insert(bytes.end(), row, row + 4 * store->m_canvas->width());
        }
        return bytes;
    }
    // `filter` run straight from the whole source into a new bitmap of its output size.
    BitmapDataObject* runDirectly(vello::SurfaceFilter& filter, BitmapDataObject* source, render::SRECT* out)
    {
        const render::SRECT whole{0, 20, 0, 20};
        filter.computeBounds(whole, whole, out, 1, vello::FilterScale{});
        BitmapDataObject* dest = bitmapData(out->xmax - out->xmin, out->ymax - out->ymin);
        EXPECT_TRUE(filter.apply(source->bitmap()->m_player, source->bitmap()->m_canvas.get(), whole,
                                 dest->bitmap()->m_canvas.get(), *out, whole, vello::FilterScale{}));
        return dest;
    }
    // `filter` applied by the native from the whole source into a new bitmap of the same
    // size, placed so that the output's first pixel lands at (0, 0).
    BitmapDataObject* applyNative(ScriptObject* filter, BitmapDataObject* source, const render::SRECT& out)
    {
        BitmapDataObject* dest = bitmapData(out.xmax - out.xmin, out.ymax - out.ymin);
        const int32_t thrown = errorIdOf(asMovie([&] {
            callMethod(pg::mid::BitmapData_applyFilter, dest,
                       {source->atom(), constructWith(pg::cid::Rectangle, "nnnn", 0.0, 0.0, 20.0, 20.0)->atom(),
                        constructWith(pg::cid::Point, "nn", double(-out.xmin), double(-out.ymin))->atom(),
                        filter->atom()});
        }));
        EXPECT_EQ(thrown, 0);
        return dest;
    }
};

TEST_F(BitmapFilteringTest, ApplyFilterGivesTheBytesOfTheFilterRunDirectly)
{
    BitmapDataObject* source = patterned();

    vello::BlurFilter blur;
    blur.m_blurX = 5;
    blur.m_blurY = 3;
    blur.m_quality = 2;
    render::SRECT out;
    BitmapDataObject* direct = runDirectly(blur, source, &out);
    EXPECT_LT(out.xmin, 0) << "the blur grows the rectangle";
    BitmapDataObject* applied = applyNative(constructWith(pg::cid::BlurFilter, "nni", 5.0, 3.0, 2), source, out);
    EXPECT_EQ(bytesOf(applied), bytesOf(direct)) << "blur";

    const std::vector<double> values = {0.5, 0.25, 0, 0, 10, 0, 1, 0, 0, 0, 0.3, 0, 0.6, 0.1, -5, 0, 0, 0, 1, 0};
    vello::ColorMatrixFilter matrix;
    for (size_t i = 0; i < values.size(); ++i)
        matrix.m_matrix[i] = float(values[i]);
    matrix.prepare();
    ASSERT_TRUE(matrix.m_useFixedPoint);
    direct = runDirectly(matrix, source, &out);
    ScriptObject* object = make(pg::cid::ColorMatrixFilter);
    ASSERT_EQ(set(object, "matrix", array(values)), 0);
    EXPECT_TRUE(record<vello::ColorMatrixFilter>(object).m_useFixedPoint) << "the setter chose the path";
    applied = applyNative(object, source, out);
    EXPECT_EQ(bytesOf(applied), bytesOf(direct)) << "colour matrix";
    EXPECT_NE(bytesOf(applied), bytesOf(source));
}

TEST_F(BitmapFilteringTest, GenerateFilterRectIsTheFilterBoundsOfTheClippedRectangle)
{
    BitmapDataObject* data = bitmapData(20, 20);
    ScriptObject* blur = constructWith(pg::cid::BlurFilter, "nni", 4.0, 4.0, 1);
    auto generated = [&](double x, double y, double width, double height, ScriptObject* filter, int32_t* error) {
        Atom result = undefinedAtom;
        *error = errorIdOf(asMovie([&] {
            result = callMethod(pg::mid::BitmapData_generateFilterRect, data,
                                {constructWith(pg::cid::Rectangle, "nnnn", x, y, width, height)->atom(),
                                 filter ? filter->atom() : nullObjectAtom});
        }));
        return isObject(result) ? dynamic_cast<RectangleObject*>(atomPtr<ScriptObject>(result)) : nullptr;
    };
    int32_t error = 0;
    RectangleObject* rect = generated(-5, 2, 30, 10, blur, &error);
    ASSERT_EQ(error, 0);
    ASSERT_NE(rect, nullptr);
    vello::BlurFilter direct;
    render::SRECT out;
    direct.computeBounds(render::SRECT{0, 20, 0, 20}, render::SRECT{0, 20, 2, 12}, &out, 1, vello::FilterScale{});
    EXPECT_EQ(rect->m_slots.x, out.xmin);
    EXPECT_EQ(rect->m_slots.y, out.ymin);
    EXPECT_EQ(rect->m_slots.width, out.xmax - out.xmin);
    EXPECT_EQ(rect->m_slots.height, out.ymax - out.ymin);
    EXPECT_LT(out.xmin, 0);

    rect = generated(30, 30, 5, 5, blur, &error);
    ASSERT_NE(rect, nullptr) << "nothing left of the rectangle";
    EXPECT_EQ(rect->m_slots.x, 0);
    EXPECT_EQ(rect->m_slots.width, 0);
    generated(0, 0, 5, 5, nullptr, &error);
    EXPECT_EQ(error, 2007);
    ASSERT_EQ(asMovie([&] { data->dispose(); }), nullptr);
    generated(0, 0, 5, 5, blur, &error);
    EXPECT_EQ(error, 2015);
}

} // namespace
} // namespace ovrik::test
