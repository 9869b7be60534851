// BitmapData through the player-global block's members: the size rule of each SWF
// version, the conversions of single pixels, blocks and vectors, locking and disposal,
// the area operations with their clamps and errors, the hit tests, comparison and draw,
// and the bitmap enumerations.
#include "testsupport/PlayerApiTest.h"

#include "api/display/BitmapDataObject.h"
#include "api/display/BitmapObject.h"
#include "api/display/GeometryObject.h"
#include "player/bitmaps/BitmapUse.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/StringHolders.h"

#include <cmath>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class BitmapDataTest : public PlayerApiTest {
protected:
    BitmapDataTest() { player.heapCanvases = true; }

    BitmapDataObject* bitmapData(int32_t width, int32_t height, bool transparent = true, uint32_t fill = 0xffffffffu)
    {
        return dynamic_cast<BitmapDataObject*>(
            constructWith(pg::cid::BitmapData, "iibu", width, height, int(transparent), fill));
    }
    // What constructing that size raises (0 when it succeeds).
    int32_t constructionError(int32_t width, int32_t height)
    {
        return errorIdOf(asMovie([&] {
            toplevel->constructObject(toplevel->getPlayerClass(pg::cid::BitmapData), "ii", width, height);
        }));
    }
    Atom num(double value) { return core.doubleToAtom(value); }
    ScriptObject* rect(double x, double y, double width, double height)
    {
        return constructWith(pg::cid::Rectangle, "nnnn", x, y, width, height);
    }
    ScriptObject* point(double x, double y) { return constructWith(pg::cid::Point, "nn", x, y); }
    // Member `id` run as the movie's code; the thrown error's number goes to `error`.
    Atom call(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {}, int32_t* error = nullptr)
    {
        Atom result = undefinedAtom;
        const int32_t thrown = errorIdOf(asMovie([&] { result = callMethod(id, receiver, args); }));
        if (error)
            *error = thrown;
        else
            EXPECT_EQ(thrown, 0) << "member " << id;
        return result;
    }
    uint32_t pixel32(BitmapDataObject* data, int32_t x, int32_t y)
    {
        return uint32_t(AvmCore::toUint32(call(pg::mid::BitmapData_getPixel32, data, {makeIntAtom(x), makeIntAtom(y)})));
    }
    uint32_t stored(BitmapDataObject* data, int32_t x, int32_t y)
    {
        const vello::SBitmapCore* store = data->bitmap();
        return store->m_topRow[intptr_t(y) * store->m_rowStride + x];
    }
    std::string messageOf(ExceptionRecord* thrown)
    {
        if (!thrown || !isObject(thrown->atom()))
            return "";
        Utf8StringHolder text(core.atomToString(toplevel->getPublicProperty(thrown->atom(), str("message"))));
        return text.c_str() ? text.c_str() : "";
    }
    std::string messageOfCall(uint32_t id, ScriptObject* receiver, std::vector<Atom> args)
    {
        return messageOf(asMovie([&] { callMethod(id, receiver, args); }));
    }
};

TEST_F(BitmapDataTest, SizesFollowTheRuleOfTheSwfVersionInForce)
{
    const struct {
        int version;
        int32_t width, height;
        int32_t error;
    } cases[] = {
        {10, 0, 10, 2015},    {10, 10, -1, 2015},   {9, 2880, 2880, 0},   {9, 2881, 1, 2015},
        {10, 8191, 2048, 0},  {10, 4095, 4097, 0},  {10, 8192, 1, 2015},  {10, 4096, 4096, 2015},
    };
    for (const auto& c : cases) {
        player.version().setCurrentSwfVersion(c.version);
        EXPECT_EQ(constructionError(c.width, c.height), c.error)
            << "SWF " << c.version << ": " << c.width << " x " << c.height;
    }
}

