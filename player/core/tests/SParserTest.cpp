// The bit reader over hand-written bytes, over bytes from the movie writer, and at the
// edges of its data.
#include "player/core/CString.h"
#include "player/core/SParser.h"
#include "tools/swfgen/BitWriter.h"
#include "tools/swfgen/Records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace vello;

struct Attached {
    explicit Attached(std::vector<uint8_t> data, int32_t length = -2) : bytes(std::move(data))
    {
        parser.attach(bytes.data(), 0, length == -2 ? static_cast<int32_t>(bytes.size()) : length, bytes.size());
    }
    std::vector<uint8_t> bytes;
    SParser parser;
};

TEST(SParserBits, FieldReadsAtTheirEdges)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<int32_t> widths;  // negative: signed read of that many bits
        std::vector<uint32_t> values; // signed values as their 32-bit pattern
        int32_t posAfterAlign;
    };
    const std::vector<Case> cases = {
        {"zero bits give 0 and consume nothing", {0xFF}, {0, 0, -0, 8}, {0, 0, 0, 0xFF}, 1},
        {"a signed single bit is 0 or -1", {0x80}, {-1, -1}, {0xFFFFFFFF, 0}, 1},
        {"32 bits from an empty buffer are the next four bytes big-endian",
         {0x12, 0x34, 0x56, 0x78, 0x9A},
         {32, 8},
         {0x12345678, 0x9A},
         5},
        {"a field across the refill keeps its high bits", {0xAB, 0xCD, 0xEF, 0x01, 0x80}, {28, 5}, {0xABCDEF0, 0x03}, 5},
        {"sign extension from the field's top bit", {0xF0, 0x0F}, {-4, -4, -4, -4}, {0xFFFFFFFF, 0, 0, 0xFFFFFFFF}, 2},
        {"a half-used byte is kept by the alignment", {0xFF, 0xFF, 0xFF}, {3}, {7}, 1},
    };
    for (const auto& c : cases) {
        Attached a(c.bytes);
        a.parser.initBits();
        for (size_t i = 0; i < c.widths.size(); ++i) {
            const int32_t w = c.widths[i];
            const uint32_t got = w < 0 ? static_cast<uint32_t>(a.parser.getSBits(-w)) : a.parser.getBits(w);
            EXPECT_EQ(got, c.values[i]) << c.name << ", field " << i;
        }
        a.parser.alignToByte();
        EXPECT_EQ(a.parser.pos(), c.posAfterAlign) << c.name;
        EXPECT_FALSE(a.parser.readPastEnd()) << c.name;
    }
}

TEST(SParserBits, ZeroWidthReadLeavesTheBufferUntouched)
{
    Attached a({0xA5});
    a.parser.initBits();
    EXPECT_EQ(a.parser.getSBits(0), 0);
    EXPECT_EQ(a.parser.getBits(-3), 0u);
    EXPECT_EQ(a.parser.pos(), 0) << "no refill for a zero-width field";
    EXPECT_EQ(a.parser.getBit(), 1u);
    EXPECT_EQ(a.parser.getBit(), 0u);
}

