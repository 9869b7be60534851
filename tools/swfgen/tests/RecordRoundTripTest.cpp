// Random RECT, MATRIX and CXFORM values written by the generator and read back by a
// small reader that follows the movie reader's rules.
#include "tools/swfgen/Records.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace swfgen {
namespace {

// Bit-field reader: most significant bit first, signed fields sign-extended from their
// top bit, records ending on a byte boundary.
class RecordReader {
public:
    explicit RecordReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

    uint32_t bits(int n)
    {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            const size_t byte = m_bit / 8;
            EXPECT_LT(byte, m_bytes.size()) << "read past the record";
            const uint32_t bit = byte < m_bytes.size() ? (m_bytes[byte] >> (7 - m_bit % 8)) & 1u : 0u;
            value = (value << 1) | bit;
            ++m_bit;
        }
        return value;
    }
    int32_t sbits(int n)
    {
        if (n <= 0)
            return 0;
        const uint32_t value = bits(n);
        if (n < 32 && (value >> (n - 1)) & 1u)
            return static_cast<int32_t>(value | ~((1u << n) - 1u));
        return static_cast<int32_t>(value);
    }
    void align() { m_bit = (m_bit + 7) / 8 * 8; }
    size_t bytePosition() const { return m_bit / 8; }

    Rect rect()
    {
        const int n = static_cast<int>(bits(5));
        Rect r;
        r.xMin = sbits(n);
        r.xMax = sbits(n);
        r.yMin = sbits(n);
        r.yMax = sbits(n);
        align();
        return r;
    }

    Matrix matrix()
    {
        Matrix m;
        if (bits(1)) {
            const int n = static_cast<int>(bits(5));
            m.scaleX = sbits(n);
            m.scaleY = sbits(n);
        }
        if (bits(1)) {
            const int n = static_cast<int>(bits(5));
            m.rotateSkew0 = sbits(n);
            m.rotateSkew1 = sbits(n);
        }
        const int n = static_cast<int>(bits(5));
        m.translateX = sbits(n);
        m.translateY = sbits(n);
        align();
        return m;
    }

    ColorTransform cxform(bool withAlpha)
    {
        ColorTransform c;
        const bool add = bits(1);
        const bool mult = bits(1);
        const int n = static_cast<int>(bits(4));
        if (mult) {
            c.redMult = static_cast<int16_t>(sbits(n));
            c.greenMult = static_cast<int16_t>(sbits(n));
            c.blueMult = static_cast<int16_t>(sbits(n));
            if (withAlpha)
                c.alphaMult = static_cast<int16_t>(sbits(n));
        }
        if (add) {
            c.redAdd = static_cast<int16_t>(sbits(n));
            c.greenAdd = static_cast<int16_t>(sbits(n));
            c.blueAdd = static_cast<int16_t>(sbits(n));
            if (withAlpha)
                c.alphaAdd = static_cast<int16_t>(sbits(n));
        }
        align();
        return c;
    }

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_bit = 0;
};

// Values of every field width the records can hold, with the edges of each width
// more likely than the middle.
class ValueSource {
public:
    explicit ValueSource(uint32_t seed) : m_random(seed) {}

    int32_t upTo(int maxBits)
    {
        const int bits = std::uniform_int_distribution<int>(0, maxBits)(m_random);
        if (bits == 0)
            return 0;
        const int64_t top = (int64_t{1} << (bits - 1)) - 1;
        switch (std::uniform_int_distribution<int>(0, 3)(m_random)) {
        case 0:
            return static_cast<int32_t>(top);
        case 1:
            return static_cast<int32_t>(-top - 1);
        default:
            return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(-top - 1, top)(m_random));
        }
    }
    bool coin() { return std::uniform_int_distribution<int>(0, 1)(m_random) == 1; }

private:
    std::mt19937 m_random;
};

constexpr int kRounds = 2000;

TEST(RecordRoundTrip, RandomRectangles)
{
    ValueSource values(1);
    for (int round = 0; round < kRounds; ++round) {
        const Rect rect{values.upTo(31), values.upTo(31), values.upTo(31), values.upTo(31)};
        BitWriter out;
        writeRect(out, rect);
        RecordReader reader(out.bytes());
        EXPECT_EQ(reader.rect(), rect) << "round " << round;
        EXPECT_EQ(reader.bytePosition(), out.size()) << "round " << round;
    }
}

