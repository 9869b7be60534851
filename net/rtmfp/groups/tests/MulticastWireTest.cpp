#include "net/rtmfp/groups/MulticastWire.h"

#include "net/rtmfp/util/VLU.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace RTMFP;
using RTMFPUtil::BitVector;
using RTMFPUtil::Data;
using RTMFPUtil::IndexSet;
using Bytes = std::vector<uint8_t>;
using MulticastWireTest = vello::test::ProcessHeapTest;

Bytes bytesOf(const Data& data)
{
    return data.length() ? Bytes(data.bytes(), data.bytes() + data.length()) : Bytes();
}

Bytes option(uint64_t type, const Bytes& value)
{
    Data data;
    EXPECT_TRUE(RTMFPUtil::appendOption(type, value.data(), uint32_t(value.size()), &data));
    return bytesOf(data);
}

Bytes vlu(uint64_t value)
{
    Data data;
    EXPECT_TRUE(RTMFPUtil::appendVLU(value, &data));
    return bytesOf(data);
}

Bytes cat(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(MulticastWireTest, MessagesAreCutIntoNearlyEqualFragments)
{
    struct Case {
        uint32_t length;
        std::vector<uint32_t> sizes;
    };
    const Case cases[] = {
        {0, {0}},
        {1, {1}},
        {1024, {1024}},
        {1025, {512, 513}},
        {2050, {683, 683, 684}},
        {3071, {1023, 1024, 1024}},
        {3072, {1024, 1024, 1024}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fragmentSizes(c.length), c.sizes) << c.length;
    for (uint32_t length = 1; length <= 100000; length += 997) {
        const std::vector<uint32_t> sizes = fragmentSizes(length);
        EXPECT_EQ(sizes.size(), (length + 1023) / 1024) << length;
        EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), uint64_t(0)), length) << length;
        for (uint32_t size : sizes)
            EXPECT_LE(size, kMaxFragmentPayload) << length;
    }
}

TEST_F(MulticastWireTest, FragmentMessagesReadAsWritten)
{
    struct Case {
        const char* name;
        uint8_t flags;
        uint64_t seq;
        uint32_t following;
        Bytes payload;
        Bytes wire;
    };
    const Case cases[] = {
        {"a whole message", kFragmentFirst, 5, 0, {1, 2}, {0x20, 5, 1, 2}},
        {"the first of three", kFragmentFirst, 300, 2, {9}, {0x30, 0x82, 0x2c, 2, 9}},
        {"the last of three", 0, 302, 0, {}, {0x00, 0x82, 0x2e}},
        {"the end of the stream", kFragmentFirst | kFragmentEnd, 7, 0, {}, {0x21, 7}},
        {"a silent keepalive", kFragmentFirst | kFragmentSilent, 8, 0, {}, {0x22, 8}},
    };
    for (const Case& c : cases) {
        Data wire;
        ASSERT_TRUE(appendFragmentMessage(c.flags, c.seq, c.following, c.payload.data(),
                                          uint32_t(c.payload.size()), &wire))
            << c.name;
        EXPECT_EQ(bytesOf(wire), c.wire) << c.name;
        FragmentMessage read;
        ASSERT_TRUE(readFragmentMessage(c.wire.data(), uint32_t(c.wire.size()), &read)) << c.name;
        EXPECT_EQ(read.seq, c.seq) << c.name;
        EXPECT_EQ(read.following, c.following) << c.name;
        EXPECT_EQ(Bytes(read.payload, read.payload + read.payloadLength), c.payload) << c.name;
    }
    const Bytes broken[] = {{}, {0x20}, {0x20, 0x81}, {0x30, 5}, {0x30, 5, 0x80}};
    for (const Bytes& wire : broken) {
        FragmentMessage read;
        EXPECT_FALSE(readFragmentMessage(wire.data(), uint32_t(wire.size()), &read)) << wire.size();
    }
}

TEST_F(MulticastWireTest, AvailabilityCarriesTheHighestAndABitmapBelowIt)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint64_t, uint64_t>> held;
        uint64_t peerWindowStart;
        Bytes wire;
    };
    const Case cases[] = {
        {"nothing held", {}, 0, {0x22}},
        {"all below the peer's window", {{1, 5}}, 5, {0x22}},
        {"one number", {{9, 9}}, 0, {0x22, 9}},
        {"9, 8 and 6", {{6, 6}, {8, 9}}, 0, {0x22, 9, 0x05}},
        {"above the window start only", {{1, 10}}, 7, {0x22, 10, 0x03}},
    };
    for (const Case& c : cases) {
        IndexSet held;
        for (auto [first, last] : c.held)
            held.addRange(first, last);
        Data wire;
        ASSERT_TRUE(appendAvailability(held, c.peerWindowStart, &wire)) << c.name;
        EXPECT_EQ(bytesOf(wire), c.wire) << c.name;
        IndexSet read;
        const bool announced = readAvailability(c.wire.data() + 1, uint32_t(c.wire.size() - 1), &read);
        IndexSet expected;
        expected.addIndexSet(&held);
        expected.removeRange(0, c.peerWindowStart);
        EXPECT_EQ(announced, !expected.isEmpty()) << c.name;
        EXPECT_EQ(read.indexCount(), expected.indexCount()) << c.name;
        expected.removeIndexSet(&read);
        EXPECT_TRUE(expected.isEmpty()) << c.name;
    }
}

