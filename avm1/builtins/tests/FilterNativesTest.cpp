// The filter families (ids 1101 to 1103, 1107 to 1112) through the native table: the
// conversions of the setters and getters with their clamps, the gradient arrays, the
// matrices, the displacement map's point and mode, the receivers they refuse, the clone,
// and constructors that make the records the FILTERLIST reader makes.
#include "avm1/builtins/FilterNatives.h"

#include "avm1/builtins/tests/GeometryClasses.h"

#include "player/bitmaps/BlurFilter.h"
#include "player/bitmaps/DropShadowFilter.h"
#include "player/bitmaps/FilterRecordKinds.h"
#include "player/bitmaps/SurfaceFilterList.h"
#include "player/core/SParser.h"
#include "player/script2/tests/NativeCallFixture.h"
#include "tools/swfgen/Records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

constexpr uint32_t kDropShadow = 1101;
constexpr uint32_t kBlur = 1102;
constexpr uint32_t kGlow = 1103;
constexpr uint32_t kBevel = 1107;
constexpr uint32_t kGradient = 1108;
constexpr uint32_t kConvolution = 1109;
constexpr uint32_t kColorMatrix = 1110;
constexpr uint32_t kDisplacementMap = 1111;
constexpr uint32_t kClone = 1112;

class FilterNativesTest : public test::NativeCallFixture {
protected:
    FilterNativesTest()
    {
        installFilterNatives();
        replaceDispatcher(test::kRecordingClassId, &test::recordingConstructor);
        calls.defineClasses();
    }

    template <class Record>
    static Record& recordOf(ScriptObject* o)
    {
        return *static_cast<Record*>(reinterpret_cast<SurfaceFilter*>(o->nativeRecord()->m_nativeData));
    }
    ScriptObject* make(uint32_t id, const std::vector<ScriptAtom>& args = {}, uint32_t index = 0)
    {
        ScriptObject* const made = calls.make(id, args, index);
        EXPECT_NE(made, nullptr) << id;
        return made;
    }
    ScriptAtom get(uint32_t id, ScriptObject* o, uint32_t index) { return calls.run(id, index, o, {}); }
    void set(uint32_t id, ScriptObject* o, uint32_t index, const ScriptAtom& value) { calls.run(id, index, o, {value}); }

    test::GeometryCalls calls{player()};
};

TEST_F(FilterNativesTest, ConstructorsGiveEachKindItsTypeCodeAndRecord)
{
    const struct {
        uint32_t id;
        uint32_t index;
        uint8_t type;
        int32_t recordType;
        const char* className;
    } cases[] = {
        {kDropShadow, 0, 28, int32_t(FilterType::DropShadow), "vello.filters.DropShadowFilter"},
        {kBlur, 0, 29, int32_t(FilterType::Blur), "vello.filters.BlurFilter"},
        {kGlow, 0, 30, int32_t(FilterType::Glow), "vello.filters.GlowFilter"},
        {kBevel, 0, 31, int32_t(FilterType::Bevel), "vello.filters.BevelFilter"},
        {kGradient, 0, 32, int32_t(FilterType::GradientGlow), "vello.filters.GradientGlowFilter"},
        {kGradient, 1000, 33, int32_t(FilterType::GradientBevel), "vello.filters.GradientBevelFilter"},
        {kConvolution, 0, 34, int32_t(FilterType::Convolution), "vello.filters.ConvolutionFilter"},
        {kColorMatrix, 0, 35, int32_t(FilterType::ColorMatrix), "vello.filters.ColorMatrixFilter"},
        {kDisplacementMap, 0, 36, int32_t(FilterType::DisplacementMap), "vello.filters.DisplacementMapFilter"},
    };
    ScriptAtom array;
    array.setNewArray(player());
    for (const auto& c : cases) {
        ScriptObject* const o = make(c.id, {}, c.index);
        ASSERT_NE(o, nullptr) << c.className;
        EXPECT_EQ(o->type(), c.type) << c.className;
        EXPECT_EQ(o->nativeRecord()->m_nativeKind, c.type) << c.className;
        EXPECT_EQ(recordOf<SurfaceFilter>(o).getType(), c.recordType) << c.className;
        EXPECT_STREQ(recordOf<SurfaceFilter>(o).getClassName(), c.className);
        array.object()->push(test::GeometryCalls::object(o), 0);
    }
    // A display object's filters take copies of the records.
    SurfaceFilterList list;
    list.fromScriptArray(array);
    EXPECT_EQ(list.count, 9);

    // Without new, index 0 does nothing.
    ScriptObject* const plain = player().newScriptObject();
    calls.run(kBlur, 0, plain, {});
    EXPECT_EQ(plain->type(), 0);
    // The colour matrix starts as the identity.
    const ColorMatrixFilter& matrix = recordOf<ColorMatrixFilter>(make(kColorMatrix));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(matrix.m_matrix[i], i % 6 == 0 ? 1.0f : 0.0f) << i;
}