TEST_F(BitmapDataTest, SinglePixelsConvertBetweenScriptColoursAndTheStore)
{
    BitmapDataObject* halfRed = bitmapData(2, 2, true, 0x80ff0000u);
    EXPECT_EQ(stored(halfRed, 0, 0), 0x80800000u) << "kept premultiplied";
    EXPECT_EQ(pixel32(halfRed, 0, 0), 0x80ff0000u);
    EXPECT_EQ(AvmCore::toUint32(call(pg::mid::BitmapData_getPixel, halfRed, {makeIntAtom(0), makeIntAtom(0)})),
              0xff0000u);

    BitmapDataObject* opaque = bitmapData(2, 2, false, 0x12345678u);
    EXPECT_EQ(pixel32(opaque, 1, 1), 0xff345678u);
    call(pg::mid::BitmapData_setPixel32, opaque, {makeIntAtom(0), makeIntAtom(0), num(0x00abcdefu)});
    EXPECT_EQ(pixel32(opaque, 0, 0), 0xffabcdefu) << "an opaque bitmap ignores the alpha";

    BitmapDataObject* clear = bitmapData(2, 2, true, 0);
    call(pg::mid::BitmapData_setPixel, clear, {makeIntAtom(1), makeIntAtom(0), num(0xffffffu)});
    EXPECT_EQ(pixel32(clear, 1, 0), 0u) << "setPixel keeps the alpha of 0";

    EXPECT_EQ(AvmCore::toUint32(call(pg::mid::BitmapData_getPixel, opaque, {makeIntAtom(-1), makeIntAtom(0)})), 0u);
    call(pg::mid::BitmapData_setPixel, opaque, {makeIntAtom(2), makeIntAtom(0), num(0)});
    EXPECT_EQ(pixel32(opaque, 1, 0), 0xff345678u) << "outside the bitmap nothing changes";
}

TEST_F(BitmapDataTest, BlocksOfBytesClipToTheBitmapAndFollowTheArraysByteOrder)
{
    BitmapDataObject* data = bitmapData(4, 4, true, 0x80ff0000u);
    auto* bytes = dynamic_cast<ByteArrayObject*>(
        atomPtr<ScriptObject>(call(pg::mid::BitmapData_getPixels, data, {rect(2, 2, 4, 4)->atom()})));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->byteArray().length(), 16u) << "only the 2 x 2 inside";
    EXPECT_EQ(bytes->byteArray().position(), 16u);
    EXPECT_EQ(bytes->byteArray().buffer()[0], 0x80) << "big-endian: alpha first";

    auto* input = static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray();
    ByteArray& in = input->byteArray();
    in.setEndian(Endian::Little);
    in.writeUnsignedInt(0xff112233u);
    in.writeUnsignedInt(0x80ff0000u);
    in.setPosition(0);
    call(pg::mid::BitmapData_setPixels, data, {rect(0, 0, 2, 1)->atom(), input->atom()});
    EXPECT_EQ(pixel32(data, 0, 0), 0xff112233u);
    EXPECT_EQ(pixel32(data, 1, 0), 0x80ff0000u);

    // Two whole pixels and half of the third: the row that runs out keeps converted words.
    in.setLength(0);
    in.writeUnsignedInt(0x80ff0000u);
    in.writeUnsignedInt(0x40ffffffu);
    in.writeShort(0x1234);
    in.setPosition(0);
    int32_t error = 0;
    call(pg::mid::BitmapData_setPixels, data, {rect(0, 1, 3, 1)->atom(), input->atom()}, &error);
    EXPECT_EQ(error, 2030);
    EXPECT_EQ(stored(data, 0, 1), 0x80800000u);
    EXPECT_EQ(stored(data, 1, 1), 0x40404040u);
}

TEST_F(BitmapDataTest, UnlockReportsTheWholeBitmapEvenWithoutLock)
{
    BitmapDataObject* data = bitmapData(6, 4);
    auto* shown = dynamic_cast<BitmapObject*>(constructWith(pg::cid::Bitmap, "o", data));
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->bitmapUse(), nullptr);
    EXPECT_TRUE(render::rectIsEmpty(shown->bitmapUse()->m_changedArea));
    call(pg::mid::BitmapData_unlock, data, {nullObjectAtom});
    const render::SRECT& area = shown->bitmapUse()->m_changedArea;
    EXPECT_EQ(area.xmin, 0);
    EXPECT_EQ(area.xmax, 6);
    EXPECT_EQ(area.ymax, 4);
}

