#include "player/core/SwfWriter.h"

#include "memory/GCHeap.h"
#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Gelmo;

namespace vello {
namespace {

std::vector<uint8_t> bytesOf(const SwfWriter& writer)
{
    return std::vector<uint8_t>(writer.data(), writer.data() + writer.length());
}

// Reads bit fields most significant first, as the movie reader does.
class BitCursor {
public:
    explicit BitCursor(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    uint32_t bits(int n)
    {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            const size_t byte = m_bit / 8;
            const uint32_t bit = byte < m_bytes.size() ? (m_bytes[byte] >> (7 - m_bit % 8)) & 1u : 0u;
            value = (value << 1) | bit;
            ++m_bit;
        }
        return value;
    }
    int32_t signedBits(int n)
    {
        const uint32_t value = bits(n);
        return n < 32 && (value >> (n - 1)) ? static_cast<int32_t>(value | ~((1u << n) - 1u)) : static_cast<int32_t>(value);
    }
    size_t bitPosition() const { return m_bit; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_bit = 0;
};

TEST(SwfWriter, BitsFillBytesFromTheTopAndKeepThePartialByte)
{
    SwfWriter writer;
    writer.writeBits(1, 1);
    writer.writeBits(0, 1);
    writer.writeBits(1, 1);
    writer.writeBits(0x7f, 7);
    EXPECT_EQ(bytesOf(writer), (std::vector<uint8_t>{0xBF}));
    EXPECT_EQ(writer.bitBuffer(), 0xC0u);
    EXPECT_EQ(writer.bitsLeft(), 6);

    writer.flushBits();
    EXPECT_EQ(bytesOf(writer), (std::vector<uint8_t>{0xBF, 0xC0}));
    EXPECT_EQ(writer.bitsLeft(), 8);
}

TEST(SwfWriter, BitCountsOutsideOneToThirtyTwo)
{
    struct Case {
        const char* name;
        uint32_t value;
        int32_t n;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"zero bits write nothing", 0xffffffff, 0, {}},
        {"negative counts write nothing", 0xffffffff, -3, {}},
        {"only the low bits of the value count", 0xff05, 4, {0x50}},
        {"thirty-two bits", 0x12345678, 32, {0x12, 0x34, 0x56, 0x78}},
    };
    for (const auto& c : cases) {
        SwfWriter writer;
        writer.writeBits(c.value, c.n);
        writer.flushBits();
        EXPECT_EQ(bytesOf(writer), c.bytes) << c.name;
    }
}

TEST(SwfWriter, RectUsesAtLeastFifteenBitsAndFlushesItsLastByte)
{
    struct Case {
        const char* name;
        render::SRECT rect;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"small values use the 15-bit minimum", {0, 100, 0, 100},
         {0x78, 0x00, 0x00, 0x0C, 0x80, 0x00, 0x00, 0x32, 0x00}},
        {"the largest magnitude sets the width, negatives included", {-40000, 40000, -1, 1},
         {0x8D, 0x8F, 0x01, 0x38, 0x81, 0xFF, 0xFF, 0x00, 0x00, 0x80}},
    };
    for (const auto& c : cases) {
        SwfWriter writer;
        writer.writeRect(c.rect);
        EXPECT_EQ(bytesOf(writer), c.bytes) << c.name;
    }
}

TEST(SwfWriter, RectStartsFromAnEmptyBitBufferAndLeavesItsTailBehind)
{
    SwfWriter writer;
    writer.writeBits(0x7, 3); // pending, never flushed: the rectangle starts a fresh byte
    writer.writeRect({0, 100, 0, 100});
    EXPECT_EQ(writer.length(), 9);
    EXPECT_EQ(writer.data()[0], 0x78);
    // 65 bits were written: the last byte holds one bit and the buffer still shows it.
    EXPECT_EQ(writer.bitsLeft(), 7);
    EXPECT_EQ(writer.bitBuffer(), 0x00u);
}

TEST(SwfWriter, StraightEdgeRecords)
{
    struct Case {
        const char* name;
        int32_t delta;
        bool vertical;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"delta 100 has NumBits 6 and an 8-bit delta", 100, false, {0xD8, 0x64}},
        {"delta -1 has NumBits 0 and a 2-bit delta", -1, true, {0xC1, 0xC0}},
        {"a zero move writes no record", 0, false, {}},
    };
    for (const auto& c : cases) {
        SwfWriter writer;
        writer.writeStraightEdge(c.delta, c.vertical);
        writer.flushBits();
        EXPECT_EQ(bytesOf(writer), c.bytes) << c.name;
    }
}

