#include "net/rtmfp/groups/MemberList.h"

#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/VLU.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using MemberListTest = vello::test::ProcessHeapTest;

Bytes ipv4(uint8_t last, uint16_t port, uint8_t origin = 0)
{
    return Bytes{origin, 10, 0, 0, last, uint8_t(port >> 8), uint8_t(port)};
}

Bytes ipv6(uint8_t first, uint8_t second, uint16_t port)
{
    Bytes wire{0x80, first, second};
    wire.resize(16, 0);
    wire.push_back(1);
    wire.push_back(uint8_t(port >> 8));
    wire.push_back(uint8_t(port));
    return wire;
}

Bytes cat(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes option(uint64_t type, const Bytes& value)
{
    RTMFPUtil::Data data;
    EXPECT_TRUE(RTMFPUtil::appendOption(type, value.data(), uint32_t(value.size()), &data));
    return Bytes(data.bytes(), data.bytes() + data.length());
}

Bytes vlu(uint64_t value)
{
    uint8_t out[RTMFPUtil::kMaxVLUSize];
    return Bytes(out, out + RTMFPUtil::writeVLU(value, out));
}

Bytes record(const std::string& identity, uint64_t age, const std::vector<Bytes>& options)
{
    Bytes wire = vlu(identity.size());
    wire.insert(wire.end(), identity.begin(), identity.end());
    return cat({wire, vlu(age), cat(options), Bytes{0x00}});
}

std::string text(const RTMFPUtil::Sockaddr& address)
{
    char out[RTMFPUtil::Sockaddr::kTextCapacity];
    return address.toText(out, false) ? std::string(out) : std::string();
}

TEST_F(MemberListTest, ReadsHeaderAndRecords)
{
    const Bytes message = cat({Bytes{0x0a}, option(0, {}), option(15, {}), option(13, ipv4(9, 1935, 1)),
                               option(10, cat({ipv4(1, 1000), ipv4(2, 2000)})), option(99, {1, 2, 3}), Bytes{0x00},
                               record("alice", 5, {option(10, cat({ipv4(3, 3000), ipv6(0xfe, 0x80, 4000)}))}),
                               record("bob", uint64_t(1) << 40, {option(7, {1}), option(10, ipv6(0x20, 0x01, 5000))}),
                               record("carol", 0, {})});
    RTMFP::MemberListReader reader;
    RTMFP::MemberListHeader header;
    ASSERT_TRUE(reader.readHeader(message.data(), message.size(), 7, &header));
    EXPECT_TRUE(header.askReply);
    EXPECT_TRUE(header.overfull);
    EXPECT_TRUE(header.addressesSeen);
    ASSERT_TRUE(header.hasObservedAddress);
    EXPECT_EQ(text(header.observedAddress), "10.0.0.9:1935");
    EXPECT_EQ(header.observedAddress.origin(), 2u);
    ASSERT_EQ(header.addressCount, 2u);
    EXPECT_EQ(text(header.addresses[1]), "10.0.0.2:2000");

    RTMFP::MemberRecord member;
    ASSERT_TRUE(reader.nextRecord(&member));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(member.peerIdentity), member.peerIdentityLength), "alice");
    EXPECT_EQ(member.ageSecs, 5u);
    ASSERT_EQ(member.addressCount, 1u); // the link-local one is left out
    EXPECT_EQ(text(member.addresses[0]), "10.0.0.3:3000");
    ASSERT_TRUE(reader.nextRecord(&member));
    EXPECT_EQ(member.ageSecs, 0xffffffffu);
    ASSERT_EQ(member.addressCount, 1u);
    EXPECT_EQ(text(member.addresses[0]), "[2001::1]:5000");
    ASSERT_TRUE(reader.nextRecord(&member));
    EXPECT_EQ(member.peerIdentityLength, 5u);
    EXPECT_EQ(member.addressCount, 0u);
    EXPECT_FALSE(reader.nextRecord(&member));
}

TEST_F(MemberListTest, AddressLimits)
{
    std::vector<Bytes> many;
    for (uint8_t i = 0; i < 10; ++i)
        many.push_back(ipv4(i, 1000));
    const Bytes message =
        cat({Bytes{0x0a}, option(10, cat(many)), Bytes{0x00}, record("m", 1, {option(10, cat(many))})});
    RTMFP::MemberListReader reader;
    RTMFP::MemberListHeader header;
    ASSERT_TRUE(reader.readHeader(message.data(), message.size(), 7, &header));
    EXPECT_EQ(header.addressCount, 7u);
    RTMFP::MemberRecord member;
    ASSERT_TRUE(reader.nextRecord(&member));
    EXPECT_EQ(member.addressCount, 8u);
    EXPECT_EQ(text(member.addresses[7]), "10.0.0.7:1000");
}

struct HeaderCase {
    const char* name;
    Bytes message;
};

