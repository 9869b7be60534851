#include "net/rtmfp/util/Sockaddr.h"

#include "net/rtmfp/util/List.h"
#include "platform/Socket.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace RTMFPUtil {
namespace {

using SockaddrTest = vello::test::ProcessHeapTest;

using Bytes = std::vector<uint8_t>;

// A system structure of the family, built as bytes.
struct Structure {
    alignas(8) uint8_t bytes[platform::kIpv6SocketAddressSize] = {};
};

Structure ipv4Structure(const Bytes& address, uint16_t port)
{
    Structure s;
    platform::socketAddressSetFamily(s.bytes, platform::kFamilyIpv4);
    platform::socketAddressSetPort(s.bytes, port);
    std::memcpy(s.bytes + platform::kIpv4SocketAddressBytesOffset, address.data(), 4);
    return s;
}

Structure ipv6Structure(const Bytes& address, uint16_t port, uint32_t scope = 0, uint32_t flowInfo = 0)
{
    Structure s;
    platform::socketAddressSetFamily(s.bytes, platform::kFamilyIpv6);
    platform::socketAddressSetPort(s.bytes, port);
    platform::socketAddressSetScope(s.bytes, scope);
    platform::socketAddressSetFlowInfo(s.bytes, flowInfo);
    std::memcpy(s.bytes + platform::kIpv6SocketAddressBytesOffset, address.data(), 16);
    return s;
}

Bytes ipv6(std::initializer_list<uint16_t> groups)
{
    Bytes bytes;
    for (uint16_t group : groups) {
        bytes.push_back(uint8_t(group >> 8));
        bytes.push_back(uint8_t(group));
    }
    return bytes;
}

std::string textOf(const Sockaddr& address, bool addressOnly)
{
    char out[Sockaddr::kTextCapacity];
    const size_t length = address.toText(out, addressOnly);
    EXPECT_EQ(length, std::strlen(out));
    return std::string(out, length);
}

TEST_F(SockaddrTest, DecodeAndEncodeTheWireForm)
{
    const Bytes ipv4Wire = {0x02, 0xC0, 0xA8, 0x00, 0x01, 0x07, 0x6F};
    Sockaddr address;
    ASSERT_EQ(address.decode(ipv4Wire.data(), ipv4Wire.data() + ipv4Wire.size()), 7u);
    EXPECT_EQ(address.family(), platform::kFamilyIpv4);
    EXPECT_EQ(address.port(), 1903);
    EXPECT_EQ(address.origin(), 2u);
    EXPECT_EQ(textOf(address, false), "192.168.0.1:1903");
    EXPECT_EQ(address.addressLength(), platform::kIpv4SocketAddressSize);
    uint8_t out[Sockaddr::kIpv6EncodedSize] = {};
    ASSERT_EQ(address.encode(out), 7u);
    EXPECT_EQ(Bytes(out, out + 7), ipv4Wire);

    // Bits 2-6 are ignored; the origin keeps its two bits.
    Bytes ipv6Wire = {0xFF};
    const Bytes loopback = ipv6({0, 0, 0, 0, 0, 0, 0, 1});
    ipv6Wire.insert(ipv6Wire.end(), loopback.begin(), loopback.end());
    ipv6Wire.push_back(0x00);
    ipv6Wire.push_back(0x50);
    ASSERT_EQ(address.decode(ipv6Wire.data(), nullptr), 19u);
    EXPECT_EQ(address.origin(), 3u);
    EXPECT_EQ(textOf(address, false), "[::1]:80");
    ASSERT_EQ(address.encode(out), 19u);
    EXPECT_EQ(out[0], 0x83);
    EXPECT_EQ(Bytes(out + 1, out + 19), Bytes(ipv6Wire.begin() + 1, ipv6Wire.end()));

    // Truncations fail and leave the address as it was.
    EXPECT_EQ(address.decode(ipv6Wire.data(), ipv6Wire.data() + 10), 0u);
    EXPECT_EQ(address.decode(ipv4Wire.data(), ipv4Wire.data() + 6), 0u);
    EXPECT_EQ(address.decode(ipv4Wire.data(), ipv4Wire.data()), 0u);
    EXPECT_EQ(address.decode(nullptr, nullptr), 0u);
    EXPECT_EQ(textOf(address, false), "[::1]:80");

    Sockaddr none;
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(none.encode(out), 7u);
    EXPECT_EQ(Bytes(out, out + 7), Bytes(7, 0));
}

TEST_F(SockaddrTest, TextFormsMatchTheSystemsNumericText)
{
    struct Case {
        Bytes address;
        const char* full;
        const char* addressOnly;
    } cases[] = {
        {ipv6({0, 0, 0, 0, 0, 0, 0, 1}), "[::1]:443", "::1"},
        {ipv6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "[2001:db8::1]:443", "2001:db8::1"},
        {ipv6({0, 0, 0, 0, 0, 0xffff, 0x0a00, 0x0001}), "[::ffff:10.0.0.1]:443", "::ffff:10.0.0.1"},
        {ipv6({0, 0, 0, 0, 0, 0, 0x0102, 0x0304}), "[::1.2.3.4]:443", "::1.2.3.4"},
        {ipv6({0, 0, 0, 0, 0, 0, 0, 0}), "[::]:443", "::"},
        {ipv6({0, 0, 0, 0, 0, 0, 0, 2}), "[::2]:443", "::2"},
        {ipv6({0, 0, 0, 0, 0, 0xffff, 0, 0}), "[::ffff:0.0.0.0]:443", "::ffff:0.0.0.0"},
        {ipv6({0, 0, 0, 0, 0, 1, 0x0102, 0x0304}), "[::1:102:304]:443", "::1:102:304"},
        // The first of two equal runs is compressed, a lone zero group never.
        {ipv6({1, 0, 0, 2, 3, 0, 0, 4}), "[1::2:3:0:0:4]:443", "1::2:3:0:0:4"},
        {ipv6({1, 0, 2, 0, 0, 0, 3, 0}), "[1:0:2::3:0]:443", "1:0:2::3:0"},
        {ipv6({0xfe80, 0, 0, 0, 0, 0, 0, 0}), "[fe80::]:443", "fe80::"},
        {ipv6({0xABCD, 0xef, 1, 2, 3, 4, 5, 6}), "[abcd:ef:1:2:3:4:5:6]:443", "abcd:ef:1:2:3:4:5:6"},
    };
    for (const Case& c : cases) {
        const Structure structure = ipv6Structure(c.address, 443);
        Sockaddr address;
        ASSERT_TRUE(address.setFromSockaddr(structure.bytes));
        EXPECT_EQ(textOf(address, false), c.full);
        EXPECT_EQ(textOf(address, true), c.addressOnly);
        std::string systemText;
        int systemPort = 0;
        ASSERT_TRUE(platform::addressText(structure.bytes, sizeof structure.bytes, systemText, systemPort));
        EXPECT_EQ(systemText, c.addressOnly) << "the system writes it alike";
    }

    const Structure v4 = ipv4Structure({10, 0, 200, 7}, 65535);
    Sockaddr address;
    ASSERT_TRUE(address.setFromSockaddr(v4.bytes));
    EXPECT_EQ(textOf(address, false), "10.0.200.7:65535");
    EXPECT_EQ(textOf(address, true), "10.0.200.7");
    Sockaddr none;
    char out[Sockaddr::kTextCapacity];
    EXPECT_EQ(none.toText(out, false), 0u);
    EXPECT_EQ(address.toText(nullptr, false), 0u);
}

TEST_F(SockaddrTest, SetFamilyConvertsThroughTheMappedForm)
{
    const Structure v4 = ipv4Structure({10, 0, 0, 1}, 1935);
    Sockaddr address;
    ASSERT_TRUE(address.setFromSockaddr(v4.bytes));
    EXPECT_TRUE(address.canBeFamily(platform::kFamilyIpv6));
    ASSERT_TRUE(address.setFamily(platform::kFamilyIpv6, true));
    EXPECT_EQ(textOf(address, false), "[::ffff:10.0.0.1]:1935");
    EXPECT_EQ(address.addressLength(), platform::kIpv6SocketAddressSize);
    ASSERT_TRUE(address.setFamily(platform::kFamilyIpv4, true));
    EXPECT_EQ(textOf(address, false), "10.0.0.1:1935");
    // The same family changes nothing.
    EXPECT_TRUE(address.setFamily(platform::kFamilyIpv4, true));
    EXPECT_EQ(textOf(address, false), "10.0.0.1:1935");
    // Without conversion the address is zero and the port kept.
    ASSERT_TRUE(address.setFamily(platform::kFamilyIpv6, false));
    EXPECT_EQ(textOf(address, false), "[::]:1935");

    const Structure v6 = ipv6Structure(ipv6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), 80);
    ASSERT_TRUE(address.setFromSockaddr(v6.bytes));
    EXPECT_FALSE(address.canBeFamily(platform::kFamilyIpv4));
    EXPECT_FALSE(address.setFamily(platform::kFamilyIpv4, true));
    EXPECT_EQ(textOf(address, false), "[2001:db8::1]:80");
    EXPECT_FALSE(address.setFamily(platform::kFamilyLocal, false));
    EXPECT_EQ(address.family(), platform::kFamilyIpv6);