TEST_F(FilterNativesTest, SettersClampAndConvertAsTheRecordsKeepThem)
{
    ScriptObject* const shadow = make(kDropShadow);
    DropShadowFilter& record = recordOf<DropShadowFilter>(shadow);
    const struct {
        const char* what;
        uint32_t setIndex;
        double value;
        double stored;  // what the record holds, in its units
        double readBack;
        double (*field)(const DropShadowFilter&);
    } cases[] = {
        {"alpha 2", 8, 2, 255, 1, [](const DropShadowFilter& f) { return double(f.m_color >> 24); }},
        {"alpha -1", 8, -1, 0, 0, [](const DropShadowFilter& f) { return double(f.m_color >> 24); }},
        {"alpha NaN", 8, kNaN, 0, 0, [](const DropShadowFilter& f) { return double(f.m_color >> 24); }},
        {"blurX 300", 16, 300, 255, 255, [](const DropShadowFilter& f) { return f.m_blurX; }},
        {"blurX NaN stays", 16, kNaN, kNaN, kNaN, [](const DropShadowFilter& f) { return f.m_blurX; }},
        {"blurY -4", 18, -4, 0, 0, [](const DropShadowFilter& f) { return f.m_blurY; }},
        {"strength 255.9", 20, 255.9, 65280, 255, [](const DropShadowFilter& f) { return double(f.m_strength); }},
        {"strength 1.5", 20, 1.5, 384, 1.5, [](const DropShadowFilter& f) { return double(f.m_strength); }},
        {"quality 20", 10, 20, 15, 15, [](const DropShadowFilter& f) { return double(f.m_quality); }},
        {"quality -3", 10, -3, 0, 0, [](const DropShadowFilter& f) { return double(f.m_quality); }},
        {"angle 405", 4, 405, 45 * kPi / 180, 45, [](const DropShadowFilter& f) { return f.m_angle; }},
        {"angle -30", 4, -30, -30 * kPi / 180, -30, [](const DropShadowFilter& f) { return f.m_angle; }},
        {"distance unclamped", 2, -1e6, -1e6, -1e6, [](const DropShadowFilter& f) { return f.m_distance; }},
        {"colour keeps the alpha", 6, double(0x12345678), double(0x00345678), double(0x345678),
         [](const DropShadowFilter& f) { return double(f.m_color); }},
    };
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::abs(a - b) < 1e-9; };
    for (const auto& c : cases) {
        set(kDropShadow, shadow, c.setIndex, calls.number(c.value));
        EXPECT_PRED2(same, c.field(record), c.stored) << c.what;
        EXPECT_PRED2(same, calls.numberOf(get(kDropShadow, shadow, c.setIndex - 1)), c.readBack) << c.what;
    }

    // hideObject is the inverse of the composite-source byte.
    set(kDropShadow, shadow, 22, ScriptAtom::fromWord(ScriptAtom::kTrue));
    EXPECT_EQ(get(kDropShadow, shadow, 21).word(), ScriptAtom::kTrue);
    EXPECT_FALSE(record.m_compositeSource);

    // The blur record's own accessors clamp alike.
    ScriptObject* const blur = make(kBlur);
    set(kBlur, blur, 2, calls.number(300));
    set(kBlur, blur, 6, calls.number(20));
    EXPECT_EQ(recordOf<BlurFilter>(blur).m_blurX, 255);
    EXPECT_EQ(recordOf<BlurFilter>(blur).m_quality, 15);
}