TEST_F(MemberListTest, MalformedHeadersAbandonTheMessage)
{
    const std::vector<HeaderCase> cases = {
        {"another type", cat({Bytes{0x0b}, Bytes{0x00}})},
        {"empty", Bytes{}},
        {"no terminator", cat({Bytes{0x0a}, option(0, {})})},
        {"option past the message", Bytes{0x0a, 0x05, 0x0a, 1, 2}},
        {"address past its option", cat({Bytes{0x0a}, option(10, cat({ipv4(1, 1), Bytes{0x00, 1}})), Bytes{0x00}})},
        {"short observed address", cat({Bytes{0x0a}, option(13, {0, 1, 2}), Bytes{0x00}})},
        {"truncated length", Bytes{0x0a, 0x81}},
        {"good option, then a bad one", cat({Bytes{0x0a}, option(0, {}), Bytes{0x09, 0x0a}})},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        RTMFP::MemberListReader reader;
        RTMFP::MemberListHeader header;
        EXPECT_FALSE(reader.readHeader(c.message.data(), c.message.size(), 7, &header));
        RTMFP::MemberRecord member;
        EXPECT_FALSE(reader.nextRecord(&member));
    }
}

TEST_F(MemberListTest, ATruncatedRecordEndsTheRecords)
{
    const Bytes good = record("good", 1, {});
    const std::vector<HeaderCase> cases = {
        {"identity past the end", Bytes{0x09, 'a'}},
        {"no age", Bytes{0x01, 'a'}},
        {"no terminator", Bytes{0x01, 'a', 0x00}},
        {"address past its option", cat({Bytes{0x01, 'a', 0x00}, option(10, Bytes{0x00, 1, 2})})},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes message = cat({Bytes{0x0a, 0x00}, good, c.message, good});
        RTMFP::MemberListReader reader;
        RTMFP::MemberListHeader header;
        ASSERT_TRUE(reader.readHeader(message.data(), message.size(), 7, &header));
        RTMFP::MemberRecord member;
        EXPECT_TRUE(reader.nextRecord(&member));
        EXPECT_FALSE(reader.nextRecord(&member));
        EXPECT_FALSE(reader.nextRecord(&member));
    }
}

} // namespace

namespace {

void decodeInto(RTMFPUtil::Sockaddr* address, const Bytes& wire)
{
    ASSERT_EQ(address->decode(wire.data(), wire.data() + wire.size()), wire.size());
}

TEST_F(MemberListTest, WrittenListsReadBack)
{
    RTMFPUtil::Sockaddr observed;
    RTMFPUtil::Sockaddr own[2];
    RTMFPUtil::Sockaddr linkLocal;
    decodeInto(&observed, ipv4(9, 1935, 0));
    decodeInto(&own[0], ipv4(1, 1000, 3));
    decodeInto(&own[1], ipv6(0x20, 0x01, 2000));
    decodeInto(&linkLocal, ipv6(0xfe, 0x80, 3000));
    const RTMFPUtil::Sockaddr* ownList[] = {&own[0], &own[1]};
    const RTMFPUtil::Sockaddr* recordList[] = {&linkLocal, &own[0]};

    struct WriteCase {
        bool askReply;
        bool overfull;
        bool withObserved;
        size_t ownCount;
    };
    for (const WriteCase& c : {WriteCase{true, true, true, 2}, WriteCase{false, false, false, 0},
                               WriteCase{false, true, true, 1}}) {
        RTMFPUtil::Data message;
        ASSERT_TRUE(RTMFP::appendMemberListHeader(c.askReply, c.overfull, c.withObserved ? &observed : nullptr,
                                                  ownList, c.ownCount, &message));
        ASSERT_TRUE(RTMFP::appendMemberRecord(reinterpret_cast<const uint8_t*>("peer"), 4, 42, recordList, 2,
                                              &message));
        ASSERT_TRUE(RTMFP::appendMemberRecord(reinterpret_cast<const uint8_t*>("lone"), 4, 0, recordList, 1,
                                              &message));
        RTMFP::MemberListReader reader;
        RTMFP::MemberListHeader header;
        ASSERT_TRUE(reader.readHeader(message.bytes(), message.length(), 7, &header));
        EXPECT_EQ(header.askReply, c.askReply);
        EXPECT_EQ(header.overfull, c.overfull);
        EXPECT_EQ(header.hasObservedAddress, c.withObserved);
        EXPECT_EQ(header.addressesSeen, c.ownCount > 0);
        ASSERT_EQ(header.addressCount, c.ownCount);
        for (size_t i = 0; i < c.ownCount; ++i) {
            EXPECT_TRUE(header.addresses[i].isEqual(&own[i]));
            EXPECT_EQ(header.addresses[i].origin(), own[i].origin());
        }
        RTMFP::MemberRecord member;
        ASSERT_TRUE(reader.nextRecord(&member));
        EXPECT_EQ(member.ageSecs, 42u);
        ASSERT_EQ(member.addressCount, 1u); // written without the link-local address
        EXPECT_TRUE(member.addresses[0].isEqual(&own[0]));
        ASSERT_TRUE(reader.nextRecord(&member));
        EXPECT_EQ(member.addressCount, 0u);
        EXPECT_FALSE(reader.nextRecord(&member));
    }
}

} // namespace