    Sockaddr none;
    EXPECT_FALSE(none.setPort(1));
    EXPECT_EQ(none.port(), 0);
    EXPECT_FALSE(none.setFamily(platform::kFamilyIpv4, true));
    ASSERT_TRUE(none.setFamily(platform::kFamilyIpv4, false));
    EXPECT_EQ(textOf(none, false), "0.0.0.0:0");
}

TEST_F(SockaddrTest, EqualityAndHashIgnoreScopeFlowAndOrigin)
{
    const Bytes linkLocal = ipv6({0xfe80, 0, 0, 0, 0, 0, 0, 9});
    const Structure scoped = ipv6Structure(linkLocal, 5000, 3, 77);
    const Structure plain = ipv6Structure(linkLocal, 5000, 0, 0);
    Sockaddr a, b;
    ASSERT_TRUE(a.setFromSockaddr(scoped.bytes));
    ASSERT_TRUE(b.setFromSockaddr(plain.bytes));
    b.setOrigin(2);
    EXPECT_TRUE(a.isEqual(&b));
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_TRUE(sockaddrIsEqual(&a, &b));
    EXPECT_FALSE(sockaddrIsBefore(&a, &b) || sockaddrIsBefore(&b, &a));
    // The structure itself keeps them for the socket calls.
    EXPECT_EQ(platform::socketAddressScope(a.sockaddr()), 3u);
    EXPECT_EQ(platform::socketAddressFlowInfo(a.sockaddr()), 77u);

    ASSERT_TRUE(b.setPort(5001));
    EXPECT_FALSE(a.isEqual(&b));
    const Structure v4 = ipv4Structure({0, 0, 0, 0}, 5000);
    ASSERT_TRUE(b.setFromSockaddr(v4.bytes));
    EXPECT_FALSE(a.isEqual(&b)) << "families differ";
    EXPECT_FALSE(a.isEqual(nullptr));
    Sockaddr none1, none2;
    EXPECT_TRUE(none1.isEqual(&none2));
    EXPECT_EQ(none1.hash(), 0u);
}