TEST_F(BitmapDataTest, DisposeLeavesAStoreWithoutPixelsAndCloneIsAlwaysPlain)
{
    BitmapDataObject* data = bitmapData(3, 2, true, 0x80ff0000u);
    auto* copy = dynamic_cast<BitmapDataObject*>(atomPtr<ScriptObject>(call(pg::mid::BitmapData_clone, data)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->vtable()->traits(), toplevel->getPlayerClassTraits(pg::cid::BitmapData));
    EXPECT_EQ(pixel32(copy, 2, 1), 0x80ff0000u);

    call(pg::mid::BitmapData_dispose, data);
    int32_t error = 0;
    call(pg::mid::BitmapData_get_width, data, {}, &error);
    EXPECT_EQ(error, 2015) << "width";
    call(pg::mid::BitmapData_clone, data, {}, &error);
    EXPECT_EQ(error, 2015) << "clone";
    call(pg::mid::BitmapData_dispose, data, {}, &error);
    EXPECT_EQ(error, 0) << "a second dispose";
    call(pg::mid::BitmapData_getVector, data, {nullObjectAtom}, &error);
    EXPECT_EQ(error, 2015) << "rect is read before the argument is checked";
}

TEST_F(BitmapDataTest, FillsAndGeneratorsClampTheirArguments)
{
    BitmapDataObject* clear = bitmapData(4, 4, true);
    BitmapDataObject* opaque = bitmapData(4, 4, false);
    call(pg::mid::BitmapData_fillRect, clear, {rect(0, 0, 4, 4)->atom(), num(0x00ff0000u)});
    call(pg::mid::BitmapData_fillRect, opaque, {rect(0, 0, 4, 4)->atom(), num(0x00ff0000u)});
    EXPECT_EQ(pixel32(clear, 1, 1), 0u);
    EXPECT_EQ(pixel32(opaque, 1, 1), 0xffff0000u);

    call(pg::mid::BitmapData_noise, opaque, {makeIntAtom(7), num(300), num(10), num(7), falseAtom});
    EXPECT_EQ(pixel32(opaque, 2, 3), 0xffffffffu) << "low 300 makes both 255";
    call(pg::mid::BitmapData_noise, opaque, {makeIntAtom(7), num(10), num(5), num(7), falseAtom});
    EXPECT_EQ(pixel32(opaque, 2, 3), 0xff0a0a0au) << "high below low becomes low";

    BitmapDataObject* white = bitmapData(8, 8, false, 0xffffffffu);
    auto* channels = dynamic_cast<ObjectVectorObject*>(
        atomPtr<ScriptObject>(call(pg::mid::BitmapData_histogram, white, {nullObjectAtom})));
    ASSERT_NE(channels, nullptr);
    ASSERT_EQ(channels->length(), 4u);
    for (uint32_t channel = 0; channel < 4; ++channel) {
        auto* levels = dynamic_cast<DoubleVectorObject*>(atomPtr<ScriptObject>(channels->getUintProperty(channel)));
        ASSERT_NE(levels, nullptr);
        EXPECT_EQ(levels->data()[255], 64.0) << "channel " << channel;
        EXPECT_EQ(levels->data()[0], 0.0) << "channel " << channel;
    }

    BitmapDataObject* dark = bitmapData(4, 4, false, 0);
    call(pg::mid::BitmapData_setPixel, dark, {makeIntAtom(1), makeIntAtom(2), num(0xffffffu)});
    auto* found = dynamic_cast<RectangleObject*>(atomPtr<ScriptObject>(
        call(pg::mid::BitmapData_getColorBoundsRect, dark, {num(0x00ffffffu), num(0x00ffffffu), trueAtom})));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->m_slots.x, 1);
    EXPECT_EQ(found->m_slots.y, 2);
    EXPECT_EQ(found->m_slots.width, 1);
    EXPECT_EQ(found->m_slots.height, 1);
}

