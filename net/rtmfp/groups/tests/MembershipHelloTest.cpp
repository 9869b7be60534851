#include "net/rtmfp/groups/MembershipHello.h"

#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/VLU.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using MembershipHelloTest = vello::test::ProcessHeapTest;

Bytes option(uint64_t type, const std::string& value)
{
    RTMFPUtil::Data data;
    EXPECT_TRUE(RTMFPUtil::appendOption(type, value.data(), uint32_t(value.size()), &data));
    return Bytes(data.bytes(), data.bytes() + data.length());
}

Bytes hello(const std::vector<Bytes>& options, uint8_t type = 0x01)
{
    Bytes message{type};
    for (const Bytes& each : options)
        message.insert(message.end(), each.begin(), each.end());
    return message;
}

std::string text(const uint8_t* bytes, uint32_t length)
{
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string("<none>");
}

struct HelloCase {
    const char* name;
    Bytes message;
    bool accepted;
    const char* groupId;
    const char* authorization;
    const char* peerIdentity;
};

TEST_F(MembershipHelloTest, ParsesOptionsAndRejectsMalformedMessages)
{
    const Bytes group = option(0, "group-1");
    const Bytes auth = option(1, "proof");
    const Bytes peer = option(3, "peer");
    const std::vector<HelloCase> cases = {
        {"group only", hello({group}), true, "group-1", "<none>", "<none>"},
        {"all three", hello({group, auth, peer}), true, "group-1", "proof", "peer"},
        {"unknown types skipped", hello({option(2, "x"), group, option(77, "y")}), true, "group-1", "<none>",
         "<none>"},
        {"later option replaces", hello({group, option(0, "group-2"), auth, option(1, "again")}), true,
         "group-2", "again", "<none>"},
        {"empty identifier counts", hello({option(0, "")}), true, "", "<none>", "<none>"},
        {"zero-length option ends the options", hello({group, Bytes{0x00}, Bytes{0xff, 0xff}}), true,
         "group-1", "<none>", "<none>"},
        {"zero-length option before the group", hello({Bytes{0x00}, group}), false, "", "", ""},
        {"type byte alone", Bytes{0x01}, false, "", "", ""},
        {"empty", Bytes{}, false, "", "", ""},
        {"another type byte", hello({group}, 0x02), false, "", "", ""},
        {"no group identifier", hello({auth, peer}), false, "", "", ""},
        {"option overruns the message", hello({Bytes{0x09, 0x00, 'g'}}), false, "", "", ""},
        {"truncated length", hello({group, Bytes{0x81}}), false, "", "", ""},
        {"truncated type", hello({Bytes{0x02, 0x81, 0x80}}), false, "", "", ""},
        {"overrun after a good group", hello({group, Bytes{0x05, 0x01}}), false, "", "", ""},
    };
    for (const HelloCase& c : cases) {
        SCOPED_TRACE(c.name);
        RTMFP::MembershipHello parsed;
        ASSERT_EQ(RTMFP::parseMembershipHello(c.message.data(), c.message.size(), &parsed), c.accepted);
        if (!c.accepted)
            continue;
        EXPECT_EQ(text(parsed.groupId, parsed.groupIdLength), c.groupId);
        EXPECT_EQ(text(parsed.authorization, parsed.authorizationLength), c.authorization);
        EXPECT_EQ(text(parsed.peerIdentity, parsed.peerIdentityLength), c.peerIdentity);
    }
}

TEST_F(MembershipHelloTest, ValuesPointIntoTheMessage)
{
    const Bytes message = hello({option(0, "g"), option(1, std::string(31, 'a'))});
    RTMFP::MembershipHello parsed;
    ASSERT_TRUE(RTMFP::parseMembershipHello(message.data(), message.size(), &parsed));
    EXPECT_GE(parsed.groupId, message.data());
    EXPECT_LE(parsed.authorization + parsed.authorizationLength, message.data() + message.size());
    EXPECT_EQ(parsed.authorizationLength, 31u);
    EXPECT_FALSE(RTMFP::parseMembershipHello(nullptr, 4, &parsed));
    EXPECT_FALSE(RTMFP::parseMembershipHello(message.data(), message.size(), nullptr));
}

} // namespace
