// Filter lists: the FILTERLIST reader over hand-written and written records, records cut
// at every byte, the list operations, and the argument-list constructors with their
// clamps and defaults.
#include "player/bitmaps/tests/FilterTestSupport.h"

#include "player/bitmaps/BlurFilter.h"
#include "player/bitmaps/DropShadowFilter.h"
#include "player/bitmaps/FilterRecordKinds.h"
#include "player/bitmaps/SurfaceFilterList.h"

#include "player/core/SParser.h"
#include "tools/swfgen/Records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

// The bytes on the heap at exactly their size, so that a read past them is caught.
struct ReadResult {
    SurfaceFilterList list;
    int32_t end = 0;
    bool cut = false;
};

ReadResult read(const std::vector<uint8_t>& bytes)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    SParser parser;
    parser.attach(exact.get(), 0, int32_t(bytes.size()), bytes.size());
    ReadResult result;
    result.end = readFilterList(result.list, parser);
    result.cut = parser.readPastEnd();
    return result;
}

template <class T>
const T& at(const SurfaceFilterList& list, int32_t index)
{
    const SurfaceFilter* filter = list.head;
    for (int32_t i = 0; i < index && filter; ++i)
        filter = filter->m_next;
    EXPECT_NE(filter, nullptr);
    const T* typed = dynamic_cast<const T*>(filter);
    EXPECT_NE(typed, nullptr);
    return *typed;
}

std::vector<swfgen::FilterRecord> oneOfEachKind()
{
    std::vector<swfgen::FilterRecord> records;
    for (uint8_t id = 0; id < 8; ++id) {
        swfgen::FilterRecord r;
        r.id = id;
        r.color = {10, 20, 30, 40};
        r.shadowColor = {50, 60, 70, 80};
        r.colors = {{255, 0, 0, 255}, {0, 0, 255, 128}};
        r.ratios = {0, 255};
        r.matrixX = 3;
        r.matrixY = 2;
        r.matrix = std::vector<float>(id == 6 ? 20 : 6, 0.5f);
        records.push_back(r);
    }
    return records;
}

class FilterListTest : public test::ProcessHeapTest {};

TEST_F(FilterListTest, HandWrittenRecordsReadAsTheirFields)
{
    // No filters: one byte.
    {
        const ReadResult r = read({0, 0xAA});
        EXPECT_EQ(r.list.count, 0);
        EXPECT_EQ(r.end, 1);
        EXPECT_FALSE(r.cut);
    }
    // Id 9 adds nothing and the next byte is the next id: here a blur of 0xFFFF0000 by 2
    // with all five pass bits set.
    {
        const ReadResult r = read({2, 9, 1, 0, 0, 0xFF, 0xFF, 0, 0, 2, 0, 0xFF});
        ASSERT_EQ(r.list.count, 1);
        EXPECT_EQ(r.end, 12);
        const auto& blur = at<BlurFilter>(r.list, 0);
        EXPECT_EQ(blur.m_blurX, 65535.0) << "unsigned 16.16";
        EXPECT_EQ(blur.m_blurY, 2.0);
        EXPECT_EQ(blur.m_quality, 31) << "five bits of passes";
    }
    // A bevel: highlight first, four pass bits under the on-top bit.
    {
        const ReadResult r = read({1, 3, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF,
                                   0, 0, 2, 0, 0x80, 1, 0xBF});
        ASSERT_EQ(r.list.count, 1);
        EXPECT_EQ(r.end, 29);
        const auto& bevel = at<BevelFilter>(r.list, 0);
        EXPECT_EQ(bevel.m_color, 0x04010203u) << "RGBA into ARGB: the highlight";
        EXPECT_EQ(bevel.m_shadowColor, 0x08050607u);
        EXPECT_EQ(bevel.m_angle, -1.0) << "signed 16.16";
        EXPECT_EQ(bevel.m_distance, 2.0);
        EXPECT_EQ(bevel.m_strength, 384);
        EXPECT_TRUE(bevel.m_inner);
        EXPECT_FALSE(bevel.m_knockout);
        EXPECT_TRUE(bevel.m_compositeSource);
        EXPECT_TRUE(bevel.m_full);
        EXPECT_EQ(bevel.m_quality, 15);
        EXPECT_TRUE(bevel.m_bevel);
    }
}