TEST_F(FilterNativesTest, AccessorsRefuseOtherKindsIndexesPastTheTableAndMissingArguments)
{
    ScriptObject* const blur = make(kBlur);
    const BlurFilter before = BlurFilter();
    EXPECT_TRUE(get(kDropShadow, blur, 1).isUndefined()) << "a drop-shadow getter on a blur";
    set(kDropShadow, blur, 16, calls.number(9));
    EXPECT_EQ(recordOf<BlurFilter>(blur).m_blurX, before.m_blurX) << "a drop-shadow setter on a blur";
    EXPECT_TRUE(get(kBlur, blur, 7).isUndefined()) << "past the blur's table";
    calls.run(kBlur, 2, blur, {});
    EXPECT_EQ(recordOf<BlurFilter>(blur).m_blurX, before.m_blurX) << "a setter without its argument";
    EXPECT_TRUE(get(kBlur, player().newScriptObject(), 1).isUndefined()) << "a plain object";
    EXPECT_TRUE(calls.run(kBlur, 1, nullptr, {}).isUndefined()) << "no receiver";
}

TEST_F(FilterNativesTest, BevelTypeTextsAreExact)
{
    ScriptObject* const bevel = make(kBevel);
    EXPECT_EQ(calls.textOf(get(kBevel, bevel, 23)), "inner") << "the default";
    const struct {
        const char* text;
        const char* readBack;
    } cases[] = {{"outer", "outer"}, {"full", "full"}, {"inner", "inner"}, {"Inner", "full"}, {"", "full"}};
    for (const auto& c : cases) {
        set(kBevel, bevel, 24, calls.text(c.text));
        EXPECT_EQ(calls.textOf(get(kBevel, bevel, 23)), c.readBack) << c.text;
    }
    // Its alphas belong to the two colours.
    set(kBevel, bevel, 12, calls.number(0.5));
    set(kBevel, bevel, 8, calls.number(7));
    const BevelFilter& record = recordOf<BevelFilter>(bevel);
    EXPECT_EQ(record.m_shadowColor >> 24, 127u);
    EXPECT_EQ(record.m_color >> 24, 255u);
}

