#include "net/rtmfp/util/Data.h"

#include "net/rtmfp/util/Memory.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RTMFPUtil {
namespace {

using DataTest = vello::test::ProcessHeapTest;

std::vector<uint8_t> contentOf(const Data& data)
{
    return std::vector<uint8_t>(data.bytes(), data.bytes() + data.length());
}

std::string textOf(const Data& data)
{
    return std::string(reinterpret_cast<const char*>(data.bytes()), data.length());
}

TEST_F(DataTest, SetLengthAttachesStorageAndZeroesWhatItReveals)
{
    Data empty;
    EXPECT_EQ(empty.bytes(), nullptr);
    ASSERT_TRUE(empty.setLength(0));
    EXPECT_NE(empty.bytes(), nullptr);
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_TRUE(empty.ownsBytes());
    EXPECT_TRUE(empty.growable());
    // Storage is attached once.
    EXPECT_FALSE(empty.init("x", 1, 0));

    const uint8_t four[] = {1, 2, 3, 4};
    Data data(four, 4);
    ASSERT_TRUE(data.setLength(8));
    EXPECT_EQ(contentOf(data), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
    ASSERT_TRUE(data.setLength(2));
    ASSERT_TRUE(data.setLength(6));
    EXPECT_EQ(contentOf(data), (std::vector<uint8_t>{1, 2, 0, 0, 0, 0}));
    EXPECT_TRUE(data.growBy(2));
    EXPECT_EQ(data.length(), 8u);
}

TEST_F(DataTest, BoundsAndBorrowedViews)
{
    uint8_t bytes[16] = {};
    Data bounded(bytes, 16, Data::Bounded);
    EXPECT_TRUE(bounded.setLength(8));
    EXPECT_FALSE(bounded.setLength(17));
    EXPECT_EQ(bounded.length(), 8u);
    EXPECT_TRUE(bounded.setLength(16));
    EXPECT_FALSE(bounded.append("x", 1));

    // A read-only view may shorten but never lengthen.
    uint8_t external[4] = {9, 8, 7, 6};
    Data view(external, 4, Data::Borrow);
    EXPECT_EQ(view.bytes(), external);
    EXPECT_FALSE(view.ownsBytes());
    EXPECT_FALSE(view.setLength(5));
    EXPECT_TRUE(view.setLength(2));
    EXPECT_FALSE(view.setLength(3));
    EXPECT_FALSE(view.init(external, 4, Data::Borrow));
    Data nothing;
    EXPECT_FALSE(nothing.init(nullptr, 4, Data::Borrow));

    // A bounded view lengthens within its bytes.
    Data boundedView(external, 4, Data::Borrow | Data::Bounded);
    EXPECT_TRUE(boundedView.setLength(1));
    EXPECT_TRUE(boundedView.setLength(4));
    EXPECT_FALSE(boundedView.setLength(5));
    EXPECT_EQ(boundedView.bytes()[3], 6);

    // A growable view grows into a buffer of its own and leaves the caller's bytes alone.
    Data growableView(external, 4, Data::Borrow | Data::Growable);
    ASSERT_TRUE(growableView.append("\x05", 1));
    EXPECT_NE(growableView.bytes(), external);
    EXPECT_TRUE(growableView.ownsBytes());
    EXPECT_EQ(contentOf(growableView), (std::vector<uint8_t>{9, 8, 7, 6, 5}));

    // Taking over a block of the memory routines: it is freed with the Data.
    auto* block = static_cast<uint8_t*>(rtmfpMalloc(3));
    block[0] = 0xAA;
    Data adopted(block, 3, Data::Borrow | Data::Owns | Data::Growable);
    ASSERT_TRUE(adopted.append("\x01", 1));
    EXPECT_EQ(adopted.bytes()[0], 0xAA);
    EXPECT_EQ(adopted.length(), 4u);
}

TEST_F(DataTest, AppendsBytesDatasAndNulls)
{
    Data data;
    EXPECT_TRUE(data.append("ab", 2));
    EXPECT_TRUE(data.append(nullptr, 2));
    Data other("cd", 2);
    EXPECT_TRUE(data.append(&other));
    EXPECT_FALSE(data.append(static_cast<const Data*>(nullptr)));
    EXPECT_EQ(textOf(data), std::string("ab\0\0cd", 6));
}

TEST_F(DataTest, Compare)
{
    struct Case {
        std::vector<uint8_t> mine;
        std::vector<uint8_t> theirs;
        int order;
    } cases[] = {
        {{0x61, 0x62}, {0x61, 0x62, 0x63}, -1},
        {{0x61, 0x62, 0x64}, {0x61, 0x62, 0x63}, 1},
        {{0x61, 0x62, 0x63}, {0x61, 0x62}, 1},
        {{0x61, 0x62}, {0x61, 0x62}, 0},
        {{0x80}, {0x7F}, 1}, // unsigned bytes
        {{}, {}, 0},
        {{}, {0x00}, -1},
    };
    for (const Case& c : cases) {
        Data mine(c.mine.data(), uint32_t(c.mine.size()));
        Data theirs(c.theirs.data(), uint32_t(c.theirs.size()));
        EXPECT_EQ(mine.compare(&theirs), c.order) << testing::PrintToString(c.mine);
        EXPECT_EQ(mine.isEqual(&theirs), c.order == 0) << testing::PrintToString(c.mine);
    }
    Data any("a", 1);
    EXPECT_EQ(any.compare(static_cast<const Data*>(nullptr)), -1);
    EXPECT_FALSE(any.isEqual(static_cast<const Data*>(nullptr)));
    EXPECT_EQ(any.compare(nullptr, 3), 1);
}

TEST_F(DataTest, HexadecimalForms)
{
    Data hex;
    const uint8_t bytes[] = {0x00, 0xAB};
    EXPECT_TRUE(hex.appendHex(bytes, 2));
    EXPECT_EQ(textOf(hex), "00ab");
    EXPECT_TRUE(hex.appendHex(nullptr, 2));
    EXPECT_EQ(textOf(hex), "00ab0000");
    Data source("\x12\xFE", 2);
    EXPECT_TRUE(hex.appendHex(&source));
    EXPECT_EQ(textOf(hex), "00ab000012fe");
    EXPECT_FALSE(hex.appendHex(static_cast<const Data*>(nullptr)));

    struct Case {
        const char* text;
        bool accepted;
        std::vector<uint8_t> appended;
    } cases[] = {
        {"00AB", true, {0x00, 0xAB}},
        {"09afAF", true, {0x09, 0xAF, 0xAF}},
        {"", true, {}},
        {nullptr, true, {}},
        {"0g", false, {}},
        {"abcdeg", false, {}}, // a bad last pair cuts back the good ones before it
        {"00A", false, {}},
    };
    for (const Case& c : cases) {
        Data data("\x77", 1);
        EXPECT_EQ(data.appendFromHex(c.text), c.accepted) << (c.text ? c.text : "null");
        std::vector<uint8_t> expected{0x77};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(contentOf(data), expected) << (c.text ? c.text : "null");
    }
}

TEST_F(DataTest, HashSignExtendsEachByte)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t hash;
    } cases[] = {
        {{}, 0},
        {{0x01}, 1},
        {{0x01, 0x02}, 65589},
        {{0x80}, uint32_t(-128)},
        {{0x01, 0xFF}, 65587u - 1},
        // Leading zero bytes do not change the hash: such keys are equivalent in order.
        {{0x00, 0x00, 0x05}, 5},
    };
    for (const Case& c : cases) {
        Data data(c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_EQ(data.hash(), c.hash) << testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(Data().hash(), 0u);
}

TEST_F(DataTest, Checksum16)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t sum;
    } cases[] = {
        {{0x00, 0x01, 0xF2, 0x03}, 0x0DFB},
        {{0x01}, 0xFFFE}, // an odd last byte is the low byte of its word
        {{}, 0xFFFF},
        {{0xFF, 0xFF, 0x00, 0x01}, 0xFFFE}, // the carry folds back in
    };
    for (const Case& c : cases)
        EXPECT_EQ(checksum16(c.bytes.data(), uint32_t(c.bytes.size())), c.sum) << testing::PrintToString(c.bytes);
}

} // namespace
} // namespace RTMFPUtil