TEST_F(FilterListTest, AGradientOfTwentyColoursKeepsSixteenStopsAndReadsThemAll)
{
    swfgen::FilterRecord record;
    record.id = 4;
    for (int i = 0; i < 20; ++i) {
        record.colors.push_back({uint8_t(i), 0, 0, 255});
        record.ratios.push_back(uint8_t(i * 10));
    }
    record.blurX = 3.0;
    record.passes = 0x1F;
    const std::vector<uint8_t> bytes = swfgen::encodeFilterList({record, swfgen::FilterRecord{}});
    const ReadResult r = read(bytes);
    ASSERT_EQ(r.list.count, 2) << "the blur after it is read where it lies";
    EXPECT_EQ(r.end, int32_t(bytes.size()));
    EXPECT_FALSE(r.cut);
    const auto& gradient = at<GradientGlowAndBevelFilter>(r.list, 0);
    EXPECT_EQ(gradient.getType(), 4);
    EXPECT_EQ(gradient.m_colorCount, 16);
    EXPECT_EQ(gradient.m_gradientColors[15], 0xff0f0000u);
    EXPECT_EQ(gradient.m_ratios[15], 150);
    EXPECT_EQ(gradient.m_blurX, 3.0);
    EXPECT_EQ(gradient.m_quality, 15) << "four pass bits";
    EXPECT_EQ(gradient.m_color, 0xff000000u);
    EXPECT_EQ(gradient.m_ramp[0], 0xff000000u) << "the ramp is built from the stops";
    EXPECT_EQ(at<BlurFilter>(r.list, 1).m_blurX, 4.0);
}

TEST_F(FilterListTest, OurWriterAndTheReaderAgreeOnEveryKind)
{
    const std::vector<uint8_t> bytes = swfgen::encodeFilterList(oneOfEachKind());
    const ReadResult r = read(bytes);
    ASSERT_EQ(r.list.count, 8);
    EXPECT_EQ(r.end, int32_t(bytes.size()));
    EXPECT_FALSE(r.cut);
    int32_t id = 0;
    for (const SurfaceFilter* f = r.list.head; f; f = f->m_next)
        EXPECT_EQ(f->getType(), id++);
    EXPECT_EQ(at<DropShadowFilter>(r.list, 0).m_color, 0x280a141eu);
    EXPECT_EQ(at<GlowFilter>(r.list, 2).m_distance, 0.0);
    const auto& convolution = at<ConvolutionFilter>(r.list, 5);
    EXPECT_EQ(convolution.m_matrixCount, 6);
    EXPECT_EQ(convolution.m_matrix.get()[5], 0.5f);
    EXPECT_TRUE(convolution.m_clamp);
    EXPECT_EQ(at<ColorMatrixFilter>(r.list, 6).m_matrix[19], 0.5f);
    EXPECT_TRUE(at<GradientGlowAndBevelFilter>(r.list, 7).m_bevel);
}

TEST_F(FilterListTest, ARecordCutAtEveryByteReadsNothingPastItsEnd)
{
    const std::vector<uint8_t> whole = swfgen::encodeFilterList(oneOfEachKind());
    for (size_t length = 0; length <= whole.size(); ++length) {
        const ReadResult r = read(std::vector<uint8_t>(whole.begin(), whole.begin() + long(length)));
        EXPECT_LE(r.end, int32_t(length)) << length;
        EXPECT_EQ(r.cut, length < whole.size()) << length;
        EXPECT_LE(r.list.count, 8) << length;
        // The copies of a cut list compare equal to it as well.
        SurfaceFilterList copy(r.list);
        EXPECT_TRUE(copy.isEqual(r.list)) << length;
    }
}