TEST(SwfWriter, LongStraightEdgesAreSplitIntoRecordsThatAddUp)
{
    for (int32_t delta : {65535, 65536, -163840, 200000}) {
        SwfWriter writer;
        writer.writeStraightEdge(delta, true);
        writer.flushBits();
        BitCursor cursor(bytesOf(writer));
        int64_t total = 0;
        while (cursor.bitPosition() + 8 <= static_cast<size_t>(writer.length()) * 8 && cursor.bits(1) == 1) {
            ASSERT_EQ(cursor.bits(1), 1u) << delta;
            const int width = static_cast<int>(cursor.bits(4)) + 2;
            ASSERT_EQ(cursor.bits(1), 0u) << delta;
            ASSERT_EQ(cursor.bits(1), 1u) << delta;
            total += cursor.signedBits(width);
        }
        EXPECT_EQ(total, delta);
    }
}

TEST(SwfWriter, GrowthRule)
{
    struct Case {
        int64_t capacity;
        int64_t need;
        int64_t grown;
    };
    const std::vector<Case> cases = {
        {0, 1, 256},
        {100, 101, 256},
        {300, 301, 600},
        {65536, 65537, 131072},
        {70000, 70001, 135536},
        {300, 5000, 6024},
        {70000, 300000, 301024},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SwfWriter::grownCapacity(c.capacity, c.need), c.grown)
            << "capacity " << c.capacity << " need " << c.need;

    SwfWriter writer;
    writer.writeUI8(1);
    EXPECT_EQ(writer.capacity(), 256);
    for (int i = 1; i < 257; ++i)
        writer.writeUI8(static_cast<uint8_t>(i));
    EXPECT_EQ(writer.capacity(), 512);
    EXPECT_EQ(writer.data()[256], 0);
    EXPECT_EQ(writer.data()[255], 255);
}

// Takes every plain byte the heap's hard limit leaves, so that fallible growth fails,
// and gives them back on release.
class ExhaustedHeap {
public:
    ExhaustedHeap()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        Gelmo::GCHeap::Config config;
        config.initialSize = 4;
        config.hardLimit = 4;
        EXPECT_TRUE(Gelmo::GCHeap::create(config));
        while (void* block = systemAlloc(64, Gelmo::AllocFlags::CanFail))
            m_fillers.push_back(block);
    }
    ~ExhaustedHeap()
    {
        release();
        Gelmo::GCHeap::destroy();
    }
    void release()
    {
        for (void* block : m_fillers)
            systemFree(block);
        m_fillers.clear();
    }

private:
    std::vector<void*> m_fillers;
};

TEST(SwfWriter, FailedGrowthDropsTheWriteAndKeepsTheContents)
{
    SwfWriter writer;
    for (int i = 0; i < 256; ++i)
        writer.writeUI8(static_cast<uint8_t>(i));
    ASSERT_EQ(writer.capacity(), 256);

    ExhaustedHeap heap;
    writer.writeUI8(0xAA);
    writer.writeUI16(0xBBCC);
    EXPECT_FALSE(writer.reserve(10));
    EXPECT_EQ(writer.length(), 256);
    EXPECT_EQ(writer.capacity(), 256);
    EXPECT_EQ(writer.data()[255], 255);

    heap.release();
    EXPECT_TRUE(writer.reserve(10));
    EXPECT_EQ(writer.length(), 256);
    EXPECT_EQ(writer.capacity(), 512);
}

TEST(SwfWriter, UI16IsLittleEndian)
{
    SwfWriter writer;
    writer.writeUI16(0x1234);
    EXPECT_EQ(bytesOf(writer), (std::vector<uint8_t>{0x34, 0x12}));
}

TEST(SwfWriter, TagHeadersAreFilledInWhenTheTagIsFinished)
{
    struct Case {
        const char* name;
        int32_t code;
        bool longHeader;
        int bodyLength;
        std::vector<uint8_t> header;
    };
    const std::vector<Case> cases = {
        {"empty short tag", 1, false, 0, {0x40, 0x00}},
        {"largest short body", 9, false, 62, {0x7E, 0x02}},
        {"long header with an empty body", 2, true, 0, {0xBF, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"long header with a large body", 20, true, 70000, {0x3F, 0x05, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        SwfWriter writer;
        writer.writeUI8(0xEE); // something before the tag
        ASSERT_TRUE(writer.beginTag(c.code, c.longHeader)) << c.name;
        EXPECT_EQ(writer.tagCode(), c.code) << c.name;
        for (int i = 0; i < c.bodyLength; ++i)
            writer.writeUI8(static_cast<uint8_t>(i));
        writer.finishTag();
        EXPECT_EQ(writer.tagCode(), 0) << c.name;
        ASSERT_EQ(writer.length(), 1 + static_cast<int>(c.header.size()) + c.bodyLength) << c.name;
        EXPECT_EQ(writer.data()[0], 0xEE) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(writer.data() + 1, writer.data() + 1 + c.header.size()), c.header) << c.name;
        if (c.bodyLength > 0) {
            EXPECT_EQ(writer.data()[1 + c.header.size()], 0) << c.name;
        }
    }
}

} // namespace
} // namespace vello