TEST_F(FilterNativesTest, GradientArraysKeepSixteenEntriesAndRatiosOnlyShorten)
{
    ScriptObject* const glow = make(kGradient);
    GradientGlowAndBevelFilter& record = recordOf<GradientGlowAndBevelFilter>(glow);
    std::vector<double> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back(0x010203 * i);
    set(kGradient, glow, 6, calls.array(twenty));
    EXPECT_EQ(record.m_colorCount, 16);
    EXPECT_EQ(calls.numbers(get(kGradient, glow, 5)).size(), 16u);
    EXPECT_EQ(record.m_gradientColors[15] & 0xffffffu, uint32_t(0x010203 * 15));

    set(kGradient, glow, 6, calls.array({0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0}));
    set(kGradient, glow, 8, calls.array({0.5, 0}));
    EXPECT_EQ(calls.numbers(get(kGradient, glow, 7)), (std::vector<double>{128 / 255.0, 0, 1, 1, 1}))
        << "entries past the alphas are opaque";
    set(kGradient, glow, 10, calls.array({0, 128, 300}));
    EXPECT_EQ(record.m_colorCount, 3) << "three ratios shorten five entries";
    EXPECT_EQ(calls.numbers(get(kGradient, glow, 9)), (std::vector<double>{0, 128, 255}));
    EXPECT_EQ(calls.numbers(get(kGradient, glow, 5)), (std::vector<double>{0xff0000, 0x00ff00, 0x0000ff}));
    set(kGradient, glow, 10, calls.array({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(record.m_colorCount, 3) << "ratios never add entries";
    // The ramp follows: the first level is the first colour at its alpha.
    EXPECT_NE(record.m_ramp[0], 0u);
    set(kGradient, glow, 6, calls.number(5));
    EXPECT_EQ(record.m_colorCount, 3) << "a colours value that is no array changes nothing";
}

TEST_F(FilterNativesTest, CloneCopiesTheKindThePrototypeAndAnIndependentRecord)
{
    ScriptObject* const proto = player().newScriptObject();
    ScriptObject* const bevel = make(kGradient, {}, 1000);
    bevel->setMember(player().scriptNames().names().m_nameProto, test::GeometryCalls::object(proto));
    set(kGradient, bevel, 2, calls.number(7));

    const ScriptAtom copy = calls.run(kClone, 1, bevel, {});
    ASSERT_EQ(copy.kind(), ScriptAtom::kObject);
    ScriptObject* const clone = copy.object();
    EXPECT_EQ(clone->type(), 33);
    EXPECT_EQ(clone->getPrototype(), proto);
    ASSERT_NE(&recordOf<SurfaceFilter>(clone), &recordOf<SurfaceFilter>(bevel));
    EXPECT_TRUE(recordOf<SurfaceFilter>(clone).isEqual(recordOf<SurfaceFilter>(bevel)));
    set(kGradient, clone, 2, calls.number(9));
    EXPECT_EQ(recordOf<GradientGlowAndBevelFilter>(bevel).m_distance, 7);
    EXPECT_EQ(calls.numberOf(get(kGradient, clone, 1)), 9);

    EXPECT_TRUE(calls.run(kClone, 0, bevel, {}).isUndefined()) << "another index";
    EXPECT_TRUE(calls.run(kClone, 1, player().newScriptObject(), {}).isUndefined()) << "a plain object";
}

TEST_F(FilterNativesTest, ConvolutionAndColourMatricesResizeAndFill)
{
    ScriptObject* const convolution = make(kConvolution);
    ConvolutionFilter& record = recordOf<ConvolutionFilter>(convolution);
    set(kConvolution, convolution, 6, calls.array({1, 2}));
    EXPECT_EQ(calls.numbers(get(kConvolution, convolution, 5)), (std::vector<double>{1, 2}));
    set(kConvolution, convolution, 2, calls.number(20));
    set(kConvolution, convolution, 4, calls.number(2));
    EXPECT_EQ(record.m_matrixX, 15) << "sizes clamp to 15";
    EXPECT_EQ(record.m_matrixCount, 30) << "the matrix grows to the new size";
    EXPECT_EQ(record.m_matrix.get()[0], 1.0f);
    EXPECT_EQ(record.m_matrix.get()[29], 0.0f);
    set(kConvolution, convolution, 2, calls.number(1));
    set(kConvolution, convolution, 6, calls.array({5, 6, 7}));
    EXPECT_EQ(calls.numbers(get(kConvolution, convolution, 5)), (std::vector<double>{5, 6, 7})) << "more values than 1 x 2";
    set(kConvolution, convolution, 6, calls.number(1));
    EXPECT_EQ(record.m_matrixCount, 2) << "no array: an empty matrix resized to 1 x 2";
    set(kConvolution, convolution, 8, calls.number(0.25));
    EXPECT_EQ(record.m_divisor, 0.25f);

    ScriptObject* const colours = make(kColorMatrix);
    set(kColorMatrix, colours, 2, calls.array({0.5, 1, 2}));
    const std::vector<double> read = calls.numbers(get(kColorMatrix, colours, 1));
    ASSERT_EQ(read.size(), 20u);
    EXPECT_EQ(read[0], 0.5);
    EXPECT_EQ(read[2], 2);
    EXPECT_EQ(read[6], 0) << "missing elements are 0";
    set(kColorMatrix, colours, 2, calls.number(3));
    EXPECT_EQ(calls.numbers(get(kColorMatrix, colours, 1))[0], 0.5) << "no array keeps the values";
}

TEST_F(FilterNativesTest, DisplacementMapModesComponentsPointAndScales)
{
    ScriptObject* const map = make(kDisplacementMap);
    DisplacementMapFilter& record = recordOf<DisplacementMapFilter>(map);
    const struct {
        const char* text;
        int32_t mode;
        const char* readBack;
    } modes[] = {{"CLAMP", 1, "clamp"}, {"color", 3, "color"}, {"Ignore", 2, "ignore"}, {"sideways", 0, "wrap"}};
    for (const auto& c : modes) {
        set(kDisplacementMap, map, 14, calls.text(c.text));
        EXPECT_EQ(record.m_mode, c.mode) << c.text;
        EXPECT_EQ(calls.textOf(get(kDisplacementMap, map, 13)), c.readBack) << c.text;
    }
    record.m_mode = 9;
    EXPECT_EQ(calls.textOf(get(kDisplacementMap, map, 13)), "unknown");

    record.m_prepared = true;
    set(kDisplacementMap, map, 6, calls.number(-5));
    EXPECT_EQ(record.m_componentX, uint32_t(-5)) << "no range check";
    EXPECT_FALSE(record.m_prepared) << "a component change clears the cache";
    set(kDisplacementMap, map, 10, calls.number(1e6));
    set(kDisplacementMap, map, 12, calls.number(-2.5));
    EXPECT_EQ(record.m_scaleX, 65535.0f);
    EXPECT_EQ(record.m_scaleY, -2.5f);

    ScriptObject* const point = player().newScriptObject();
    point->setMemberByName("x", calls.number(3.9), 0);
    point->setMemberByName("y", calls.number(-4), 0);
    set(kDisplacementMap, map, 4, test::GeometryCalls::object(point));
    EXPECT_EQ(record.m_mapPointX, 3);
    EXPECT_EQ(record.m_mapPointY, -4);
    const ScriptAtom made = get(kDisplacementMap, map, 3);
    EXPECT_EQ(calls.member(made, "x"), 3) << "a new vello.geom.Point";
    EXPECT_EQ(calls.member(made, "y"), -4);
    set(kDisplacementMap, map, 4, calls.number(1));
    EXPECT_EQ(record.m_mapPointX, 0) << "no object: the origin";
    EXPECT_TRUE(get(kDisplacementMap, map, 1).isUndefined()) << "no map bitmap";
}

// The FILTERLIST reader's records and the constructors' records of the same values.
SurfaceFilterList readList(const std::vector<uint8_t>& bytes)
{
    SParser parser;
    parser.attach(bytes.data(), 0, int32_t(bytes.size()), bytes.size());
    SurfaceFilterList list;
    readFilterList(list, parser);
    return list;
}

TEST_F(FilterNativesTest, ConstructorsMakeTheRecordsTheFilterListReaderMakes)
{
    using swfgen::FilterRecord;
    std::vector<FilterRecord> records;
    const auto base = [](uint8_t id) {
        FilterRecord r;
        r.id = id;
        r.color = {10, 20, 30, 128};
        r.shadowColor = {40, 50, 60, 51};
        r.blurX = 6.5;
        r.blurY = 2.25;
        r.angle = 1.25;
        r.distance = 3.25;
        r.strength = 2.5;
        r.passes = 3;
        return r;
    };
    FilterRecord shadow = base(0);
    shadow.inner = true;
    shadow.compositeSource = false;
    FilterRecord blur = base(1);
    FilterRecord glow = base(2);
    glow.knockout = true;
    FilterRecord bevel = base(3);
    bevel.inner = true;
    FilterRecord gradientGlow = base(4);
    gradientGlow.colors = {{255, 0, 0, 255}, {0, 128, 255, 102}, {1, 2, 3, 0}};
    gradientGlow.ratios = {0, 100, 255};
    FilterRecord convolution = base(5);
    convolution.matrixX = 3;
    convolution.matrixY = 2;
    convolution.matrix = {0.5f, -1, 2, 0.25f, 1, 3};
    convolution.divisor = 2.5f;
    convolution.bias = 0.75f;
    convolution.clamp = false;
    convolution.preserveAlpha = false;
    FilterRecord colourMatrix = base(6);
    for (int i = 0; i < 20; ++i)
        colourMatrix.matrix.push_back(0.25f * float(i) - 1.0f);
    FilterRecord gradientBevel = gradientGlow;
    gradientBevel.id = 7;
    gradientBevel.onTop = true;
    records = {shadow, blur, glow, bevel, gradientGlow, convolution, colourMatrix, gradientBevel};
    const SurfaceFilterList read = readList(swfgen::encodeFilterList(records));
    ASSERT_EQ(read.count, 8);

    // The same values as script arguments.
    const auto colour = [&](const swfgen::Rgba& c) { return calls.number(c.red << 16 | c.green << 8 | c.blue); };
    const auto alpha = [&](const swfgen::Rgba& c) { return calls.number(c.alpha / 255.0); };
    const auto boolean = [](bool b) { return ScriptAtom::fromWord(b ? ScriptAtom::kTrue : ScriptAtom::kFalse); };
    const FilterRecord& r = shadow;
    const ScriptAtom distance = calls.number(r.distance);
    const ScriptAtom degrees = calls.number(r.angle * 180 / kPi);
    const ScriptAtom blurX = calls.number(r.blurX);
    const ScriptAtom blurY = calls.number(r.blurY);
    const ScriptAtom strength = calls.number(r.strength);
    const ScriptAtom quality = calls.number(r.passes);
    std::vector<double> gradientColours, gradientAlphas, ratios;
    for (size_t i = 0; i < gradientGlow.colors.size(); ++i) {
        const swfgen::Rgba& c = gradientGlow.colors[i];
        gradientColours.push_back(c.red << 16 | c.green << 8 | c.blue);
        gradientAlphas.push_back(c.alpha / 255.0);
        ratios.push_back(gradientGlow.ratios[i]);
    }
    std::vector<double> convolutionValues(convolution.matrix.begin(), convolution.matrix.end());
    std::vector<double> colourValues(colourMatrix.matrix.begin(), colourMatrix.matrix.end());
    const struct {
        uint32_t id;
        uint32_t index;
        std::vector<ScriptAtom> args;
    } made[] = {
        {kDropShadow, 0, {distance, degrees, colour(r.color), alpha(r.color), blurX, blurY, strength, quality, boolean(true),
                          boolean(false), boolean(true)}},
        {kBlur, 0, {blurX, blurY, quality}},
        {kGlow, 0, {colour(r.color), alpha(r.color), blurX, blurY, strength, quality, boolean(false), boolean(true)}},
        {kBevel, 0, {distance, degrees, colour(r.color), alpha(r.color), colour(r.shadowColor), alpha(r.shadowColor), blurX,
                     blurY, strength, quality, calls.text("inner"), boolean(false)}},
        {kGradient, 0, {distance, degrees, calls.array(gradientColours), calls.array(gradientAlphas), calls.array(ratios), blurX,
                        blurY, strength, quality, calls.text("outer"), boolean(false)}},
        {kConvolution, 0, {calls.number(3), calls.number(2), calls.array(convolutionValues), calls.number(2.5),
                           calls.number(0.75), boolean(false), boolean(false), colour(r.color), alpha(r.color)}},
        {kColorMatrix, 0, {calls.array(colourValues)}},
        {kGradient, 1000, {distance, degrees, calls.array(gradientColours), calls.array(gradientAlphas), calls.array(ratios),
                           blurX, blurY, strength, quality, calls.text("full"), boolean(false)}},
    };
    const SurfaceFilter* expected = read.head;
    for (const auto& m : made) {
        SCOPED_TRACE(expected->getClassName());
        ScriptObject* const o = make(m.id, m.args, m.index);
        ASSERT_NE(o, nullptr);
        SurfaceFilter& record = recordOf<SurfaceFilter>(o);
        // Degrees and back agree with the reader's radians to rounding.
        if (auto* shadowKind = dynamic_cast<DropShadowFilter*>(&record)) {
            const double angle = static_cast<const DropShadowFilter*>(expected)->m_angle;
            EXPECT_NEAR(shadowKind->m_angle, angle, 1e-12);
            shadowKind->m_angle = angle;
        }
        EXPECT_TRUE(record.isEqual(*expected));
        expected = expected->m_next;
    }
}

} // namespace
} // namespace vello