TEST_F(FilterListTest, ListsAppendCopyCompareAndClear)
{
    SurfaceFilterList list;
    auto* first = new BlurFilter();
    auto* second = new GlowFilter();
    list.append(first);
    list.append(second);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.head, first);
    EXPECT_EQ(list.tail, second);
    EXPECT_EQ(first->m_next, second);
    EXPECT_EQ(second->m_prev, first);

    list.copyFrom(list);
    EXPECT_EQ(list.head, first) << "a copy onto itself changes nothing";
    EXPECT_EQ(list.count, 2);

    SurfaceFilterList copy;
    copy.append(new DropShadowFilter());
    copy.copyFrom(list);
    EXPECT_EQ(copy.count, 2);
    EXPECT_NE(copy.head, first) << "clones";
    EXPECT_TRUE(copy.isEqual(list));
    EXPECT_TRUE(list.isEqual(list));

    static_cast<BlurFilter*>(copy.head)->m_quality = 3;
    EXPECT_FALSE(copy.isEqual(list));
    SurfaceFilterList shorter;
    shorter.append(new BlurFilter());
    EXPECT_FALSE(shorter.isEqual(list));

    copy.clear();
    EXPECT_EQ(copy.count, 0);
    EXPECT_EQ(copy.head, nullptr);
    EXPECT_EQ(copy.tail, nullptr);
    EXPECT_TRUE(copy.isEmpty());
}

class FilterArgumentsTest : public test::FilterTest {};

TEST_F(FilterArgumentsTest, DropShadowClampsAlphaStrengthAndQuality)
{
    DropShadowFilter shadow(arguments({number(2), integer(90), integer(0x123456), number(2.0), number(300),
                                       number(-1), number(300), integer(-3), boolean(true), boolean(true),
                                       boolean(true), integer(99)}));
    EXPECT_EQ(shadow.m_distance, 2.0);
    EXPECT_DOUBLE_EQ(shadow.m_angle, 3.141592653589793 / 2);
    EXPECT_EQ(shadow.m_color, 0xff123456u) << "alpha 2.0 stores 255";
    EXPECT_EQ(shadow.m_blurX, 255.0);
    EXPECT_EQ(shadow.m_blurY, 0.0);
    EXPECT_EQ(shadow.m_strength, 65280);
    EXPECT_EQ(shadow.m_quality, 0);
    EXPECT_TRUE(shadow.m_inner);
    EXPECT_TRUE(shadow.m_knockout);
    EXPECT_FALSE(shadow.m_compositeSource) << "hideObject";

    // Angles keep their sign through the remainder; a NaN alpha stores 0.
    DropShadowFilter turned(arguments({number(0), number(-450), integer(0), number(std::nan(""))}));
    EXPECT_DOUBLE_EQ(turned.m_angle, -3.141592653589793 / 2);
    EXPECT_EQ(turned.m_color, 0x00000000u);
}

TEST_F(FilterArgumentsTest, NoArgumentsKeepEveryKindsDefaults)
{
    DropShadowFilter shadow(arguments({}));
    EXPECT_EQ(shadow.m_distance, 4.0);
    EXPECT_EQ(shadow.m_angle, 0.785398163);
    EXPECT_EQ(shadow.m_color, 0xff000000u);
    EXPECT_EQ(shadow.m_blurX, 4.0);
    EXPECT_EQ(shadow.m_strength, 256);
    EXPECT_EQ(shadow.m_quality, 1);
    EXPECT_TRUE(shadow.m_compositeSource);
    GlowFilter glow(arguments({}));
    EXPECT_EQ(glow.m_color, 0xffff0000u);
    EXPECT_EQ(glow.m_blurX, 6.0);
    EXPECT_EQ(glow.m_strength, 512);
    EXPECT_EQ(glow.m_distance, 0.0);
    BevelFilter bevel(arguments({}));
    EXPECT_EQ(bevel.m_color, 0xffffffffu);
    EXPECT_EQ(bevel.m_shadowColor, 0xff000000u);
    EXPECT_TRUE(bevel.m_inner);
    EXPECT_TRUE(bevel.m_bevel);
    BlurFilter blur(arguments({}));
    EXPECT_EQ(blur.m_blurX, 4.0);
    EXPECT_EQ(blur.m_quality, 1);
    ConvolutionFilter convolution(arguments({}));
    EXPECT_EQ(convolution.m_matrixCount, 0);
    EXPECT_EQ(convolution.m_divisor, 1.0f);
    EXPECT_TRUE(convolution.m_preserveAlpha);
    EXPECT_TRUE(convolution.m_clamp);
    GradientGlowAndBevelFilter gradient(arguments({}), false);
    EXPECT_EQ(gradient.m_colorCount, 0);
    EXPECT_EQ(gradient.m_ramp[128], 0u) << "no stops, no ramp";
    EXPECT_EQ(ShaderFilter().getType(), 10);
}

