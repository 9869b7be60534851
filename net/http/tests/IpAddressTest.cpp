#include "net/http/IpAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace vello {
namespace {

// Each text in both modes: whether it parses, its family, its printed form and its
// classes (l link-local, p private, u unspecified, o loopback, c compatible, m mapped).
TEST(IpAddressTest, ParsesPrintsAndClassifiesAddresses)
{
    struct Case {
        const char* text;
        bool bracketed;
        bool parses;
        int32_t family;
        const char* printed;
        const char* classes;
    };
    const Case cases[] = {
        {"::1", false, true, 2, "[::1]", "o"},
        {"[::1]", false, false, 3, "", ""},
        {"[::1]", true, true, 2, "[::1]", "o"},
        {"::1", true, false, 3, "", ""},
        {"::", false, true, 2, "[::]", "u"},
        {"1:2:3:4:5:6:7:8", false, true, 2, "[1:2:3:4:5:6:7:8]", ""},
        {"1:2:3:4:5:6:7:8:", false, true, 2, "[1:2:3:4:5:6:7:8]", ""},
        {"1:2:3:4:5:6:7:8:9", false, false, 3, "", ""},
        {"1:2:3:4:5:6:7", false, false, 3, "", ""},
        {"1:2:3:4:5:6:7::", false, true, 2, "[1:2:3:4:5:6:7:0]", ""},
        {"1:2:3:4:5:6:7:8::", false, false, 3, "", ""},
        {"1::2::3", false, false, 3, "", ""},
        {"12345::1", false, false, 3, "", ""},
        {":1::2", false, false, 3, "", ""},
        {"1:x::2", false, false, 3, "", ""},
        {"2001:db8::1", false, true, 2, "[2001:db8:0:0:0:0:0:1]", ""},
        {"2001:DB8::ABCD", false, true, 2, "[2001:db8:0:0:0:0:0:abcd]", ""},
        {"::ffff:192.0.2.1", false, true, 2, "[::ffff:192.0.2.1]", "m"},
        {"::192.0.2.1", false, true, 2, "[::192.0.2.1]", "c"},
        {"1:2:3:4:5:6:192.0.2.1", false, true, 2, "[1:2:3:4:5:6:c000:201]", ""},
        {"1:2:3:4:5:6:7:192.0.2.1", false, false, 3, "", ""},
        {"::192.0.2.1:5", false, false, 3, "", ""},
        {"::ffff:1.2.3", false, false, 3, "", ""},
        {"fe80::1", false, true, 2, "[fe80:0:0:0:0:0:0:1]", "lp"},
        {"febf::1", false, true, 2, "[febf:0:0:0:0:0:0:1]", "lp"},
        {"fec0::1", false, true, 2, "[fec0:0:0:0:0:0:0:1]", "p"},
        {"fe7f::1", false, true, 2, "[fe7f:0:0:0:0:0:0:1]", ""},
        {"1.2.3.4", false, true, 1, "1.2.3.4", ""},
        {"1.2.3.4", true, true, 1, "1.2.3.4", ""},
        {"001.002.003.004", false, true, 1, "1.2.3.4", ""},
        {"1.2.3.256", false, false, 3, "", ""},
        {"1.2.3", false, false, 3, "", ""},
        {"1.2.3.4.5", false, false, 3, "", ""},
        {"1..3.4", false, false, 3, "", ""},
        {"1.2.3.4 ", false, false, 3, "", ""},
        {"0.0.0.0", false, true, 1, "0.0.0.0", "u"},
        {"127.0.0.1", false, true, 1, "127.0.0.1", "o"},
        {"127.0.0.2", false, true, 1, "127.0.0.2", ""},
        {"169.254.7.7", false, true, 1, "169.254.7.7", "lp"},
        {"10.1.2.3", false, true, 1, "10.1.2.3", "p"},
        {"172.15.0.1", false, true, 1, "172.15.0.1", ""},
        {"172.16.0.1", false, true, 1, "172.16.0.1", "p"},
        {"172.31.255.255", false, true, 1, "172.31.255.255", "p"},
        {"172.32.0.1", false, true, 1, "172.32.0.1", ""},
        {"192.168.0.1", false, true, 1, "192.168.0.1", "p"},
        {"192.169.0.1", false, true, 1, "192.169.0.1", ""},
        {"", false, false, 3, "", ""},
        {"example.test", false, false, 3, "", ""},
    };
    for (const Case& c : cases) {
        IpAddress address;
        EXPECT_EQ(address.parse(c.text, c.bracketed), c.parses) << c.text << " bracketed " << c.bracketed;
        EXPECT_EQ(address.family(), c.family) << c.text;
        EXPECT_EQ(address.toText(), c.printed) << c.text;
        std::string classes;
        if (address.isLinkLocal())
            classes += 'l';
        if (address.isPrivate())
            classes += 'p';
        if (address.isUnspecified())
            classes += 'u';
        if (address.isLoopback())
            classes += 'o';
        if (address.isIpv4Compatible())
            classes += 'c';
        if (address.isIpv4Mapped())
            classes += 'm';
        EXPECT_EQ(classes, c.classes) << c.text;
    }
    IpAddress none;
    EXPECT_FALSE(none.parse(nullptr, false));
    EXPECT_EQ(none.family(), IpAddress::kFamilyNone);
}

TEST(IpAddressTest, AFailedParseResetsTheAddress)
{
    IpAddress address;
    ASSERT_TRUE(address.parse("10.0.0.1", false));
    EXPECT_FALSE(address.parse("10.0.0", false));
    EXPECT_EQ(address.family(), IpAddress::kFamilyNone);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(address.bytes()[i], 0) << i;
}

TEST(IpAddressTest, OnlyAValidIpv4SocketAddressGivesAnAddress)
{
    IpAddress address;
    ASSERT_TRUE(address.fromSocketAddress(platform::SocketAddress::ipv4(0xC0A80102, 843)));
    EXPECT_EQ(address.family(), IpAddress::kFamilyIpv4);
    EXPECT_EQ(address.toText(), "192.168.1.2");

    // A socket address of another family (the first bytes carry it) and an invalid one.
    const uint8_t local[16] = {1, 0, 'x'};
    platform::SocketAddress other;
    other.set(local, sizeof local);
    for (const platform::SocketAddress& refused : {other, platform::SocketAddress()}) {
        ASSERT_TRUE(address.parse("10.0.0.1", false));
        EXPECT_FALSE(address.fromSocketAddress(refused));
        EXPECT_EQ(address.family(), IpAddress::kFamilyNone);
    }
}

TEST(IpAddressTest, HostsBecomeUrlsUnlessTheyAreBareIpv6Literals)
{
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.1", "http://10.0.0.1"},
        {"[fe80::1]", "http://[fe80:0:0:0:0:0:0:1]"},
        {"fe80::1", "fe80::1"},
        {"[::ffff:10.0.0.1]", "http://[::ffff:10.0.0.1]"},
        {"example.test", "http://example.test"},
        {"host:80", "host:80"},
        {"[bad]", "http://[bad]"},
        {"", "http://"},
    };
    for (const auto& [host, url] : cases) {
        std::string text = host;
        normalizeHostUrl(text);
        EXPECT_EQ(text, url) << host;
    }
    EXPECT_TRUE(isBareIpv6Literal("::1"));
    EXPECT_TRUE(isBareIpv6Literal("a:[b"));
    EXPECT_FALSE(isBareIpv6Literal("[::1]"));
    EXPECT_FALSE(isBareIpv6Literal("example.test"));
    EXPECT_FALSE(isBareIpv6Literal(nullptr));
}

} // namespace
} // namespace vello