TEST_F(MulticastWireTest, TenThousandNumbersAreAnnouncedAsTheHighestAnd8192Bits)
{
    IndexSet held;
    held.addRange(1, 10000);
    Data wire;
    ASSERT_TRUE(appendAvailability(held, 0, &wire));
    const Bytes highest = vlu(10000);
    ASSERT_EQ(wire.length(), 1 + highest.size() + 8192 / 8);
    IndexSet read;
    ASSERT_TRUE(readAvailability(wire.bytes() + 1, wire.length() - 1, &read));
    EXPECT_EQ(read.firstIndex(), 10000u - 1 - 8191);
    EXPECT_EQ(read.lastIndex(), 10000u);
    EXPECT_EQ(read.rangeCount(), 1);
}

TEST_F(MulticastWireTest, ReceivedAvailabilityNeverReachesBelowOne)
{
    struct Case {
        const char* name;
        Bytes body;
        std::vector<uint64_t> held;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"a highest of 0", {0, 0xff}, {}},
        {"a bitmap longer than the numbers below", {3, 0xff, 0xff}, {1, 2, 3}},
        {"an unreadable highest", {0x81}, {}},
    };
    for (const Case& c : cases) {
        IndexSet read;
        read.addIndex(77);
        readAvailability(c.body.data(), uint32_t(c.body.size()), &read);
        std::vector<uint64_t> held;
        read.forEachIndex(
            [](uint64_t index, void* user) {
                static_cast<std::vector<uint64_t>*>(user)->push_back(index);
                return true;
            },
            &held);
        EXPECT_EQ(held, c.held) << c.name;
    }
}

TEST_F(MulticastWireTest, PushesFollowTheMaskTheWindowAndWhatIsHeldThere)
{
    const uint8_t maskBits[1] = {0x05}; // residues 0 and 2 of 8
    BitVector mask(maskBits, 1);
    mask.setBitCount(8);
    BitVector empty(0u);
    IndexSet held;
    held.addIndex(16);
    struct Case {
        uint64_t seq;
        uint64_t windowStart;
        const BitVector* mask;
        bool wanted;
    };
    const Case cases[] = {
        {8, 0, &mask, true},   {10, 0, &mask, true}, {9, 0, &mask, false}, {16, 0, &mask, false},
        {24, 30, &mask, false}, {32, 30, &mask, true}, {8, 0, &empty, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wantsPush(c.seq, c.windowStart, held, *c.mask), c.wanted) << c.seq;
}

TEST_F(MulticastWireTest, StreamMetadataCarriesTheKeyAndSettings)
{
    StreamSettings settings;
    settings.pushLimit = 4;
    settings.setWindow(10);
    EXPECT_EQ(settings.windowMs, 40u);
    const Bytes key{1, 2, 3, 4};
    Data wire;
    ASSERT_TRUE(appendStreamMetadata(key.data(), uint32_t(key.size()), settings, nullptr, &wire));
    StreamMetadata read;
    ASSERT_TRUE(readStreamMetadata(wire.bytes(), wire.length(), &read));
    EXPECT_EQ(Bytes(read.key, read.key + read.keyLength), key);
    EXPECT_FALSE(read.hasNative);
    EXPECT_EQ(read.settings.windowMs, 40u);
    EXPECT_EQ(read.settings.pushLimit, 4u);
    EXPECT_EQ(read.settings.idleMs, 120000u);
    EXPECT_FALSE(read.settings.availabilityToAll);
    EXPECT_EQ(read.description, nullptr) << "no description given";

    // The publisher's description (the stream's name) travels as its own option.
    const Data name(reinterpret_cast<const uint8_t*>("live"), 4);
    Data named;
    ASSERT_TRUE(appendStreamMetadata(key.data(), uint32_t(key.size()), settings, nullptr, &named, &name));
    StreamMetadata withName;
    ASSERT_TRUE(readStreamMetadata(named.bytes(), named.length(), &withName));
    ASSERT_NE(withName.description, nullptr);
    EXPECT_EQ(Bytes(withName.description, withName.description + withName.descriptionLength),
              Bytes({'l', 'i', 'v', 'e'}));
    EXPECT_EQ(Bytes(withName.key, withName.key + withName.keyLength), key);

    struct Case {
        const char* name;
        Bytes wire;
        bool ok;
        uint32_t windowMs;
        uint32_t idleMs;
    };
    const Bytes head{kStreamMetadata};
    const Case cases[] = {
        {"an idle limit of 1,000,000", cat({head, option(1, key), option(4, vlu(1000000))}), true, 8000, 450000},
        {"a window of 10", cat({head, option(1, key), option(3, vlu(10))}), true, 40, 120000},
        {"a terminator ends the options", cat({head, option(1, key), Bytes{0}, Bytes{0x81}}), true, 8000, 120000},
        {"unknown types are skipped", cat({head, option(9, {1, 2}), option(1, key)}), true, 8000, 120000},
        {"a second key", cat({head, option(1, key), option(1, key)}), false, 0, 0},
        {"an empty description", cat({head, option(1, key), option(8, {})}), true, 8000, 120000},
        {"a second description", cat({head, option(1, key), option(8, {'a'}), option(8, {'b'})}), false, 0, 0},
        {"an option past the end", cat({head, Bytes{5, 1, 2}}), false, 0, 0},
        {"an unreadable period", cat({head, option(3, {0x81})}), false, 0, 0},
        {"not metadata", Bytes{0x22, 0}, false, 0, 0},
    };
    for (const Case& c : cases) {
        StreamMetadata metadata;
        EXPECT_EQ(readStreamMetadata(c.wire.data(), uint32_t(c.wire.size()), &metadata), c.ok) << c.name;
        if (!c.ok)
            continue;
        EXPECT_EQ(metadata.settings.windowMs, c.windowMs) << c.name;
        EXPECT_EQ(metadata.settings.idleMs, c.idleMs) << c.name;
        EXPECT_EQ(Bytes(metadata.key, metadata.key + metadata.keyLength), key) << c.name;
    }
}

} // namespace