TEST_F(BitmapDataTest, PerlinOffsetsTakeOnlyPoints)
{
    const auto noiseWith = [&](Atom first) {
        BitmapDataObject* data = bitmapData(8, 8, false);
        ArrayObject* offsets = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray(2);
        offsets->setUintProperty(0, first);
        offsets->setUintProperty(1, point(3, 4)->atom());
        call(pg::mid::BitmapData_perlinNoise, data,
             {num(4), num(4), num(2), makeIntAtom(1), falseAtom, trueAtom, num(7), falseAtom, offsets->atom()});
        return data;
    };
    BitmapDataObject* withNumber = noiseWith(num(5));
    BitmapDataObject* withOrigin = noiseWith(point(0, 0)->atom());
    EXPECT_EQ(call(pg::mid::BitmapData_compare, withNumber, {withOrigin->atom()}), makeIntAtom(0));
}

TEST_F(BitmapDataTest, CopiesFollowTheirOverlapAlphaAndThresholdRules)
{
    BitmapDataObject* row = bitmapData(4, 1, false);
    const uint32_t colours[] = {0xff000001u, 0xff000002u, 0xff000003u, 0xff000004u};
    const auto paint = [&] {
        for (int32_t x = 0; x < 4; ++x)
            call(pg::mid::BitmapData_setPixel32, row, {makeIntAtom(x), makeIntAtom(0), num(colours[x])});
    };
    const auto read = [&] {
        std::vector<uint32_t> out;
        for (int32_t x = 0; x < 4; ++x)
            out.push_back(pixel32(row, x, 0) & 0xff);
        return out;
    };
    paint();
    call(pg::mid::BitmapData_copyPixels, row,
         {row->atom(), rect(0, 0, 3, 1)->atom(), point(1, 0)->atom(), nullObjectAtom, nullObjectAtom, falseAtom});
    EXPECT_EQ(read(), (std::vector<uint32_t>{1, 1, 2, 3})) << "one pixel right of itself";
    paint();
    call(pg::mid::BitmapData_copyPixels, row,
         {row->atom(), rect(1, 0, 3, 1)->atom(), point(0, 0)->atom(), nullObjectAtom, nullObjectAtom, falseAtom});
    EXPECT_EQ(read(), (std::vector<uint32_t>{2, 3, 4, 4})) << "one pixel left of itself";

    BitmapDataObject* source = bitmapData(2, 2, true, 0x80ff0000u);
    BitmapDataObject* dest = bitmapData(2, 2, true, 0);
    BitmapDataObject* opaqueMask = bitmapData(2, 2, false, 0);
    call(pg::mid::BitmapData_copyPixels, dest,
         {source->atom(), rect(0, 0, 2, 2)->atom(), point(0, 0)->atom(), opaqueMask->atom(), nullObjectAtom, falseAtom});
    EXPECT_EQ(pixel32(dest, 1, 1), 0x80ff0000u) << "an opaque alpha bitmap counts as none";

    int32_t error = 0;
    const auto threshold = [&](const char* operation, bool copySource) {
        return call(pg::mid::BitmapData_threshold, dest,
                    {source->atom(), rect(0, 0, 2, 2)->atom(), point(0, 0)->atom(), stringAtom(str(operation)),
                     num(0x80ff0000u), num(0xff00ff00u), num(0xffffffffu), copySource ? trueAtom : falseAtom},
                    &error);
    };
    threshold("=<", false);
    EXPECT_EQ(error, 2005);
    EXPECT_NE(messageOfCall(pg::mid::BitmapData_threshold, dest,
                            {source->atom(), rect(0, 0, 2, 2)->atom(), point(0, 0)->atom(), stringAtom(str("=<")),
                             num(0), num(0), num(0xffffffffu), falseAtom}).find("Parameter 0 is of the incorrect type. Should be type Operation."), std::string::npos);
    EXPECT_EQ(AvmCore::toUint32(threshold("<=", true)), 4u);
    EXPECT_EQ(error, 0);

    BitmapDataObject* reds = bitmapData(2, 1, false);
    call(pg::mid::BitmapData_setPixel32, reds, {makeIntAtom(0), makeIntAtom(0), num(0xff020304u)});
    call(pg::mid::BitmapData_setPixel32, reds, {makeIntAtom(1), makeIntAtom(0), num(0xff050304u)});
    ArrayObject* red = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray(3);
    for (uint32_t i = 0; i < 3; ++i)
        red->setUintProperty(i, num(0xff000000u | i << 20));
    call(pg::mid::BitmapData_paletteMap, reds,
         {reds->atom(), rect(0, 0, 2, 1)->atom(), point(0, 0)->atom(), red->atom(), nullObjectAtom, nullObjectAtom, nullObjectAtom});
    EXPECT_EQ(pixel32(reds, 0, 0) & 0xff0000u, 0x200000u) << "red 2 from the third entry";
    EXPECT_EQ(pixel32(reds, 1, 0) & 0xff0000u, 0u) << "red 5 is past the entries";
}