// The system's resolver makes structures of numeric texts; they read as ours write them.
TEST_F(SockaddrTest, SystemMadeStructuresReadAlike)
{
    struct Case {
        const char* host;
        int family;
        const char* text;
        Bytes wire;
    } cases[] = {
        {"192.0.2.7", platform::kFamilyIpv4, "192.0.2.7:1903", {0x00, 192, 0, 2, 7, 0x07, 0x6F}},
        {"::1", platform::kFamilyIpv6, "[::1]:1903", {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x07, 0x6F}},
    };
    for (const Case& c : cases) {
        std::vector<platform::SocketStorage> answers;
        ASSERT_EQ(platform::resolveName(c.host, "1903", c.family, 0, false, answers), 0) << c.host;
        ASSERT_FALSE(answers.empty());
        Sockaddr address;
        ASSERT_TRUE(address.setFromSockaddr(answers[0].bytes)) << c.host;
        EXPECT_EQ(address.addressLength(), answers[0].length);
        EXPECT_EQ(address.port(), 1903);
        EXPECT_EQ(textOf(address, false), c.text);
        uint8_t out[Sockaddr::kIpv6EncodedSize];
        const size_t size = address.encode(out);
        EXPECT_EQ(Bytes(out, out + size), c.wire) << c.host;
        Sockaddr decoded;
        ASSERT_EQ(decoded.decode(c.wire.data(), c.wire.data() + c.wire.size()), c.wire.size());
        EXPECT_TRUE(decoded.isEqual(&address));
        EXPECT_EQ(std::memcmp(decoded.sockaddr(), answers[0].bytes, answers[0].length), 0)
            << c.host << ": the same structure as the system's";
    }
}

