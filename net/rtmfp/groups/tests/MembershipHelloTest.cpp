#include "net/rtmfp/groups/MembershipHello.h"

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/util/Crypto.h"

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

namespace {

struct AuthorizationCase {
    const char* name;
    bool withKey;
    int valueKind; // 0 the right digest, 1 its first 31 bytes, 2 one byte changed, 3 none, 4 junk
    bool withSession;
    bool passes;
};

TEST_F(MembershipHelloTest, AuthorizationIsTheDigestOfTheCrossingNonce)
{
    auto* provider = new RTMFPUtil::JunkyRandomProvider();
    provider->source().setSeed(7);
    auto* random = new RTMFPUtil::RandomNumberGenerator(provider);
    auto* crypto = new RTMFP::BasicCryptoAdapter(false, nullptr, random);
    random->release();
    RTMFP::BasicCryptoKey* key = crypto->defaultSessionKey();
    const RTMFPUtil::Data authKey("group authorisation", 19);

    RTMFPUtil::Data digest;
    ASSERT_TRUE(RTMFP::membershipAuthorization(crypto, key, &authKey, &digest));
    ASSERT_EQ(digest.length(), 32u);
    // The default key's nonces are equal both ways, so the sender's value checks here.
    Bytes junk(32, 0x5a);
    const std::vector<AuthorizationCase> cases = {
        {"the digest", true, 0, true, true},
        {"31 bytes of it", true, 1, true, false},
        {"one byte changed", true, 2, true, false},
        {"no value", true, 3, true, false},
        {"no session key", true, 0, false, false},
        {"any value without a key", false, 4, true, true},
        {"no value without a key", false, 3, true, true},
    };
    for (const AuthorizationCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes value(digest.bytes(), digest.bytes() + digest.length());
        if (c.valueKind == 1)
            value.pop_back();
        if (c.valueKind == 2)
            value[17] ^= 1;
        if (c.valueKind == 4)
            value = junk;
        const uint8_t* bytes = c.valueKind == 3 ? nullptr : value.data();
        const auto length = c.valueKind == 3 ? 0u : uint32_t(value.size());
        EXPECT_EQ(RTMFP::checkMembershipAuthorization(crypto, c.withSession ? key : nullptr,
                                                      c.withKey ? &authKey : nullptr, bytes, length),
                  c.passes);
    }
    // Another key gives another digest.
    const RTMFPUtil::Data otherKey("another", 7);
    RTMFPUtil::Data other;
    ASSERT_TRUE(RTMFP::membershipAuthorization(crypto, key, &otherKey, &other));
    EXPECT_FALSE(other.isEqual(&digest));
    crypto->releaseSessionKey(key);
    crypto->release();
}

} // namespace

namespace {

TEST_F(MembershipHelloTest, WrittenHellosReadBack)
{
    const auto* group = reinterpret_cast<const uint8_t*>("group");
    const auto* proof = reinterpret_cast<const uint8_t*>("proof");
    const auto* peer = reinterpret_cast<const uint8_t*>("peer");
    for (int withAuth = 0; withAuth < 2; ++withAuth) {
        for (int withPeer = 0; withPeer < 2; ++withPeer) {
            RTMFPUtil::Data message;
            ASSERT_TRUE(RTMFP::appendMembershipHello(group, 5, withAuth ? proof : nullptr, 5,
                                                     withPeer ? peer : nullptr, 4, &message));
            RTMFP::MembershipHello parsed;
            ASSERT_TRUE(RTMFP::parseMembershipHello(message.bytes(), message.length(), &parsed));
            EXPECT_EQ(text(parsed.groupId, parsed.groupIdLength), "group");
            EXPECT_EQ(text(parsed.authorization, parsed.authorizationLength), withAuth ? "proof" : "<none>");
            EXPECT_EQ(text(parsed.peerIdentity, parsed.peerIdentityLength), withPeer ? "peer" : "<none>");
        }
    }
    RTMFPUtil::Data message;
    EXPECT_FALSE(RTMFP::appendMembershipHello(nullptr, 0, nullptr, 0, nullptr, 0, &message));
    EXPECT_EQ(message.length(), 0u);
}

} // namespace