TEST(SParserRecords, MinimalRecordsAndDefaults)
{
    {
        Attached a({0x00, 0xEE});
        SRECT rect{1, 2, 3, 4};
        a.parser.getRect(rect);
        EXPECT_EQ(rect.xmin | rect.xmax | rect.ymin | rect.ymax, 0) << "RECT with nbits 0";
        EXPECT_EQ(a.parser.pos(), 1) << "RECT with nbits 0 takes one byte";
    }
    {
        Attached a({0x00, 0xEE});
        MATRIX m;
        m._fixed = {5, 6, 7, 8};
        m.tx = m.ty = 9;
        a.parser.getMatrix(m);
        EXPECT_EQ(m._fixed.a, 0x10000);
        EXPECT_EQ(m._fixed.d, 0x10000);
        EXPECT_EQ(m._fixed.b | m._fixed.c | m.tx | m.ty, 0);
        EXPECT_EQ(m.flags, MATRIX::kFixedForm);
        EXPECT_EQ(a.parser.pos(), 1) << "the minimal MATRIX takes one byte";
        EXPECT_FALSE(a.parser.readPastEnd());
    }
    {
        // HasAdd 0, HasMult 1, nbits 10: red 300, green -1, blue 0.
        swfgen::BitWriter w;
        w.ubits(0, 1);
        w.ubits(1, 1);
        w.ubits(10, 4);
        w.sbits(300, 10);
        w.sbits(-1, 10);
        w.sbits(0, 10);
        w.align();
        w.u8(0xEE);
        Attached a(w.take());
        ColorTransform cx;
        cx.alphaMultiplier = 17;
        a.parser.getColorTransform(cx, false);
        EXPECT_EQ(cx.flags, 1u);
        EXPECT_EQ(cx.redMultiplier, 300);
        EXPECT_EQ(cx.greenMultiplier, -1);
        EXPECT_EQ(cx.blueMultiplier, 0);
        EXPECT_EQ(cx.alphaMultiplier, 256) << "no alpha in a CXFORM";
        EXPECT_EQ(cx.alphaOffset, 0);
        EXPECT_EQ(cx.redOffset, 0);
        EXPECT_EQ(a.parser.pos(), 5);
    }
    {
        Attached a({0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x40, 0x01, 0x02, 0x03});
        SRGB color;
        EXPECT_EQ(a.parser.getColor(color, false).argb, 0xFF102030u) << "RGB gives alpha 255";
        EXPECT_EQ(a.parser.getColor(color, true).argb, 0x40102030u);
        uint16_t lanes[4];
        a.parser.getColor16(lanes, false);
        EXPECT_EQ(std::vector<uint16_t>(lanes, lanes + 4), (std::vector<uint16_t>{3, 2, 1, 255}))
            << "lanes are blue, green, red, alpha";
        EXPECT_EQ(a.parser.pos(), 10);
    }
}

