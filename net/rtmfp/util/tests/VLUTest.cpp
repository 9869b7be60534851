#include "net/rtmfp/util/VLU.h"

#include "net/rtmfp/util/Data.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace RTMFPUtil {
namespace {

using VLUTest = vello::test::ProcessHeapTest;

using Bytes = std::vector<uint8_t>;

TEST_F(VLUTest, ReadersStopAtEndAndSaturate)
{
    const Bytes eleven = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    const Bytes twoTo32 = {0x90, 0x80, 0x80, 0x80, 0x00};
    const Bytes twoTo71 = {0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
    const Bytes max64 = {0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    struct Case {
        const char* name;
        Bytes bytes;
        size_t available; // bytes before end
        bool unlimited;   // a null end
        size_t consumed;
        uint64_t value;
    } cases[] = {
        {"zero", {0x00}, 1, false, 1, 0},
        {"127", {0x7F}, 1, false, 1, 127},
        {"128", {0x81, 0x00}, 2, false, 2, 128},
        {"128 cut after the first byte", {0x81, 0x00}, 1, false, 0, 0},
        {"nothing before end", {0x05}, 0, false, 0, 0},
        {"no end", {0x81, 0x00}, 0, true, 2, 128},
        {"2^64 - 1", max64, max64.size(), false, 10, UINT64_MAX},
        {"eleven bytes saturate", eleven, eleven.size(), false, 11, UINT64_MAX},
        {"2^71 saturates, not wraps to 0", twoTo71, twoTo71.size(), false, 11, UINT64_MAX},
        {"2^32", twoTo32, twoTo32.size(), false, 5, uint64_t(1) << 32},
        {"bytes after the VLU ignored", {0x82, 0x2C, 0x99}, 3, false, 2, 300},
    };
    for (const Case& c : cases) {
        const uint8_t* end = c.unlimited ? nullptr : c.bytes.data() + c.available;
        uint64_t value = 0xDEAD;
        EXPECT_EQ(readVLU(c.bytes.data(), &value, end), c.consumed) << c.name;
        EXPECT_EQ(value, c.consumed ? c.value : 0xDEAD) << c.name << " (a failed read stores nothing)";
        uint32_t narrow = 0xBEEF;
        EXPECT_EQ(readVLU32(c.bytes.data(), &narrow, end), c.consumed) << c.name;
        const uint32_t expected = c.value > UINT32_MAX ? UINT32_MAX : uint32_t(c.value);
        EXPECT_EQ(narrow, c.consumed ? expected : 0xBEEF) << c.name;
    }
    EXPECT_EQ(readVLU(nullptr, nullptr, nullptr), 0u);
    // The value is optional.
    EXPECT_EQ(readVLU(twoTo32.data(), nullptr, twoTo32.data() + twoTo32.size()), 5u);
}

TEST_F(VLUTest, ReadLengthNeedsTheAnnouncedBytes)
{
    const Bytes bytes = {0x05, 1, 2, 3, 4, 5, 6};
    uint32_t length = 99;
    EXPECT_EQ(readLength(bytes.data(), &length, bytes.data() + 5), 0u);
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(readLength(bytes.data(), &length, bytes.data() + 6), 1u);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(readLength(bytes.data(), &length, bytes.data() + 7), 1u);
    // A null or earlier end, and no bytes at all, are refused.
    EXPECT_EQ(readLength(bytes.data(), &length, nullptr), 0u);
    EXPECT_EQ(readLength(bytes.data() + 2, &length, bytes.data() + 1), 0u);
    EXPECT_EQ(readLength(bytes.data(), &length, bytes.data()), 0u);
    // A saturated length never fits.
    const Bytes huge = {0x90, 0x80, 0x80, 0x80, 0x00, 0};
    EXPECT_EQ(readLength(huge.data(), &length, huge.data() + huge.size()), 0u);
}

TEST_F(VLUTest, WritersProduceTheShortestForm)
{
    struct Case {
        uint64_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {300, {0x82, 0x2C}},
        {UINT64_MAX, {0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        uint8_t out[kMaxVLUSize] = {};
        EXPECT_EQ(writeVLU(c.value, nullptr), c.bytes.size()) << c.value;
        ASSERT_EQ(writeVLU(c.value, out), c.bytes.size()) << c.value;
        EXPECT_EQ(Bytes(out, out + c.bytes.size()), c.bytes) << c.value;
        Data data;
        ASSERT_TRUE(appendVLU(c.value, &data));
        EXPECT_EQ(Bytes(data.bytes(), data.bytes() + data.length()), c.bytes) << c.value;
    }
    EXPECT_FALSE(appendVLU(1, nullptr));
}

TEST_F(VLUTest, RandomValuesRoundTripAtTheirExactLength)
{
    std::mt19937_64 random(7016);
    for (int i = 0; i < 2000; ++i) {
        // Every bit width, not only the full-width values a uniform draw gives.
        const uint64_t value = random() >> (random() % 64);
        uint8_t out[kMaxVLUSize];
        const size_t written = writeVLU(value, out);
        size_t bits = 1;
        while (bits < 64 && (value >> bits))
            ++bits;
        EXPECT_EQ(written, (bits + 6) / 7) << value;
        uint64_t read = 0;
        EXPECT_EQ(readVLU(out, &read, out + written), written) << value;
        EXPECT_EQ(read, value);
        EXPECT_EQ(readVLU(out, &read, out + written - 1), 0u) << value << ": one byte short";
    }
}

TEST_F(VLUTest, AppendOptionWritesLengthTypeAndValueOrNothing)
{
    const uint8_t value[] = {0xA1, 0xA2, 0xA3};
    Data data;
    ASSERT_TRUE(data.append("p", 1));
    ASSERT_TRUE(appendOption(0x0A, value, 3, &data));
    EXPECT_EQ(Bytes(data.bytes(), data.bytes() + data.length()), (Bytes{'p', 0x04, 0x0A, 0xA1, 0xA2, 0xA3}));

    Data wide;
    ASSERT_TRUE(appendOption(300, value, 3, &wide));
    EXPECT_EQ(Bytes(wide.bytes(), wide.bytes() + wide.length()), (Bytes{0x05, 0x82, 0x2C, 0xA1, 0xA2, 0xA3}));

    // A bounded buffer without room keeps what it had.
    uint8_t storage[4] = {'a', 'b', 0, 0};
    Data bounded(storage, 4, Data::Bounded);
    ASSERT_TRUE(bounded.setLength(2));
    EXPECT_FALSE(appendOption(0x0A, value, 3, &bounded));
    EXPECT_EQ(bounded.length(), 2u);
    EXPECT_FALSE(appendOption(1, value, 3, nullptr));
}

} // namespace
} // namespace RTMFPUtil