TEST_F(FilterArgumentsTest, BevelTypesAndGradientArrays)
{
    struct Row {
        const char* type;
        bool inner;
        bool full;
    };
    for (const Row& row : {Row{"inner", true, false}, Row{"outer", false, false}, Row{"full", false, true},
                           Row{"Inner", false, true}}) {
        BevelFilter bevel(arguments({number(4), number(45), integer(0xffffff), number(1), integer(0), number(1),
                                     number(4), number(4), number(1), integer(1), text(row.type)}));
        EXPECT_EQ(bevel.m_inner, row.inner) << row.type;
        EXPECT_EQ(bevel.m_full, row.full) << row.type;
    }
    // Three colours, one alpha, two ratios: two stops, the missing alpha 255.
    GradientGlowAndBevelFilter gradient(
        arguments({number(4), number(45), array({integer(0xff0000), integer(0x00ff00), integer(0x0000ff)}),
                   array({number(0.5)}), array({integer(0), integer(300)}), number(2), number(2), number(1),
                   integer(2), text("outer")}),
        true);
    EXPECT_EQ(gradient.m_colorCount, 2);
    EXPECT_EQ(gradient.m_gradientColors[0], 0x80ff0000u) << "0.5 x 255 + 0.5";
    EXPECT_EQ(gradient.m_gradientColors[1], 0xff00ff00u);
    EXPECT_EQ(gradient.m_ratios[1], 255);
    EXPECT_EQ(gradient.m_ramp[0], 0x80800000u) << "premultiplied first stop";
    EXPECT_FALSE(gradient.m_inner);
    EXPECT_EQ(gradient.m_quality, 2);
    EXPECT_EQ(gradient.getType(), 7);
}

TEST_F(FilterArgumentsTest, ConvolutionSizesMatrixAndDivisor)
{
    ConvolutionFilter bare(arguments({integer(3), integer(3)}));
    EXPECT_EQ(bare.m_matrixCount, 9);
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(bare.m_matrix.get()[i], 0.0f);
    EXPECT_EQ(bare.m_divisor, 0.0f) << "the sum of no entries";

    ConvolutionFilter summed(arguments({integer(20), integer(1), array({number(1.5), number(2)})}));
    EXPECT_EQ(summed.m_matrixX, 15) << "script matrices stop at 15";
    EXPECT_EQ(summed.m_matrixCount, 15);
    EXPECT_EQ(summed.m_matrix.get()[1], 2.0f);
    EXPECT_EQ(summed.m_matrix.get()[2], 0.0f) << "beyond the array";
    EXPECT_EQ(summed.m_divisor, 3.5f);

    ConvolutionFilter coloured(arguments({integer(1), integer(1), array({number(1)}), number(2), number(0.5),
                                          boolean(false), boolean(false), integer(0x00abcdef), number(0.5)}));
    EXPECT_EQ(coloured.m_divisor, 2.0f);
    EXPECT_EQ(coloured.m_bias, 0.5f);
    EXPECT_FALSE(coloured.m_preserveAlpha);
    EXPECT_EQ(coloured.m_color, 0x7fabcdefu);

    std::unique_ptr<SurfaceFilter> copy(coloured.clone());
    EXPECT_TRUE(copy->isEqual(coloured));
    EXPECT_NE(static_cast<ConvolutionFilter&>(*copy).m_matrix.get(), coloured.m_matrix.get()) << "its own matrix";
    coloured.setMatrixSize(2, 2);
    EXPECT_EQ(coloured.m_matrixCount, 4);
    EXPECT_EQ(coloured.m_matrix.get()[0], 1.0f) << "kept in order";
    EXPECT_EQ(coloured.m_matrix.get()[3], 0.0f);
    EXPECT_FALSE(copy->isEqual(coloured));
}