TEST_F(BitmapDataTest, PixelDissolveChecksItsCountAndFillsByTheSwfVersion)
{
    BitmapDataObject* data = bitmapData(2, 2, true, 0);
    const auto dissolve = [&](int32_t count, int32_t* error) {
        return call(pg::mid::BitmapData_pixelDissolve, data,
                    {data->atom(), rect(0, 0, 2, 2)->atom(), point(0, 0)->atom(), makeIntAtom(1), makeIntAtom(count),
                     num(0x80ff0000u)},
                    error);
    };
    int32_t error = 0;
    dissolve(-1, &error);
    EXPECT_EQ(error, 2027);
    EXPECT_TRUE(isInteger(dissolve(0, &error)));
    EXPECT_EQ(error, 0);
    // The store's walk always handles the rectangle's first pixel.
    EXPECT_EQ(stored(data, 1, 1), 0u) << "a count of 0 dissolves nothing more";

    dissolve(4, &error);
    EXPECT_EQ(stored(data, 1, 1), 0x80800000u) << "premultiplied from SWF 10";
    player.version().setCurrentSwfVersion(9);
    dissolve(4, &error);
    EXPECT_EQ(stored(data, 1, 1), 0x80ff0000u) << "as given in SWF 9";
}

TEST_F(BitmapDataTest, HitTestsClampTheirThresholdsAndNameTheMissingPoint)
{
    BitmapDataObject* data = bitmapData(2, 2, true, 0);
    call(pg::mid::BitmapData_setPixel32, data, {makeIntAtom(0), makeIntAtom(0), num(0x80ffffffu)});
    call(pg::mid::BitmapData_setPixel32, data, {makeIntAtom(1), makeIntAtom(1), num(0xffffffffu)});
    const auto hit = [&](uint32_t threshold, Atom second, Atom secondPoint, uint32_t secondThreshold) {
        return call(pg::mid::BitmapData_hitTest, data,
                    {point(0, 0)->atom(), num(threshold), second, secondPoint, num(secondThreshold)});
    };
    EXPECT_EQ(hit(0x80, point(0, 0)->atom(), nullObjectAtom, 255), trueAtom) << "the second threshold is ignored";
    EXPECT_EQ(hit(0x81, point(0, 0)->atom(), nullObjectAtom, 1), falseAtom);
    EXPECT_EQ(hit(300, point(1, 1)->atom(), nullObjectAtom, 1), trueAtom) << "300 tests with 255";

    BitmapDataObject* other = bitmapData(1, 1, true, 0xffffffffu);
    EXPECT_EQ(hit(300, other->atom(), point(1, 1)->atom(), 256), trueAtom);
    EXPECT_NE(messageOfCall(pg::mid::BitmapData_hitTest, data,
                            {point(0, 0)->atom(), num(1), other->atom(), nullObjectAtom, num(1)}).find("Parameter secondBitmapDataPoint must be non-null."), std::string::npos);
    EXPECT_NE(messageOfCall(pg::mid::BitmapData_hitTest, data,
                            {point(0, 0)->atom(), num(1), stringAtom(str("x")), nullObjectAtom, num(1)}).find("Parameter 0 is of the incorrect type. Should be type BitmapData."), std::string::npos);
}