TEST_F(SockaddrTest, CopiesAndListsTakeOnlyKnownFamilies)
{
    const Structure v4 = ipv4Structure({127, 0, 0, 1}, 9);
    const Structure v6 = ipv6Structure(ipv6({0, 0, 0, 0, 0, 0, 0, 1}), 9);
    Structure local;
    platform::socketAddressSetFamily(local.bytes, platform::kFamilyLocal);

    Sockaddr address;
    EXPECT_FALSE(address.setFromSockaddr(local.bytes));
    EXPECT_FALSE(address.setFromSockaddr(nullptr));
    EXPECT_FALSE(address.setFrom(nullptr));
    size_t length = 0;
    EXPECT_FALSE(address.copySockaddr(nullptr, &length)) << "family none";
    ASSERT_TRUE(address.setFromSockaddr(v6.bytes));
    Structure out;
    length = platform::kIpv6SocketAddressSize - 1;
    EXPECT_FALSE(address.copySockaddr(out.bytes, &length));
    length = sizeof out.bytes;
    ASSERT_TRUE(address.copySockaddr(out.bytes, &length));
    EXPECT_EQ(length, platform::kIpv6SocketAddressSize);
    EXPECT_EQ(std::memcmp(out.bytes, v6.bytes, length), 0);
    Sockaddr copy;
    ASSERT_TRUE(copy.setFrom(&address));
    EXPECT_TRUE(copy.isEqual(&address));
    copy.setOrigin(1);
    copy.clear();
    EXPECT_EQ(copy.family(), platform::kFamilyUnspecified);
    EXPECT_EQ(copy.origin(), 1u);
    EXPECT_EQ(copy.addressBytes(), nullptr);

    const void* entries[] = {v4.bytes, nullptr, local.bytes, v6.bytes};
    List* list = Sockaddr::addressListFromArray(entries, 4);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(textOf(*static_cast<Sockaddr*>(list->firstObject()), false), "127.0.0.1:9");
    EXPECT_EQ(textOf(*static_cast<Sockaddr*>(list->lastObject()), false), "[::1]:9");
    list->release();
    EXPECT_EQ(Sockaddr::addressListFromArray(nullptr, 1), nullptr);
    List* empty = Sockaddr::addressListFromArray(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count(), 0);
    empty->release();
}

} // namespace
} // namespace RTMFPUtil