TEST(RecordRoundTrip, RandomMatrices)
{
    ValueSource values(2);
    for (int round = 0; round < kRounds; ++round) {
        Matrix matrix;
        if (values.coin()) {
            matrix.scaleX = values.upTo(31);
            matrix.scaleY = values.upTo(31);
        }
        if (values.coin()) {
            matrix.rotateSkew0 = values.upTo(31);
            matrix.rotateSkew1 = values.upTo(31);
        }
        matrix.translateX = values.upTo(31);
        matrix.translateY = values.upTo(31);
        BitWriter out;
        writeMatrix(out, matrix);
        RecordReader reader(out.bytes());
        EXPECT_EQ(reader.matrix(), matrix) << "round " << round;
        EXPECT_EQ(reader.bytePosition(), out.size()) << "round " << round;
    }
}

TEST(RecordRoundTrip, RandomColorTransforms)
{
    ValueSource values(3);
    for (int round = 0; round < kRounds; ++round) {
        ColorTransform cxform;
        if (values.coin()) {
            cxform.redMult = static_cast<int16_t>(values.upTo(15));
            cxform.greenMult = static_cast<int16_t>(values.upTo(15));
            cxform.blueMult = static_cast<int16_t>(values.upTo(15));
            cxform.alphaMult = static_cast<int16_t>(values.upTo(15));
        }
        if (values.coin()) {
            cxform.redAdd = static_cast<int16_t>(values.upTo(15));
            cxform.greenAdd = static_cast<int16_t>(values.upTo(15));
            cxform.blueAdd = static_cast<int16_t>(values.upTo(15));
            cxform.alphaAdd = static_cast<int16_t>(values.upTo(15));
        }
        const bool withAlpha = values.coin();
        ColorTransform expected = cxform;
        if (!withAlpha) {
            expected.alphaMult = 256;
            expected.alphaAdd = 0;
        }
        BitWriter out;
        writeColorTransform(out, cxform, withAlpha);
        RecordReader reader(out.bytes());
        EXPECT_EQ(reader.cxform(withAlpha), expected) << "round " << round << (withAlpha ? " with alpha" : "");
        EXPECT_EQ(reader.bytePosition(), out.size()) << "round " << round;
    }
}

TEST(RecordRoundTrip, ValuesWiderThanTheirFieldsAreRefused)
{
    BitWriter out;
    EXPECT_THROW(writeRect(out, {INT32_MIN, 0, 0, 0}), std::runtime_error);
    ColorTransform wide;
    wide.redMult = -32768;
    EXPECT_THROW(writeColorTransform(out, wide, false), std::runtime_error);
    EXPECT_THROW(writeShapeRecords(out, {CurvedEdge{70000, 0, 0, 0}}, 0, 0, ShapeVersion::Shape1), std::runtime_error);
}

// A style-change record's indexes are read in the widths of the group it ends, before
// any new style arrays it carries; an index too wide for them is refused, never cut.
TEST(RecordRoundTrip, StyleIndexesWiderThanTheirGroupAreRefused)
{
    const auto group = [](size_t fills, size_t lines) {
        return std::make_pair(std::vector<FillStyle>(fills, SolidFill{}), std::vector<LineStyle>(lines));
    };
    struct Case {
        const char* name;
        StyleChange change;
        const char* refusal; // nullptr: written
    };
    StyleChange fillIntoWiderGroup;
    fillIntoWiderGroup.fill1 = 2; // 2 bits; the ending group of one fill has 1
    fillIntoWiderGroup.newStyles = group(3, 0);
    StyleChange lineIntoWiderGroup;
    lineIntoWiderGroup.line = 3;
    lineIntoWiderGroup.newStyles = group(0, 3);
    StyleChange fitsTheEndingGroup;
    fitsTheEndingGroup.fill0 = 1;
    fitsTheEndingGroup.line = 1;
    fitsTheEndingGroup.newStyles = group(3, 3);
    StyleChange pastItsOwnGroup;
    pastItsOwnGroup.fill0 = 4;
    const std::vector<Case> cases = {
        {"a new fill index wider than the ending group", fillIntoWiderGroup,
         "a new-styles record's fill index 2 needs 2 bits; its indexes are written in the 1 bits"},
        {"a new line index wider than the ending group", lineIntoWiderGroup,
         "a new-styles record's line index 3 needs 2 bits; its indexes are written in the 1 bits"},
        {"indexes that fit the ending group", fitsTheEndingGroup, nullptr},
        {"an index wider than its own group", pastItsOwnGroup,
         "a style-change record's fill index 4 needs 3 bits; its style group's indexes have 1"},
    };
    for (const auto& c : cases) {
        BitWriter out;
        try {
            writeShapeRecords(out, {c.change}, 1, 1, ShapeVersion::Shape3);
            EXPECT_EQ(c.refusal, nullptr) << c.name << ": written";
        } catch (const std::runtime_error& e) {
            ASSERT_NE(c.refusal, nullptr) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

} // namespace
} // namespace swfgen