TEST(SParserBytes, PlainAndGuardedReaders)
{
    Attached a({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
    EXPECT_EQ(a.parser.getByte(), 0x01);
    EXPECT_EQ(a.parser.getWord(), 0x0302);
    EXPECT_EQ(a.parser.getUInt32(), 0x07060504u);
    EXPECT_FALSE(a.parser.readPastEnd());

    a.parser.setPos(5);
    EXPECT_EQ(a.parser.getUInt32Guarded(), 0u);
    EXPECT_TRUE(a.parser.readPastEnd());
    EXPECT_EQ(a.parser.pos(), 5) << "a guarded read past the end leaves the position";
    EXPECT_EQ(a.parser.getWordGuarded(), 0x0706);

    a.parser.clearReadPastEnd();
    EXPECT_EQ(a.parser.getWord(), 0) << "a plain read past the data answers 0";
    EXPECT_TRUE(a.parser.readPastEnd());
    EXPECT_EQ(a.parser.pos(), 9) << "and still advances";

    SParser negative;
    const uint8_t data[2] = {1, 2};
    negative.attach(data, -1, 2, sizeof data);
    EXPECT_EQ(negative.getByteGuarded(), 0);
    EXPECT_EQ(negative.pos(), -1);
    EXPECT_EQ(negative.getByte(), 0);
    EXPECT_TRUE(negative.readPastEnd());

    SParser detached;
    EXPECT_EQ(detached.getByte(), 0);
    EXPECT_TRUE(detached.readPastEnd());
}

// Three bytes in a block of exactly three: the sanitizer build reports any read past them.
class ThreeBytes : public ::testing::TestWithParam<bool> {
protected:
    void attach(SParser& parser, const uint8_t (&content)[3])
    {
        std::memcpy(m_block.get(), content, 3);
        parser.attach(m_block.get(), 0, GetParam() ? -1 : 3, 3);
    }
    std::unique_ptr<uint8_t[]> m_block = std::make_unique<uint8_t[]>(3);
};

TEST_P(ThreeBytes, RecordsRunningOffTheDataReadZeros)
{
    {
        // Scale with nbits 31: the record needs far more than three bytes.
        SParser parser;
        attach(parser, {0xFF, 0xFF, 0xFF});
        MATRIX m;
        parser.getMatrix(m);
        EXPECT_TRUE(parser.readPastEnd()) << "a MATRIX off the data sets the flag";
        EXPECT_EQ(m._fixed.b, 0) << "rotation bits beyond the data are zeros";
        EXPECT_EQ(m.tx, 0);
    }
    {
        SParser parser;
        attach(parser, {0xF8, 0x00, 0x01});
        SRECT rect{1, 1, 1, 1};
        parser.getRect(rect);
        EXPECT_FALSE(parser.readPastEnd()) << "a RECT is not checked";
        EXPECT_EQ(rect.xmin, 0x1000) << "the one bit inside the data";
        EXPECT_EQ(rect.xmax, 0);
        EXPECT_EQ(rect.ymin, 0);
        EXPECT_EQ(rect.ymax, 0);
    }
    {
        SParser parser;
        attach(parser, {'a', 'b', 'c'});
        char* text = parser.getStringDup();
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "abc") << "the bytes that are there";
        EXPECT_TRUE(parser.readPastEnd()) << "no terminator";
        EXPECT_EQ(parser.pos(), 3);
        freeCString(text);
        EXPECT_EQ(parser.getStringDup(), nullptr) << "nothing left";
    }
    {
        SParser parser;
        attach(parser, {0xFF, 0xFF, 0xFF});
        parser.setPos(2);
        ColorTransform cx;
        parser.getColorTransformGuarded(cx, true);
        EXPECT_TRUE(parser.readPastEnd());
        MATRIX untouched;
        untouched.tx = 77;
        parser.clearReadPastEnd();
        parser.setPos(4);
        parser.getMatrixGuarded(untouched);
        EXPECT_TRUE(parser.readPastEnd());
        EXPECT_EQ(untouched.tx, 77) << "a skipped read leaves the record";
    }
}

INSTANTIATE_TEST_SUITE_P(BoundedAndUnbounded, ThreeBytes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Unbounded" : "Bounded"; });

TEST(SParserStrings, CopiesUpToTheTerminatorAndStepsPastIt)
{
    Attached a({'h', 'i', 0, 0, 'x'});
    char* first = a.parser.getStringDup();
    char* second = a.parser.getStringDup();
    EXPECT_STREQ(first, "hi");
    EXPECT_STREQ(second, "");
    EXPECT_EQ(a.parser.pos(), 4);
    EXPECT_FALSE(a.parser.readPastEnd());
    freeCString(first);
    freeCString(second);

    a.parser.setPos(-1);
    EXPECT_EQ(a.parser.getStringDup(), nullptr);
    EXPECT_TRUE(a.parser.readPastEnd());
    a.parser.clearReadPastEnd();
    a.parser.setPos(6);
    EXPECT_EQ(a.parser.getStringDup(), nullptr);
    EXPECT_TRUE(a.parser.readPastEnd());
}

// Random records written by the movie writer and read back must be equal.
class RoundTrip {
public:
    explicit RoundTrip(uint32_t seed) : m_random(seed) {}

    int32_t field(int maxBits)
    {
        const int bits = std::uniform_int_distribution<int>(1, maxBits)(m_random);
        const int32_t limit = int32_t(1) << (bits - 1);
        return std::uniform_int_distribution<int32_t>(-limit, limit - 1)(m_random);
    }
    bool coin() { return std::uniform_int_distribution<int>(0, 1)(m_random) == 1; }
    uint8_t byte() { return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(m_random)); }

private:
    std::mt19937 m_random;
};

TEST(SParserRecords, RoundTripsWithTheMovieWriter)
{
    RoundTrip random(42);
    for (int round = 0; round < 3000; ++round) {
        const swfgen::Rect rect{random.field(31), random.field(31), random.field(31), random.field(31)};
        swfgen::Matrix matrix;
        if (random.coin()) {
            matrix.scaleX = random.field(31);
            matrix.scaleY = random.field(31);
        }
        if (random.coin()) {
            matrix.rotateSkew0 = random.field(31);
            matrix.rotateSkew1 = random.field(31);
        }
        matrix.translateX = random.field(31);
        matrix.translateY = random.field(31);
        const bool withAlpha = random.coin();
        swfgen::ColorTransform cxform;
        if (random.coin()) {
            cxform.redMult = static_cast<int16_t>(random.field(15));
            cxform.greenMult = static_cast<int16_t>(random.field(15));
            cxform.blueMult = static_cast<int16_t>(random.field(15));
            if (withAlpha)
                cxform.alphaMult = static_cast<int16_t>(random.field(15));
        }
        if (random.coin()) {
            cxform.redAdd = static_cast<int16_t>(random.field(15));
            cxform.greenAdd = static_cast<int16_t>(random.field(15));
            cxform.blueAdd = static_cast<int16_t>(random.field(15));
            if (withAlpha)
                cxform.alphaAdd = static_cast<int16_t>(random.field(15));
        }
        const swfgen::Rgba color{random.byte(), random.byte(), random.byte(), withAlpha ? random.byte() : uint8_t(255)};

        swfgen::BitWriter out;
        swfgen::writeRect(out, rect);
        swfgen::writeMatrix(out, matrix);
        out.align();
        swfgen::writeColorTransform(out, cxform, withAlpha);
        out.align();
        swfgen::writeColor(out, color, withAlpha);
        Attached a(out.take());

        SRECT readRect;
        a.parser.getRect(readRect);
        MATRIX readMatrix;
        a.parser.getMatrix(readMatrix);
        ColorTransform readCx;
        a.parser.getColorTransform(readCx, withAlpha);
        SRGB readColor;
        a.parser.getColor(readColor, withAlpha);

        const swfgen::Rect gotRect{readRect.xmin, readRect.xmax, readRect.ymin, readRect.ymax};
        const swfgen::Matrix gotMatrix{readMatrix._fixed.a, readMatrix._fixed.d, readMatrix._fixed.b,
                                       readMatrix._fixed.c, readMatrix.tx,       readMatrix.ty};
        swfgen::ColorTransform gotCx;
        gotCx.redMult = readCx.redMultiplier;
        gotCx.greenMult = readCx.greenMultiplier;
        gotCx.blueMult = readCx.blueMultiplier;
        gotCx.alphaMult = readCx.alphaMultiplier;
        gotCx.redAdd = readCx.redOffset;
        gotCx.greenAdd = readCx.greenOffset;
        gotCx.blueAdd = readCx.blueOffset;
        gotCx.alphaAdd = readCx.alphaOffset;
        const swfgen::Rgba gotColor{static_cast<uint8_t>(readColor.argb >> 16), static_cast<uint8_t>(readColor.argb >> 8),
                                    static_cast<uint8_t>(readColor.argb), static_cast<uint8_t>(readColor.argb >> 24)};
        ASSERT_EQ(gotRect, rect) << "round " << round;
        ASSERT_EQ(gotMatrix, matrix) << "round " << round;
        ASSERT_EQ(gotCx, cxform) << "round " << round;
        ASSERT_EQ(gotColor, color) << "round " << round;
        ASSERT_EQ(a.parser.pos(), static_cast<int32_t>(a.bytes.size())) << "round " << round;
        ASSERT_FALSE(a.parser.readPastEnd()) << "round " << round;
    }
}

// The glyph offset table of a font: the table and every glyph it points at lie inside the
// tag, each glyph past the table (its reader would otherwise read the table as an outline).
TEST(SParserOffsetTable, TableAndGlyphsLieInsideTheTag)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes; // from the table's start to the tag end
        int32_t count;
        uint32_t fontFlags;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"no glyphs", {}, 0, 0, true},
        {"two narrow glyphs past the table and its closing offset", {6, 0, 7, 0, 8, 0, 0xAA, 0xBB}, 2, 0, true},
        {"an offset equal to the tag length", {6, 0, 8, 0, 8, 0, 0xAA, 0xBB}, 2, 0, false},
        {"an offset into the table itself", {2, 0, 6, 0, 8, 0, 0xAA, 0xBB}, 2, 0, false},
        {"a table longer than the tag", {6, 0, 7}, 2, 0, false},
        {"wide offsets past the table", {12, 0, 0, 0, 13, 0, 0, 0, 14, 0, 0, 0, 0xAA, 0xBB}, 2, 0x08, true},
        {"a wide offset past the tag", {12, 0, 0, 0, 0, 1, 0, 0, 14, 0, 0, 0, 0xAA, 0xBB}, 2, 0x08, false},
        {"narrow entries read from a wide table", {12, 0, 0, 0, 13, 0, 0, 0, 14, 0, 0, 0, 0xAA, 0xBB}, 2, 0, false},
    };
    for (const Case& c : cases) {
        Attached a(c.bytes);
        EXPECT_EQ(a.parser.checkOffsetTable(c.count, c.fontFlags), c.accepted) << c.name;
        EXPECT_EQ(a.parser.readPastEnd(), !c.accepted) << c.name;
        EXPECT_EQ(a.parser.pos(), 0) << c.name;
    }
}

} // namespace