TEST_F(FilterArgumentsTest, DisplacementMapModeAndHeldMap)
{
    DisplacementMapFilter filter(arguments({ScriptAtom(), ScriptAtom(), integer(1), integer(4), number(2.5),
                                            number(-1), text("CLAMP"), integer(0x112233), number(1)}));
    EXPECT_EQ(filter.m_mapBitmap, nullptr) << "no bitmap data of the older engine yet";
    EXPECT_EQ(filter.m_componentX, 1u);
    EXPECT_EQ(filter.m_componentY, 4u);
    EXPECT_EQ(filter.m_scaleX, 2.5f);
    EXPECT_EQ(filter.m_mode, DisplacementMapFilter::kModeClamp);
    EXPECT_EQ(filter.m_color, 0xff112233u);
    EXPECT_EQ(DisplacementMapFilter::modeOfName("Color"), 3);
    EXPECT_EQ(DisplacementMapFilter::modeOfName("other"), 0);

    // The map is held while a filter (or its clone) has it.
    SBitmapCore* map = newBitmap(4, 4, true, 0);
    filter.setMapBitmap(map);
    std::unique_ptr<SurfaceFilter> copy(filter.clone());
    EXPECT_TRUE(copy->isEqual(filter));
    map->releaseUser(nullptr);
    filter.setMapBitmap(nullptr);
    EXPECT_FALSE(copy->isEqual(filter));
    EXPECT_EQ(static_cast<DisplacementMapFilter&>(*copy).m_mapBitmap->bitmapDataWidth(), 4) << "still held";
}

// An older-engine filter object from C++: native kind `kind` holding `filter`.
ScriptAtom scriptFilter(ObjectHost& player, uint8_t kind, SurfaceFilter* filter)
{
    ScriptObject* made = ScriptObject::create(player, 4);
    ScriptObjectNativeRecord* record = made->ownNativeRecord();
    record->m_nativeKind = kind;
    record->m_nativeData = reinterpret_cast<uintptr_t>(filter);
    record->m_nativeDestructor = [](uintptr_t data) { delete reinterpret_cast<SurfaceFilter*>(data); };
    ScriptAtom atom;
    atom.setObject(made);
    return atom;
}

TEST_F(FilterArgumentsTest, AnOlderEngineFiltersArrayKeepsClonesOfItsFilterObjectsAndReadsBackAsNewOnes)
{
    auto* blur = new BlurFilter();
    const ScriptAtom object = scriptFilter(player(), SurfaceFilterList::kFirstScriptFilterKind, blur);
    // A number, the blur filter object, and an object of another native kind.
    const ScriptAtom other = scriptFilter(player(), SurfaceFilterList::kLastScriptFilterKind + 1, new BlurFilter());
    SurfaceFilterList list;
    list.append(new DropShadowFilter());
    list.fromScriptArray(array({number(3), object, other}));
    ASSERT_EQ(list.count, 1);
    EXPECT_NE(list.head, blur) << "a clone";
    EXPECT_EQ(list.head->getType(), blur->getType());
    list.fromScriptArray(number(1));
    EXPECT_TRUE(list.isEmpty()) << "not an array: no filters";

    list.append(blur->clone());
    std::vector<std::string> asked;
    ScriptAtom out;
    list.toScriptArray(out, player(), [&](const char* className) {
        asked.emplace_back(className);
        return ScriptObject::create(player(), 4);
    });
    ASSERT_EQ(out.tag(), ScriptAtom::kObject);
    EXPECT_EQ(asked, std::vector<std::string>{blur->getClassName()});
    ScriptObject* const back = out.object();
    ASSERT_EQ(back->getLength(), 1u);
    ScriptAtom element;
    back->getElementAt(0, element);
    ASSERT_EQ(element.tag(), ScriptAtom::kObject);
    EXPECT_NE(element.object(), object.object()) << "a new object";
    const ScriptObjectNativeRecord* const record = element.object()->nativeRecord();
    ASSERT_NE(record, nullptr);
    auto* const held = reinterpret_cast<SurfaceFilter*>(record->m_nativeData);
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, list.head);
    EXPECT_TRUE(held->isEqual(*list.head));
    // Without a class to make the object, the element is undefined.
    ScriptAtom none;
    list.toScriptArray(none, player(), nullptr);
    ScriptAtom missing;
    none.object()->getElementAt(0, missing);
    EXPECT_TRUE(missing.isUndefined());
    out.release();
    none.release();
}

} // namespace
} // namespace vello