TEST_F(BitmapDataTest, CompareAnswersSizesThenDifferences)
{
    BitmapDataObject* tenByTen = bitmapData(10, 10);
    EXPECT_EQ(call(pg::mid::BitmapData_compare, tenByTen, {bitmapData(10, 11)->atom()}), makeIntAtom(-4));
    EXPECT_EQ(call(pg::mid::BitmapData_compare, bitmapData(11, 10), {bitmapData(10, 11)->atom()}), makeIntAtom(-3));
    EXPECT_EQ(call(pg::mid::BitmapData_compare, tenByTen, {call(pg::mid::BitmapData_clone, tenByTen)}),
              makeIntAtom(0));
    BitmapDataObject* other = bitmapData(10, 10);
    call(pg::mid::BitmapData_setPixel32, other, {makeIntAtom(3), makeIntAtom(3), num(0xff000000u)});
    auto* differences =
        dynamic_cast<BitmapDataObject*>(atomPtr<ScriptObject>(call(pg::mid::BitmapData_compare, tenByTen, {other->atom()})));
    ASSERT_NE(differences, nullptr);
    EXPECT_EQ(differences->vtable()->traits(), toplevel->getPlayerClassTraits(pg::cid::BitmapData));
    EXPECT_NE(pixel32(differences, 3, 3), 0u);
}

TEST_F(BitmapDataTest, DrawChecksItsSourceAndBlendModeAndTranslatesInTwips)
{
    BitmapDataObject* canvas = bitmapData(20, 2, false, 0);
    EXPECT_NE(messageOfCall(pg::mid::BitmapData_draw, canvas, {nullObjectAtom, nullObjectAtom, nullObjectAtom, nullObjectAtom, nullObjectAtom, falseAtom}).find("Parameter 0 is of the incorrect type. Should be type IBitmapDrawable."), std::string::npos);
    BitmapDataObject* dot = bitmapData(1, 1, false, 0xffff0000u);
    int32_t error = 0;
    call(pg::mid::BitmapData_draw, canvas,
         {dot->atom(), nullObjectAtom, nullObjectAtom, stringAtom(str("nonsense")), nullObjectAtom, falseAtom}, &error);
    EXPECT_EQ(error, 2008);

    // tx 10.75 is 215 twips; ty NaN is 0.
    ScriptObject* matrix = constructWith(pg::cid::Matrix, "nnnnnn", 1.0, 0.0, 0.0, 1.0, 10.75, std::nan(""));
    call(pg::mid::BitmapData_draw, canvas,
         {dot->atom(), matrix->atom(), nullObjectAtom, stringAtom(str("normal")), nullObjectAtom, falseAtom});
    EXPECT_EQ(pixel32(canvas, 9, 0), 0xff000000u);
    EXPECT_NE(pixel32(canvas, 11, 0), 0xff000000u);
    EXPECT_EQ(pixel32(canvas, 11, 1), 0xff000000u) << "drawn on row 0";

    call(pg::mid::BitmapData_dispose, dot);
    call(pg::mid::BitmapData_draw, canvas, {dot->atom(), nullObjectAtom, nullObjectAtom, nullObjectAtom, nullObjectAtom, falseAtom}, &error);
    EXPECT_EQ(error, 2005) << "a BitmapData without content";
}

TEST_F(BitmapDataTest, VectorsClipToTheBitmapAndCheckTheirLength)
{
    BitmapDataObject* data = bitmapData(20, 20, true, 0x80ff0000u);
    auto* outside = dynamic_cast<UIntVectorObject*>(
        atomPtr<ScriptObject>(call(pg::mid::BitmapData_getVector, data, {rect(30, 30, 5, 5)->atom()})));
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->length(), 0u);
    auto* corner = dynamic_cast<UIntVectorObject*>(
        atomPtr<ScriptObject>(call(pg::mid::BitmapData_getVector, data, {rect(-5, -5, 10, 10)->atom()})));
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->length(), 25u);
    EXPECT_EQ(corner->data()[24], 0x80ff0000u) << "unpremultiplied";

    UIntVectorObject* three = UIntVectorClass::of(toplevel)->newVector(3);
    EXPECT_NE(messageOfCall(pg::mid::BitmapData_setVector, data, {rect(0, 0, 2, 2)->atom(), three->atom()}).find("The index 3 is out of range 3."), std::string::npos);
    UIntVectorObject* ten = UIntVectorClass::of(toplevel)->newVector(10);
    for (uint32_t i = 0; i < 10; ++i)
        ten->data()[i] = 0xff000000u | i;
    call(pg::mid::BitmapData_setVector, data, {rect(0, 0, 2, 2)->atom(), ten->atom()});
    EXPECT_EQ(pixel32(data, 1, 1), 0xff000003u);
    EXPECT_EQ(pixel32(data, 2, 0), 0x80ff0000u) << "the rest of the vector is not used";
}

TEST_F(BitmapDataTest, TheEnumerationsHoldTheirConstants)
{
    const auto constant = [&](uint32_t cid, const char* name) {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] {
                      value = toplevel->getPublicProperty(toplevel->getPlayerClass(cid)->atom(),
                                                          core.internConstantString(name));
                  }),
                  nullptr);
        return value;
    };
    EXPECT_EQ(AvmCore::toUint32(constant(pg::cid::BitmapDataChannel, "ALPHA")), 8u);
    EXPECT_EQ(constant(pg::cid::BlendMode, "HARDLIGHT"), stringAtom(str("hardlight")));
    EXPECT_EQ(constant(pg::cid::PixelSnapping, "AUTO"), stringAtom(str("auto")));
}

TEST_F(BitmapDataTest, ScriptMadeBitmapsStartWithDefaultsAndResetOnANewBitmapData)
{
    auto* shown = dynamic_cast<BitmapObject*>(construct(pg::cid::Bitmap));
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->node(), nullptr);
    EXPECT_EQ(shown->get_bitmapData(), nullptr);
    EXPECT_EQ(shown->get_pixelSnapping(), str("auto"));
    EXPECT_FALSE(shown->get_smoothing());
    EXPECT_EQ(shown->node()->character->bounds.xmax, 0);

    call(pg::mid::Bitmap_set_pixelSnapping, shown, {stringAtom(str("always"))});
    EXPECT_EQ(shown->get_pixelSnapping(), str("always"));
    call(pg::mid::Bitmap_set_bitmapData, shown, {bitmapData(100, 50)->atom()});
    EXPECT_EQ(shown->get_pixelSnapping(), str("auto"));
    EXPECT_EQ(shown->node()->character->bounds.xmax, 2000);
    EXPECT_EQ(shown->node()->character->bounds.ymax, 1000);

    int32_t error = 0;
    call(pg::mid::Bitmap_set_pixelSnapping, shown, {stringAtom(str("Auto"))}, &error);
    EXPECT_EQ(error, 2008);
    call(pg::mid::Bitmap_set_pixelSnapping, shown, {nullObjectAtom}, &error);
    EXPECT_EQ(error, 2007);

    shown->node()->flags &= ~uint32_t(vello::kNodeChanged);
    call(pg::mid::Bitmap_set_smoothing, shown, {falseAtom});
    EXPECT_FALSE(shown->node()->flags & vello::kNodeChanged) << "the same smoothing marks nothing";
    call(pg::mid::Bitmap_set_smoothing, shown, {trueAtom});
    EXPECT_TRUE(shown->node()->flags & vello::kNodeChanged);

    BitmapDataObject* unconstructed = dynamic_cast<BitmapDataObject*>(
        toplevel->getPlayerClass(pg::cid::BitmapData)->createInstance(
            toplevel->getPlayerClass(pg::cid::BitmapData)->ivtable(),
            toplevel->getPlayerClass(pg::cid::BitmapData)->prototypePtr()));
    call(pg::mid::Bitmap_set_bitmapData, shown, {unconstructed->atom()});
    EXPECT_EQ(shown->get_bitmapData(), nullptr) << "counts as null";
}

} // namespace
} // namespace ovrik::test
